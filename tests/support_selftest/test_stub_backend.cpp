// The stand-in backend, driven by Qt's own clients only, so that a fault found by the other
// test executables can be trusted to be the client's and not the stub's.
#include <QElapsedTimer>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QtTest>
#include <memory>
#include <optional>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include "support/qtest_coro.h"
#include "support/stub_backend.h"
#include "support/test_helpers.h"

using Headers = QList<QPair<QByteArray, QByteArray>>;
using Reply = std::unique_ptr<QNetworkReply>;
// Drives a StubBackend over loopback from Qt's HTTP and WebSocket clients and from a raw TCP
// client, and checks both what the stub recorded and what came back. A typical HTTP case scripts a
// route, sends through _send() or RawClient, waits for the answer and then reads the request log.
// init() builds a new stub and network manager for each test and data row, so ports, routes, logs
// and connection numbers start over. Stub and clients share one thread, so waits must keep the
// event loop running or the stub could not answer. Other cases feed StubHttpParser directly, or
// check TempProfile and runTask().
Q_DECLARE_METATYPE(Headers)

namespace {

// Runs the event loop until the reply is finished, or returns false after the timeout. A reply
// that failed counts as finished too, so callers check the status or the error separately.
bool waitFinished(QNetworkReply* reply, int timeoutMs = 5000) {
    return QTest::qWaitFor([reply] { return reply->isFinished(); }, timeoutMs);
}

// The attribute is invalid when no answer head arrived, and toInt() then gives 0. A result of 0
// therefore means "no HTTP answer", not a status sent by the stub.
int statusOf(QNetworkReply* reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// A byte pattern whose every position is distinguishable from its neighbours', so a lost,
// doubled or shifted block shows up in a comparison.
QByteArray pattern(qsizetype size, int seed) {
    // The bytes start uninitialized because the loop below writes every one of them.
    QByteArray bytes(size, Qt::Uninitialized);
    // Unsigned arithmetic wraps, so the same seed and size give the same bytes on every run. The +
    // 1 keeps seed 0 from starting at state 0.
    quint32 state = quint32(seed) * 2654435761u + 1;
    for (qsizetype i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the lowest one depends only on the previous lowest byte
        // and would repeat after at most 256 positions. A block shifted by a multiple of 256 could
        // then go unnoticed.
        bytes[i] = char(state >> 24);
    }
    return bytes;
}

// One answer as RawClient reads it off the wire, before any HTTP library has interpreted it.
struct RawAnswer {
    int status = 0;
    // Keys are lower-cased. A repeated field keeps only its last value: Set-Cookie sent as a=1 and
    // then b=2 is stored as b=2, so check repeated fields for presence only.
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;
};

// A bare TCP client for what QNetworkAccessManager never does on its own: pipelining,
// chunked uploads, malformed requests. It never blocks, because the stub shares its thread.
class RawClient {
public:
    // True once the TCP connection is up, false after 5 seconds. The kernel can complete a
    // connection before the stub has accepted it, so the stub's own connection count may follow a
    // little later.
    bool open(quint16 port) {
        _socket.connectToHost(QHostAddress::LocalHost, port);
        return QTest::qWaitFor(
            [this] { return _socket.state() == QAbstractSocket::ConnectedState; }, 5000);
    }
    // Only queues the bytes; they leave while a later wait runs the event loop. Several requests
    // passed in one call go out back to back, which is how the tests pipeline.
    void write(const QByteArray& bytes) { _socket.write(bytes); }

    // The next whole answer; a HEAD answer carries no body whatever its Content-Length says.
    std::optional<RawAnswer> next(bool forHead = false) {
        // Stays empty when no whole answer arrives within 5 seconds, so callers test it before
        // use. This also makes the wait's own result redundant.
        std::optional<RawAnswer> answer;
        (void)QTest::qWaitFor(
            [&] {
                _buf += _socket.readAll();
                // Takes one answer at most and leaves the rest in _buf. With pipelined answers,
                // the next call can succeed from the buffer without waiting for the network.
                answer = _take(forHead);
                return answer.has_value();
            },
            5000);
        return answer;
    }

    // Waits for the stub to close the connection; false if it is still open after 5 seconds.
    bool waitClosed() {
        return QTest::qWaitFor(
            [this] {
                // Keeps draining while waiting, so bytes that arrive just before the close end up
                // in _buf, where leftover() shows them.
                _buf += _socket.readAll();
                return _socket.state() == QAbstractSocket::UnconnectedState;
            },
            5000);
    }

    // The bytes read from the socket that no answer has claimed. It reads nothing itself, so it is
    // meaningful after next() or waitClosed().
    QByteArray leftover() const { return _buf; }

private:
    // Cuts one answer off the front of _buf, or returns nullopt and leaves the buffer untouched,
    // so the caller can simply try again once more bytes are in.
    std::optional<RawAnswer> _take(bool forHead) {
        const qsizetype end = _buf.indexOf("\r\n\r\n");
        if (end < 0) return std::nullopt;
        // Splitting at the line feed leaves a carriage return on the lines. The field lines are
        // trimmed below, and the status line does not mind, since only its second word is read.
        const QList<QByteArray> lines = _buf.left(end).split('\n');
        RawAnswer answer;
        // "HTTP/1.1 404 Not Found" gives 404. A first line without a second word gives 0 instead
        // of failing.
        answer.status = lines.first().split(' ').value(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            answer.headers.insert(line.left(colon).toLower(), line.mid(colon + 1).trimmed());
        }
        // HTTP gives 1xx and 204 answers no body. An answer to HEAD looks like any other, so only
        // the caller can say that its Content-Length announces bytes that never come.
        const bool bodyless = forHead || answer.status / 100 == 1 || answer.status == 204;
        // A missing Content-Length counts as 0. This reader knows no chunked or close-delimited
        // bodies, which suffices as long as the stub frames its answers by length.
        const qsizetype length = bodyless ? 0 : answer.headers.value("content-length").toLongLong();
        // The 4 is the blank line's "\r\n\r\n". With the head ending at 40 and a length of 5, the
        // answer is whole at 49 bytes; at 47 the method waits for more.
        if (_buf.size() < end + 4 + length) return std::nullopt;
        answer.body = _buf.mid(end + 4, length);
        // Removes exactly this answer, so that the next one, if already received, starts at
        // position 0.
        _buf.remove(0, end + 4 + length);
        return answer;
    }

    QTcpSocket _socket;
    QByteArray _buf;
};

// The parts of a multipart body, each still with its own header block.
QList<QByteArray> multipartParts(const QByteArray& body, const QByteArray& boundary) {
    // The delimiter lines are the boundary with two dashes in front. An empty result means that
    // the body had no delimiter or was cut short.
    const QByteArray delimiter = "--" + boundary;
    QList<QByteArray> parts;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        qsizetype start = pos + delimiter.size();
        // Two more dashes mark the closing delimiter. Parts are returned only from here, so a body
        // without its proper end yields nothing rather than a partial list.
        if (body.mid(start, 2) == "--") return parts;
        // Skips the line break that ends the delimiter line; the part's header block starts right
        // after it.
        start += 2;
        // The line break ahead of a delimiter belongs to the delimiter, not to the part. Searching
        // for both together keeps it out of the content, while line breaks of the part's own stay
        // in.
        const qsizetype next = body.indexOf("\r\n" + delimiter, start);
        if (next < 0) return {};
        parts.append(body.mid(start, next - start));
        // Steps over the line break so that pos is again on the dashes, as in the first round:
        // next = 100 gives pos = 102.
        pos = next + 2;
    }
    return {};
}

// A coroutine with a chosen end: outcome 1, 2 and 3 throw an ApiException, a standard exception
// and a plain int, and anything else returns 42. Without suspendFirst it runs to its end inside
// the call itself, so callers can test tasks that are finished before anyone waits for them.
QCoro::Task<int> produce(int outcome, bool suspendFirst) {
    if (suspendFirst) {
        // The timer lives in the coroutine's frame, so it survives the suspension and is still
        // there to resume the task.
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(10);
        co_await timer;
    }
    switch (outcome) {
        case 1:
            throw ApiException(409, QStringLiteral("名称已存在"));
        case 2:
            throw std::runtime_error("connection reset");
        case 3:
            // An int is no std::exception and has no what(), which forces the code that reports
            // errors to use its fallback text.
            throw 7;
        default:
            co_return 42;
    }
}

// Suspends for 10 ms in either case, so a failure appears only after the caller has its result
// object in hand.
QCoro::Task<> produceNothing(bool fail) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    if (fail) throw DecodeError(QStringLiteral("bad shape"));
}

}  // namespace

// Qt Test runs each private slot as a test. One whose name ends in _data supplies the rows for the
// slot named without that ending, and init() and cleanup() run around every row.
class TestStubBackend : public QObject {
    Q_OBJECT

private:
    // Its ports change with every row, so URLs must be built from this object when needed and not
    // kept between tests.
    std::unique_ptr<StubBackend> _stub;
    // Replies are children of this manager and are also owned by a Reply. They must be gone before
    // the manager is, or they would be deleted twice; locals in the test functions meet this, as
    // cleanup() runs after them.
    std::unique_ptr<QNetworkAccessManager> _nam;

    // Takes a target that is already percent-encoded and relative to the origin, prefix included.
    // Strict parsing takes it as written instead of repairing it, so "/a%2Fb" does not turn into
    // "/a/b".
    QUrl _url(const QByteArray& target) const {
        return QUrl::fromEncoded(_stub->origin().toLatin1() + target, QUrl::StrictMode);
    }

    // Both ends must be open: the stub counts a client once it has answered the handshake,
    // while the client may not yet have read that answer (and drops what it sends meanwhile).
    bool _open(QWebSocket& client, const QString& query = {}) {
        // The count before opening makes this work with other clients connected: for a second
        // client it is 1, and the wait ends at 2. No other client may come or go meanwhile.
        const int before = _stub->wsClientCount();
        // The query is appended as it stands, so it must bring its own "?".
        client.open(QUrl(_stub->wsUrl() + query));
        return QTest::qWaitFor(
            [&] {
                return client.state() == QAbstractSocket::ConnectedState &&
                       _stub->wsClientCount() == before + 1;
            },
            5000);
    }

    // Starts a request and returns at once; the caller waits with waitFinished(). The returned
    // Reply owns the request, so letting it go early ends the exchange.
    Reply _send(const QByteArray& method, const QByteArray& target, const QByteArray& body = {},
                const Headers& headers = {}) {
        QNetworkRequest request(_url(target));
        for (const auto& [name, value] : headers) request.setRawHeader(name, value);
        // A GET that has a body falls through to the custom request below, because get(request)
        // cannot carry one.
        if (method == "GET" && body.isEmpty()) return Reply(_nam->get(request));
        // head() tells Qt that no body follows, whatever length the answer announces. A body
        // passed in together with HEAD is ignored.
        if (method == "HEAD") return Reply(_nam->head(request));
        // Sends the method name literally, which covers PATCH as well as DELETE with a body. An
        // empty body is allowed.
        return Reply(_nam->sendCustomRequest(request, method, body));
    }

private Q_SLOTS:
    void init() {
        _stub = std::make_unique<StubBackend>();
        // A failed check in init() keeps the test function from running, so the tests can rely on
        // a listening stub.
        QVERIFY(_stub->start());
        _nam = std::make_unique<QNetworkAccessManager>();
        // Keeps the loopback requests from being sent through a proxy configured for the
        // application or the system.
        _nam->setProxy(QNetworkProxy::NoProxy);
        // A 3xx answer is handed to the test as it was sent instead of being followed to another
        // address.
        _nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }

    void cleanup() {
        // The client side goes first, so that its connections end while the stub is still there to
        // take notice.
        _nam.reset();
        _stub.reset();
    }

    void addresses() {
        // init() asks for port 0, so a nonzero value here shows that the stub reports the port the
        // system chose, not the one requested.
        QVERIFY(_stub->httpPort() != 0);
        QVERIFY(_stub->wsPort() != 0);
        QCOMPARE(_stub->origin(), QStringLiteral("http://127.0.0.1:%1").arg(_stub->httpPort()));
        QCOMPARE(_stub->baseUrl(), _stub->origin() + QStringLiteral("/api/v1"));
        QCOMPARE(_stub->wsUrl(), QStringLiteral("ws://127.0.0.1:%1/ws").arg(_stub->wsPort()));

        // A trailing slash on the prefix is dropped. Otherwise baseUrl() + "/x" would become
        // ".../v2//x" and match no route.
        StubBackend bare(QStringLiteral("/v2/"));
        QVERIFY(bare.start());
        QCOMPARE(bare.baseUrl(), bare.origin() + QStringLiteral("/v2"));
    }

    void routing_data() {
        // Each row holds a route as registered, a request as sent, and what must come of the two.
        // The recorded path is given for the 404 rows as well, since unrouted requests are logged
        // too.
        QTest::addColumn<QByteArray>("routeMethod");
        QTest::addColumn<QString>("routePath");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("recordedPath");

        QTest::newRow("under the prefix")
            << QByteArray("GET") << "/workspaces" << QByteArray("GET")
            << QByteArray("/api/v1/workspaces") << 200 << "/workspaces";
        QTest::newRow("query plays no part")
            << QByteArray("GET") << "/workspaces" << QByteArray("GET")
            << QByteArray("/api/v1/workspaces?page=2&q=a%2Fb") << 200 << "/workspaces";
        QTest::newRow("method must match")
            << QByteArray("POST") << "/workspaces" << QByteArray("GET")
            << QByteArray("/api/v1/workspaces") << 404 << "/workspaces";
        // The route is registered as "delete" and still answers DELETE, so the case of the method
        // does not matter when a route is set.
        QTest::newRow("route method in any case")
            << QByteArray("delete") << "/servers/7" << QByteArray("DELETE")
            << QByteArray("/api/v1/servers/7") << 200 << "/servers/7";
        QTest::newRow("encoded slash stays raw")
            << QByteArray("GET") << "/workspaces/a%2Fb/servers" << QByteArray("GET")
            << QByteArray("/api/v1/workspaces/a%2Fb/servers") << 200 << "/workspaces/a%2Fb/servers";
        // The counterpart of the row above: matching decoded paths would make an encoded slash
        // inside one segment look like two segments, and a client that forgot to encode would go
        // unnoticed.
        QTest::newRow("decoded route does not match encoded path")
            << QByteArray("GET") << "/workspaces/a/b/servers" << QByteArray("GET")
            << QByteArray("/api/v1/workspaces/a%2Fb/servers") << 404 << "/workspaces/a%2Fb/servers";
        QTest::newRow("non-ascii stays percent-encoded")
            << QByteArray("PUT") << "/tags/%E4%B8%AD" << QByteArray("PUT")
            << QByteArray("/api/v1/tags/%E4%B8%AD") << 200 << "/tags/%E4%B8%AD";
        QTest::newRow("outside the prefix keeps the whole path")
            << QByteArray("GET") << "/health" << QByteArray("GET") << QByteArray("/health") << 200
            << "/health";
        // "/api/v10/x" begins with the text "/api/v1". Cutting the prefix by text alone would
        // leave "0/x"; it must be cut only where a segment ends.
        QTest::newRow("prefix counts only as a whole segment")
            << QByteArray("GET") << "/api/v10/x" << QByteArray("GET") << QByteArray("/api/v10/x")
            << 200 << "/api/v10/x";
        QTest::newRow("the prefix itself")
            << QByteArray("GET") << "/" << QByteArray("GET") << QByteArray("/api/v1") << 200 << "/";
        // The empty route method is a marker: routing() then registers nothing at all.
        QTest::newRow("nothing routed") << QByteArray() << QString() << QByteArray("PATCH")
                                        << QByteArray("/api/v1/nowhere") << 404 << "/nowhere";
    }

    void routing() {
        QFETCH(QByteArray, routeMethod);
        QFETCH(QString, routePath);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        QFETCH(QString, recordedPath);

        if (!routeMethod.isEmpty()) _stub->on(routeMethod, routePath, StubReply::text("routed"));
        Reply reply = _send(method, target);
        QVERIFY(waitFinished(reply.get()));
        QCOMPARE(statusOf(reply.get()), status);
        if (status == 200) {
            QCOMPARE(reply->readAll(), QByteArray("routed"));
        } else {
            // The 404 for an unrouted request is a proper JSON answer, so a client's error
            // decoding can be tested without scripting a route.
            QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(),
                     QStringLiteral("application/json"));
            QCOMPARE(reply->readAll(), QByteArray(R"({"message":"not found"})"));
        }
        QCOMPARE(_stub->requests().size(), 1);
        QCOMPARE(_stub->requests().first().path, recordedPath);
        QCOMPARE(_stub->requests().first().method, method);
        QCOMPARE(_stub->count(method, recordedPath), 1);
    }

    void routesReplaceAndClear() {
        // Folds status and body into one text, such as "201 second", so one comparison covers
        // both. A missing answer becomes a text as well, because QVERIFY's bare return does not
        // fit a lambda that returns a value.
        auto bodyOf = [this](const QByteArray& target) {
            Reply reply = _send("GET", target);
            if (!waitFinished(reply.get())) return QByteArray("<no answer>");
            return QByteArray::number(statusOf(reply.get())) + ' ' + reply->readAll();
        };
        _stub->on("GET", "/a", StubReply::text("first"));
        _stub->on("GET", "/a", StubReply::text("second", 201));
        _stub->on("GET", "/b", StubReply::text("other"));
        QCOMPARE(bodyOf("/api/v1/a"), QByteArray("201 second"));
        _stub->onHandler("GET", "/a",
                         [](const StubRequest&) { return StubReply::text("handled"); });
        QCOMPARE(bodyOf("/api/v1/a"), QByteArray("200 handled"));
        // Fixed answers, handlers and sequences share one slot per method and path. Whichever was
        // set last wins, here a sequence over a handler over a fixed reply, and "/b" stays
        // untouched throughout.
        _stub->onSequence("GET", "/a", {StubReply::text("seq")});
        QCOMPARE(bodyOf("/api/v1/a"), QByteArray("200 seq"));
        QCOMPARE(bodyOf("/api/v1/b"), QByteArray("200 other"));
        _stub->clearRoutes();
        QCOMPARE(bodyOf("/api/v1/a"), QByteArray(R"(404 {"message":"not found"})"));
        QCOMPARE(bodyOf("/api/v1/b"), QByteArray(R"(404 {"message":"not found"})"));
    }

    void sequences() {
        // Three answers for five requests: the first two are used once, and requests three, four
        // and five all get the last one.
        _stub->onSequence("POST", "/auth/refresh",
                          {StubReply::json(Json{{"message", "expired"}}, 401),
                           StubReply::text("second", 500), StubReply::json(Json{{"ok", true}})});
        QStringList seen;
        for (int i = 0; i < 5; ++i) {
            Reply reply = _send("POST", "/api/v1/auth/refresh", "{}");
            QVERIFY(waitFinished(reply.get()));
            seen << QStringLiteral("%1 %2")
                        .arg(statusOf(reply.get()))
                        .arg(QString::fromUtf8(reply->readAll()));
        }
        QCOMPARE(seen,
                 QStringList({R"(401 {"message":"expired"})", "500 second", R"(200 {"ok":true})",
                              R"(200 {"ok":true})", R"(200 {"ok":true})"}));

        // Setting the route again starts the sequence over.
        _stub->onSequence("POST", "/auth/refresh",
                          {StubReply::text("again"), StubReply::text("then")});
        Reply first = _send("POST", "/api/v1/auth/refresh", "{}");
        QVERIFY(waitFinished(first.get()));
        QCOMPARE(first->readAll(), QByteArray("again"));
        // Five requests from the loop and one after the route was set again. Replacing a route
        // leaves the request log alone.
        QCOMPARE(_stub->count("POST", "/auth/refresh"), 6);
    }

    void handlers() {
        // Answers with what the handler was given, so the checks below show that it sees the
        // decoded query and the parsed body.
        _stub->onHandler("POST", "/echo", [](const StubRequest& request) {
            return StubReply::json(Json{{"method", request.method.toStdString()},
                                        {"name", request.queryValue("name").toStdString()},
                                        {"got", request.json()}},
                                   201);
        });
        _stub->onHandler("GET", "/boom",
                         [](const StubRequest&) -> StubReply { throw std::runtime_error("boom"); });

        Reply echo = _send("POST", "/api/v1/echo?name=a+b", R"({"z":1,"a":2.0})");
        QVERIFY(waitFinished(echo.get()));
        QCOMPARE(statusOf(echo.get()), 201);
        // Compared as text, which also pins the key order and the number kinds: "z" stays ahead of
        // "a", and 2.0 does not become 2.
        QCOMPARE(echo->readAll(),
                 QByteArray(R"({"method":"POST","name":"a b","got":{"z":1,"a":2.0}})"));

        // A handler that fails on bad JSON still answers, and the request is on record.
        Reply bad = _send("POST", "/api/v1/echo", "{not json");
        QVERIFY(waitFinished(bad.get()));
        // request.json() throws inside the handler. Only the status is checked, as the message is
        // the JSON library's own wording.
        QCOMPARE(statusOf(bad.get()), 500);

        Reply boom = _send("GET", "/api/v1/boom");
        QVERIFY(waitFinished(boom.get()));
        QCOMPARE(statusOf(boom.get()), 500);
        QCOMPARE(boom->readAll(), QByteArray(R"({"message":"boom"})"));
        QCOMPARE(_stub->count("POST", "/echo"), 2);
        QCOMPARE(_stub->count("GET", "/boom"), 1);
    }

    void recording_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("rawQuery");

        // The blank written as "+" and the plus sign written as %2B must both be recorded
        // untouched. Decoding either would hide which of the two the client sent.
        QTest::newRow("get with form query")
            << QByteArray("GET") << QByteArray("/api/v1/files?path=%2Fa+b&x=%2B") << QByteArray()
            << "/files" << QByteArray("path=%2Fa+b&x=%2B");
        QTest::newRow("post json")
            << QByteArray("POST") << QByteArray("/api/v1/servers")
            << QByteArray(R"({"name":"web-1","cpu":80.0})") << "/servers" << QByteArray();
        // The body is four characters but 10 bytes in UTF-8 (3 + 3 + 1 + 3), so a Content-Length
        // counted in characters would fail here.
        QTest::newRow("put utf-8 body") << QByteArray("PUT") << QByteArray("/api/v1/servers/s%201")
                                        << QByteArray("名称 ✓") << "/servers/s%201" << QByteArray();
        QTest::newRow("patch without body")
            << QByteArray("PATCH") << QByteArray("/api/v1/alerts/3?ack=1") << QByteArray()
            << "/alerts/3" << QByteArray("ack=1");
        QTest::newRow("delete with body")
            << QByteArray("DELETE") << QByteArray("/api/v1/rules") << QByteArray(R"({"ids":[1,2]})")
            << "/rules" << QByteArray();
        // A bare "?" records the same empty query as no "?" at all. The difference can be seen
        // only in the request's target.
        QTest::newRow("empty query after question mark")
            << QByteArray("GET") << QByteArray("/api/v1/list?") << QByteArray() << "/list"
            << QByteArray();
    }

    void recording() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(QString, path);
        QFETCH(QByteArray, rawQuery);

        // The spy must exist before the request is sent, because a signal emitted earlier is not
        // kept for it.
        QSignalSpy received(_stub.get(), &StubBackend::requestReceived);
        _stub->on(method, path, StubReply::empty());
        Reply reply = _send(method, target, body,
                            {{"X-Trace-Id", "abc-1"},
                             {"Authorization", "Bearer t0k"},
                             {"Content-Type", "application/json"}});
        QVERIFY(waitFinished(reply.get()));
        QCOMPARE(statusOf(reply.get()), 204);

        QCOMPARE(_stub->requests().size(), 1);
        const StubRequest request = _stub->requests().first();
        QCOMPARE(request.method, method);
        QCOMPARE(request.path, path);
        QCOMPARE(request.rawQuery, rawQuery);
        QCOMPARE(request.body, body);
        QCOMPARE(request.header("x-trace-id"), QByteArray("abc-1"));
        // Looked up here in upper case and above in lower case, though sent in mixed case: the
        // name passed to header() may be in any case.
        QCOMPARE(request.header("AUTHORIZATION"), QByteArray("Bearer t0k"));
        // The port is part of the Host field because it is not the default port of HTTP.
        QCOMPARE(request.header("Host"),
                 QByteArray("127.0.0.1:") + QByteArray::number(_stub->httpPort()));
        QVERIFY(request.hasHeader("Content-Type"));
        QVERIFY(!request.hasHeader("X-Missing"));
        QVERIFY(request.header("x-missing").isEmpty());
        // Without a body it is left to Qt whether a length is sent, so only rows with a body check
        // the field.
        if (!body.isEmpty())
            QCOMPARE(request.header("content-length"), QByteArray::number(body.size()));
        // Checks the stored keys themselves, since header() would hide a key kept in mixed case.
        // Code that reads the map directly depends on this.
        for (auto it = request.headers.begin(); it != request.headers.end(); ++it)
            QCOMPARE(it.key(), it.key().toLower());

        // One signal per request, carrying the complete body: it is emitted after the whole
        // request was read, not when its head arrived.
        QCOMPARE(received.size(), 1);
        const auto signalled = received.first().first().value<StubRequest>();
        QCOMPARE(signalled.path, path);
        QCOMPARE(signalled.body, body);
    }

    void recordedJsonKeepsKindsAndOrder() {
        _stub->on("POST", "/servers", StubReply::empty(201));
        Reply reply = _send("POST", "/api/v1/servers", R"({"z":3,"a":3.0,"m":null})");
        QVERIFY(waitFinished(reply.get()));
        const Json json = _stub->requests().first().json();
        // The exact text must survive parsing and dumping. Sorted keys would move "a" ahead of
        // "z", and a single number type would make 3 and 3.0 alike.
        QCOMPARE(json.dump(), std::string(R"({"z":3,"a":3.0,"m":null})"));
        QVERIFY(json["z"].is_number_integer());
        QVERIFY(json["a"].is_number_float());

        // A request can be filled by hand without any stub, because json() depends on nothing but
        // the body.
        StubRequest notJson;
        notJson.body = "{oops";
        QVERIFY_THROWS_EXCEPTION(Json::parse_error, notJson.json());
    }

    void requestLog() {
        _stub->on("GET", "/a", StubReply::text("a"));
        for (const QByteArray& target :
             {QByteArray("/api/v1/a?n=1"), QByteArray("/api/v1/b"), QByteArray("/api/v1/a?n=2")}) {
            Reply reply = _send("GET", target);
            QVERIFY(waitFinished(reply.get()));
        }
        Reply post = _send("POST", "/api/v1/a", "x");
        QVERIFY(waitFinished(post.get()));

        // Three GETs, of which the one to "/b" was unrouted, and one POST: all four are on record.
        QCOMPARE(_stub->requests().size(), 4);
        // The query is not part of the path, so "n=1" and "n=2" are both found under "/a", in
        // order of arrival.
        const QList<StubRequest> toA = _stub->requestsTo("GET", "/a");
        QCOMPARE(toA.size(), 2);
        QCOMPARE(toA[0].rawQuery, QByteArray("n=1"));
        QCOMPARE(toA[1].rawQuery, QByteArray("n=2"));
        QCOMPARE(_stub->count("GET", "/b"), 1);
        QCOMPARE(_stub->count("POST", "/a"), 1);
        QCOMPARE(_stub->count("PUT", "/a"), 0);
        _stub->clearRequests();
        QVERIFY(_stub->requests().isEmpty());
        QCOMPARE(_stub->count("GET", "/a"), 0);
    }

    void queryDecoding_data() {
        QTest::addColumn<QByteArray>("rawQuery");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("value");

        QTest::newRow("plus is a blank") << QByteArray("q=a+b") << "q" << true << "a b";
        QTest::newRow("encoded plus") << QByteArray("x=%2B1") << "x" << true << "+1";
        QTest::newRow("encoded slash") << QByteArray("path=%2Fa%2Fb") << "path" << true << "/a/b";
        QTest::newRow("utf-8") << QByteArray("name=%E4%B8%AD%E6%96%87") << "name" << true << "中文";
        QTest::newRow("first of repeated") << QByteArray("t=1&t=2") << "t" << true << "1";
        QTest::newRow("encoded key") << QByteArray("a%20b=1") << "a b" << true << "1";
        // An item with an empty value is present, while a missing one is absent. The two differ
        // only in an empty against a null string, which the last check of queryDecoding() tells
        // apart.
        QTest::newRow("empty value") << QByteArray("a=&b=2") << "a" << true << "";
        QTest::newRow("no equals sign") << QByteArray("flag&b=2") << "flag" << true << "";
        // The query must be split at "&" and "=" before it is decoded. Decoding first would turn
        // this one value into "x" and a second item "b".
        QTest::newRow("encoded ampersand in value")
            << QByteArray("a=x%26b%3D1") << "a" << true << "x&b=1";
        QTest::newRow("absent") << QByteArray("a=1") << "b" << false << QString();
        QTest::newRow("no query") << QByteArray() << "a" << false << QString();
    }

    void queryDecoding() {
        QFETCH(QByteArray, rawQuery);
        QFETCH(QString, key);
        QFETCH(bool, present);
        QFETCH(QString, value);

        // Only the raw query is set; the accessors decode it on demand and need nothing else from
        // the request.
        StubRequest request;
        request.rawQuery = rawQuery;
        QCOMPARE(request.hasQueryItem(key), present);
        QCOMPARE(request.queryValue(key), value);
        // A null and an empty QString compare as equal, so the comparison above cannot tell "flag
        // is there without a value" from "flag is missing". This check can.
        QCOMPARE(request.queryValue(key).isNull(), !present);
    }

    void answerFraming_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Headers>("headers");
        QTest::addColumn<QByteArray>("contentLength");  // empty: none sent

        QTest::newRow("ok text") << QByteArray("GET") << 200 << QByteArray("hello") << Headers()
                                 << QByteArray("5");
        // The body {"message":"bad"} is 17 bytes long.
        QTest::newRow("error json")
            << QByteArray("POST") << 422 << QByteArray(R"({"message":"bad"})")
            << Headers{{"Content-Type", "application/json"}} << QByteArray("17");
        QTest::newRow("empty ok") << QByteArray("GET") << 200 << QByteArray() << Headers()
                                  << QByteArray("0");
        // A 204 answer must not carry a Content-Length, so the expected value is empty and the
        // field must be missing altogether.
        QTest::newRow("no content")
            << QByteArray("DELETE") << 204 << QByteArray() << Headers() << QByteArray();
        QTest::newRow("own headers pass through")
            << QByteArray("GET") << 200 << QByteArray("x")
            << Headers{{"X-Request-Id", "r-9"}, {"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}}
            << QByteArray("1");
        // HEAD gets the length that a GET would have, 12 here, but none of the bytes.
        QTest::newRow("head announces length without a body")
            << QByteArray("HEAD") << 200 << QByteArray("twelve bytes") << Headers()
            << QByteArray("12");
    }

    // Every answer is framed by Content-Length, never chunked, and keeps the connection.
    void answerFraming() {
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(Headers, headers);
        QFETCH(QByteArray, contentLength);

        // Starts from an empty reply, so that the answer has just the headers that the row lists
        // plus those the stub adds itself.
        StubReply scripted = StubReply::empty(status);
        scripted.body = body;
        scripted.headers = headers;
        _stub->on(method, "/r", scripted);

        RawClient raw;
        QVERIFY(raw.open(_stub->httpPort()));
        raw.write(method + " /api/v1/r HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
        // The reader must be told about HEAD, or it would wait for 12 bytes that never come and
        // give up after 5 seconds.
        const auto answer = raw.next(method == "HEAD");
        QVERIFY(answer);
        QCOMPARE(answer->status, status);
        QCOMPARE(answer->headers.value("content-length"), contentLength);
        // value() gives an empty result both for a missing field and for a blank one; this check
        // makes sure that it is really missing.
        QCOMPARE(answer->headers.contains("content-length"), !contentLength.isEmpty());
        QVERIFY(!answer->headers.contains("transfer-encoding"));
        QCOMPARE(answer->headers.value("connection"), QByteArray("keep-alive"));
        QCOMPARE(answer->body, method == "HEAD" || status == 204 ? QByteArray() : body);
        for (const auto& [name, value] : headers)
            QVERIFY2(answer->headers.contains(name.toLower()), name.constData());

        // Nothing stray follows the answer: the next one on the same connection reads cleanly.
        _stub->on("GET", "/after", StubReply::text("after"));
        raw.write("GET /api/v1/after HTTP/1.1\r\nHost: x\r\n\r\n");
        const auto after = raw.next();
        QVERIFY(after);
        QCOMPARE(after->body, QByteArray("after"));
        QVERIFY(raw.leftover().isEmpty());

        // Qt's own client reads the same answer alike.
        Reply reply = _send(method, "/api/v1/r");
        QVERIFY(waitFinished(reply.get()));
        QCOMPARE(statusOf(reply.get()), status);
        QCOMPARE(reply->readAll(), method == "HEAD" || status == 204 ? QByteArray() : body);
    }

    void keepAlive() {
        _stub->on("GET", "/n", StubReply::text("n"));
        _stub->on("HEAD", "/n", StubReply::text("n"));
        _stub->on("DELETE", "/n", StubReply::empty());
        _stub->on("POST", "/n", StubReply::json(Json::array({1, 2})));
        // Answers without a body, to HEAD and DELETE, stand between ones with a body. If the stub
        // sent a stray byte after any of them, the next answer on the connection could not be
        // read.
        for (const QByteArray method : {"GET", "HEAD", "DELETE", "POST", "GET", "HEAD", "GET"}) {
            Reply reply = _send(method, "/api/v1/n", method == "POST" ? "{}" : "");
            QVERIFY(waitFinished(reply.get()));
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QCOMPARE(reply->rawHeader("Connection"), QByteArray("keep-alive"));
        }
        QCOMPARE(_stub->requests().size(), 7);
        // Each reply is finished before the next request starts, so Qt has a free connection to
        // reuse. Requests in flight at the same time would open more.
        QCOMPARE(_stub->httpConnectionCount(), 1);
        for (const StubRequest& request : _stub->requests()) QCOMPARE(request.connectionId, 1u);
    }

    // Several requests in one write: the answers come back in request order even when the
    // first is delayed and the later ones are ready at once.
    void pipelining() {
        // Only the first answer is delayed. It must hold back the three behind it, since HTTP/1.1
        // matches answers to pipelined requests by order alone.
        _stub->on("GET", "/slow", StubReply::text("slow").after(150));
        _stub->on("GET", "/fast", StubReply::text("fast"));
        _stub->onHandler("POST", "/echo",
                         [](const StubRequest& request) { return StubReply::text(request.body); });

        RawClient raw;
        QVERIFY(raw.open(_stub->httpPort()));
        // The first echo body, "hello\r\nthere", is 12 bytes, and the next request follows it
        // without a line break: only the length tells where it starts. The last request sends
        // "abc" and "de" as two chunks, which must arrive as "abcde".
        raw.write(
            "GET /api/v1/slow HTTP/1.1\r\nHost: x\r\n\r\n"
            "POST /api/v1/echo HTTP/1.1\r\nHost: x\r\nContent-Length: 12\r\n\r\nhello\r\nthere"
            "GET /api/v1/fast HTTP/1.1\r\nHost: x\r\n\r\n"
            "POST /api/v1/echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
            "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
        // All four are on record before the first answer leaves.
        QTRY_COMPARE(_stub->requests().size(), 4);
        QStringList bodies;
        for (int i = 0; i < 4; ++i) {
            const auto answer = raw.next();
            QVERIFY(answer);
            bodies << QString::fromLatin1(answer->body);
        }
        QCOMPARE(bodies, QStringList({"slow", "hello\r\nthere", "fast", "abcde"}));
        QCOMPARE(_stub->httpConnectionCount(), 1);
    }

    void parser_data() {
        // Each stream lists the requests expected from it, one entry per request in methods,
        // targets and bodies. An empty header value means that the first request must not have
        // that field.
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QByteArrayList>("methods");
        QTest::addColumn<QByteArrayList>("targets");
        QTest::addColumn<QByteArrayList>("bodies");
        QTest::addColumn<QByteArray>("headerName");  // checked on the first request
        QTest::addColumn<QByteArray>("headerValue");

        QTest::newRow("bodiless get")
            << QByteArray("GET /a?b=c HTTP/1.1\r\nHost: h\r\n\r\n") << QByteArrayList{"GET"}
            << QByteArrayList{"/a?b=c"} << QByteArrayList{""} << QByteArray("host")
            << QByteArray("h");
        // The body is 8 bytes: two line breaks, "ab" and one more line break. The blank line
        // inside it must not be taken for the end of a head.
        QTest::newRow("content-length body with blank lines inside")
            << QByteArray("POST /p HTTP/1.1\r\nContent-Length: 8\r\n\r\n\r\n\r\nab\r\n")
            << QByteArrayList{"POST"} << QByteArrayList{"/p"} << QByteArrayList{"\r\n\r\nab\r\n"}
            << QByteArray("content-length") << QByteArray("8");
        QTest::newRow("chunked") << QByteArray(
                                        "PUT /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                                        "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n")
                                 << QByteArrayList{"PUT"} << QByteArrayList{"/c"}
                                 << QByteArrayList{"hello world"} << QByteArray("transfer-encoding")
                                 << QByteArray("chunked");
        // "A" is hexadecimal for 10, and the text after the semicolon is ignored. The field after
        // the last chunk is added to the request's headers.
        QTest::newRow("chunk extensions, upper-case hex, trailer")
            << QByteArray(
                   "POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                   "A;name=v\r\n0123456789\r\n0\r\nX-Checksum: 77\r\n\r\n")
            << QByteArrayList{"POST"} << QByteArrayList{"/c"} << QByteArrayList{"0123456789"}
            << QByteArray("x-checksum") << QByteArray("77");
        // Each request must start with clean state. The header check looks for Content-Length on
        // the first GET, where the value 3 of the second request must not show up.
        QTest::newRow("pipelined mix")
            << QByteArray(
                   "GET /1 HTTP/1.1\r\n\r\n"
                   "POST /2 HTTP/1.1\r\ncontent-length: 3\r\n\r\nxyz"
                   "POST /3 HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nq\r\n0\r\n\r\n"
                   "DELETE /4 HTTP/1.0\r\n\r\n")
            << QByteArrayList{"GET", "POST", "POST", "DELETE"}
            << QByteArrayList{"/1", "/2", "/3", "/4"} << QByteArrayList{"", "xyz", "q", ""}
            << QByteArray("content-length") << QByteArray();
        QTest::newRow("blank line ahead of the request")
            << QByteArray("\r\nGET /x HTTP/1.1\r\n\r\n") << QByteArrayList{"GET"}
            << QByteArrayList{"/x"} << QByteArrayList{""} << QByteArray("host") << QByteArray();
        QTest::newRow("repeated field joined, name in any case")
            << QByteArray("GET /x HTTP/1.1\r\nAccept: a\r\nACCEPT: b\r\nX-Pad:   v  \r\n\r\n")
            << QByteArrayList{"GET"} << QByteArrayList{"/x"} << QByteArrayList{""}
            << QByteArray("accept") << QByteArray("a, b");
        QTest::newRow("folded field")
            << QByteArray("GET /x HTTP/1.1\r\nX-Long: one\r\n  two\r\n\r\n")
            << QByteArrayList{"GET"} << QByteArrayList{"/x"} << QByteArrayList{""}
            << QByteArray("x-long") << QByteArray("one two");
    }

    // The same stream must read alike however TCP happens to cut it.
    void parser() {
        QFETCH(QByteArray, stream);
        QFETCH(QByteArrayList, methods);
        QFETCH(QByteArrayList, targets);
        QFETCH(QByteArrayList, bodies);
        QFETCH(QByteArray, headerName);
        QFETCH(QByteArray, headerValue);

        // Returns an empty text on success and otherwise says what went wrong and for which split,
        // so a failing comparison names the exact cut.
        auto check = [&](const QList<QByteArray>& pieces, const QByteArray& how) -> QByteArray {
            StubHttpParser parser;
            QList<StubRequest> got;
            for (const QByteArray& piece : pieces) {
                if (!parser.feed(piece)) return how + ": rejected";
                while (parser.hasRequest()) got.append(parser.takeRequest());
            }
            // The counts are compared first because the loop below indexes the expected lists by
            // position. Every row expects at least one request, so got.first() exists further
            // down.
            if (got.size() != methods.size())
                return how + ": " + QByteArray::number(got.size()) + " requests";
            for (qsizetype i = 0; i < got.size(); ++i) {
                if (got[i].method != methods[i] || got[i].target != targets[i] ||
                    got[i].body != bodies[i])
                    return how + ": request " + QByteArray::number(i) + " is " + got[i].method +
                           ' ' + got[i].target + " [" + got[i].body + ']';
            }
            if (got.first().header(headerName) != headerValue)
                return how + ": header " + headerName + " is " + got.first().header(headerName);
            return QByteArray();
        };

        QCOMPARE(check({stream}, "whole"), QByteArray());
        QList<QByteArray> bytes;
        for (char c : stream) bytes.append(QByteArray(1, c));
        QCOMPARE(check(bytes, "byte by byte"), QByteArray());
        // Tries every cut into two non-empty pieces, so each line break, chunk size and body is
        // split once at every possible point. A stream of n bytes gives n - 1 cuts.
        for (qsizetype cut = 1; cut < stream.size(); ++cut)
            QCOMPARE(
                check({stream.left(cut), stream.mid(cut)}, "cut at " + QByteArray::number(cut)),
                QByteArray());
    }

    void parserSplitsTargetAndRejectsMalformed_data() {
        // Each stream must be refused as a whole, with no request coming out of it.
        QTest::addColumn<QByteArray>("stream");
        QTest::newRow("no version") << QByteArray("GET /x\r\n\r\n");
        QTest::newRow("not http") << QByteArray("GET /x SPDY/3\r\n\r\n");
        QTest::newRow("field without colon") << QByteArray("GET /x HTTP/1.1\r\nbroken\r\n\r\n");
        // A lenient reader would take the 12 and ignore the rest, and so disagree with the client
        // about where the body ends.
        QTest::newRow("bad length")
            << QByteArray("POST /x HTTP/1.1\r\nContent-Length: 12abc\r\n\r\n");
        // Two different lengths leave the end of the body undecided, so neither may be picked.
        QTest::newRow("conflicting lengths")
            << QByteArray("POST /x HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n");
        QTest::newRow("negative length")
            << QByteArray("POST /x HTTP/1.1\r\nContent-Length: -1\r\n\r\n");
        QTest::newRow("bad chunk size")
            << QByteArray("POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n");
        // The size announces two bytes, so after "ab" a line break must follow; the "c" in its
        // place breaks the framing.
        QTest::newRow("chunk longer than announced")
            << QByteArray("POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n");
        // Without chunked as the last coding nothing marks the end of a request body, so it cannot
        // be read from an open connection.
        QTest::newRow("coding without chunked last")
            << QByteArray("POST /x HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n");
    }

    void parserSplitsTargetAndRejectsMalformed() {
        QFETCH(QByteArray, stream);
        StubHttpParser parser;
        QVERIFY(!parser.feed(stream));
        QVERIFY(parser.failed());
        // Even a well-formed request is refused now. Once the framing is lost, there is no telling
        // where in the stream a request begins.
        QVERIFY(!parser.feed("GET / HTTP/1.1\r\n\r\n"));
        QVERIFY(!parser.hasRequest());
    }

    void malformedRequestGets400AndClose() {
        _stub->on("GET", "/ok", StubReply::text("ok"));
        RawClient raw;
        QVERIFY(raw.open(_stub->httpPort()));
        // The good request ahead of the garbage is still answered, in order.
        raw.write("GET /api/v1/ok HTTP/1.1\r\n\r\nNONSENSE\r\n\r\n");
        const auto ok = raw.next();
        QVERIFY(ok);
        QCOMPARE(ok->body, QByteArray("ok"));
        // This answer is for the garbage, which got as far as a complete head with its blank line.
        const auto bad = raw.next();
        QVERIFY(bad);
        QCOMPARE(bad->status, 400);
        // The connection cannot be used further after a framing error, so the stub says so and
        // then closes it.
        QCOMPARE(bad->headers.value("connection"), QByteArray("close"));
        QVERIFY(raw.waitClosed());
        // Only the good request is logged; what could not be parsed never becomes a StubRequest.
        QCOMPARE(_stub->requests().size(), 1);
    }

    void expectContinue() {
        _stub->onHandler("POST", "/up",
                         [](const StubRequest& request) { return StubReply::text(request.body); });
        RawClient raw;
        QVERIFY(raw.open(_stub->httpPort()));
        // Only the head is sent, as a client does that waits for permission before it uploads the
        // body.
        raw.write("POST /api/v1/up HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
        // The interim answer is a head without a body, and next() returns it as an answer of its
        // own. The final answer needs a second call.
        const auto interim = raw.next();
        QVERIFY(interim);
        QCOMPARE(interim->status, 100);
        // A request is recorded only once its body is complete, so nothing is on record yet
        // although the stub has already reacted to the head.
        QVERIFY(_stub->requests().isEmpty());
        raw.write("12345");
        const auto final = raw.next();
        QVERIFY(final);
        QCOMPARE(final->status, 200);
        QCOMPARE(final->body, QByteArray("12345"));
    }

    void chunkedUploadOfSeveralMegabytes() {
        // 3145745 bytes. The odd 17 make sure that the last chunk is a short one.
        const QByteArray payload = pattern(3 * 1024 * 1024 + 17, 5);
        _stub->onHandler("PUT", "/blob", [](const StubRequest& request) {
            return StubReply::text(QByteArray::number(request.body.size()));
        });
        QByteArray stream = "PUT /api/v1/blob HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
        // Gives 78 chunks of 40000 bytes, announced as "9c40", and a last one of 25745 bytes,
        // announced as "6491".
        for (qsizetype at = 0; at < payload.size(); at += 40000) {
            const QByteArray piece = payload.mid(at, 40000);
            stream += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        }
        // A chunk of size 0 followed by a blank line ends the body; without it the stub would go
        // on waiting.
        stream += "0\r\n\r\n";
        RawClient raw;
        QVERIFY(raw.open(_stub->httpPort()));
        raw.write(stream);
        const auto answer = raw.next();
        QVERIFY(answer);
        QCOMPARE(answer->body, QByteArray::number(payload.size()));
        QVERIFY(_stub->requests().first().body == payload);
    }

    void largeBodiesBothWays() {
        // The seeds differ, so the two directions cannot be mistaken for each other. The odd sizes
        // avoid ending on a round block boundary.
        const QByteArray upload = pattern(4 * 1024 * 1024 + 3, 1);
        const QByteArray download = pattern(8 * 1024 * 1024 + 5, 2);
        _stub->on("POST", "/bulk",
                  StubReply::text(download, 200, "application/octet-stream").after(20));
        Reply reply =
            _send("POST", "/api/v1/bulk", upload, {{"Content-Type", "application/octet-stream"}});
        QVERIFY(waitFinished(reply.get(), 30000));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        const QByteArray got = reply->readAll();
        // The size is compared first, so a shortened transfer is reported as two numbers before
        // the contents are compared.
        QCOMPARE(got.size(), download.size());
        QVERIFY(got == download);
        QCOMPARE(_stub->requests().size(), 1);
        QCOMPARE(_stub->requests().first().body.size(), upload.size());
        QVERIFY(_stub->requests().first().body == upload);
    }

    void multipartRecordedIntact() {
        // Bytes that would trip a sloppy reader: line breaks, a fake delimiter, NULs.
        static const char tricky[] = "\r\n--boundary\r\n\0\0\r\n\r\n";
        QByteArray file = pattern(300 * 1024, 3);
        // The length is given explicitly because the text contains NUL bytes, at which a plain
        // conversion would stop. The 20 bytes are inserted whole, without the literal's own
        // terminator.
        file.insert(1000, QByteArray(tricky, sizeof(tricky) - 1));
        _stub->on("POST", "/uploads", StubReply::json(Json{{"id", 1}}, 201));

        auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart note;
        note.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QByteArray(R"(form-data; name="note")"));
        note.setBody(QStringLiteral("备注 ✓").toUtf8());
        QHttpPart blob;
        blob.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QByteArray(R"(form-data; name="file"; filename="dump.bin")"));
        blob.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
        blob.setBody(file);
        multipart->append(note);
        multipart->append(blob);

        Reply reply(_nam->post(QNetworkRequest(_url("/api/v1/uploads")), multipart));
        // Qt reads the multipart while it is sending, so it must live as long as the reply. As the
        // reply's child it is deleted together with it.
        multipart->setParent(reply.get());
        QVERIFY(waitFinished(reply.get(), 15000));
        QCOMPARE(statusOf(reply.get()), 201);

        const StubRequest request = _stub->requests().first();
        QCOMPARE(request.header("content-length"), QByteArray::number(request.body.size()));
        const QByteArray contentType = request.header("content-type");
        QVERIFY2(contentType.startsWith("multipart/form-data; boundary="), contentType.constData());
        QByteArray boundary = contentType.mid(contentType.indexOf("boundary=") + 9);
        // The boundary may be quoted in the Content-Type field, but the quotes are not part of the
        // delimiter lines in the body.
        if (boundary.startsWith('"')) boundary = boundary.mid(1, boundary.size() - 2);
        QVERIFY(request.body.endsWith("--" + boundary + "--\r\n"));

        const QList<QByteArray> parts = multipartParts(request.body, boundary);
        QCOMPARE(parts.size(), 2);
        // A part's content starts after its first blank line. The file has blank lines of its own
        // further in, so the search must not go by the last one.
        auto content = [](const QByteArray& part) {
            return part.mid(part.indexOf("\r\n\r\n") + 4);
        };
        QVERIFY(parts[0].contains(R"(name="note")"));
        QCOMPARE(content(parts[0]), QStringLiteral("备注 ✓").toUtf8());
        QVERIFY(parts[1].contains(R"(filename="dump.bin")"));
        QCOMPARE(content(parts[1]).size(), file.size());
        QVERIFY(content(parts[1]) == file);
    }

    void delayedAnswerDoesNotBlock() {
        _stub->on("GET", "/slow", StubReply::text("slow").after(300));
        _stub->on("GET", "/fast", StubReply::text("fast"));
        QElapsedTimer clock;
        clock.start();
        Reply slow = _send("GET", "/api/v1/slow");
        // Recorded on arrival, long before the answer.
        QTRY_COMPARE(_stub->count("GET", "/slow"), 1);
        // The request is on record but unanswered: recording does not wait for the scripted delay.
        QVERIFY(!slow->isFinished());

        Reply fast = _send("GET", "/api/v1/fast");
        QVERIFY(waitFinished(fast.get()));
        QCOMPARE(fast->readAll(), QByteArray("fast"));
        // The fast request was sent later and answered first. The first connection is busy, so it
        // travels on another one, where the order of answers does not tie the two together.
        QVERIFY(!slow->isFinished());

        QVERIFY(waitFinished(slow.get()));
        // The clock was started before the request, so it can only read too much. The 10 ms of
        // slack allow for a timer that fires slightly early.
        QVERIFY2(clock.elapsed() >= 290, QByteArray::number(clock.elapsed()).constData());
        QCOMPARE(slow->readAll(), QByteArray("slow"));
    }

    void droppedConnection_data() {
        QTest::addColumn<int>("delayMs");
        QTest::newRow("at once") << 0;
        QTest::newRow("after a delay") << 100;
    }

    void droppedConnection() {
        QFETCH(int, delayMs);
        _stub->on("GET", "/gone", StubReply::dropped().after(delayMs));
        _stub->on("GET", "/here", StubReply::text("here"));
        Reply reply = _send("GET", "/api/v1/gone");
        QVERIFY(waitFinished(reply.get()));
        QCOMPARE(reply->error(), QNetworkReply::RemoteHostClosedError);
        // No status at all, as opposed to an error status, shows that the connection closed before
        // an answer head came.
        QVERIFY(!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
        // Qt's client may send a request again on a fresh connection when the first closed
        // without a byte of answer; every attempt is on record.
        QVERIFY(_stub->count("GET", "/gone") >= 1);

        Reply next = _send("GET", "/api/v1/here");
        QVERIFY(waitFinished(next.get()));
        QCOMPARE(next->readAll(), QByteArray("here"));
    }

    void dropKeepsEarlierAnswers() {
        // The drop is ready at once but has to wait for its turn behind the delayed answer.
        // Closing at once would lose "first".
        _stub->on("GET", "/first", StubReply::text("first").after(50));
        _stub->on("GET", "/gone", StubReply::dropped());
        RawClient raw;
        QVERIFY(raw.open(_stub->httpPort()));
        raw.write("GET /api/v1/first HTTP/1.1\r\n\r\nGET /api/v1/gone HTTP/1.1\r\n\r\n");
        const auto first = raw.next();
        QVERIFY(first);
        QCOMPARE(first->body, QByteArray("first"));
        QVERIFY(raw.waitClosed());
        // Nothing may follow the first answer, so the dropped request leaves no partial head
        // behind.
        QVERIFY(raw.leftover().isEmpty());
    }

    void clientLeavesFirst_data() {
        QTest::addColumn<bool>("hang");
        QTest::newRow("delayed answer pending") << false;
        QTest::newRow("hanging route") << true;
    }

    // The client goes away while the stub still owes an answer: nothing may crash, and the
    // stub keeps serving.
    void clientLeavesFirst() {
        QFETCH(bool, hang);
        _stub->on("GET", "/wait", hang ? StubReply::hanging() : StubReply::text("late").after(100));
        _stub->on("GET", "/probe", StubReply::text("probe").after(200));
        Reply reply = _send("GET", "/api/v1/wait");
        // Makes sure that the stub has read the request and owes an answer. Aborting earlier might
        // end the request before it was ever sent.
        QTRY_COMPARE(_stub->count("GET", "/wait"), 1);
        reply->abort();
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
        reply.reset();

        // Outlasts the abandoned timer, so its firing into a closed connection is covered.
        Reply probe = _send("GET", "/api/v1/probe");
        QVERIFY(waitFinished(probe.get()));
        QCOMPARE(probe->readAll(), QByteArray("probe"));
        // The aborted request was neither sent again nor recorded twice.
        QCOMPARE(_stub->count("GET", "/wait"), 1);
    }

    void hangingAnswerStaysOpen() {
        _stub->on("GET", "/hang", StubReply::hanging());
        QNetworkRequest request(_url("/api/v1/hang"));
        // The client gives up by itself when nothing has been transferred for 250 ms. Without this
        // limit the reply would never finish, as the stub neither answers nor closes.
        request.setTransferTimeout(250);
        Reply reply(_nam->get(request));
        QVERIFY(waitFinished(reply.get()));
        QVERIFY(reply->error() != QNetworkReply::NoError);
        QVERIFY(!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
    }

    void destroyedWithWorkInFlight() {
        constexpr int kPendingMs = 3000;
        // A stub of its own, because this test destroys it halfway while the clients in _nam live
        // on.
        auto stub = std::make_unique<StubBackend>();
        QVERIFY(stub->start());
        // Long enough to be still pending when the stand-in goes, however slowly the machine
        // brings up the connections below.
        stub->on("GET", "/slow", StubReply::text("slow").after(kPendingMs));
        stub->on("GET", "/hang", StubReply::hanging());
        QNetworkRequest slowRequest(QUrl(stub->baseUrl() + "/slow"));
        Reply slow(_nam->get(slowRequest));
        Reply hung(_nam->get(QNetworkRequest(QUrl(stub->baseUrl() + "/hang"))));
        QWebSocket client;
        client.open(QUrl(stub->wsUrl()));
        QTRY_COMPARE(stub->wsClientCount(), 1);
        QTRY_COMPARE(stub->requests().size(), 2);

        // At this point a delayed answer, a hanging one and an open WebSocket are all pending.
        // Destroying the stub must close their connections, so that the clients see an error
        // instead of waiting on.
        stub.reset();
        QVERIFY(waitFinished(slow.get()));
        QVERIFY(waitFinished(hung.get()));
        QVERIFY(slow->error() != QNetworkReply::NoError);
        QVERIFY(hung->error() != QNetworkReply::NoError);
        QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);

        // Outlast the abandoned timer, so that its moment passes with nothing left to receive it.
        StubBackend clock;
        QVERIFY(clock.start());
        // This wait of 3050 ms starts after the abandoned one of 3000 ms, so it must end later. It
        // still fits within the 5000 ms that waitFinished() allows.
        clock.on("GET", "/tick", StubReply::empty().after(kPendingMs + 50));
        Reply tick(_nam->get(QNetworkRequest(QUrl(clock.baseUrl() + "/tick"))));
        QVERIFY(waitFinished(tick.get()));
        QCOMPARE(statusOf(tick.get()), 204);
    }

    // ---- WebSocket side ----

    void wsRecordsConnectUrl() {
        QSignalSpy connected(_stub.get(), &StubBackend::wsClientConnected);
        QWebSocket client;
        // The query holds an encoded plus and an encoded blank, which must reach the stub's record
        // unchanged in meaning: "abc+1" and "w 1".
        client.open(QUrl(_stub->wsUrl() + "?token=abc%2B1&workspaceId=w%201"));
        QTRY_COMPARE(client.state(), QAbstractSocket::ConnectedState);
        QTRY_COMPARE(_stub->wsClientCount(), 1);
        QCOMPARE(connected.size(), 1);

        QCOMPARE(_stub->wsConnectUrls().size(), 1);
        const QUrl url = _stub->wsConnectUrls().first();
        // The signal and the log must carry the same URL, so tests can use whichever suits them.
        QCOMPARE(connected.first().first().toUrl(), url);
        QCOMPARE(url.path(), QStringLiteral("/ws"));
        const QUrlQuery query(url);
        QCOMPARE(query.queryItemValue("token", QUrl::FullyDecoded), QStringLiteral("abc+1"));
        QCOMPARE(query.queryItemValue("workspaceId", QUrl::FullyDecoded), QStringLiteral("w 1"));
    }

    void wsMessagesBothWays() {
        QWebSocket first;
        QWebSocket second;
        QStringList toFirst;
        QStringList toSecond;
        connect(&first, &QWebSocket::textMessageReceived, this,
                [&](const QString& t) { toFirst << t; });
        connect(&second, &QWebSocket::textMessageReceived, this,
                [&](const QString& t) { toSecond << t; });
        QVERIFY(_open(first));
        QVERIFY(_open(second));

        QSignalSpy received(_stub.get(), &StubBackend::wsMessageReceived);
        first.sendTextMessage(R"({"type":"subscribe"})");
        first.sendTextMessage(QStringLiteral("第二条"));
        QTRY_COMPARE(_stub->wsReceived().size(), 2);
        // Messages from one client are logged in the order sent, and text outside ASCII comes
        // through intact.
        QCOMPARE(_stub->wsReceived(), QStringList({R"({"type":"subscribe"})", "第二条"}));
        QCOMPARE(received.size(), 2);
        QCOMPARE(received.at(1).first().toString(), QStringLiteral("第二条"));
        _stub->clearWsReceived();
        QVERIFY(_stub->wsReceived().isEmpty());

        _stub->wsSend(QStringLiteral("hello"));
        _stub->wsSendJson(Json{{"type", "metrics"}, {"cpu", 80.0}, {"at", 3}});
        // The JSON is compared as text, so wsSendJson() must keep the key order and write 80.0
        // rather than 80.
        const QStringList expected{"hello", R"({"type":"metrics","cpu":80.0,"at":3})"};
        QTRY_COMPARE(toFirst, expected);
        QTRY_COMPARE(toSecond, expected);
    }

    void wsCloseWithCode_data() {
        // Plain numbers: an application code such as 4001 lies outside the enum's range, and
        // holding it in a CloseCode variable trips UBSan.
        QTest::addColumn<int>("code");
        QTest::newRow("normal") << int(QWebSocketProtocol::CloseCodeNormal);
        QTest::newRow("going away") << int(QWebSocketProtocol::CloseCodeGoingAway);
        QTest::newRow("policy violated") << int(QWebSocketProtocol::CloseCodePolicyViolated);
        QTest::newRow("application 4001") << 4001;
    }

    void wsCloseWithCode() {
        QFETCH(int, code);
        QWebSocket client;
        QVERIFY(_open(client));
        // The spies are set up before the close, so that signals emitted while it runs are
        // counted.
        QSignalSpy gone(_stub.get(), &StubBackend::wsClientDisconnected);
        QSignalSpy clientGone(&client, &QWebSocket::disconnected);
        // QWebSocket has both a getter and a signal named error, so the overload has to be named
        // explicitly.
        QSignalSpy failed(&client, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error));

        _stub->wsCloseAll(code);
        QTRY_COMPARE(clientGone.size(), 1);
        QCOMPARE(int(client.closeCode()), code);
        // A close with a code is an orderly end and raises no socket error, which sets it apart
        // from wsAbortAll().
        QCOMPARE(failed.size(), 0);
        // The two ends notice the close separately, so the stub's signal needs a wait of its own
        // even after the client's has come.
        QTRY_COMPARE(gone.size(), 1);
        QCOMPARE(_stub->wsClientCount(), 0);

        // Sending with nobody connected is harmless.
        _stub->wsSend(QStringLiteral("nobody"));
    }

    void wsAbortWithoutCloseFrame() {
        QWebSocket client;
        QVERIFY(_open(client));
        QSignalSpy clientGone(&client, &QWebSocket::disconnected);
        QSignalSpy failed(&client, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error));
        _stub->wsAbortAll();
        QTRY_COMPARE(clientGone.size(), 1);
        // Exactly one error, and it names the remote side as the one that closed. A client can
        // tell a lost connection from an orderly close by this.
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().value<QAbstractSocket::SocketError>(),
                 QAbstractSocket::RemoteHostClosedError);
        QTRY_COMPARE(_stub->wsClientCount(), 0);
    }

    void wsClientLeaves() {
        QWebSocket client;
        QVERIFY(_open(client));
        QSignalSpy gone(_stub.get(), &StubBackend::wsClientDisconnected);
        client.close(QWebSocketProtocol::CloseCodeGoingAway);
        QTRY_COMPARE(gone.size(), 1);
        QCOMPARE(_stub->wsClientCount(), 0);
        // The connect URLs are a history, not a list of open clients: the entry stays after the
        // client has left.
        QCOMPARE(_stub->wsConnectUrls().size(), 1);
    }

    void wsPausedHandshake() {
        _stub->wsPauseHandshakes(true);
        QWebSocket client;
        QSignalSpy opened(&client, &QWebSocket::connected);
        client.open(QUrl(_stub->wsUrl() + "?token=t"));
        // Waits the full 300 ms in the good case, since it can only show that nothing happened in
        // that time.
        QVERIFY(!opened.wait(300));
        // The client goes on waiting instead of failing, because the handshake is held back and
        // not refused.
        QCOMPARE(client.state(), QAbstractSocket::ConnectingState);
        QCOMPARE(_stub->wsClientCount(), 0);
        QVERIFY(_stub->wsConnectUrls().isEmpty());

        _stub->wsPauseHandshakes(false);
        // The same open attempt now completes; the client does not have to try again.
        QTRY_COMPARE(opened.size(), 1);
        QTRY_COMPARE(_stub->wsClientCount(), 1);
        QCOMPARE(QUrlQuery(_stub->wsConnectUrls().first()).queryItemValue("token"),
                 QStringLiteral("t"));
    }

    // ---- fixtures ----

    void tempProfileIsolatesAndRestores() {
        // Sets a known value first, so that restoring it can be checked. The guard puts back what
        // the environment held before when the test ends.
        const ScopedEnv outer("XDG_CONFIG_HOME", "/before");
        // Remembered apart from the value, because qgetenv() gives an empty result both for an
        // unset variable and for an empty one.
        const bool hadProfile = qEnvironmentVariableIsSet("CORVANE_PROFILE_DIR");
        const QByteArray previousProfile = qgetenv("CORVANE_PROFILE_DIR");
        QString folder;
        {
            TempProfile profile;
            QVERIFY(profile.isValid());
            folder = profile.path();
            QCOMPARE(qEnvironmentVariable("CORVANE_PROFILE_DIR"), folder);
            const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
            QVERIFY(config.startsWith(folder + u'/'));
            // The folder must exist already, not just be named, so code under test can write into
            // it without creating it.
            QVERIFY(QFileInfo(config).isDir());
            QVERIFY(qEnvironmentVariable("XDG_DATA_HOME").startsWith(folder + u'/'));
            QVERIFY(qEnvironmentVariable("XDG_CACHE_HOME").startsWith(folder + u'/'));
            // Qt reads the XDG variables at each call, so a change made while the process runs
            // takes effect. This shows that the variables really steer where settings go.
            QVERIFY(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                        .startsWith(folder));
        }
        // The folder is gone once the profile has left its scope, so nothing may be kept there
        // across profiles.
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(qgetenv("XDG_CONFIG_HOME"), QByteArray("/before"));
        QCOMPARE(qEnvironmentVariableIsSet("CORVANE_PROFILE_DIR"), hadProfile);
        QCOMPARE(qgetenv("CORVANE_PROFILE_DIR"), previousProfile);
    }

    // ---- awaiting tasks ----

    void runTaskCapturesOutcome_data() {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("suspendFirst");
        QTest::addColumn<QString>("message");  // empty: the task returns 42

        QTest::newRow("value after suspension") << 0 << true << QString();
        QTest::newRow("value at once") << 0 << false << QString();
        QTest::newRow("api error after suspension") << 1 << true << "名称已存在";
        QTest::newRow("api error at once") << 1 << false << "名称已存在";
        QTest::newRow("std exception") << 2 << true << "connection reset";
        // The expected text is the fallback of errorMessage() for anything that is not a known
        // kind of exception.
        QTest::newRow("non-standard throw") << 3 << true << "未知错误";
    }

    void runTaskCapturesOutcome() {
        QFETCH(int, outcome);
        QFETCH(bool, suspendFirst);
        QFETCH(QString, message);

        const auto result = runTask(produce(outcome, suspendFirst));
        // A task that never suspends is finished when runTask() returns. One that does suspend
        // must still be pending, as the event loop has not run since.
        QCOMPARE(result->done, !suspendFirst);
        QTRY_VERIFY(result->done);
        if (message.isEmpty()) {
            QVERIFY(!result->error);
            QCOMPARE(result->value, std::optional<int>(42));
        } else {
            // Error and value exclude each other: after a failure the value stays empty, so
            // callers check the error before reading it.
            QVERIFY(result->error);
            QVERIFY(!result->value);
            QCOMPARE(errorMessage(result->error), message);
        }
        if (outcome == 1) {
            // Rethrowing shows that the original exception is kept with its type and status code,
            // not just its message. Any other type would not be caught here.
            try {
                std::rethrow_exception(result->error);
            } catch (const ApiException& e) {
                QCOMPARE(e.statusCode, 409);
            }
        }
    }

    void runTaskVoid() {
        // Both tasks are started before either is waited for, so they run side by side and each
        // result must keep its own outcome.
        const auto ok = runTask(produceNothing(false));
        const auto failed = runTask(produceNothing(true));
        QVERIFY(!ok->done);
        QTRY_VERIFY(ok->done && failed->done);
        QVERIFY(!ok->error);
        QCOMPARE(errorMessage(failed->error), QStringLiteral("bad shape"));
        // No exception gives an empty text, so errorMessage() can be called without checking for
        // an error first.
        QCOMPARE(errorMessage(nullptr), QString());
    }

    void runTaskOverNetwork() {
        _stub->on("GET", "/v", StubReply::json(Json{{"v", 1}}).after(30));
        QNetworkAccessManager* nam = _nam.get();
        const QUrl url(_stub->baseUrl() + "/v");
        // Manager and URL are passed as parameters because a coroutine keeps those in its own
        // frame. Captures would stay in the lambda object and be lost if that went before the task
        // ended.
        auto fetch = [](QNetworkAccessManager* nam, QUrl url) -> QCoro::Task<QByteArray> {
            // The reply belongs to the coroutine's frame and is deleted when the task ends, after
            // its body has been read into the result.
            std::unique_ptr<QNetworkReply> reply(nam->get(QNetworkRequest(url)));
            co_await qCoro(reply.get()).waitForFinished();
            co_return reply->readAll();
        };
        const auto result = runTask(fetch(nam, url));
        QTRY_VERIFY(result->done);
        QVERIFY(!result->error);
        // The value may be read directly here because the check above has ruled out an error.
        QCOMPARE(*result->value, QByteArray(R"({"v":1})"));
    }
};

// Runs the tests with a core application only, so they need no display but still have the event
// loop that all the waits depend on.
QTEST_GUILESS_MAIN(TestStubBackend)
#include "test_stub_backend.moc"
