#pragma once
// The one REST client of the process.
//
// Joins paths onto ApiConfig::baseUrl, sends JSON with the bearer token, renews the access
// token once on a 401 through "/auth/refresh", and turns every answer into a decoded value or
// an ApiException. It outlives every page; its destructor aborts the replies still in flight
// so that no coroutine waits forever on a reply that will never finish.
#include <QFuture>
#include <QMap>
#include <QNetworkRequest>
#include <QObject>
#include <QPromise>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QUrl>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include "models/errors.h"
#include "models/json.h"
#include "models/json_view.h"

class QNetworkAccessManager;
class QNetworkReply;

using QueryMap = QMap<QString, QString>;

// One answer as it came off the wire.
struct HttpAnswer {
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

// The room for parsing a pool thread keeps from one job to the next.
inline constexpr size_t kPoolParserRoomBytes = 1024 * 1024;

// Runs `work` on a pool thread and resumes the awaiting coroutine on its own thread with the
// result, or rethrows there what `work` threw. `work` must own all it touches: the page that
// asked may be gone by the time it runs, and nothing on the pool may touch a QObject of the UI.
template <class T, class Work>
QCoro::Task<T> runOffThread(Work work) {
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    auto promise = std::make_shared<QPromise<void>>();
    auto job = std::make_shared<std::optional<Work>>(std::move(work));
    QFuture<void> finished = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([outcome, promise, job] {
        try {
            outcome->value.emplace((**job)());
        } catch (...) {
            outcome->error = std::current_exception();
        }
        // What the work captured (an answer's body, say) is freed here, on the pool, and so is
        // the parser's room for a big answer.
        job->reset();
        ParsedJson::giveBackThreadRoom(kPoolParserRoomBytes);
        promise->finish();
    });
    co_await finished;
    if (outcome->error) std::rethrow_exception(outcome->error);
    co_return std::move(*outcome->value);
}

class ApiClient : public QObject {
    Q_OBJECT
public:
    static ApiClient& instance();

    explicit ApiClient(QObject* parent = nullptr);
    ~ApiClient() override;

    QCoro::Task<Json> get(QString path, std::optional<QueryMap> query = std::nullopt);
    QCoro::Task<Json> post(QString path, Json body);
    QCoro::Task<Json> put(QString path, Json body);
    QCoro::Task<Json> patch(QString path, std::optional<Json> body = std::nullopt);
    // DELETE; named so because `delete` is a C++ keyword.
    QCoro::Task<Json> del(QString path, std::optional<Json> body = std::nullopt);

    // Forgets both tokens and clears them from the credential store. Sends nothing.
    QCoro::Task<> logout();

    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
    bool isSignedIn() const { return accessToken && !accessToken->isEmpty(); }

    // The whole renewal exchange is limited to this long; tests shorten it.
    static inline int refreshTimeoutMs = 15000;
    // An answer body of at least this many bytes is decoded and read on a worker thread, so the
    // window keeps running; smaller ones cost less than the hand-over. Tests lower it.
    static inline qsizetype workerThreshold = 256 * 1024;

    // GET like get(), with `read` turning the whole answer into T: on a worker thread when the
    // body reaches workerThreshold, right here otherwise. `read(HttpAnswer&)` may keep values
    // only; it runs where the page and this client cannot follow it. Its exceptions, and those
    // of the decoding it calls, reach the caller as they were thrown.
    template <class T, class Read>
    QCoro::Task<T> getRead(QString path, Read read, std::optional<QueryMap> query = std::nullopt) {
        auto exchange = _exchange("GET", std::move(path), std::move(query), std::nullopt);
        HttpAnswer answer;
        answer = co_await std::move(exchange);
        // `this` may be gone from here on: nothing below touches it.
        auto reading = readAnswer<T>(std::move(answer), std::move(read));
        co_return co_await std::move(reading);
    }

    // Hands the answer to `read`, on a worker thread when it is big (see getRead).
    template <class T, class Read>
    static QCoro::Task<T> readAnswer(HttpAnswer answer, Read read) {
        if (answer.body.size() < workerThreshold) co_return read(answer);
        auto reading = runOffThread<T>([answer = std::move(answer),
                                        read = std::move(read)]() mutable { return read(answer); });
        co_return co_await std::move(reading);
    }

    // Shared by the transfers that bypass the JSON path (raw downloads, uploads).
    QNetworkAccessManager& network() { return *_network; }
    // Sends a request built by the caller and waits for its whole answer. The reply is
    // aborted when the client is destroyed first; throws TransportError when no answer came.
    QCoro::Task<HttpAnswer> send(QNetworkRequest request, QByteArray method,
                                 std::optional<QByteArray> body, int totalTimeoutMs = 0);
    QCoro::Task<HttpAnswer> sendMultipart(QNetworkRequest request, class QHttpMultiPart* multipart);

    // Decodes an answer: charset-strict text, empty gives null, non-JSON gives the text;
    // status 400 or above throws ApiException with the backend's message.
    static Json _decode(const HttpAnswer& answer);
    // _decode read in place: the value stays in `document`, which must outlive the view.
    static JsonView _decodeView(const HttpAnswer& answer, ParsedJson& document);
    // _decode through the tree parser alone, the reading that _decodeView replaced; kept for
    // the fuzz target that holds the two to the same values and errors.
    static Json _decodeTree(const HttpAnswer& answer);
    // Whether _decode would read the body as UTF-8 JSON of a success: the case the element
    // readers take on themselves.
    static bool _readsAsUtf8Json(const HttpAnswer& answer);

    // Every request of the client gets these: redirects only within the same origin.
    static void applyCommonAttributes(QNetworkRequest& request);

private:
    // Sends the request (renewing the token once on a 401) and returns the answer undecoded.
    QCoro::Task<HttpAnswer> _exchange(QByteArray method, QString path,
                                      std::optional<QueryMap> query, std::optional<Json> body);
    QCoro::Task<Json> _send(QByteArray method, QString path, std::optional<QueryMap> query,
                            std::optional<Json> body);
    QCoro::Task<bool> _refresh();
    QNetworkRequest _request(const QUrl& url) const;
    QCoro::Task<HttpAnswer> _await(QNetworkReply* reply, int totalTimeoutMs);

    QNetworkAccessManager* _network;
    QSet<QNetworkReply*> _inFlight;
    bool _destroying = false;
};

// Joins the REST base URL (trailing "/" removed) and a path that begins with "/".
QString joinApiUrl(const QString& path);
// A query map as form-encoded text: blanks as "+", every reserved character (a literal "+"
// included) percent-encoded.
QByteArray encodeQuery(const QueryMap& query);
// A value for one path segment: every character but the unreserved ones percent-encoded, "/" too.
QString encodeSegment(const QString& value);
