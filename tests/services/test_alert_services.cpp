// AlertService and MonitorService against the stand-in backend.
#include "support/service_fixture.h"
#include "services/alert_service.h"

// Runs each operation of AlertService and MonitorService against the local backend and compares
// the request it sends. Data rows can hold only plain values, so they name an operation by its key
// in calls(), and the test looks up the function that starts it. The remaining tests check how
// answers are decoded.
class TestAlertServices : public ServiceFixture {
    Q_OBJECT

    static QMap<QString, ClientCall> calls() {
        // Each entry starts one operation and hides its result type behind Started. The service is
        // a temporary that ends when the lambda returns, while the call may still be pending, so
        // the operations must not depend on the service object staying alive. Some ids contain a
        // slash or a question mark on purpose, to show how they are encoded in the path.
        return {
            {"rules", [](ApiClient& c) { return started(AlertService(c).rules("w/1")); }},
            {"events", [](ApiClient& c) { return started(AlertService(c).events("w1")); }},
            {"create rule",
             [](ApiClient& c) {
                 return started(
                     AlertService(c).create("w1", "CPU 高", "cpu", ">=", 80, 300, "critical"));
             }},
            {"create rule fractional",
             [](ApiClient& c) {
                 return started(AlertService(c).create("w1", "m", "memory", "<", 12.5, 0, "info"));
             }},
            {"disable rule",
             [](ApiClient& c) { return started(AlertService(c).setEnabled("w1", "r/1", false)); }},
            {"enable rule",
             [](ApiClient& c) { return started(AlertService(c).setEnabled("w1", "r1", true)); }},
            {"delete rule", [](ApiClient& c) { return started(AlertService(c).del("w1", "r1")); }},
            {"resolve",
             [](ApiClient& c) { return started(AlertService(c).resolve("w1", "r1", "e/2")); }},
            {"monitors", [](ApiClient& c) { return started(MonitorService(c).list("w1")); }},
            {"create monitor",
             [](ApiClient& c) {
                 return started(MonitorService(c).create("w1", "site", "http",
                                                         "https://a.example/?q=1", 60, 5000));
             }},
            {"disable monitor",
             [](ApiClient& c) { return started(MonitorService(c).setEnabled("w1", "m1", false)); }},
            {"delete monitor",
             [](ApiClient& c) { return started(MonitorService(c).del("w1", "m?1")); }},
            {"results",
             [](ApiClient& c) { return started(MonitorService(c).results("w1", "m1")); }},
        };
    }

private slots:
    // Qt Test calls init() and cleanup() around every data row, so no row sees routes or requests
    // left by another. Each one starts with the access token "tok" and no refresh token.
    void init() { startBackend(); }
    void cleanup() { stopBackend(); }

    void requests_data();
    void requests();
    void createAnswersMustBeObjects_data();
    void createAnswersMustBeObjects();
    void createdRuleIsRead();
    void malformedProbeFailsResults();
};

void TestAlertServices::requests_data() {
    // A row holds the key in calls(), the route to answer, the body of that answer and the
    // expected request in the form written by describe(). A bare "?" there means no query items,
    // and "-" means no body.
    addRequestColumns();
    // The slash in the id w/1 must be sent as %2F; left as it is, it would split the id into two
    // path segments.
    QTest::newRow("rules") << "rules" << QByteArray("GET /workspaces/w%2F1/alerts")
                           << QByteArray("[]") << QByteArray("GET /workspaces/w%2F1/alerts ? -");
    QTest::newRow("events") << "events" << QByteArray("GET /workspaces/w1/alert-events")
                            << QByteArray("[]")
                            << QByteArray("GET /workspaces/w1/alert-events ? -");
    // The threshold is passed as the integer 80 but is sent as 80.0. The targetType is not an
    // argument of the call, so create() has to add it. The body is compared as text, which makes
    // the key order part of the check.
    QTest::newRow("create rule: key order, server target, threshold as real")
        << "create rule" << QByteArray("POST /workspaces/w1/alerts") << QByteArray("{}")
        << QByteArray(
               R"(POST /workspaces/w1/alerts ? {"name":"CPU 高","targetType":"server","metric":"cpu","operator":">=","threshold":80.0,"durationSec":300,"severity":"critical"})");
    // A duration of 0 is sent as it is and not left out.
    QTest::newRow("create rule with a fractional threshold")
        << "create rule fractional" << QByteArray("POST /workspaces/w1/alerts") << QByteArray("{}")
        << QByteArray(
               R"(POST /workspaces/w1/alerts ? {"name":"m","targetType":"server","metric":"memory","operator":"<","threshold":12.5,"durationSec":0,"severity":"info"})");
    // This row is answered with an empty body and the enabling row with an empty object, so a
    // change is tried with both forms of answer.
    QTest::newRow("disable rule")
        << "disable rule" << QByteArray("PATCH /workspaces/w1/alerts/r%2F1") << QByteArray("")
        << QByteArray(R"(PATCH /workspaces/w1/alerts/r%2F1 ? {"isEnabled":false})");
    QTest::newRow("enable rule") << "enable rule" << QByteArray("PATCH /workspaces/w1/alerts/r1")
                                 << QByteArray("{}")
                                 << QByteArray(
                                        R"(PATCH /workspaces/w1/alerts/r1 ? {"isEnabled":true})");
    QTest::newRow("delete rule has no body")
        << "delete rule" << QByteArray("DELETE /workspaces/w1/alerts/r1") << QByteArray("")
        << QByteArray("DELETE /workspaces/w1/alerts/r1 ? -");
    // The path alone says which event is meant, so this PATCH carries no body, unlike the ones
    // that set isEnabled.
    QTest::newRow("resolve has no body")
        << "resolve" << QByteArray("PATCH /workspaces/w1/alerts/r1/events/e%2F2") << QByteArray("")
        << QByteArray("PATCH /workspaces/w1/alerts/r1/events/e%2F2 ? -");
    QTest::newRow("monitors") << "monitors" << QByteArray("GET /workspaces/w1/monitors")
                              << QByteArray("[]") << QByteArray("GET /workspaces/w1/monitors ? -");
    // The interval and timeout stay integers, without the ".0" a threshold gets. The question mark
    // in the target is left alone, because it is inside the body and not in the path.
    QTest::newRow("create monitor: key order, whole numbers")
        << "create monitor" << QByteArray("POST /workspaces/w1/monitors") << QByteArray("{}")
        << QByteArray(
               R"(POST /workspaces/w1/monitors ? {"name":"site","type":"http","target":"https://a.example/?q=1","intervalSec":60,"timeoutMs":5000})");
    QTest::newRow("disable monitor")
        << "disable monitor" << QByteArray("PATCH /workspaces/w1/monitors/m1") << QByteArray("")
        << QByteArray(R"(PATCH /workspaces/w1/monitors/m1 ? {"isEnabled":false})");
    // An unencoded question mark would begin the query string and cut the id down to "m".
    QTest::newRow("delete monitor, reserved character encoded")
        << "delete monitor" << QByteArray("DELETE /workspaces/w1/monitors/m%3F1") << QByteArray("")
        << QByteArray("DELETE /workspaces/w1/monitors/m%3F1 ? -");
    // The answer is null here, where the other list operations are given an empty array.
    QTest::newRow("results") << "results" << QByteArray("GET /workspaces/w1/monitors/m1/results")
                             << QByteArray("null")
                             << QByteArray("GET /workspaces/w1/monitors/m1/results ? -");
}

void TestAlertServices::requests() {
    checkRequestRow(calls());
}

void TestAlertServices::createAnswersMustBeObjects_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<QByteArray>("route");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("rule, empty body")
        << "create rule" << QByteArray("POST /workspaces/w1/alerts") << QByteArray();
    // An array is refused even though the element inside it is an object.
    QTest::newRow("rule, array") << "create rule" << QByteArray("POST /workspaces/w1/alerts")
                                 << QByteArray("[{}]");
    QTest::newRow("monitor, empty body")
        << "create monitor" << QByteArray("POST /workspaces/w1/monitors") << QByteArray();
    QTest::newRow("monitor, text")
        << "create monitor" << QByteArray("POST /workspaces/w1/monitors") << QByteArray("created");
}

void TestAlertServices::createAnswersMustBeObjects() {
    QFETCH(QString, call);
    QFETCH(QByteArray, route);
    QFETCH(QByteArray, body);
    // The answer has the success status 201, so the failure has to come from its body and not from
    // the status.
    const Started s = callAnswered(calls().value(call), route, jsonReply(body, 201));
    // Checked first because a call that is still pending has no error yet, and the next check
    // would then report the wrong reason.
    QVERIFY(s.done());
    QVERIFY2(isDecodeError(s.error()), qPrintable(errorMessage(s.error())));
}

void TestAlertServices::createdRuleIsRead() {
    backend->on("POST", "/workspaces/w1/alerts",
                StubReply::json(Json{{"id", "r9"}, {"name", "CPU"}, {"threshold", 80.0}}, 201));
    auto r = finish(AlertService(client()).create("w1", "CPU", "cpu", ">", 80, 60, "warning"));
    // The value may be read only after this check, since a failed call leaves no rule to look at.
    QVERIFY2(!r->error, qPrintable(errorMessage(r->error)));
    QCOMPARE(r->value->id, QStringLiteral("r9"));
    QCOMPARE(r->value->threshold, 80.0);
    // The answer did not contain isEnabled, so a created rule counts as enabled by default.
    QCOMPARE(r->value->isEnabled, true);
}

void TestAlertServices::malformedProbeFailsResults() {
    // The first probe is well formed and the second lacks isSuccess, so this one missing member
    // must fail the whole list.
    backend->on("GET", "/workspaces/w1/monitors/m1/results",
                StubReply::text(R"([{"isSuccess":true},{"detail":"x"}])", 200, "application/json"));
    auto r = finish(MonitorService(client()).results("w1", "m1"));
    // This is also false when there was no error at all, so a list that decoded without complaint
    // would fail the test.
    QVERIFY(isDecodeError(r->error));
}

QTEST_GUILESS_MAIN(TestAlertServices)
#include "test_alert_services.moc"
