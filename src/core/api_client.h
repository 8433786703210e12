#pragma once
// The one REST client of the process.
//
// Joins paths onto ApiConfig::baseUrl, sends JSON with the bearer token, renews the access
// token once on a 401 through "/auth/refresh", and turns every answer into a decoded value or
// an ApiException. It outlives every page; its destructor aborts the replies still in flight
// so that no coroutine waits forever on a reply that will never finish.
#include <QMap>
#include <QNetworkRequest>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/errors.h"
#include "models/json.h"

class QNetworkAccessManager;
class QNetworkReply;

using QueryMap = QMap<QString, QString>;

// One answer as it came off the wire.
struct HttpAnswer {
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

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

    // Shared by the transfers that bypass the JSON path (raw downloads, uploads).
    QNetworkAccessManager& network() { return *_network; }
    // Sends a request built by the caller and waits for its whole answer. The reply is
    // aborted when the client is destroyed first; throws TransportError when no answer came.
    QCoro::Task<HttpAnswer> send(QNetworkRequest request, QByteArray method, std::optional<QByteArray> body,
                                 int totalTimeoutMs = 0);
    QCoro::Task<HttpAnswer> sendMultipart(QNetworkRequest request, class QHttpMultiPart* multipart);

    // Decodes an answer: charset-strict text, empty gives null, non-JSON gives the text;
    // status 400 or above throws ApiException with the backend's message.
    static Json _decode(const HttpAnswer& answer);

    // Every request of the client gets these: redirects only within the same origin.
    static void applyCommonAttributes(QNetworkRequest& request);

private:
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
