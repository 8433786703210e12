/*
 * Runs a scriptable HTTP/1.1 and WebSocket server on loopback for tests. Bytes from a socket pass
 * through an incremental parser; a finished request is recorded, matched with a route by method
 * and path, and its encoded answer joins the connection's queue until it may be written. An answer
 * can be delayed, held, cut short, dropped or left hanging, and the queue keeps request order in
 * each case. start() must succeed before the URLs are of use, and everything after it is driven by
 * Qt signals, so a test has to let the event loop run.
 */
#include "stub_backend.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtDebug>
#include <algorithm>

namespace {

// Far beyond any real request head; only guards against a runaway stream.
constexpr qsizetype kMaxHeadBytes = 1 << 20;
// Bounds a chunk-size or trailer line whose end has not arrived yet; it is compared with the
// unconsumed bytes only when no CRLF is found among them.
constexpr qsizetype kMaxLineBytes = 64 * 1024;

// The plus signs must be replaced before percent-decoding: "a%2Bb+c" first becomes "a%2Bb c" and
// then "a+b c". In the other order the escaped plus would end up as a space too.
QByteArray formDecode(QByteArray bytes) {
    bytes.replace('+', ' ');
    return QByteArray::fromPercentEncoding(bytes);
}

// Empty text is refused because toLongLong() would turn it into 0, and a chunk line without digits
// would then pass for the last chunk.
bool isHex(const QByteArray& text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// Accepting digits alone also shuts out the signs that toLongLong() would take, such as "+5" or
// "-5".
bool isDecimal(const QByteArray& text) {
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A repeated Content-Length arrives joined by ", "; it is only usable when all copies agree.
bool parseContentLength(const QByteArray& value, qint64* length) {
    const QList<QByteArray> copies = value.split(',');
    // -1 stands for "no copy seen yet", since 0 is a valid length. "5, 5" yields 5, while "5, 6"
    // fails at the second copy.
    qint64 found = -1;
    for (const QByteArray& copy : copies) {
        const QByteArray digits = copy.trimmed();
        // Fifteen decimal digits always fit a qint64, so the conversion below cannot overflow. An
        // empty value splits into one empty copy and is refused here.
        if (!isDecimal(digits) || digits.size() > 15) return false;
        const qint64 n = digits.toLongLong();
        if (found >= 0 && n != found) return false;
        found = n;
    }
    *length = found;
    return found >= 0;
}

// Names must come in lower case, because StubRequest::header() lowers the name it looks up.
// Repeated fields are joined in order of arrival: "a" and then "b" are stored as "a, b".
void addHeader(QMap<QByteArray, QByteArray>& headers, const QByteArray& name,
               const QByteArray& value) {
    auto it = headers.find(name);
    if (it == headers.end()) {
        headers.insert(name, value);
    } else {
        it.value() += ", " + value;
    }
}

// An unlisted status gets a generic word, so the status line still has its three parts.
QByteArray reasonPhrase(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 204:
            return "No Content";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 413:
            return "Payload Too Large";
        case 415:
            return "Unsupported Media Type";
        case 422:
            return "Unprocessable Entity";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            return "Status";
    }
}

struct EncodedReply {
    QByteArray bytes;
    bool closeAfter = false;
};

// Writes the reply's own headers first, unchanged, and then adds the defaults that they left out.
// A reply may therefore announce a Content-Length that differs from its real body, and that value
// goes out as given.
EncodedReply encodeReply(const StubReply& reply, bool forHead) {
    EncodedReply out;
    out.bytes =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    bool hasLength = false;
    bool hasConnection = false;
    bool hasTransferEncoding = false;
    for (const auto& [name, value] : reply.headers) {
        out.bytes += name + ": " + value + "\r\n";
        const QByteArray lower = name.toLower();
        hasLength |= lower == "content-length";
        hasTransferEncoding |= lower == "transfer-encoding";
        if (lower == "connection") {
            hasConnection = true;
            // A reply that announces "Connection: close" must really be followed by a close, so
            // the header also decides what _flush() does after writing.
            out.closeAfter |= value.toLower().contains("close");
        }
    }
    // 1xx and 204 carry no body by definition and must not announce one.
    const bool noLength = reply.status / 100 == 1 || reply.status == 204;
    // For a HEAD request or a 304 the length of the body is still announced although the body
    // itself is left out below.
    if (!hasLength && !hasTransferEncoding && !noLength)
        out.bytes += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    if (!hasConnection) out.bytes += "Connection: keep-alive\r\n";
    out.bytes += "\r\n";
    // A body after a HEAD, 204 or 304 answer would be read as the start of the next answer.
    const bool bodyless = forHead || noLength || reply.status == 304;
    if (!bodyless) out.bytes += reply.body;
    return out;
}

StubReply notFound() {
    return StubReply::json(Json{{"message", "not found"}}, 404);
}

// Registration and lookup both build their key here, as in "GET /items". The method is matched
// without regard to case, the path exactly.
QByteArray routeKey(QByteArray method, const QString& path) {
    return method.toUpper() + ' ' + path.toUtf8();
}

}  // namespace

// ---- StubRequest ----

QByteArray StubRequest::header(const QByteArray& name) const {
    // The parser stores names in lower case, so lowering the argument makes the lookup independent
    // of case. A missing header and an empty one both come back empty; hasHeader() tells them
    // apart.
    return headers.value(name.toLower());
}

bool StubRequest::hasHeader(const QByteArray& name) const {
    return headers.contains(name.toLower());
}

// Splits before decoding, so an escaped "&" or "=" stays inside its item, and only the first "="
// separates key from value. "a=1&&b&c=x%3Dy" gives a with "1", b with an empty value and c with
// "x=y". Order and duplicates are kept.
QList<QPair<QString, QString>> StubRequest::queryItems() const {
    QList<QPair<QString, QString>> items;
    for (const QByteArray& piece : rawQuery.split('&')) {
        if (piece.isEmpty()) continue;
        const qsizetype eq = piece.indexOf('=');
        const QByteArray key = eq < 0 ? piece : piece.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : piece.mid(eq + 1);
        items.append({QString::fromUtf8(formDecode(key)), QString::fromUtf8(formDecode(value))});
    }
    return items;
}

// Returns the first match. A missing key gives a null string, while a key without a value gives an
// empty one that is not null, so isNull() tells the two cases apart.
QString StubRequest::queryValue(const QString& key) const {
    for (const auto& [k, v] : queryItems())
        if (k == key) return v.isNull() ? QStringLiteral("") : v;
    return {};
}

bool StubRequest::hasQueryItem(const QString& key) const {
    const auto items = queryItems();
    return std::any_of(items.begin(), items.end(),
                       [&](const auto& item) { return item.first == key; });
}

Json StubRequest::json() const {
    return parseJson(body);
}

// ---- StubReply ----

StubReply StubReply::json(const Json& value, int status) {
    StubReply reply;
    reply.status = status;
    reply.headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
    reply.body = dumpJson(value);
    return reply;
}

StubReply StubReply::text(const QByteArray& body, int status, const QByteArray& contentType) {
    StubReply reply;
    reply.status = status;
    reply.headers.append({QByteArray("Content-Type"), contentType});
    reply.body = body;
    return reply;
}

// Sets no headers at all; encodeReply() still announces a length of 0 unless the status is 204 or
// 1xx.
StubReply StubReply::empty(int status) {
    StubReply reply;
    reply.status = status;
    return reply;
}

// Nothing is encoded for such a reply: when its turn in the queue comes, _flush() closes the
// connection instead of writing.
StubReply StubReply::dropped() {
    StubReply reply;
    reply.drop = true;
    return reply;
}

// The queued answer is never marked ready, so it also blocks the answers to later requests on the
// same connection.
StubReply StubReply::hanging() {
    StubReply reply;
    reply.hang = true;
    return reply;
}

// Changes this reply and returns a reference to it so that calls can be chained; a reply built as
// a temporary has to be copied within the same expression. In _handle() hanging takes precedence
// over being held, and being held over a delay.
StubReply& StubReply::heldBack() {
    held = true;
    return *this;
}

StubReply& StubReply::after(int ms) {
    delayMs = ms;
    return *this;
}

// Counts bytes of the body, not of the head. The length is announced before the cut: a body of 10
// bytes cut after 4 goes out with "Content-Length: 10" and 4 bytes, and then the connection
// closes. With 0 only the head is sent.
StubReply& StubReply::cutAfterBytes(qsizetype bytes) {
    cutAfter = bytes;
    return *this;
}

StubReply& StubReply::withHeader(const QByteArray& name, const QByteArray& value) {
    headers.append({name, value});
    return *this;
}

// ---- StubHttpParser ----

bool StubHttpParser::feed(const QByteArray& bytes) {
    // Failure is final, since the start of the next request can no longer be located. Requests
    // completed before the failure stay available to the caller.
    if (_failed) return false;
    _buf.append(bytes);
    while (_step()) {
    }
    // Only the unconsumed tail is kept, so a body of many megabytes never sits here twice.
    if (_pos > 0) {
        _buf.remove(0, _pos);
        // _scanFrom is an index into _buf, so it has to move down together with the bytes removed
        // in front of it.
        _scanFrom = std::max<qsizetype>(0, _scanFrom - _pos);
        _pos = 0;
    }
    // _finish() clears _expectsContinue, so this holds only when the body is still incomplete
    // after this feed. A client that sent its whole body along with the head is not told to
    // continue.
    if (!_failed && _expectsContinue && _phase != Phase::Head) {
        _expectsContinue = false;
        _continueWanted = true;
    }
    return !_failed;
}

// Reading the flag clears it, so one request head leads to at most one interim answer.
bool StubHttpParser::takeContinueWanted() {
    return std::exchange(_continueWanted, false);
}

// Returns false so that a caller can record the failure and leave in one statement.
bool StubHttpParser::_fail() {
    _failed = true;
    return false;
}

// Performs one step of the state machine. True means that it made progress and should be called
// again; false means that it needs more bytes or has failed. _pos moves only past bytes that were
// fully handled, so an incomplete line or head is looked at again on the next feed.
bool StubHttpParser::_step() {
    if (_failed) return false;
    const qsizetype available = _buf.size() - _pos;
    switch (_phase) {
        case Phase::Head: {
            // Blank lines ahead of a request line are tolerated, as robust servers do.
            while (_buf.size() - _pos >= 2 && _buf[_pos] == '\r' && _buf[_pos + 1] == '\n')
                _pos += 2;
            // A body read since the last head leaves _scanFrom behind _pos, hence the larger of
            // the two.
            const qsizetype end = _buf.indexOf("\r\n\r\n", std::max(_pos, _scanFrom));
            if (end < 0) {
                // Up to three bytes of the four-byte terminator may already be at the end of the
                // buffer, so the next search starts three bytes back: with 100 bytes buffered and
                // _pos at 0 it resumes at 97. Bytes before that are not searched again.
                _scanFrom = std::max(_pos, _buf.size() - 3);
                return _buf.size() - _pos > kMaxHeadBytes ? _fail() : false;
            }
            if (!_parseHead(end)) return _fail();
            _pos = end + 4;
            _scanFrom = _pos;
            // _parseHead() leaves the phase at Head when no body follows, so the request is
            // already complete.
            if (_phase == Phase::Head) _finish();
            return true;
        }
        case Phase::FixedBody:
        case Phase::ChunkData: {
            // Takes no more than the body or chunk still lacks, because the rest belongs to what
            // follows it. With 6 bytes remaining and 10 available, 6 are taken and 4 stay for the
            // next step.
            const qint64 take = std::min<qint64>(_remaining, available);
            if (take > 0) {
                _current.body.append(_buf.constData() + _pos, qsizetype(take));
                _pos += qsizetype(take);
                _remaining -= take;
            }
            if (_remaining > 0) return false;
            if (_phase == Phase::FixedBody) {
                _finish();
            } else {
                _phase = Phase::ChunkEnd;
            }
            return true;
        }
        case Phase::ChunkEnd: {
            if (available < 2) return false;
            // The data of a chunk is followed by a CRLF that its size does not count, so anything
            // else here means that size and data disagree.
            if (_buf[_pos] != '\r' || _buf[_pos + 1] != '\n') return _fail();
            _pos += 2;
            _phase = Phase::ChunkSize;
            return true;
        }
        case Phase::ChunkSize: {
            const qsizetype eol = _buf.indexOf("\r\n", _pos);
            if (eol < 0) return available > kMaxLineBytes ? _fail() : false;
            QByteArray line = _buf.mid(_pos, eol - _pos);
            const qsizetype extension = line.indexOf(';');
            // Extensions after the semicolon are dropped: "1a;name=x" is read as 1a, a chunk of 26
            // bytes.
            if (extension >= 0) line.truncate(extension);
            line = line.trimmed();
            // Fifteen hex digits are 60 bits, which fit a signed 64-bit number, so the size can
            // neither overflow nor turn negative.
            if (!isHex(line) || line.size() > 15) return _fail();
            const qint64 size = line.toLongLong(nullptr, 16);
            _pos = eol + 2;
            // A chunk of size 0 ends the data but not the request: trailer fields or at least an
            // empty line still follow.
            if (size == 0) {
                _phase = Phase::Trailer;
            } else {
                _remaining = size;
                _phase = Phase::ChunkData;
            }
            return true;
        }
        case Phase::Trailer: {
            const qsizetype eol = _buf.indexOf("\r\n", _pos);
            if (eol < 0) return available > kMaxLineBytes ? _fail() : false;
            // The empty line ends the request. Fields before it were merged into the headers, so a
            // test reads them through header() like the others.
            if (eol == _pos) {
                _pos += 2;
                _finish();
                return true;
            }
            const QByteArray line = _buf.mid(_pos, eol - _pos);
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) return _fail();
            addHeader(_current.headers, line.left(colon).trimmed().toLower(),
                      line.mid(colon + 1).trimmed());
            _pos = eol + 2;
            return true;
        }
    }
    return false;
}

bool StubHttpParser::_parseHead(qsizetype end) {
    // The range stops before the blank line, so the last header line has no line end of its own.
    // Splitting at LF and stripping a CR also accepts header lines that end in a bare LF.
    const QList<QByteArray> lines = _buf.mid(_pos, end - _pos).split('\n');
    auto stripCr = [](QByteArray line) {
        if (line.endsWith('\r')) line.chop(1);
        return line;
    };
    const QList<QByteArray> requestLine = stripCr(lines.first()).split(' ');
    // Splitting at single spaces must give exactly three parts, so a doubled space or a raw space
    // in the target is refused.
    if (requestLine.size() != 3 || requestLine[0].isEmpty() || requestLine[1].isEmpty() ||
        !requestLine[2].startsWith("HTTP/1."))
        return false;

    _current = StubRequest();
    _current.method = requestLine[0];
    _current.target = requestLine[1];
    const qsizetype question = _current.target.indexOf('?');
    // The path keeps its percent escapes. Latin-1 maps each byte to one character, which lets
    // _handle() convert it back without loss.
    _current.path =
        QString::fromLatin1(question < 0 ? _current.target : _current.target.left(question));
    if (question >= 0) _current.rawQuery = _current.target.mid(question + 1);

    QByteArray lastName;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = stripCr(lines[i]);
        if (line.startsWith(' ') || line.startsWith('\t')) {
            // An obsolete folded line continues the previous field.
            if (lastName.isEmpty()) return false;
            _current.headers[lastName] += ' ' + line.trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) return false;
        lastName = line.left(colon).trimmed().toLower();
        addHeader(_current.headers, lastName, line.mid(colon + 1).trimmed());
    }

    // Transfer-Encoding is examined first and decides the framing even when a Content-Length is
    // present as well.
    const QByteArray transferEncoding = _current.header("transfer-encoding").toLower();
    if (!transferEncoding.isEmpty()) {
        // Chunked must be the final coding, or the body has no end a server could find.
        if (transferEncoding.split(',').last().trimmed() != "chunked") return false;
        _phase = Phase::ChunkSize;
    } else if (_current.hasHeader("content-length")) {
        qint64 length = 0;
        if (!parseContentLength(_current.header("content-length"), &length)) return false;
        // A length of 0 leaves the phase at Head, which makes _step() finish the request at once
        // instead of waiting for bytes.
        if (length > 0) {
            _remaining = length;
            // The announced length is only a claim, so at most 256 MiB are reserved ahead; a
            // longer body still grows as its bytes arrive.
            _current.body.reserve(qsizetype(std::min<qint64>(length, 256 << 20)));
            _phase = Phase::FixedBody;
        }
    }
    _expectsContinue =
        _phase != Phase::Head && _current.header("expect").toLower() == "100-continue";
    return true;
}

// Moves the request to the ready list and resets the state of its body and expectation, so a
// pipelined request behind it starts afresh.
void StubHttpParser::_finish() {
    _ready.append(std::move(_current));
    _current = StubRequest();
    _phase = Phase::Head;
    _remaining = 0;
    _expectsContinue = false;
}

// ---- StubBackend ----

struct StubBackend::Route {
    QList<StubReply> replies;
    // Counts the answers already given and may run past the end of the list; _answerFor() clamps
    // it.
    qsizetype next = 0;
    std::function<StubReply(const StubRequest&)> handler;
};

struct StubBackend::Connection {
    // Answers leave in request order even when a later one is ready first (pipelining).
    struct Pending {
        QByteArray bytes;
        bool ready = false;
        bool drop = false;
        bool closeAfter = false;
        bool cut = false;  // the bytes end mid-body: close after them
    };

    quint64 id = 0;
    // Becomes null once the socket is deleted, so code that runs later can tell that nobody is
    // left to write to.
    QPointer<QTcpSocket> socket;
    StubHttpParser parser;
    // Entries are shared because a timer or _held may still refer to one after the queue has been
    // cleared.
    QList<std::shared_ptr<Pending>> queue;
    // Set as soon as this side decides to close, while the socket may still be sending. From then
    // on no request is handled and no answer is written.
    bool closed = false;
};

struct StubBackend::Held {
    // Weak, so that a held answer does not keep alive the connection of a client that has left.
    std::weak_ptr<Connection> connection;
    std::shared_ptr<Connection::Pending> pending;
};

// Trailing slashes are cut from the prefix: "/api/" is kept as "/api" and "/" as nothing. That way
// baseUrl() followed by "/x" has a single slash, and _relativePath() can look for the slash right
// after the prefix. No port is opened here.
StubBackend::StubBackend(QString apiPrefix, QObject* parent)
    : QObject(parent), _prefix(std::move(apiPrefix)) {
    while (_prefix.endsWith(u'/')) _prefix.chop(1);
    _http = new QTcpServer(this);
    connect(_http, &QTcpServer::newConnection, this, &StubBackend::_acceptHttp);
    _ws =
        new QWebSocketServer(QStringLiteral("corvane-stub"), QWebSocketServer::NonSecureMode, this);
    connect(_ws, &QWebSocketServer::newConnection, this, &StubBackend::_acceptWs);
}

StubBackend::~StubBackend() {
    // Sockets go first, cut off from this object, so that no signal they emit while dying
    // reaches members that are already destroyed.
    for (auto it = _connections.begin(); it != _connections.end(); ++it) {
        QTcpSocket* socket = it.key();
        // Disconnecting has to precede abort(), which can emit disconnected at once; the slot for
        // it would remove the entry from _connections while this loop walks the map.
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        delete socket;
    }
    _connections.clear();
    for (const QPointer<QWebSocket>& client : std::as_const(_wsClients)) {
        if (!client) continue;
        QObject::disconnect(client, nullptr, this, nullptr);
        client->abort();
        delete client.data();
    }
    _wsClients.clear();
    QObject::disconnect(_ws, nullptr, this, nullptr);
    QObject::disconnect(_http, nullptr, this, nullptr);
    _ws->close();
    _http->close();
    delete _ws;
    delete _http;
}

// Tries both servers even if the first fails, and leaves one that already listens as it is. Port 0
// lets the system choose a free port. The WebSocket port is remembered so that
// wsRefuseConnections() can come back on the same one.
bool StubBackend::start(quint16 httpPort, quint16 wsPort) {
    const bool http = _http->isListening() || _http->listen(QHostAddress::LocalHost, httpPort);
    const bool ws = _ws->isListening() || _ws->listen(QHostAddress::LocalHost, wsPort);
    if (ws) _wsPort = _ws->serverPort();
    return http && ws;
}

quint16 StubBackend::httpPort() const {
    return _http->serverPort();
}
quint16 StubBackend::wsPort() const {
    // While connections are refused the server has no port of its own, so the remembered one keeps
    // wsUrl() unchanged.
    return _ws->isListening() ? _ws->serverPort() : _wsPort;
}

QString StubBackend::origin() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(httpPort());
}

QString StubBackend::baseUrl() const {
    return origin() + _prefix;
}

QString StubBackend::wsUrl() const {
    return QStringLiteral("ws://127.0.0.1:%1/ws").arg(wsPort());
}

void StubBackend::on(const QByteArray& method, const QString& path, const StubReply& reply) {
    onSequence(method, path, {reply});
}

// Replaces a route with the same key as a whole, so the sequence starts again from its first
// reply. When the replies run out the last one repeats; an empty list is answered with 404.
void StubBackend::onSequence(const QByteArray& method, const QString& path,
                             QList<StubReply> replies) {
    auto route = std::make_shared<Route>();
    route->replies = std::move(replies);
    _routes.insert(routeKey(method, path), route);
}

// The handler runs synchronously after its request has been recorded, so requests() already
// contains that request. An exception from it becomes a 500 answer.
void StubBackend::onHandler(const QByteArray& method, const QString& path,
                            std::function<StubReply(const StubRequest&)> handler) {
    auto route = std::make_shared<Route>();
    route->handler = std::move(handler);
    _routes.insert(routeKey(method, path), route);
}

void StubBackend::clearRoutes() {
    _routes.clear();
}

// Refers to the live list, which grows with incoming requests and is emptied by clearRequests();
// copy what has to outlast that.
const QList<StubRequest>& StubBackend::requests() const {
    return _requests;
}

// Paths are compared as recorded: without the API prefix and the query, and with percent escapes
// left in place.
QList<StubRequest> StubBackend::requestsTo(const QByteArray& method, const QString& path) const {
    QList<StubRequest> found;
    for (const StubRequest& request : _requests)
        if (request.method == method.toUpper() && request.path == path) found.append(request);
    return found;
}

int StubBackend::count(const QByteArray& method, const QString& path) const {
    return int(requestsTo(method, path).size());
}

void StubBackend::clearRequests() {
    _requests.clear();
}

// Counts connections accepted since construction, not those open now, and clearRequests() does not
// reset it. Two requests over one kept-alive connection count as 1.
int StubBackend::httpConnectionCount() const {
    return int(_connectionSerial);
}

// Leaves out held answers whose client has gone, although their entries stay in _held until they
// are released.
int StubBackend::heldCount() const {
    int open = 0;
    for (const std::shared_ptr<Held>& held : _held) {
        const std::shared_ptr<Connection> connection = held->connection.lock();
        open += connection && !connection->closed && connection->socket ? 1 : 0;
    }
    return open;
}

void StubBackend::releaseHeld(int count) {
    // A negative count releases all; otherwise the oldest go first and the count is capped, so
    // asking for 5 with 3 held releases 3.
    const qsizetype n = count < 0 ? _held.size() : std::min<qsizetype>(count, _held.size());
    const QList<std::shared_ptr<Held>> released = _held.mid(0, n);
    // The entries leave _held before anything is written, so whatever _flush() sets off finds the
    // list already up to date.
    _held.remove(0, n);
    for (const std::shared_ptr<Held>& held : released) {
        // Ready does not mean sent: if an earlier answer on the same connection is still waiting,
        // _flush() leaves this one in the queue.
        held->pending->ready = true;
        if (const std::shared_ptr<Connection> connection = held->connection.lock())
            _flush(*connection);
    }
}

QString StubBackend::_relativePath(const QByteArray& rawPath) const {
    QString path = QString::fromLatin1(rawPath);
    // Only a whole leading segment counts: "/api/v10" is not under "/api/v1".
    if (!_prefix.isEmpty() && path.startsWith(_prefix) &&
        (path.size() == _prefix.size() || path.at(_prefix.size()) == u'/')) {
        path.remove(0, _prefix.size());
        if (path.isEmpty()) path = QStringLiteral("/");
    }
    // A path outside the prefix comes back unchanged, so a route for it is registered under its
    // full path.
    return path;
}

void StubBackend::_acceptHttp() {
    while (_http->hasPendingConnections()) {
        QTcpSocket* socket = _http->nextPendingConnection();
        auto connection = std::make_shared<Connection>();
        connection->id = ++_connectionSerial;
        connection->socket = socket;
        _connections.insert(socket, connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _readHttp(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            _connections.remove(socket);
            // The socket is still emitting this signal, so it must not be deleted on the spot.
            socket->deleteLater();
        });
        // Bytes that came in before readyRead was connected raise no new signal and would
        // otherwise wait for the client to send more.
        if (socket->bytesAvailable() > 0) _readHttp(socket);
    }
}

void StubBackend::_readHttp(QTcpSocket* socket) {
    // This local reference keeps the connection alive even if handling a request removes it from
    // _connections.
    const std::shared_ptr<Connection> connection = _connections.value(socket);
    const QByteArray data = socket->readAll();
    if (!connection || connection->closed) return;

    const bool ok = connection->parser.feed(data);
    // Complete requests are served even when the feed failed, because they came ahead of the
    // malformed bytes.
    while (connection->parser.hasRequest() && !connection->closed)
        _handle(connection, connection->parser.takeRequest());
    if (connection->closed || !connection->socket) return;

    if (!ok) {
        qWarning("StubBackend: malformed request on connection %llu", connection->id);
        StubReply bad = StubReply::json(Json{{"message", "bad request"}}, 400);
        bad.headers.append({QByteArray("Connection"), QByteArray("close")});
        auto pending = std::make_shared<Connection::Pending>();
        const EncodedReply encoded = encodeReply(bad, false);
        pending->bytes = encoded.bytes;
        pending->closeAfter = true;
        pending->ready = true;
        // The 400 goes through the queue like other answers, so it cannot overtake those still
        // owed to earlier requests.
        connection->queue.append(pending);
        // The interim answer bypasses the queue. Written while an earlier answer is still waiting,
        // it would reach the client out of order.
        _flush(*connection);
    } else if (connection->parser.takeContinueWanted() && connection->queue.isEmpty()) {
        socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    }
}

void StubBackend::_handle(const std::shared_ptr<Connection>& connection, StubRequest request) {
    request.connectionId = connection->id;
    request.path = _relativePath(request.path.toLatin1());
    _requests.append(request);
    // The answer is chosen before the signal goes out, so a slot that changes routes affects later
    // requests only. This request's answer is not queued yet at that point, and heldCount() does
    // not include it.
    const StubReply reply = _answerFor(request);
    Q_EMIT requestReceived(request);

    auto pending = std::make_shared<Connection::Pending>();
    pending->drop = reply.drop;
    if (!reply.drop) {
        const EncodedReply encoded = encodeReply(reply, request.method == "HEAD");
        pending->bytes = encoded.bytes;
        pending->closeAfter = encoded.closeAfter;
        if (reply.cutAfter >= 0) {
            // The first blank line ends the head, so the cut is measured from there. Closing
            // afterwards is what shows the client that the rest will not come.
            const qsizetype head = pending->bytes.indexOf("\r\n\r\n") + 4;
            pending->bytes.truncate(std::min(pending->bytes.size(), head + reply.cutAfter));
            pending->closeAfter = true;
        }
    }
    // The answer takes its place in the queue before it is known when it will be ready; this is
    // what preserves request order for held and delayed answers.
    connection->queue.append(pending);
    if (reply.hang) return;
    if (reply.held) {
        _held.append(std::make_shared<Held>(Held{connection, pending}));
        return;
    }
    if (reply.delayMs <= 0 || !connection->socket) {
        pending->ready = true;
        _flush(*connection);
        return;
    }
    // The socket is the timer's context: a connection that is gone cancels its answers.
    const std::weak_ptr<Connection> weak = connection;
    QTimer::singleShot(reply.delayMs, connection->socket.data(), [this, weak, pending] {
        pending->ready = true;
        if (const auto alive = weak.lock()) _flush(*alive);
    });
}

StubReply StubBackend::_answerFor(const StubRequest& request) {
    // A copy, so a handler that replaces its own route does not destroy itself mid-call.
    const std::shared_ptr<Route> route = _routes.value(routeKey(request.method, request.path));
    if (!route) return notFound();
    if (route->handler) {
        try {
            return route->handler(request);
        } catch (const std::exception& e) {
            qWarning("StubBackend: handler for %s %s threw: %s", request.method.constData(),
                     qPrintable(request.path), e.what());
            return StubReply::json(Json{{"message", e.what()}}, 500);
        } catch (...) {
            return StubReply::json(Json{{"message", "handler failed"}}, 500);
        }
    }
    if (route->replies.isEmpty()) return notFound();
    // With two replies the successive calls use indexes 0, 1, 1 and so on.
    const qsizetype index = std::min(route->next, route->replies.size() - 1);
    ++route->next;
    return route->replies.at(index);
}

// Writes from the front and stops at the first answer that is not ready: if the second is ready
// before the first, nothing leaves until the first is, and then both go. The caller must hold a
// shared pointer to the connection, because closing the socket can remove it from _connections
// during the call.
void StubBackend::_flush(Connection& connection) {
    while (!connection.queue.isEmpty() && connection.queue.first()->ready) {
        const std::shared_ptr<Connection::Pending> pending = connection.queue.takeFirst();
        QTcpSocket* socket = connection.socket.data();
        if (connection.closed || !socket) {
            connection.queue.clear();
            return;
        }
        if (pending->drop) {
            // Graceful close: answers already written before this one still reach the client.
            connection.closed = true;
            connection.queue.clear();
            socket->disconnectFromHost();
            return;
        }
        socket->write(pending->bytes);
        if (pending->closeAfter) {
            // Set before disconnectFromHost(), which may emit disconnected immediately. Answers to
            // later requests are discarded, while bytes already written are still sent before the
            // socket closes.
            connection.closed = true;
            connection.queue.clear();
            socket->disconnectFromHost();
            return;
        }
    }
}

// ---- WebSocket side ----

void StubBackend::_acceptWs() {
    while (_ws->hasPendingConnections()) {
        QWebSocket* client = _ws->nextPendingConnection();
        const QUrl url = client->requestUrl();
        // The requested URL is recorded but not checked, so a client is accepted on whatever path
        // it asks for.
        _wsUrls.append(url);
        _wsClients.append(client);
        connect(client, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
            _wsReceived.append(text);
            Q_EMIT wsMessageReceived(text);
        });
        connect(client, &QWebSocket::disconnected, this, [this, client] {
            // 1006 when the peer went without a close frame.
            _wsCloseCodes.append(int(client->closeCode()));
            // The list and the close code are updated before the signal, so a slot already sees
            // the client gone.
            _wsClients.removeAll(client);
            client->deleteLater();
            Q_EMIT wsClientDisconnected();
        });
        Q_EMIT wsClientConnected(url);
    }
}

QList<int> StubBackend::wsCloseCodes() const {
    return _wsCloseCodes;
}

QList<QUrl> StubBackend::wsConnectUrls() const {
    return _wsUrls;
}

// A client in the middle of closing is still in the list but no longer counts.
int StubBackend::wsClientCount() const {
    return int(std::count_if(_wsClients.begin(), _wsClients.end(), [](const auto& client) {
        return client && client->state() == QAbstractSocket::ConnectedState;
    }));
}

QStringList StubBackend::wsReceived() const {
    return _wsReceived;
}

void StubBackend::clearWsReceived() {
    _wsReceived.clear();
}

void StubBackend::wsSend(const QString& text) {
    for (const QPointer<QWebSocket>& client : std::as_const(_wsClients))
        if (client && client->state() == QAbstractSocket::ConnectedState)
            client->sendTextMessage(text);
}

void StubBackend::wsSendJson(const Json& value) {
    wsSend(QString::fromUtf8(dumpJson(value)));
}

void StubBackend::wsCloseAll(QWebSocketProtocol::CloseCode code) {
    wsCloseAll(int(code));
}

// Taking an int allows codes for which the enum has no name, such as 4001 from the range for
// private use.
void StubBackend::wsCloseAll(int code) {
    // close() may emit disconnected at once, which edits the list being walked.
    const QList<QPointer<QWebSocket>> clients = _wsClients;
    for (const QPointer<QWebSocket>& client : clients)
        if (client) client->close(QWebSocketProtocol::CloseCode(code));
}

// Ends the connections without a close frame, so clients see a lost connection rather than an
// orderly close. The list is copied because abort() can emit disconnected, whose slot edits it.
void StubBackend::wsAbortAll() {
    const QList<QPointer<QWebSocket>> clients = _wsClients;
    for (const QPointer<QWebSocket>& client : clients)
        if (client) client->abort();
}

bool StubBackend::wsRefuseConnections(bool refuse) {
    if (refuse) {
        if (!_ws->isListening()) return true;
        _ws->close();
        // Bound but not listening: connections are refused, and the system hands the port to
        // no other server meanwhile. Connections that ended moments ago may still hold the
        // port, which only a shared binding accepts.
        _wsPortHold = std::make_unique<QTcpSocket>();
        if (!_wsPortHold->bind(QHostAddress::LocalHost, _wsPort, QAbstractSocket::DontShareAddress))
            _wsPortHold->bind(QHostAddress::LocalHost, _wsPort, QAbstractSocket::ReuseAddressHint);
        return true;
    }
    // The holding socket must release the port first, or the server could not listen on it again.
    _wsPortHold.reset();
    return _ws->isListening() || _ws->listen(QHostAddress::LocalHost, _wsPort);
}

// The server keeps listening, so unlike with wsRefuseConnections() a new client is not turned away
// but waits for its handshake until accepting resumes.
void StubBackend::wsPauseHandshakes(bool paused) {
    if (paused) {
        _ws->pauseAccepting();
    } else {
        _ws->resumeAccepting();
    }
}
