#pragma once
// The stand-in backend every test talks to over loopback.
//
// A real HTTP/1.1 server (on QTcpServer: QHttpServer 6.4 crashes when the client goes away
// before a delayed answer) and a real QWebSocketServer, both on 127.0.0.1 port 0. Tests script
// the answers per route and read back every request exactly as it came off the wire, so a
// client's encoding of paths, queries, headers and bodies is checked byte for byte.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebSocketProtocol>
#include <functional>
#include <memory>

#include "models/json.h"

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

struct StubRequest {
    QByteArray method;  // "GET", "POST", ...
    // Raw (still percent-encoded), the api prefix removed when it leads as whole segments
    // ("/api/v1" itself records as "/"); any other path is kept whole.
    QString path;
    QByteArray rawQuery;                   // exactly as sent, without "?"
    QMap<QByteArray, QByteArray> headers;  // keys lower-cased; repeated fields joined by ", "
    QByteArray body;                       // chunked bodies arrive here already de-chunked
    QByteArray target;                     // the request line's target, untouched
    quint64 connectionId = 0;              // which TCP connection carried it (1, 2, ...)

    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    // Form-decoded: "+" is a blank, %2B is "+". The first item of that name; null when absent.
    QString queryValue(const QString& key) const;
    bool hasQueryItem(const QString& key) const;
    // Every item, form-decoded, in the order sent (repeated keys kept).
    QList<QPair<QString, QString>> queryItems() const;
    // parseJson(body); throws on malformed JSON.
    Json json() const;
};

struct StubReply {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;  // sent as given; Content-Length added
    QByteArray body;
    int delayMs = 0;    // answer after this delay (timer, never blocking)
    bool drop = false;  // close the connection without any answer
    bool hang = false;  // never answer (keep the connection open)
    bool held = false;  // answer only once the test releases it (StubBackend::releaseHeld)
    // When 0 or more: send the head (with the whole body's Content-Length) and this many bytes
    // of the body, then close the connection, as a connection lost mid-answer.
    qsizetype cutAfter = -1;

    static StubReply json(const Json& value, int status = 200);
    static StubReply text(const QByteArray& body, int status = 200,
                          const QByteArray& contentType = "text/plain; charset=utf-8");
    static StubReply empty(int status = 204);
    static StubReply dropped();
    static StubReply hanging();

    StubReply& after(int ms);
    StubReply& heldBack();
    StubReply& cutAfterBytes(qsizetype bytes);
    StubReply& withHeader(const QByteArray& name, const QByteArray& value);
};

// Reads a byte stream of HTTP/1.1 requests, however it is split, into StubRequests.
// Exposed so the framing (Content-Length, chunked, pipelining) can be tested piece by piece.
class StubHttpParser {
public:
    // Consumes the bytes; false once the stream is malformed (it stays failed).
    bool feed(const QByteArray& bytes);
    bool hasRequest() const { return !_ready.isEmpty(); }
    StubRequest takeRequest() { return _ready.takeFirst(); }
    bool failed() const { return _failed; }
    // True once per request that asked "Expect: 100-continue" and still waits for its body.
    bool takeContinueWanted();

private:
    enum class Phase { Head, FixedBody, ChunkSize, ChunkData, ChunkEnd, Trailer };
    bool _step();
    bool _parseHead(qsizetype end);
    void _finish();
    bool _fail();

    QByteArray _buf;
    qsizetype _pos = 0;
    qsizetype _scanFrom = 0;
    Phase _phase = Phase::Head;
    qint64 _remaining = 0;
    bool _expectsContinue = false;
    bool _continueWanted = false;
    bool _failed = false;
    StubRequest _current;
    QList<StubRequest> _ready;
};

class StubBackend : public QObject {
    Q_OBJECT
public:
    explicit StubBackend(QString apiPrefix = QStringLiteral("/api/v1"), QObject* parent = nullptr);
    ~StubBackend() override;

    // Port 0 lets the system choose; the demo asks for fixed ones.
    bool start(quint16 httpPort = 0, quint16 wsPort = 0);
    quint16 httpPort() const;
    quint16 wsPort() const;
    QString baseUrl() const;  // "http://127.0.0.1:<port>" + apiPrefix
    QString origin() const;   // "http://127.0.0.1:<port>"
    QString wsUrl() const;    // "ws://127.0.0.1:<wsport>/ws"

    // Routes match the method and the raw path relative to the prefix (no query). A later
    // call for the same route replaces the earlier one.
    void on(const QByteArray& method, const QString& path, const StubReply& reply);
    // Successive answers; the last one repeats.
    void onSequence(const QByteArray& method, const QString& path, QList<StubReply> replies);
    // A handler that throws answers 500 with {"message": what()}.
    void onHandler(const QByteArray& method, const QString& path,
                   std::function<StubReply(const StubRequest&)> handler);
    void clearRoutes();

    // Unrouted requests get 404 with {"message":"not found"}.
    const QList<StubRequest>& requests() const;
    QList<StubRequest> requestsTo(const QByteArray& method, const QString& path) const;
    int count(const QByteArray& method, const QString& path) const;
    void clearRequests();
    int httpConnectionCount() const;  // TCP connections accepted so far

    // Answers of held replies not yet released, on connections still open: the requests a
    // client has in flight on those routes.
    int heldCount() const;
    // Sends the `count` oldest held answers (all of them when negative).
    void releaseHeld(int count = -1);

    QList<QUrl> wsConnectUrls() const;  // request URLs of accepted connections
    int wsClientCount() const;          // currently open
    QList<int> wsCloseCodes() const;    // close code of each client gone, in order
    QStringList wsReceived() const;     // text messages from clients, in order
    void clearWsReceived();
    void wsSend(const QString& text);  // to every open client
    void wsSendJson(const Json& value);
    void wsCloseAll(QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal);
    // Any code, application ones (4000-4999) included: those lie outside CloseCode's range,
    // and a CloseCode variable holding one is undefined behaviour that UBSan reports.
    void wsCloseAll(int code);
    // Cuts every client's TCP connection without a close frame, as a lost network would.
    void wsAbortAll();
    // While paused, new TCP connections wait in the kernel's backlog without a handshake
    // answer, so a client's open stays pending; resuming completes them late.
    void wsPauseHandshakes(bool paused);
    // While refusing, the WebSocket port is closed: a client's connection is refused at once.
    // The port stays reserved meanwhile; accepting again listens on the same port.
    bool wsRefuseConnections(bool refuse);

Q_SIGNALS:
    void requestReceived(const StubRequest& request);
    void wsMessageReceived(const QString& text);
    void wsClientConnected(const QUrl& url);
    void wsClientDisconnected();

private:
    struct Route;
    struct Connection;

    void _acceptHttp();
    void _readHttp(QTcpSocket* socket);
    void _handle(const std::shared_ptr<Connection>& connection, StubRequest request);
    StubReply _answerFor(const StubRequest& request);
    void _flush(Connection& connection);
    void _acceptWs();
    QString _relativePath(const QByteArray& rawPath) const;

    QString _prefix;
    QTcpServer* _http = nullptr;
    QWebSocketServer* _ws = nullptr;
    QHash<QByteArray, std::shared_ptr<Route>> _routes;  // key: method + ' ' + path
    QList<StubRequest> _requests;
    struct Held;
    QList<std::shared_ptr<Held>> _held;
    QHash<QTcpSocket*, std::shared_ptr<Connection>> _connections;
    quint64 _connectionSerial = 0;
    QList<QPointer<QWebSocket>> _wsClients;
    QList<QUrl> _wsUrls;
    QStringList _wsReceived;
    QList<int> _wsCloseCodes;
    quint16 _wsPort = 0;
    // Holds the WebSocket port while connections are refused, so no other process takes it.
    std::unique_ptr<QTcpSocket> _wsPortHold;
};
