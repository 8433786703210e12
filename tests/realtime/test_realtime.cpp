// The realtime channel against a real WebSocket server on loopback, with shortened timers.
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>
#include <QtTest>

#include "core/api_client.h"
#include "core/api_config.h"
#include "services/realtime_service.h"
#include "support/refused_port.h"
#include "support/stub_backend.h"

// The enum value is used as the index, so the order of the names must follow the order of the
// enumerators, from idle at 0 to offline at 3.
const char* stateName(RealtimeState s) {
    static const char* names[] = {"idle", "connecting", "connected", "offline"};
    return names[int(s)];
}

// QCOMPARE calls this to print both states when they differ. It releases the text with delete[],
// so the copy has to come from qstrdup and not point at the static name.
char* toString(RealtimeState s) {
    return qstrdup(stateName(s));
}

namespace {

const QString kToken = QStringLiteral("tok-Secret+1");

// "type payload" of a frame, compact enough to compare whole exchanges at once.
QString summary(const Json& frame) {
    // Leaves out the id and the timestamp, which change from run to run. A heartbeat frame becomes
    // "ping {}"; a frame without a payload would end in "null".
    return toQString(frame.value("type", std::string())) + u' ' +
           toQString(frame.value("payload", Json()).dump());
}

// Takes what follows the first dash of the envelope id: "1500-7" gives 7. A missing or unreadable
// id gives 0, which would break the run of consecutive numbers that the heartbeat test expects.
qint64 sequenceOf(const Json& frame) {
    const QString id = toQString(frame.value("id", std::string()));
    return id.section(u'-', 1).toLongLong();
}

// Every message the test process prints, so a test can check that the token never appears.
QStringList* s_logged = nullptr;
// QtTest has a handler of its own, on which QTest::ignoreMessage depends. Messages are therefore
// passed on to it after being recorded, and it is put back at the end.
QtMessageHandler s_previousHandler = nullptr;
void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // The pointer is set only between initTestCase and cleanupTestCase; outside that span messages
    // are passed on without being kept.
    if (s_logged) s_logged->append(text);
    if (s_previousHandler) s_previousHandler(type, context, text);
}

}  // namespace

// Takes the bare enumerator name and needs rt() in scope. It runs the event loop while it waits,
// and on failure it returns from the function it is used in, so it belongs directly in a void test
// function.
#define WAIT_STATE(s) QTRY_COMPARE_WITH_TIMEOUT(rt().state(), RealtimeState::s, 5000)

// The service under test is one process-wide object with static timing settings. Each test
// therefore gets a fresh backend and freshly set timings, and cleanup has to take back every
// listener, reference and socket.
class TestRealtime : public QObject {
    Q_OBJECT

    std::unique_ptr<StubBackend> backend;
    RefusedPort refused;  // every attempt to it is refused at once
    // One removal function per listener. The service outlives each test function, and the
    // listeners often capture that function's locals by reference, so they have to be taken off
    // before anything more is dispatched.
    QList<std::function<void()>> offs;
    QStringList logged;

    RealtimeService& rt() { return RealtimeService::instance(); }

    // For listeners that may stay until the end of the test. A test that needs to remove one
    // earlier calls on() itself and keeps the returned function.
    void listen(const QString& type, RealtimeListener listener) {
        offs.append(rt().on(type, std::move(listener)));
    }

    // Parses everything received so far, in order of arrival and afresh on each call, so the list
    // may be longer the next time it is read.
    QList<Json> frames() const {
        QList<Json> out;
        for (const QString& text : backend->wsReceived()) out.append(parseJson(text.toUtf8()));
        return out;
    }

    QStringList summaries() const {
        QStringList out;
        for (const Json& f : frames()) out.append(summary(f));
        return out;
    }

    QString refusedUrl() const { return refused.url(QStringLiteral("ws"), QStringLiteral("/ws")); }

    // The service's timers are private and found by object name. Should a name change there, this
    // returns null and the tests that use it would crash.
    QTimer* timer(const char* name) { return rt().findChild<QTimer*>(QLatin1String(name)); }

    void push(const QString& type, const Json& payload) {
        backend->wsSendJson(Json{{"type", toStd(type)}, {"payload", payload}});
    }

private Q_SLOTS:
    void initTestCase() {
        s_logged = &logged;
        s_previousHandler = qInstallMessageHandler(recordMessage);
    }

    void cleanupTestCase() {
        // The previous handler is restored before the pointer is cleared, so nothing is recorded
        // into this object once the tests are over.
        qInstallMessageHandler(s_previousHandler);
        s_logged = nullptr;
    }

    void init() {
        // An hour between pings keeps heartbeat frames out of the exact frame counts; tests about
        // the heartbeat shorten it themselves. The 20 ms retry base lets reconnect tests finish
        // quickly.
        RealtimeService::pingIntervalMs = 3600000;
        RealtimeService::connectTimeoutMs = 5000;
        RealtimeService::retryBaseMs = 20;
        RealtimeService::retryCapMs = 1200;
        backend = std::make_unique<StubBackend>();
        QVERIFY(backend->start());
        ApiConfig::wsUrl = backend->wsUrl();
        ApiClient::instance().accessToken = kToken;
        // Cleared last, so the token check in cleanup covers this test's messages and not those of
        // the set-up.
        logged.clear();
    }

    void cleanup() {
        // Runs before reset(), since the state change and any late frame could otherwise reach
        // listeners whose captured locals ended with the test function.
        for (const auto& off : std::as_const(offs)) off();
        offs.clear();
        rt().reset();
        backend.reset();
        // Comes after the service and the backend are shut down, so messages printed while closing
        // are checked too.
        for (const QString& line : std::as_const(logged))
            QVERIFY2(!line.contains(kToken), qPrintable(line));
    }

    // ---- library routines ----

    void realtimeUrlComposesQuery_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("ws");
        QTest::addColumn<QString>("expected");  // empty: no usable address

        QTest::newRow("plain") << "wss://api.example/ws"
                               << "t1"
                               << "w1"
                               << "wss://api.example/ws?token=t1&workspaceId=w1";
        // The address has its own token and workspaceId. Both are dropped and the new ones go to
        // the end, while "a" and "b" keep their order and "b" keeps its encoded space.
        QTest::newRow("own parameters first, same names replaced")
            << "ws://h:8080/ws?a=1&token=old&b=x%20y&workspaceId=z"
            << "t"
            << "w"
            << "ws://h:8080/ws?a=1&b=x%20y&token=t&workspaceId=w";
        // A plus sign left as it is would be read as a space by many servers, so it has to become
        // %2B. The space becomes %20, and the Chinese character its three UTF-8 bytes.
        QTest::newRow("reserved characters encoded")
            << "ws://h/ws"
            << "a+b c/&=?#中"
            << "w 1"
            << "ws://h/ws?token=a%2Bb%20c%2F%26%3D%3F%23%E4%B8%AD&workspaceId=w%201";
        QTest::newRow("empty") << ""
                               << "t"
                               << "w"
                               << "";
        QTest::newRow("no host") << "not an address"
                                 << "t"
                                 << "w"
                                 << "";
    }

    void realtimeUrlComposesQuery() {
        QFETCH(QString, base);
        QFETCH(QString, token);
        QFETCH(QString, ws);
        QFETCH(QString, expected);
        const QUrl url = realtimeUrl(token, ws, base);
        if (expected.isEmpty()) {
            // An address that cannot be used gives an invalid QUrl, which the caller can test for;
            // nothing is thrown.
            QVERIFY(!url.isValid());
        } else {
            QCOMPARE(url.toString(QUrl::FullyEncoded), expected);
            // Decoding the query must give back the very token that went in, which catches double
            // encoding as well as missing encoding.
            QCOMPARE(QUrlQuery(url).queryItemValue("token", QUrl::FullyDecoded), token);
        }
    }

    void parseRealtimeMessageKeepsOnlyTypedObjects_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("binary");
        QTest::addColumn<QString>("type");     // empty: the frame is dropped
        QTest::addColumn<QString>("payload");  // compact JSON

        QTest::newRow("object payload")
            << QByteArray(R"({"type":"a","payload":{"x":1},"z":2})") << false << "a"
            << R"({"x":1})";
        // A payload of the wrong kind does not cost the message: it is delivered with an empty
        // object in its place, so listeners can look up keys without checking the kind first.
        QTest::newRow("payload not an object")
            << QByteArray(R"({"type":"a","payload":[1]})") << false << "a"
            << "{}";
        QTest::newRow("payload text") << QByteArray(R"({"type":"a","payload":"x"})") << false << "a"
                                      << "{}";
        QTest::newRow("payload absent") << QByteArray(R"({"type":"a"})") << false << "a"
                                        << "{}";
        // A number is accepted as a type in its text form, unlike an empty, missing or null type,
        // which drops the frame.
        QTest::newRow("type number in text form") << QByteArray(R"({"type":7})") << false << "7"
                                                  << "{}";
        QTest::newRow("type empty") << QByteArray(R"({"type":"","payload":{}})") << false << ""
                                    << "";
        QTest::newRow("type absent") << QByteArray(R"({"payload":{}})") << false << ""
                                     << "";
        QTest::newRow("type null") << QByteArray(R"({"type":null})") << false << ""
                                   << "";
        QTest::newRow("not JSON") << QByteArray("hello {") << false << ""
                                  << "";
        QTest::newRow("array") << QByteArray(R"([{"type":"a"}])") << false << ""
                               << "";
        QTest::newRow("number") << QByteArray("42") << false << ""
                                << "";
        // As many nested arrays as the depth limit allows. Wrapped in the frame object and the
        // payload object below, they lie two levels beyond it, and the whole frame is dropped.
        const QByteArray deep = QByteArray(kMaxJsonDepth, '[') + QByteArray(kMaxJsonDepth, ']');
        QTest::newRow("payload nested too deep")
            << QByteArray(R"({"type":"a","payload":{"x":)") + deep + "}}" << false << ""
            << "";
        // Cutting two brackets from each end leaves the limit minus two arrays. With the two
        // objects around them the nesting is exactly the limit, which must still be accepted.
        QTest::newRow("payload nested to the limit")
            << QByteArray(R"({"type":"a","payload":{"x":)") + deep.mid(2, deep.size() - 4) + "}}"
            << false << "a" << QString::fromLatin1(R"({"x":)" + deep.mid(2, deep.size() - 4) + "}");
        QTest::newRow("binary frame")
            << QByteArray(R"({"type":"b","payload":{"m":"ok"}})") << true << "b"
            << R"({"m":"ok"})";
        // The byte 0xff can never occur in UTF-8 and has to come out as the replacement character
        // U+FFFD instead of costing the frame. The literal is split after \xff because the
        // following "b" would otherwise be read as another hex digit.
        QTest::newRow("binary with malformed UTF-8")
            << QByteArray(
                   "{\"type\":\"b\",\"payload\":{\"m\":\"a\xff"
                   "b\"}}")
            << true << "b"
            << QString::fromUtf8(R"({"m":"a)") + QChar(0xFFFD) + QString::fromUtf8(R"(b"})");
    }

    void parseRealtimeMessageKeepsOnlyTypedObjects() {
        QFETCH(QByteArray, frame);
        QFETCH(bool, binary);
        QFETCH(QString, type);
        QFETCH(QString, payload);
        // The parser has two overloads: binary frames go in as raw bytes, text frames as a
        // QString. Both are expected to follow the same rules.
        const auto message =
            binary ? parseRealtimeMessage(frame) : parseRealtimeMessage(QString::fromUtf8(frame));
        if (type.isEmpty()) {
            QVERIFY(!message);
            return;
        }
        QVERIFY(message);
        QCOMPARE(message->type, type);
        // Checked apart from the text comparison, because the promise to listeners is that the
        // payload is an object whatever the frame held.
        QVERIFY(message->payload.is_object());
        QCOMPARE(toQString(message->payload.dump()), payload);
    }

    void metricPointFromWsReadsNumbersOnly() {
        const QDateTime before = QDateTime::currentDateTime();
        // Each field brings a different kind of JSON value: a whole number, a fraction, a text,
        // null and true. Only the real numbers may come through, and the whole number 12 becomes
        // 12.0.
        const Json payload = parseJson(R"({"serverId":"s1","cpuPercent":12,"memUsed":1.5,
            "memTotal":"100","diskUsed":null,"diskTotal":2048,"load1":true,
            "netInBytes":5,"netOutBytes":6})");
        const MetricPoint p = metricPointFromWs(payload);
        QCOMPARE(p.cpuPercent, std::optional<double>(12.0));
        QCOMPARE(p.memUsed, std::optional<double>(1.5));
        QCOMPARE(p.memTotal, std::nullopt);  // the text "100" is no number
        QCOMPARE(p.diskUsed, std::nullopt);
        QCOMPARE(p.diskTotal, std::optional<double>(2048.0));
        QCOMPARE(p.load1, std::nullopt);
        QCOMPARE(p.netInBytes, std::nullopt);  // pushes never carry the counters
        QCOMPARE(p.netOutBytes, std::nullopt);
        // The payload carries no time, so the point is stamped with the local clock on arrival.
        // That moment must lie between the two readings taken around the call.
        QVERIFY(p.time >= before && p.time <= QDateTime::currentDateTime());
        QCOMPARE(p.time.timeSpec(), Qt::LocalTime);

        QCOMPARE(_wsDouble(parseJson("\"12\"")), std::nullopt);
        QCOMPARE(_wsDouble(Json()), std::nullopt);
        QCOMPARE(_wsDouble(parseJson("-3")), std::optional<double>(-3.0));
        // A payload that is not an object gives a point without values and does not throw.
        QCOMPARE(metricPointFromWs(parseJson("[1]")).cpuPercent, std::nullopt);
    }

    void alertEventFromWsReadsTextForms_data() {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("ruleId");
        QTest::addColumn<QString>("severity");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("ruleName");  // "<none>": no value

        QTest::newRow("full")
            << QByteArray(R"({"eventId":"e1","ruleId":"r1","ruleName":"CPU","severity":"critical",
                              "message":"负载过高","metricValue":97.5})")
            << "e1"
            << "r1"
            << "critical"
            << "负载过高"
            << "CPU";
        // Identifiers may arrive as numbers and are turned into text: 42 becomes "42" and 7.5
        // becomes "7.5". Even false as a message becomes the word. The severity is missing here,
        // hence "warning".
        QTest::newRow("numbers in text form")
            << QByteArray(R"({"eventId":42,"ruleId":7.5,"ruleName":3,"message":false})") << "42"
            << "7.5"
            << "warning"
            << "false"
            << "3";
        QTest::newRow("empty object") << QByteArray("{}") << ""
                                      << ""
                                      << "warning"
                                      << ""
                                      << "<none>";
        // An explicit null has the same result as a missing key: an empty id, the default severity
        // and no rule name.
        QTest::newRow("nulls are absence")
            << QByteArray(R"({"eventId":null,"severity":null,"ruleName":null})") << ""
            << ""
            << "warning"
            << ""
            << "<none>";
        QTest::newRow("empty rule name kept")
            << QByteArray(R"({"eventId":"e","ruleName":""})") << "e"
            << ""
            << "warning"
            << ""
            << "";
    }

    void alertEventFromWsReadsTextForms() {
        QFETCH(QByteArray, payload);
        QFETCH(QString, id);
        QFETCH(QString, ruleId);
        QFETCH(QString, severity);
        QFETCH(QString, message);
        QFETCH(QString, ruleName);
        const AlertEvent e = alertEventFromWs(parseJson(payload));
        QCOMPARE(e.id, id);
        QCOMPARE(e.ruleId, ruleId);
        QCOMPARE(e.severity, severity);
        QCOMPARE(e.message, message);
        QCOMPARE(e.ruleName.value_or("<none>"), ruleName);
        QVERIFY(!e.isResolved);
        // A push has no creation time, so the time of arrival is used; one second of tolerance
        // covers a change of second between the two clock readings.
        QVERIFY(qAbs(e.createdAt.secsTo(QDateTime::currentDateTime())) <= 1);
    }

    void retryDelaysDoubleUpToTheCap_data() {
        QTest::addColumn<int>("base");
        QTest::addColumn<int>("cap");
        QTest::addColumn<QList<int>>("delays");  // for attempts 0, 1, 2 …
        // The delay is the base times two to the power of the attempt: 1000, 2000 and so on up to
        // 32000. The next would be 64000, so the cap of 60000 takes over and stays.
        QTest::newRow("default") << 1000 << 60000 << QList<int>{1000,  2000,  4000,  8000, 16000,
                                                                32000, 60000, 60000, 60000};
        // Attempt 6 would give 5 times 64, which is 320, so it is cut to 300.
        QTest::newRow("shortened") << 5 << 300 << QList<int>{5, 10, 20, 40, 80, 160, 300, 300};
        // The cap already applies at attempt 3, where 80 becomes 50.
        QTest::newRow("cap below the sixth doubling") << 10 << 50 << QList<int>{10, 20, 40, 50, 50};
    }

    void retryDelaysDoubleUpToTheCap() {
        QFETCH(int, base);
        QFETCH(int, cap);
        QFETCH(QList<int>, delays);
        RealtimeService::retryBaseMs = base;
        RealtimeService::retryCapMs = cap;
        for (int attempt = 0; attempt < delays.size(); ++attempt)
            QCOMPARE(RealtimeService::retryDelayMs(attempt), delays.at(attempt));
        // After a thousand failures the doubling would be far beyond the range of an int. The
        // delay must still be the cap, not an overflowed, zero or negative value.
        QCOMPARE(RealtimeService::retryDelayMs(1000), delays.last());
    }

    // ---- connecting and subscribing ----

    void connectsWithTokenAndSubscribesInReferenceOrder() {
        ApiClient::instance().accessToken = QStringLiteral("a+b c&d=中");
        rt().addChannel("metrics:update");
        rt().addChannel("server:status");
        // "metrics:update" is held already, so start() adds only "alert:event", and that goes to
        // the end. The subscribe frame below therefore lists the two earlier channels first.
        rt().start("w 1", {"alert:event", "metrics:update"});
        QCOMPARE(rt().state(), RealtimeState::connecting);
        WAIT_STATE(connected);
        QCOMPARE(rt().channelRefCount("metrics:update"), 1);  // start takes no second reference

        const QUrl url = backend->wsConnectUrls().last();
        QCOMPARE(url.path(), QStringLiteral("/ws"));
        const QUrlQuery query(url);
        // Compared after decoding, as a server would read it; the reserved characters in this
        // token would cut the query short or alter it if they were sent raw.
        QCOMPARE(query.queryItemValue("token", QUrl::FullyDecoded), QStringLiteral("a+b c&d=中"));
        QCOMPARE(query.queryItemValue("workspaceId", QUrl::FullyDecoded), QStringLiteral("w 1"));

        QTRY_COMPARE(backend->wsReceived().size(), 1);
        const Json frame = frames().first();
        QStringList keys;
        for (auto it = frame.begin(); it != frame.end(); ++it) keys.append(toQString(it.key()));
        // The Json type keeps keys in the order in which they were written, so this fixes the
        // layout of the envelope and not just the set of its keys.
        QCOMPARE(keys, QStringList({"id", "type", "payload", "timestamp"}));
        QCOMPARE(summary(frame),
                 R"(subscribe {"channels":["metrics:update","server:status","alert:event"]})");
        const QRegularExpressionMatch id =
            QRegularExpression("^(\\d+)-(\\d+)$").match(toQString(frame["id"].get<std::string>()));
        QVERIFY(id.hasMatch());
        QVERIFY(frame["timestamp"].is_number_integer());
        const qint64 stamp = frame["timestamp"].get<qint64>();
        // The first half of the id is the same moment as the timestamp at a thousand times finer
        // resolution: microseconds against milliseconds. Dividing must give an exact match, so
        // both have to come from one clock reading.
        QCOMPARE(id.captured(1).toLongLong() / 1000, stamp);
        QVERIFY(qAbs(stamp - QDateTime::currentMSecsSinceEpoch()) < 10000);
    }

    void channelReferencesDecideSubscriptions() {
        rt().start("w1");
        WAIT_STATE(connected);
        rt().start("w1", {"alert:event"});  // open socket, same workspace: subscribes every name
        // Names passed to start() on an open socket are sent again even when already held, which
        // accounts for the two equal subscribe frames below. The count stays at one, so a single
        // removeChannel is enough to unsubscribe.
        rt().start("w1", {"alert:event"});  // still one reference
        QCOMPARE(rt().channelRefCount("alert:event"), 1);
        rt().removeChannel("alert:event");
        // The count of this channel goes 1, 2, 1 and later 0. Only the first step up and the last
        // step down send a frame; the steps between change nothing for the backend.
        rt().addChannel("metrics:update");
        rt().addChannel("metrics:update");  // known already: nothing sent
        rt().removeChannel("metrics:update");
        rt().addChannel("mark-1");  // everything sent before this has arrived once it has
        rt().removeChannel("metrics:update");
        rt().removeChannel("metrics:update");  // no reference left: nothing
        rt().removeChannel("never-held");
        rt().addChannel("mark-2");

        // Seven frames from eleven calls that change channels. The marks come after the silent
        // calls, so a frame wrongly sent by one of those would stand before its mark in the list.
        QTRY_COMPARE(backend->wsReceived().size(), 7);
        QCOMPARE(summaries(), QStringList({
                                  R"(subscribe {"channels":["alert:event"]})",
                                  R"(subscribe {"channels":["alert:event"]})",
                                  R"(unsubscribe {"channels":["alert:event"]})",
                                  R"(subscribe {"channels":["metrics:update"]})",
                                  R"(subscribe {"channels":["mark-1"]})",
                                  R"(unsubscribe {"channels":["metrics:update"]})",
                                  R"(subscribe {"channels":["mark-2"]})",
                              }));
        QCOMPARE(rt().channelRefCount("metrics:update"), 0);
    }

    void stopKeepsReferencesAndResetForgetsThem() {
        rt().addChannel("metrics:update");
        rt().addChannel("server:status");
        rt().start("w1");
        WAIT_STATE(connected);
        QTRY_COMPARE(backend->wsReceived().size(), 1);

        // stop() ends the connection but keeps the workspace and the channel references, so a
        // later start can pick up the same subscriptions without their holders doing anything.
        rt().stop();
        QCOMPARE(rt().state(), RealtimeState::idle);
        QCOMPARE(rt().workspaceId(), QStringLiteral("w1"));
        QTRY_COMPARE(backend->wsClientCount(), 0);
        QVERIFY(!timer("retryTimer")->isActive());
        QVERIFY(!timer("heartbeatTimer")->isActive());

        rt().start("w1");
        WAIT_STATE(connected);
        QTRY_COMPARE(backend->wsReceived().size(), 2);
        // Both kept channels go out together in one frame, in the order in which they were first
        // added.
        QCOMPARE(summaries().last(),
                 R"(subscribe {"channels":["metrics:update","server:status"]})");

        // reset() goes further than stop(): the workspace and all references are gone, as needed
        // when nothing of the previous session may carry over.
        rt().reset();
        QCOMPARE(rt().state(), RealtimeState::idle);
        QCOMPARE(rt().workspaceId(), QString());
        QCOMPARE(rt().channelRefCount("metrics:update"), 0);
        QTRY_COMPARE(backend->wsClientCount(), 0);
        backend->clearWsReceived();

        rt().start("w1");
        WAIT_STATE(connected);
        // With no references left, connecting sends no subscribe frame. The mark gives the test
        // something to wait for, and being the first and only frame it proves that nothing came
        // before it.
        rt().addChannel("mark");
        QTRY_COMPARE(backend->wsReceived().size(), 1);
        QCOMPARE(summaries(), QStringList({R"(subscribe {"channels":["mark"]})"}));
        // One connection for each of the three starts. Clearing the received frames left this list
        // alone.
        QCOMPARE(backend->wsConnectUrls().size(), 3);
    }

    void serverCloseReconnectsAndResubscribes() {
        rt().addChannel("metrics:update");
        rt().addChannel("server:status");
        QList<RealtimeState> states;
        // Declared after the list, so it is destroyed first. The listener ends with its owner and
        // thus cannot write to a list that no longer exists.
        QObject owner;
        rt().addStateListener(&owner, [&](RealtimeState s) { states.append(s); });
        rt().start("w1");
        WAIT_STATE(connected);
        QTRY_COMPARE(backend->wsReceived().size(), 1);

        backend->wsCloseAll(QWebSocketProtocol::CloseCodeGoingAway);
        // Waits for the second connection before looking at the state. Right after the close the
        // state may still read connected from the old socket, and the next check would pass too
        // early.
        QTRY_COMPARE(backend->wsConnectUrls().size(), 2);
        WAIT_STATE(connected);
        QTRY_COMPARE(backend->wsReceived().size(), 2);
        QCOMPARE(summaries().last(),
                 R"(subscribe {"channels":["metrics:update","server:status"]})");
        // A loss is reported as offline before the retry reports connecting, so listeners see each
        // step of the reconnect.
        QCOMPARE(states, QList<RealtimeState>({RealtimeState::connecting, RealtimeState::connected,
                                               RealtimeState::offline, RealtimeState::connecting,
                                               RealtimeState::connected}));
    }

    void workspaceChangeReplacesTheSocketWithoutGoingOffline() {
        QList<RealtimeState> states;
        QObject owner;
        rt().addStateListener(&owner, [&](RealtimeState s) { states.append(s); });
        rt().start("w1");
        WAIT_STATE(connected);
        rt().start("w2");
        WAIT_STATE(connected);
        // The old socket may take a moment to close, so the count can pass through two before it
        // settles at one.
        QTRY_COMPARE(backend->wsClientCount(), 1);
        QCOMPARE(QUrlQuery(backend->wsConnectUrls().last()).queryItemValue("workspaceId"),
                 QStringLiteral("w2"));
        // The old socket's end comes after the switch and must not count as a loss.
        QTest::qWait(50);
        // There is no offline between the two connections: switching workspace is intended, so
        // listeners should not show a lost connection.
        QCOMPARE(states,
                 QList<RealtimeState>({RealtimeState::connecting, RealtimeState::connected,
                                       RealtimeState::connecting, RealtimeState::connected}));
        QCOMPARE(rt().state(), RealtimeState::connected);
    }

    void missingTokenOrWorkspaceStaysIdle_data() {
        QTest::addColumn<bool>("hasToken");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("ws");
        QTest::newRow("no token") << false << QString() << "w1";
        QTest::newRow("empty token") << true << QString("") << "w1";
        QTest::newRow("empty workspace") << true << kToken << "";
    }

    void missingTokenOrWorkspaceStaysIdle() {
        QFETCH(bool, hasToken);
        QFETCH(QString, token);
        QFETCH(QString, ws);
        // A token that was never set and a token that is empty are different states of the
        // optional, and both have to keep the service from connecting.
        if (hasToken) {
            ApiClient::instance().accessToken = token;
        } else {
            ApiClient::instance().accessToken.reset();
        }
        QList<RealtimeState> states;
        QObject owner;
        rt().addStateListener(&owner, [&](RealtimeState s) { states.append(s); });
        rt().start(ws, {"alert:event"});
        // Checked without waiting, as the decision falls inside start(). No retry is scheduled
        // either, because waiting would not bring a token.
        QCOMPARE(rt().state(), RealtimeState::idle);
        QVERIFY(!timer("retryTimer")->isActive());
        // Several times the 20 ms retry base, so a retry started in spite of that would have
        // reached the backend by now.
        QTest::qWait(100);
        QVERIFY(backend->wsConnectUrls().isEmpty());
        QVERIFY(states.isEmpty());

        // The next start tries again with what is there by then.
        ApiClient::instance().accessToken = kToken;
        // No channel is passed this time. The subscription seen below comes from the first start,
        // which recorded its channels although it could not connect.
        rt().start("w1");
        WAIT_STATE(connected);
        QTRY_COMPARE(backend->wsReceived().size(), 1);
        QCOMPARE(summaries(), QStringList({R"(subscribe {"channels":["alert:event"]})"}));
    }

    void unusableAddressGoesOfflineAndRetries() {
        // A long base keeps the retry pending, so its timer can be inspected before it fires.
        RealtimeService::retryBaseMs = 60000;
        ApiConfig::wsUrl = QStringLiteral("::no address::");
        rt().start("w1");
        // Offline at once, without a connection attempt to wait for. Unlike a missing token, a bad
        // address is retried, since the setting is read again for each attempt.
        QCOMPARE(rt().state(), RealtimeState::offline);
        QVERIFY(timer("retryTimer")->isActive());
        QCOMPARE(timer("retryTimer")->interval(), 60000);
    }

    // ---- pushes ----

    void pushesReachTheListenersOfTheirTypeOnly() {
        QStringList log;
        // Builds a listener that writes its tag, the type and the payload. The tag is copied into
        // it while the log is shared by reference, so one list shows the order across all
        // listeners.
        const auto record = [&log](const QString& tag) {
            return [&log, tag](const RealtimeMessage& m) {
                log.append(tag + u' ' + m.type + u' ' + toQString(m.payload.dump()));
            };
        };
        listen("metrics:update", record("m1"));
        // Registered directly, because this one is removed in the middle of the test.
        const auto offM2 = rt().on("metrics:update", record("m2"));
        listen("server:status", record("s"));
        listen("*", record("*"));
        rt().start("w1");
        WAIT_STATE(connected);

        push("metrics:update", Json{{"serverId", "s1"}});
        // This frame and the three after it reach no listener, not even the one for "*": text that
        // is no JSON, an empty type, no type, and an array around a valid message.
        backend->wsSend("not json");
        backend->wsSend(R"({"type":"","payload":{}})");
        backend->wsSend(R"({"payload":{"serverId":"s1"}})");
        backend->wsSend(R"([{"type":"server:status"}])");
        push("server:status", Json::array({1}));
        push("other", Json{{"k", 1}});
        // Three entries for the metrics push, two for the status push and one for "other", which
        // only the "*" listener hears. The listeners of the exact type come before it.
        QTRY_COMPARE(log.size(), 6);
        QCOMPARE(log, QStringList({
                          R"(m1 metrics:update {"serverId":"s1"})",
                          R"(m2 metrics:update {"serverId":"s1"})",
                          R"(* metrics:update {"serverId":"s1"})",
                          R"(s server:status {})",
                          R"(* server:status {})",
                          R"(* other {"k":1})",
                      }));

        offM2();
        offM2();  // a second call changes nothing
        log.clear();
        push("metrics:update", Json::object());
        // A message whose type really is "*" matches the catch-all name twice over, once as its
        // own type and once as the wildcard, yet it must be delivered only once.
        push("*", Json::object());
        QTRY_COMPARE(log.size(), 3);
        QCOMPARE(log, QStringList({"m1 metrics:update {}", "* metrics:update {}", "* * {}"}));
    }

    void listenersChangedDuringDispatchWaitForTheNextMessage() {
        QStringList log;
        // Declared ahead of the first listener, which calls it, and filled in only after the
        // second listener is registered. That order makes the first listener run before the one it
        // removes.
        std::function<void()> offLate;
        bool first = true;
        listen("x", [&](const RealtimeMessage&) {
            log.append("a");
            // Only the first message changes the listeners; otherwise each further one would add
            // another.
            if (!first) return;
            first = false;
            offLate();  // its owner may be gone: it must not hear this message either
            listen("x", [&](const RealtimeMessage&) { log.append("added"); });
        });
        offLate = rt().on("x", [&](const RealtimeMessage&) { log.append("removed"); });
        offs.append(offLate);
        rt().start("w1");
        WAIT_STATE(connected);

        push("x", Json::object());
        QTRY_COMPARE(log.size(), 1);
        push("x", Json::object());
        QTRY_COMPARE(log.size(), 3);
        // The first message leaves one "a": the removed listener was skipped although its turn was
        // still to come, and the added one was not yet included. The second message reaches "a"
        // and "added".
        QCOMPARE(log, QStringList({"a", "a", "added"}));
    }

    void throwingListenersDoNotStopTheChannel() {
        QStringList log;
        QObject thrower, recorder;
        rt().addStateListener(&thrower, [](RealtimeState) { throw std::runtime_error("state"); });
        rt().addStateListener(&recorder, [&](RealtimeState s) { log.append(stateName(s)); });
        listen("x", [](const RealtimeMessage&) { throw std::runtime_error("boom"); });
        // Not derived from std::exception, so the service has to catch everything and not just the
        // standard types.
        listen("x", [](const RealtimeMessage&) { throw 42; });
        listen("x", [&](const RealtimeMessage& m) { log.append(toQString(m.payload.dump())); });
        const QRegularExpression failed("^realtime: (state|message) listener .* failed");
        // Six warnings are due: the state listener throws on connecting and on connected, and two
        // message listeners throw on each of two pushes. Each call covers one warning, and an
        // expected warning that never comes fails the test.
        for (int i = 0; i < 6; ++i) QTest::ignoreMessage(QtWarningMsg, failed);

        rt().start("w1");
        WAIT_STATE(connected);
        push("x", Json{{"n", 1}});
        push("x", Json{{"n", 2}});
        // Two states and two payloads from the listeners registered after the throwing ones, so
        // each failure ended only the call in which it happened.
        QTRY_COMPARE(log.size(), 4);
        QCOMPARE(log, QStringList({"connecting", "connected", R"({"n":1})", R"({"n":2})"}));
        QCOMPARE(rt().state(), RealtimeState::connected);
        // Still the first connection: an exception in a listener must not be taken for a fault of
        // the socket.
        QCOMPARE(backend->wsConnectUrls().size(), 1);
    }

    // ---- state listeners ----

    void stateListenersAreKeyedByOwner() {
        QList<RealtimeState> first, second;
        QObject owner;
        rt().addStateListener(&owner, [&](RealtimeState s) { first.append(s); });
        rt().addStateListener(&owner, [&](RealtimeState s) { second.append(s); });  // replaces
        {
            // Destroyed at the end of this block, before anything connects. Its listener has to
            // disappear with it, since the service would otherwise call into an owner that is
            // gone.
            QObject shortLived;
            rt().addStateListener(&shortLived,
                                  [](RealtimeState) { QFAIL("called after its end"); });
        }
        rt().start("w1");
        WAIT_STATE(connected);
        rt().stop();
        QVERIFY(first.isEmpty());
        QCOMPARE(second, QList<RealtimeState>({RealtimeState::connecting, RealtimeState::connected,
                                               RealtimeState::idle}));

        // Removal by owner, with the owner still alive. The restart that follows goes through the
        // same states, and the list stays at three.
        rt().removeStateListener(&owner);
        rt().start("w1");
        WAIT_STATE(connected);
        QCOMPARE(second.size(), 3);
    }

    void stateListenerMayStopTheChannelOnConnect() {
        QObject owner;
        rt().addChannel("metrics:update");
        // Short enough that a heartbeat started after the stop would soon send a frame.
        RealtimeService::pingIntervalMs = 20;
        // Stops the service from inside its own notification. When the listener returns, the
        // service must notice that the connection is no longer wanted, or it would go on to
        // subscribe and start the heartbeat on a closed socket.
        rt().addStateListener(&owner, [this](RealtimeState s) {
            if (s == RealtimeState::connected) rt().stop();
        });
        rt().start("w1");
        // Makes sure the attempt reached the backend, so the idle state below is the result of the
        // listener's stop and not of a start that did nothing.
        QTRY_COMPARE(backend->wsConnectUrls().size(), 1);
        WAIT_STATE(idle);
        QVERIFY(!timer("heartbeatTimer")->isActive());
        QTRY_COMPARE(backend->wsClientCount(), 0);
        // A channel is held, so an unhindered connect would have sent a subscribe frame.
        QVERIFY(backend->wsReceived().isEmpty());
    }

    // ---- back-off ----

    void retriesBackOffAndStartOverAfterAConnect() {
        RealtimeService::retryBaseMs = 5;
        RealtimeService::retryCapMs = 300;
        ApiConfig::wsUrl = refusedUrl();
        QList<int> intervals;
        QList<qint64> waited;
        QElapsedTimer sinceOffline;
        int failures = 0;
        QObject owner;
        rt().addStateListener(&owner, [&](RealtimeState s) {
            // Every loss restarts the clock, so the elapsed time read at the next attempt is the
            // real wait for that one retry.
            if (s == RealtimeState::offline) {
                sinceOffline.start();
                // After eight refusals the backend comes up.
                if (++failures == 8) ApiConfig::wsUrl = backend->wsUrl();
            } else if (s == RealtimeState::connecting && sinceOffline.isValid()) {
                intervals.append(timer("retryTimer")->interval());
                waited.append(sinceOffline.elapsed());
            }
        });

        rt().start("w1");
        // The waits add up to 915 ms at least: 5, 10, 20, 40, 80 and 160, then twice 300. Hence
        // the longer limit.
        QTRY_COMPARE_WITH_TIMEOUT(intervals.size(), 8, 10000);
        WAIT_STATE(connected);
        // Eight refusals give eight retries; the seventh delay would be 320 and is cut to the cap.
        // The eighth retry is the one that finds the backend.
        QCOMPARE(intervals, QList<int>({5, 10, 20, 40, 80, 160, 300, 300}));
        for (int i = 0; i < waited.size(); ++i)
            QVERIFY2(waited.at(i) >= intervals.at(i) - 1,
                     qPrintable(QStringLiteral("retry %1 after %2 ms").arg(i).arg(waited.at(i))));

        // The first loss after a connect is retried after the base delay again.
        backend->wsAbortAll();
        QTRY_COMPARE(intervals.size(), 9);
        // Back to 5 and not to the capped 300: a successful connect sets the number of failed
        // attempts to zero.
        QCOMPARE(intervals.last(), 5);
        WAIT_STATE(connected);
        // The refused attempts went to another port, so the backend counts only the first success
        // and the reconnect.
        QCOMPARE(backend->wsConnectUrls().size(), 2);
    }

    void startWhileRetryPendingConnectsOnce() {
        // Long enough for the test to act while the retry is still waiting, yet short enough to
        // wait beyond it afterwards.
        RealtimeService::retryBaseMs = 150;
        ApiConfig::wsUrl = refusedUrl();
        rt().start("w1");
        WAIT_STATE(offline);
        QVERIFY(timer("retryTimer")->isActive());

        ApiConfig::wsUrl = backend->wsUrl();
        rt().start("w1");
        // start() takes over from the pending retry at once. If the timer kept running, it would
        // fire into the new connection and open a second one.
        QVERIFY(!timer("retryTimer")->isActive());
        WAIT_STATE(connected);
        QTest::qWait(300);  // past the moment the cancelled retry would have fired
        QCOMPARE(backend->wsConnectUrls().size(), 1);
        QCOMPARE(backend->wsClientCount(), 1);
    }

    // Several callers start the same channel at start-up: a start while the handshake is under
    // way joins that attempt instead of aborting it and sending the token in a new upgrade.
    void startsDuringTheHandshakeShareOneUpgrade() {
        // With a minute before any retry, a second connection could only come from one of the
        // extra starts.
        RealtimeService::retryBaseMs = 60000;
        rt().addChannel("metrics:update");
        // The backend leaves upgrade requests unanswered while this is on, which keeps the service
        // in the connecting state for as long as the test needs.
        backend->wsPauseHandshakes(true);
        rt().start("w1");
        QTest::qWait(50);  // the upgrade request is on its way and waits for an answer
        rt().start("w1");
        rt().start("w1", {"alert:event"});
        QCOMPARE(rt().state(), RealtimeState::connecting);
        backend->wsPauseHandshakes(false);
        WAIT_STATE(connected);
        QTest::qWait(200);  // a second upgrade, were there one, has been answered by now
        QCOMPARE(backend->wsConnectUrls().size(), 1);
        QCOMPARE(backend->wsClientCount(), 1);
        // The channel named by the last start is part of the one subscribe frame: joining the
        // attempt must still record its channels.
        QTRY_COMPARE(summaries(),
                     QStringList({R"(subscribe {"channels":["metrics:update","alert:event"]})"}));
    }

    // ---- superseded attempts ----

    void supersededAttemptNeverBecomesLive_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<RealtimeState>("finalState");
        QTest::addColumn<QString>("liveWorkspace");  // empty: no connection at the end
        QTest::newRow("start for another workspace") << "other" << RealtimeState::connected << "w2";
        QTest::newRow("stop") << "stop" << RealtimeState::idle << "";
        QTest::newRow("reset") << "reset" << RealtimeState::idle << "";
        QTest::newRow("reconnect on demand") << "reconnect" << RealtimeState::connected << "w1";
        QTest::newRow("connect time-out") << "timeout" << RealtimeState::offline << "";
    }

    void supersededAttemptNeverBecomesLive() {
        QFETCH(QString, how);
        QFETCH(RealtimeState, finalState);
        QFETCH(QString, liveWorkspace);
        RealtimeService::retryBaseMs = 60000;  // no retry inside this test
        // Only the time-out case needs the limit to strike. The others get five seconds, so that
        // it cannot interfere while the handshake is held back.
        RealtimeService::connectTimeoutMs = how == "timeout" ? 150 : 5000;
        QStringList log;
        listen("x", [&](const RealtimeMessage& m) { log.append(toQString(m.payload.dump())); });
        rt().addChannel("metrics:update");

        backend->wsPauseHandshakes(true);
        rt().start("w1");
        QCOMPARE(rt().state(), RealtimeState::connecting);
        QTest::qWait(50);  // the upgrade request is on its way and waits for an answer
        // Each branch gives up the attempt that is still waiting for its handshake. What they
        // share is that the first socket may yet be answered and must have no effect when it is.
        if (how == "other") {
            rt().start("w2");
        } else if (how == "stop") {
            rt().stop();
        } else if (how == "reset") {
            rt().reset();
        } else if (how == "reconnect") {
            // Read before the stop, then used to start the same workspace again. Unlike a plain
            // second start, the stop in between makes this a new attempt.
            const QString ws = rt().workspaceId();
            rt().stop();
            rt().start(ws);
        } else {
            // Nothing to do but wait: the 150 ms limit ends the attempt by itself.
            WAIT_STATE(offline);
        }
        // The same workspace again while an attempt is in flight adds no further attempt.
        if (finalState == RealtimeState::connected) rt().start(rt().workspaceId());
        // From here on the backend answers every upgrade it has been holding, including that of
        // the abandoned attempt.
        backend->wsPauseHandshakes(false);

        if (liveWorkspace.isEmpty()) {
            // Gives the late answer time to arrive; a stale socket that came alive would change
            // the state or send a subscribe frame within this span.
            QTest::qWait(200);
            QCOMPARE(rt().state(), finalState);
            QTRY_COMPARE(backend->wsClientCount(), 0);
            QVERIFY(backend->wsReceived().isEmpty());
            return;
        }
        WAIT_STATE(connected);
        QTRY_COMPARE(backend->wsReceived().size(), 1);
        QTest::qWait(100);  // let a stale handshake finish, if it were to
        QTRY_COMPARE(backend->wsClientCount(), 1);
        QCOMPARE(backend->wsReceived().size(), 1);  // one subscribe: only the live socket speaks
        QCOMPARE(summaries(), QStringList({R"(subscribe {"channels":["metrics:update"]})"}));
        QCOMPARE(rt().workspaceId(), liveWorkspace);

        push("x", Json{{"n", 1}});
        push("x", Json{{"n", 2}});
        // One entry per push. If the abandoned socket were still connected to the service, each
        // message would arrive twice, and the short wait below lets such extras show.
        QTRY_COMPARE(log.size(), 2);
        QTest::qWait(50);
        QCOMPARE(log, QStringList({R"({"n":1})", R"({"n":2})"}));
    }

    // ---- heartbeat and envelope numbers ----

    void pingsAndEnvelopeNumbersRunOnAcrossReconnects() {
        RealtimeService::pingIntervalMs = 30;
        rt().addChannel("metrics:update");
        rt().start("w1");
        WAIT_STATE(connected);
        // The subscribe frame and at least two pings.
        QTRY_VERIFY(backend->wsReceived().size() >= 3);
        rt().stop();
        QTRY_COMPARE(backend->wsClientCount(), 0);
        // The index of the first frame of the second connection. It is read only after the client
        // has gone, when no frame of the first connection can still be added.
        const qsizetype beforeRestart = backend->wsReceived().size();

        // Without a socket nothing is sent and no number is used up.
        rt().addChannel("x");
        // Adding and removing a channel while stopped leaves no trace: no frame is sent, and the
        // sequence check below would show a gap if either call had used up a number.
        rt().removeChannel("x");
        rt().start("w1");
        WAIT_STATE(connected);
        QTRY_VERIFY(backend->wsReceived().size() >= beforeRestart + 3);
        rt().stop();

        const QList<Json> all = frames();
        QCOMPARE(summary(all.first()), R"(subscribe {"channels":["metrics:update"]})");
        // The subscribe frame comes first on the new connection too, ahead of any ping, and "x" is
        // not in it because its reference was given back.
        QCOMPARE(summary(all.at(beforeRestart)), R"(subscribe {"channels":["metrics:update"]})");
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (i != 0 && i != beforeRestart)
                QCOMPARE(summary(all.at(i)), QStringLiteral("ping {}"));
            // Consecutive over the whole list, across the restart as well: the counter belongs to
            // the service and not to the socket, so an envelope id does not repeat after a
            // reconnect.
            if (i > 0) QCOMPARE(sequenceOf(all.at(i)), sequenceOf(all.at(i - 1)) + 1);
        }
    }
};

// Runs the private slots under a core application; the event loop is needed for the loopback
// sockets and for the service's timers.
QTEST_GUILESS_MAIN(TestRealtime)
#include "test_realtime.moc"
