/*
 * Pins how alert rules, alert events, monitor tasks and probe results decode from JSON: which
 * defaults stand in for absent or unreadable members, which types are converted, and which input
 * throws. Most tests come as a pair, where the _data slot fills a table and Qt Test runs the slot
 * of the same name once per row. Cells hold raw JSON text that is parsed inside the test body, so
 * a row shows exactly what the decoder receives. The tests share no state and can run in any
 * order.
 */
#include <QTest>

#include "models/alert_records.h"
#include "support/record_checks.h"
#include "services/service_support.h"

class TestAlertRecords : public QObject {
    Q_OBJECT
private slots:
    void ruleEnabled_data();
    void ruleEnabled();
    void ruleDefaults_data();
    void ruleDefaults();
    void eventFields();
    void stampedNow_data();
    void stampedNow();
    void monitorNumbers_data();
    void monitorNumbers();
    void probeFields();
    void malformedProbeDetailFailsWholeList_data();
    void malformedProbeDetailFailsWholeList();
};

// Pins that nothing but the boolean false disables: null, 0 and the text "false" all leave the
// record enabled.
void TestAlertRecords::ruleEnabled_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("absent") << QByteArray("{}") << true;
    QTest::newRow("null") << QByteArray(R"({"isEnabled":null})") << true;
    QTest::newRow("text false") << QByteArray(R"({"isEnabled":"false"})") << true;
    QTest::newRow("zero") << QByteArray(R"({"isEnabled":0})") << true;
    QTest::newRow("boolean true") << QByteArray(R"({"isEnabled":true})") << true;
    QTest::newRow("boolean false") << QByteArray(R"({"isEnabled":false})") << false;
}

// One table serves both record types, so their enabled rule cannot drift apart unnoticed. A failed
// QCOMPARE returns at once, so the monitor task goes unchecked for a row where the rule already
// failed.
void TestAlertRecords::ruleEnabled() {
    QFETCH(QByteArray, input);
    QFETCH(bool, enabled);
    QCOMPARE(AlertRule::fromJson(cell(input)).isEnabled, enabled);
    QCOMPARE(MonitorTask::fromJson(cell(input)).isEnabled, enabled);
}

void TestAlertRecords::ruleDefaults_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("op");
    QTest::addColumn<double>("threshold");
    QTest::newRow("empty") << QByteArray("{}") << QStringLiteral("未命名规则")
                           << QStringLiteral(">") << 0.0;
    // A threshold that is no number falls back alone; the operator beside it is still read.
    QTest::newRow("unreadable threshold")
        << QByteArray(R"({"threshold":"high","operator":"<="})") << QStringLiteral("未命名规则")
        << QStringLiteral("<=") << 0.0;
    // Blanks around the digits are tolerated: " 80.5 " reads as 80.5.
    QTest::newRow("threshold as text") << QByteArray(R"({"name":"cpu","threshold":" 80.5 "})")
                                       << QStringLiteral("cpu") << QStringLiteral(">") << 80.5;
    // Creation fields are not kept, and even malformed ones never fail a rule.
    QTest::newRow("odd unkept members")
        << QByteArray(
               R"({"threshold":3,"createdAt":[],"targetType":{},"durationSec":"x","severity":[1]})")
        << QStringLiteral("未命名规则") << QStringLiteral(">") << 3.0;
}

void TestAlertRecords::ruleDefaults() {
    QFETCH(QByteArray, input);
    QFETCH(QString, name);
    QFETCH(QString, op);
    QFETCH(double, threshold);
    const AlertRule r = AlertRule::fromJson(cell(input));
    QCOMPARE(r.name, name);
    QCOMPARE(r.operator_, op);
    // QCOMPARE on doubles allows a tiny relative error, which shrinks to nothing at zero, so the
    // 0.0 rows need an exact 0.
    QCOMPARE(r.threshold, threshold);
}

void TestAlertRecords::eventFields() {
    // Severity and ruleName are left out to show their absent state, and the numeric resolvedAt
    // must not make the event fail.
    const AlertEvent e = AlertEvent::fromJson(cell(
        R"({"id":"e1","ruleId":"r1","message":"cpu high","isResolved":"true","createdAt":"2024-05-01T12:00:00Z","resolvedAt":5})"));
    QCOMPARE(e.id, QStringLiteral("e1"));
    QCOMPARE(e.ruleId, QStringLiteral("r1"));
    QCOMPARE(e.severity, QStringLiteral("warning"));
    QCOMPARE(e.message, QStringLiteral("cpu high"));
    QCOMPARE(e.isResolved, false);  // only the boolean true resolves
    QCOMPARE(e.createdAt, QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC));
    QVERIFY(!e.ruleName);

    // Supplies what the first event lacked, so a decoder that always returned the defaults would
    // be caught.
    const AlertEvent f = AlertEvent::fromJson(
        cell(R"({"severity":"critical","isResolved":true,"ruleName":"磁盘"})"));
    QCOMPARE(f.severity, QStringLiteral("critical"));
    QCOMPARE(f.isResolved, true);
    QCOMPARE(f.ruleName, std::optional<QString>(QStringLiteral("磁盘")));
}

// Builds eight rows, four inputs for two record types. The time member is named differently in
// each type, so the key is chosen per record.
void TestAlertRecords::stampedNow_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QByteArray>("input");
    for (const QByteArray& record : {QByteArray("event"), QByteArray("probe")}) {
        const QByteArray key = record == "event" ? "createdAt" : "time";
        QTest::addRow("%s absent", record.constData()) << record << QByteArray("{}");
        QTest::addRow("%s null", record.constData()) << record << "{\"" + key + "\":null}";
        QTest::addRow("%s unparsable", record.constData()) << record << "{\"" + key + "\":\"x\"}";
        // A bare number is not taken as an epoch time; it counts as unreadable and gives the
        // current time.
        QTest::addRow("%s number", record.constData()) << record << "{\"" + key + "\":5}";
    }
}

void TestAlertRecords::stampedNow() {
    QFETCH(QByteArray, record);
    QFETCH(QByteArray, input);
    // The two clock readings must enclose the decode, since the exact stamp cannot be predicted. A
    // stamp cut to whole seconds could fall before the first reading and fail.
    const QDateTime before = QDateTime::currentDateTime();
    const QDateTime t = record == "event" ? AlertEvent::fromJson(cell(input)).createdAt
                                          : ProbeResult::fromJson(cell(input)).time;
    const QDateTime after = QDateTime::currentDateTime();
    QVERIFY(stampedBetween(t, before, after));
}

void TestAlertRecords::monitorNumbers_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<qint64>("intervalSec");
    QTest::addColumn<qint64>("timeoutMs");
    QTest::newRow("neither") << QByteArray("{}") << qint64(60) << qint64(5000);
    // The fraction is dropped, not rounded: 45.7 gives 45, where rounding would give 46.
    QTest::newRow("real truncated")
        << QByteArray(R"({"intervalSec":45.7})") << qint64(45) << qint64(5000);
    QTest::newRow("text") << QByteArray(R"({"timeoutMs":"2000"})") << qint64(60) << qint64(2000);
    // The boolean true is not converted to 1; it counts as unreadable, like a word.
    QTest::newRow("unreadable keeps defaults")
        << QByteArray(R"({"intervalSec":"often","timeoutMs":true})") << qint64(60) << qint64(5000);
    // An explicit 0 must not be mistaken for a missing value and replaced by 60.
    QTest::newRow("zero is a value")
        << QByteArray(R"({"intervalSec":0})") << qint64(0) << qint64(5000);
}

void TestAlertRecords::monitorNumbers() {
    QFETCH(QByteArray, input);
    QFETCH(qint64, intervalSec);
    QFETCH(qint64, timeoutMs);
    const MonitorTask m = MonitorTask::fromJson(cell(input));
    QCOMPARE(m.intervalSec, intervalSec);
    QCOMPARE(m.timeoutMs, timeoutMs);
}

void TestAlertRecords::probeFields() {
    const ProbeResult p = ProbeResult::fromJson(
        cell(R"({"isSuccess":true,"responseMs":12.9,"errorMsg":"","detail":{"a":1}})"));
    QCOMPARE(p.isSuccess, true);
    QCOMPARE(p.responseMs, std::optional<qint64>(12));
    QVERIFY(!p.statusCode);  // absent stays absent, not 0
    // An empty message is still a present value, unlike the absent one checked below.
    QCOMPARE(p.errorMsg, std::optional<QString>(QString("")));

    // The number 1 does not count as success, while a status code sent as text is converted.
    const ProbeResult q = ProbeResult::fromJson(cell(R"({"isSuccess":1,"statusCode":"503"})"));
    QCOMPARE(q.isSuccess, false);
    QCOMPARE(q.statusCode, std::optional<qint64>(503));
    QVERIFY(!q.errorMsg);
}

// Each row is valid JSON but not an object. The 0 row guards against treating a falsy detail as
// absent.
void TestAlertRecords::malformedProbeDetailFailsWholeList_data() {
    QTest::addColumn<QByteArray>("detail");
    QTest::newRow("text") << QByteArray(R"("timeout")");
    QTest::newRow("array") << QByteArray("[1]");
    QTest::newRow("number") << QByteArray("0");
}

void TestAlertRecords::malformedProbeDetailFailsWholeList() {
    QFETCH(QByteArray, detail);
    // Puts a good element before the bad one, for example [{"isSuccess":true},{"detail":[1]}], so
    // the throw shows that the list is neither shortened nor partly returned.
    const Json reply = cell(R"([{"isSuccess":true},{"detail":)" + detail + "}]");
    QVERIFY_THROWS_EXCEPTION(DecodeError, decode::strictList<ProbeResult>(reply));
}

// Runs without a GUI, so no display is needed. The moc include below is required because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestAlertRecords)
#include "test_alert_records.moc"
