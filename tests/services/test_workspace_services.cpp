// WorkspaceService, ServerService and DashboardService against the stand-in backend.
#include <QTimeZone>

#include "support/service_fixture.h"
#include "services/workspace_service.h"

// Pins the request each service call sends and how its answer is decoded. The rows of
// requests_data name a closure from calls(), which starts one call on the client it is given; the
// shared row check then compares what was sent. The remaining tests fix one route each and vary
// the body or the status to see what the caller gets back.
class TestWorkspaceServices : public ServiceFixture {
    Q_OBJECT

    static QMap<QString, ClientCall> calls() {
        // 2024-05-01 20:00:00.005 at UTC+8 is 12:00:00.005 UTC.
        const QDateTime from(QDate(2024, 5, 1), QTime(20, 0, 0, 5), QTimeZone(8 * 3600));
        // The keys must match the names used in requests_data, so a new row for a new call needs
        // an entry here. The closures outlive this function, which is why "from" is captured by
        // value. Each service is a temporary that is gone once its return statement ends.
        return {
            {"workspaces", [](ApiClient& c) { return started(WorkspaceService(c).list()); }},
            {"servers", [](ApiClient& c) { return started(ServerService(c).list("team/a")); }},
            {"metrics",
             [from](ApiClient& c) { return started(ServerService(c).metrics("w1", "s/1", from)); }},
            {"metrics from UTC midnight",
             [](ApiClient& c) {
                 return started(ServerService(c).metrics(
                     "w1", "s1", QDateTime(QDate(2024, 1, 2), QTime(0, 0), Qt::UTC)));
             }},
            {"set expiry",
             [](ApiClient& c) {
                 return started(
                     ServerService(c).setExpiry("w1", "s 1", QStringLiteral("2025-01-31")));
             }},
            {"clear expiry",
             [](ApiClient& c) {
                 return started(ServerService(c).setExpiry("w1", "s1", std::nullopt));
             }},
            {"stats", [](ApiClient& c) { return started(DashboardService(c).stats("w%1")); }},
            {"comparison",
             [](ApiClient& c) { return started(DashboardService(c).serverComparison("w1")); }},
        };
    }

private slots:
    void init() { startBackend(); }
    void cleanup() { stopBackend(); }

    // QtTest pairs the slots by name: the one ending in _data fills the table, and its partner
    // then runs once for each row.
    void requests_data();
    void requests();
    void strictListAnswers_data();
    void strictListAnswers();
    void dashboardNeedsAnObject_data();
    void dashboardNeedsAnObject();
    void metricsKeepTheBackendsOrder();
    void backendFailurePassesUnchanged();
};

void TestWorkspaceServices::requests_data() {
    // Each row gives the closure's name, the route to answer, the answer's body and the request
    // expected. In the last column the query follows the "?" and the body comes after the space,
    // with "-" for no body.
    addRequestColumns();
    QTest::newRow("workspaces") << "workspaces" << QByteArray("GET /workspaces") << QByteArray("[]")
                                << QByteArray("GET /workspaces ? -");
    QTest::newRow("id with slash is one segment")
        << "servers" << QByteArray("GET /workspaces/team%2Fa/servers") << QByteArray("[]")
        << QByteArray("GET /workspaces/team%2Fa/servers ? -");
    // Two rules in one row: the id "s/1" stays one segment, and 5 milliseconds are padded to
    // ".005", not written as ".5".
    QTest::newRow("metrics from in UTC with milliseconds")
        << "metrics" << QByteArray("GET /workspaces/w1/servers/s%2F1/metrics") << QByteArray("[]")
        << QByteArray("GET /workspaces/w1/servers/s%2F1/metrics ?from=2024-05-01T12:00:00.005Z -");
    // A format that drops a zero fraction would give "00:00:00Z" here; the three digits have to
    // stay.
    QTest::newRow("metrics keep zero milliseconds")
        << "metrics from UTC midnight" << QByteArray("GET /workspaces/w1/servers/s1/metrics")
        << QByteArray("[]")
        << QByteArray("GET /workspaces/w1/servers/s1/metrics ?from=2024-01-02T00:00:00.000Z -");
    QTest::newRow("set expiry")
        << "set expiry" << QByteArray("PATCH /workspaces/w1/servers/s%201") << QByteArray("{}")
        << QByteArray(R"(PATCH /workspaces/w1/servers/s%201 ? {"expiresAt":"2025-01-31"})");
    // The key is sent with an explicit null, which is not the same as a body without the key. The
    // answer is empty here, where the row above gets an object.
    QTest::newRow("clear expiry sends null")
        << "clear expiry" << QByteArray("PATCH /workspaces/w1/servers/s1") << QByteArray("")
        << QByteArray(R"(PATCH /workspaces/w1/servers/s1 ? {"expiresAt":null})");
    // The id is "w%1". Unencoded, its "%1/" would be a malformed escape.
    QTest::newRow("percent in an id is encoded")
        << "stats" << QByteArray("GET /workspaces/w%251/dashboard") << QByteArray("{}")
        << QByteArray("GET /workspaces/w%251/dashboard ? -");
    QTest::newRow("comparison") << "comparison"
                                << QByteArray("GET /workspaces/w1/server-comparison")
                                << QByteArray("[]")
                                << QByteArray("GET /workspaces/w1/server-comparison ? -");
}

void TestWorkspaceServices::requests() {
    checkRequestRow(calls());
}

// The NUL row passes its length because a plain C string would end at the NUL and leave a valid
// list: 34 bytes of list, 1 NUL and 11 bytes after it make 46.
void TestWorkspaceServices::strictListAnswers_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("count");  // -1: fails with a decoding error
    QTest::newRow("empty body is an empty list") << QByteArray() << 0;
    QTest::newRow("null is an empty list") << QByteArray("null") << 0;
    QTest::newRow("objects") << QByteArray(R"([{"id":"a"},{"id":"b"}])") << 2;
    // Decoding is all or nothing: the first element is fine, yet the caller gets an error and not
    // a list of one.
    QTest::newRow("one non-object fails all") << QByteArray(R"([{"id":"a"},3])") << -1;
    QTest::newRow("an object is no list") << QByteArray(R"({"id":"a"})") << -1;
    QTest::newRow("non-JSON text is no list") << QByteArray("oops") << -1;
    // A list followed by a NUL byte is no JSON, so it is a text.
    QTest::newRow("a NUL byte after the list")
        << QByteArray("[{\"id\":\"srv-x\",\"name\":\"nul-tail\"}]\0{{{not json", 46) << -1;
    // The second element is an object, so it passes the check that stops the 3 above; it fails on
    // the type of one of its fields.
    QTest::newRow("malformed server fails all")
        << QByteArray(R"([{"id":"a"},{"hostInfo":"x"}])") << -1;
}

void TestWorkspaceServices::strictListAnswers() {
    QFETCH(QByteArray, body);
    QFETCH(int, count);
    backend->on("GET", "/workspaces/w1/servers", jsonReply(body));
    auto r = finish(ServerService(client()).list("w1"));
    if (count < 0) {
        QVERIFY2(isDecodeError(r->error), qPrintable(errorMessage(r->error)));
        // A failed decode must not hand over the elements read so far.
        QVERIFY(!r->value);
    } else {
        // The error is checked first, because the value may only be read after a success.
        QVERIFY2(!r->error, qPrintable(errorMessage(r->error)));
        QCOMPARE(r->value->size(), count);
    }
}

void TestWorkspaceServices::dashboardNeedsAnObject_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    // Unlike a list, the statistics have no natural empty form, so an empty body is an error here.
    QTest::newRow("empty body fails") << QByteArray() << false;
    QTest::newRow("array fails") << QByteArray("[]") << false;
    // A number sent as text is not converted: "3" fails where 3 is accepted.
    QTest::newRow("count as text fails") << QByteArray(R"({"totalServers":"3"})") << false;
    QTest::newRow("object") << QByteArray(R"({"totalServers":3})") << true;
}

void TestWorkspaceServices::dashboardNeedsAnObject() {
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    backend->on("GET", "/workspaces/w1/dashboard", jsonReply(body));
    auto r = finish(DashboardService(client()).stats("w1"));
    if (ok) {
        QVERIFY2(!r->error, qPrintable(errorMessage(r->error)));
        QCOMPARE(r->value->totalServers, 3);
    } else {
        QVERIFY(isDecodeError(r->error));
    }
}

void TestWorkspaceServices::metricsKeepTheBackendsOrder() {
    // The times run backwards, from 12:02 to 12:00, and cpuPercent 3, 2, 1 marks each position.
    // Sorting by time would turn the values round.
    backend->on("GET", "/workspaces/w1/servers/s1/metrics",
                StubReply::text(R"([{"time":"2024-05-01T12:02:00Z","cpuPercent":3},)"
                                R"({"time":"2024-05-01T12:01:00Z","cpuPercent":2},)"
                                R"({"time":"2024-05-01T12:00:00Z","cpuPercent":1}])",
                                200, "application/json"));
    // The start time is now, later than the samples, and all three are still expected back: the
    // client does not filter by time itself.
    auto r = finish(ServerService(client()).metrics("w1", "s1", QDateTime::currentDateTime()));
    QVERIFY2(!r->error, qPrintable(errorMessage(r->error)));
    QCOMPARE(r->value->size(), 3);
    QCOMPARE(r->value->at(0).cpuPercent, std::optional<double>(3));
    QCOMPARE(r->value->at(1).cpuPercent, std::optional<double>(2));
    QCOMPARE(r->value->at(2).cpuPercent, std::optional<double>(1));
}

void TestWorkspaceServices::backendFailurePassesUnchanged() {
    // Both the status and the backend's own text have to reach the caller; a general text for 403
    // would fail the last comparison.
    backend->on("GET", "/workspaces", StubReply::json(Json{{"message", "无权访问"}}, 403));
    auto r = finish(WorkspaceService(client()).list());
    QCOMPARE(apiStatus(r->error), 403);
    QCOMPARE(errorMessage(r->error), QStringLiteral("无权访问"));
}

QTEST_GUILESS_MAIN(TestWorkspaceServices)
#include "test_workspace_services.moc"
