#include "core/api_client.h"

#include <QCoreApplication>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include <coroutine>

#include "core/api_config.h"
#include "core/saved_tokens.h"
#include "models/json_readers.h"

namespace {

ApiClient* s_instance = nullptr;

// Unreserved characters of RFC 3986 stay; everything else is percent-encoded.
bool isUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

QByteArray percentEncode(const QString& value, bool blankAsPlus) {
    const QByteArray utf8 = value.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() * 3);
    static const char hex[] = "0123456789ABCDEF";
    for (const char ch : utf8) {
        if (isUnreserved(ch)) {
            out.append(ch);
        } else if (blankAsPlus && ch == ' ') {
            out.append('+');
        } else {
            const auto b = static_cast<unsigned char>(ch);
            out.append('%').append(hex[b >> 4]).append(hex[b & 0xF]);
        }
    }
    return out;
}

// The charset parameter of a Content-Type, lower case; empty when none is named.
QByteArray charsetOf(const QByteArray& contentType) {
    for (const QByteArray& part : contentType.split(';')) {
        const QByteArray p = part.trimmed();
        if (p.toLower().startsWith("charset=")) {
            QByteArray v = p.mid(8).trimmed();
            if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"')) v = v.mid(1, v.size() - 2);
            return v.toLower();
        }
    }
    return {};
}

bool isUtf8Name(const QByteArray& charset) {
    return charset == "utf-8" || charset == "utf8";
}

// The answer's bytes as text, strictly: bytes invalid in the charset fail the call.
QString decodeText(const QByteArray& body, const QByteArray& contentType) {
    const QByteArray mediaType = contentType.split(';').first().trimmed().toLower();
    const QByteArray charset = charsetOf(contentType);
    std::optional<QStringConverter::Encoding> encoding;
    if (!charset.isEmpty()) encoding = QStringConverter::encodingForName(charset.constData());
    if (!encoding) {
        encoding = (charset.isEmpty() && mediaType == "application/json")
                       ? QStringConverter::Utf8
                       : QStringConverter::Latin1;
    }
    QStringDecoder decoder(*encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError()) throw DecodeError(QStringLiteral("无法解码服务器响应（字符集错误）"));
    return text;
}

bool isUtf8Answer(const QByteArray& contentType) {
    const QByteArray mediaType = contentType.split(';').first().trimmed().toLower();
    const QByteArray charset = charsetOf(contentType);
    return charset.isEmpty() ? mediaType == "application/json" : isUtf8Name(charset);
}

// Resumes the waiting coroutine straight from the reply's `finished` signal, also when that
// signal comes from abort() inside ~ApiClient, so nothing is left waiting on a dead reply.
struct ReplyFinished {
    QNetworkReply* reply;
    bool await_ready() const noexcept { return reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> waiting) const {
        QObject::connect(
            reply, &QNetworkReply::finished, reply, [waiting] { waiting.resume(); },
            Qt::SingleShotConnection);
    }
    void await_resume() const noexcept {}
};

// Resumes the waiting coroutine on a later turn of the event loop, after what is queued now.
struct NextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) const {
        QTimer::singleShot(0, [waiting] { waiting.resume(); });
    }
    void await_resume() const noexcept {}
};

// The most of a body taken from a reply in one go: the bytes of a big answer pile up there in
// tens of megabytes.
constexpr qint64 kReadSlice = 512 * 1024;

// Moves up to one slice of the reply's bytes onto the end of `body`, read straight into it.
void takeSlice(QIODevice* reply, QByteArray& body) {
    const qint64 wanted = std::min(reply->bytesAvailable(), kReadSlice);
    if (wanted <= 0) return;
    const qsizetype had = body.size();
    // The parser's padding stays free after the text, so the answer is read where it lies.
    const qsizetype room = had + wanted + kJsonReadPadding;
    if (body.capacity() < room) body.reserve(std::max(room, 2 * had));
    body.resize(had + wanted);
    const qint64 got = reply->read(body.data() + had, wanted);
    body.resize(had + std::max<qint64>(got, 0));
}

// Takes a reply's bytes a slice per timer turn as they arrive. Arrivals come in bursts of
// queued events that run back to back; reading in each of them would hold the loop that long.
class BodyReader : public QObject {
public:
    BodyReader(QNetworkReply* reply, QByteArray* body)
        : QObject(reply), _reply(reply), _body(body) {
        _turn.setSingleShot(true);
        _turn.setInterval(0);
        connect(&_turn, &QTimer::timeout, this, [this] {
            takeSlice(_reply, *_body);
            if (_reply->bytesAvailable() > 0) _turn.start();
        });
        connect(reply, &QIODevice::readyRead, this, [this] {
            _reserveForLength();
            if (!_turn.isActive()) _turn.start();
        });
    }

private:
    // The announced length is room set aside at once, not bytes touched: a body that grows to
    // it is neither copied nor moved on the way. A length past any answer of ours is ignored.
    void _reserveForLength() {
        if (_reserved) return;
        _reserved = true;
        const qint64 length = _reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        // Room for the parser's padding too, so that a JSON answer is read where it lies.
        const qint64 room = length + kJsonReadPadding;
        if (room > _body->capacity() && length <= kMaxReservedBody) _body->reserve(room);
    }

    static constexpr qint64 kMaxReservedBody = 256 * 1024 * 1024;
    QNetworkReply* _reply;
    QByteArray* _body;
    QTimer _turn;
    bool _reserved = false;
};

}  // namespace

ApiClient& ApiClient::instance() {
    if (!s_instance) {
        s_instance = new ApiClient();
        // Deleted while the application object still exists, so replies can still be aborted.
        qAddPostRoutine([] {
            delete s_instance;
            s_instance = nullptr;
        });
    }
    return *s_instance;
}

ApiClient::ApiClient(QObject* parent) : QObject(parent), _network(new QNetworkAccessManager(this)) {
    _network->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

ApiClient::~ApiClient() {
    _destroying = true;
    // Aborting finishes each reply at once, which resumes and ends the coroutine waiting on it.
    const auto replies = _inFlight;
    for (QNetworkReply* reply : replies) reply->abort();
    if (s_instance == this) s_instance = nullptr;
}

QString joinApiUrl(const QString& path) {
    return stripTrailingSlashes(ApiConfig::baseUrl) + path;
}

QByteArray encodeQuery(const QueryMap& query) {
    QByteArray out;
    for (auto it = query.cbegin(); it != query.cend(); ++it) {
        if (!out.isEmpty()) out.append('&');
        out.append(percentEncode(it.key(), true))
            .append('=')
            .append(percentEncode(it.value(), true));
    }
    return out;
}

QString encodeSegment(const QString& value) {
    return QString::fromLatin1(percentEncode(value, false));
}

void ApiClient::applyCommonAttributes(QNetworkRequest& request) {
    // A bearer token must never follow a redirect to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
}

QNetworkRequest ApiClient::_request(const QUrl& url) const {
    QNetworkRequest request(url);
    applyCommonAttributes(request);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (isSignedIn()) request.setRawHeader("Authorization", "Bearer " + accessToken->toUtf8());
    return request;
}

QCoro::Task<HttpAnswer> ApiClient::_await(QNetworkReply* reply, int totalTimeoutMs) {
    _inFlight.insert(reply);
    QPointer<QNetworkReply> guard(reply);
    bool timedOut = false;
    QTimer limit;
    if (totalTimeoutMs > 0) {
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, reply, [&timedOut, guard] {
            timedOut = true;
            if (guard) guard->abort();
        });
        limit.start(totalTimeoutMs);
    }
    // The body is taken as it arrives, a slice at a time, so the window keeps running while a
    // big answer comes in and its bytes are not held twice.
    QByteArray body;
    auto* reader = new BodyReader(reply, &body);
    co_await ReplyFinished{reply};
    delete reader;
    limit.stop();

    // Resumed from the destructor's abort: `this` is going away, touch nothing but the reply.
    if (_destroying) {
        reply->deleteLater();
        throw TransportError(QStringLiteral("请求已取消"));
    }
    _inFlight.remove(reply);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        reply->deleteLater();
        if (timedOut) throw TransportError(QStringLiteral("请求超时"));
        throw TransportError(reply->errorString());
    }
    HttpAnswer answer;
    answer.status = status.toInt();
    answer.contentType = reply->rawHeader("Content-Type");
    // What is still buffered, a slice per turn of the event loop. The client may be destroyed
    // in between (and the reply with it): nothing below touches `this`.
    while (guard && guard->bytesAvailable() > 0) {
        takeSlice(guard, body);
        if (guard->bytesAvailable() > 0) co_await NextTurn{};
    }
    if (!guard) throw TransportError(QStringLiteral("请求已取消"));
    guard->deleteLater();
    answer.body = std::move(body);
    co_return answer;
}

QCoro::Task<HttpAnswer> ApiClient::send(QNetworkRequest request, QByteArray method,
                                        std::optional<QByteArray> body, int totalTimeoutMs) {
    QNetworkReply* reply = body ? _network->sendCustomRequest(request, method, *body)
                                : _network->sendCustomRequest(request, method);
    co_return co_await _await(reply, totalTimeoutMs);
}

QCoro::Task<HttpAnswer> ApiClient::sendMultipart(QNetworkRequest request,
                                                 QHttpMultiPart* multipart) {
    QNetworkReply* reply = _network->post(request, multipart);
    multipart->setParent(reply);
    co_return co_await _await(reply, 0);
}

Json ApiClient::_decode(const HttpAnswer& answer) {
    ParsedJson document;
    return _decodeView(answer, document).toJson();
}

namespace {

// The message of a failed answer: the first field that says something (a blank one would
// leave the user an empty message), or the status.
[[noreturn]] void throwFailure(int status, JsonView value) {
    QString message;
    if (value.is_object()) {
        for (const char* field : {"message", "error"}) {
            const JsonView m = models::member(value, field);
            if (!m.is_null()) message = textForm(m).trimmed();
            if (!message.isEmpty()) break;
        }
    }
    if (message.isEmpty()) message = QStringLiteral("请求失败 (HTTP %1)").arg(status);
    throw ApiException(status, message);
}

std::optional<Json> tryParse(const QByteArray& utf8) {
    return tryParseJson(utf8.constData(), utf8.constData() + utf8.size());
}

}  // namespace

Json ApiClient::_decodeTree(const HttpAnswer& answer) {
    Json value;
    if (!answer.body.isEmpty()) {
        std::optional<Json> parsed;
        if (isUtf8Answer(answer.contentType)) parsed = tryParse(answer.body);
        if (parsed) {
            value = std::move(*parsed);
        } else {
            const QString text = decodeText(answer.body, answer.contentType);
            if (!text.isEmpty()) {
                parsed = tryParse(text.toUtf8());
                value = parsed ? std::move(*parsed) : Json(text.toStdString());
            }
        }
    }
    if (answer.status < 400) return value;
    throwFailure(answer.status, value);
}

JsonView ApiClient::_decodeView(const HttpAnswer& answer, ParsedJson& document) {
    JsonView value;
    if (!answer.body.isEmpty()) {
        // A UTF-8 answer that parses is valid UTF-8 throughout (the parser checks the whole
        // text), so the text pass can be skipped.
        if (isUtf8Answer(answer.contentType) && document.parse(answer.body)) {
            value = document.root();
        } else {
            const QString text = decodeText(answer.body, answer.contentType);
            if (!text.isEmpty()) {
                value = document.parse(text.toUtf8()) ? document.root()
                                                      : document.hold(Json(text.toStdString()));
            }
        }
    }
    if (answer.status < 400) return value;
    throwFailure(answer.status, value);
}

bool ApiClient::_readsAsUtf8Json(const HttpAnswer& answer) {
    return answer.status < 400 && !answer.body.isEmpty() && isUtf8Answer(answer.contentType);
}

QCoro::Task<HttpAnswer> ApiClient::_exchange(QByteArray method, QString path,
                                             std::optional<QueryMap> query,
                                             std::optional<Json> body) {
    QUrl url(joinApiUrl(path));
    if (query) url.setQuery(QString::fromLatin1(encodeQuery(*query)), QUrl::StrictMode);
    std::optional<QByteArray> payload;
    if (body) payload = dumpJson(*body);

    // Tasks are named before they are awaited: g++ 12 can destroy a temporary argument twice
    // when a declaration is initialised straight from a co_await.
    QNetworkRequest request = _request(url);
    auto first = send(request, method, payload);
    HttpAnswer answer;
    answer = co_await std::move(first);
    if (answer.status == 401 && path != QLatin1String("/auth/refresh")) {
        const bool renewed = co_await _refresh();
        if (renewed) {
            QNetworkRequest again = _request(url);
            auto retry = send(again, method, payload);
            answer = co_await std::move(retry);
        }
    }
    co_return answer;
}

QCoro::Task<Json> ApiClient::_send(QByteArray method, QString path, std::optional<QueryMap> query,
                                   std::optional<Json> body) {
    auto exchange =
        _exchange(std::move(method), std::move(path), std::move(query), std::move(body));
    HttpAnswer answer;
    answer = co_await std::move(exchange);
    auto reading = readAnswer<Json>(std::move(answer), [](HttpAnswer& a) {
        Json value = _decode(a);
        a.body = QByteArray();  // the bytes are no longer needed once the tree exists
        return value;
    });
    co_return co_await std::move(reading);
}

QCoro::Task<bool> ApiClient::_refresh() {
    if (!refreshToken || refreshToken->isEmpty()) co_return false;
    QNetworkRequest request(QUrl(joinApiUrl(QStringLiteral("/auth/refresh"))));
    applyCommonAttributes(request);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + refreshToken->toUtf8());

    bool ok = false;
    try {
        auto renewal = send(request, "POST", std::nullopt, refreshTimeoutMs);
        HttpAnswer answer;
        answer = co_await std::move(renewal);
        if (answer.status == 200) {
            ParsedJson document;
            const JsonView value = document.parse(answer.body) ? document.root() : JsonView();
            if (value.is_object()) {
                const JsonView token = models::member(value, "token");
                if (!token.is_null() && !textForm(token).isEmpty()) {
                    accessToken = textForm(token);
                    ok = true;
                }
            }
        }
    } catch (const std::exception&) {
        ok = false;  // time limit, connection, a body that is no JSON: the 401 stands
    }
    if (!ok) co_return false;
    // The destructor may have run while the renewal was in flight.
    if (_destroying) co_return false;
    if (saved_tokens::save) co_await saved_tokens::save();
    co_return true;
}

QCoro::Task<Json> ApiClient::get(QString path, std::optional<QueryMap> query) {
    co_return co_await _send("GET", std::move(path), std::move(query), std::nullopt);
}
QCoro::Task<Json> ApiClient::post(QString path, Json body) {
    co_return co_await _send("POST", std::move(path), std::nullopt, std::move(body));
}
QCoro::Task<Json> ApiClient::put(QString path, Json body) {
    co_return co_await _send("PUT", std::move(path), std::nullopt, std::move(body));
}
QCoro::Task<Json> ApiClient::patch(QString path, std::optional<Json> body) {
    co_return co_await _send("PATCH", std::move(path), std::nullopt, std::move(body));
}
QCoro::Task<Json> ApiClient::del(QString path, std::optional<Json> body) {
    co_return co_await _send("DELETE", std::move(path), std::nullopt, std::move(body));
}

QCoro::Task<> ApiClient::logout() {
    accessToken.reset();
    refreshToken.reset();
    if (saved_tokens::clear) co_await saved_tokens::clear();
}
