/*
 * Checks how inspection reports, diagnosis runs and weekly reports are decoded from JSON text.
 * Input goes through cell() into fromJson, and the result is compared field by field, or as dumped
 * bytes where element or key order matters. Scalars that are missing or unreadable fall back to a
 * default or stay empty, while a container of the wrong kind throws DecodeError. Each _data slot
 * supplies the rows for the test of the same name, which runs once per row.
 */
#include <QTest>

#include "models/inspection_records.h"
#include "support/record_checks.h"
#include "services/service_support.h"

class TestInspectionRecords : public QObject {
    Q_OBJECT
private slots:
    void reportDefaults();
    void reportFields();
    void malformed_data();
    void malformed();
    void malformedReportFailsLenientListToo();
    void diagnosisDefaults();
    void diagnosisRunning_data();
    void diagnosisRunning();
    void weekly_data();
    void weekly();
};

void TestInspectionRecords::reportDefaults() {
    const InspectionReport r = InspectionReport::fromJson(cell("{}"));
    QCOMPARE(r.id, QString());
    // Optional members stay empty when the key is absent, unlike id, which becomes an empty
    // string.
    QVERIFY(!r.serverId);
    QCOMPARE(r.title, QStringLiteral("巡检报告"));
    QCOMPARE(r.trigger, QStringLiteral("manual"));
    QCOMPARE(r.status, QStringLiteral("unknown"));
    QVERIFY(!r.healthScore);
    QVERIFY(!r.summary);
    // Without the key, findings is still an empty array and not null, so a reader can loop over it
    // without a check.
    QVERIFY(r.findings.is_array());
    QVERIFY(r.findings.empty());
    QVERIFY(!r.markdown);
    QVERIFY(!r.createdAt);
}

void TestInspectionRecords::reportFields() {
    const InspectionReport r = InspectionReport::fromJson(cell(
        R"({"id":"i1","serverId":"s1","healthScore":"87","findings":[{"level":"warn"},3],"createdAt":"2024-05-01T12:00:00Z","metricsSummary":{}})"));
    // The score arrives as the text "87" and must come out as the integer 87.
    QCOMPARE(r.healthScore, std::optional<qint64>(87));
    // Raw: every element as it arrived, non-objects included.
    QCOMPARE(dumpJson(r.findings), QByteArray(R"([{"level":"warn"},3])"));
    // Stays the backend's text, for formatStamp to show.
    QCOMPARE(r.createdAt, std::optional<QString>(QStringLiteral("2024-05-01T12:00:00Z")));
    QCOMPARE(r.serverId, std::optional<QString>(QStringLiteral("s1")));
}

void TestInspectionRecords::malformed_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("report findings as text")
        << QByteArray("report") << QByteArray(R"({"findings":"none"})");
    // The kind of container decides, not its content: an empty object is refused just as text is.
    QTest::newRow("report findings as object")
        << QByteArray("report") << QByteArray(R"({"findings":{}})");
    QTest::newRow("report metricsSummary as array")
        << QByteArray("report") << QByteArray(R"({"metricsSummary":[]})");
    QTest::newRow("run steps as text") << QByteArray("run") << QByteArray(R"({"steps":"x"})");
    QTest::newRow("run suggestions as object")
        << QByteArray("run") << QByteArray(R"({"suggestions":{}})");
    QTest::newRow("weekly stats as array") << QByteArray("weekly") << QByteArray(R"({"stats":[]})");
    QTest::newRow("weekly stats as text") << QByteArray("weekly") << QByteArray(R"({"stats":"x"})");
}

void TestInspectionRecords::malformed() {
    QFETCH(QByteArray, record);
    QFETCH(QByteArray, input);
    const Json o = cell(input);
    // The record column selects the decoder, so a row with a new record name needs its own branch
    // here. The input was parsed above, outside the check, so the expected DecodeError can only
    // come from fromJson.
    if (record == "report") QVERIFY_THROWS_EXCEPTION(DecodeError, InspectionReport::fromJson(o));
    if (record == "run") QVERIFY_THROWS_EXCEPTION(DecodeError, DiagnosisRun::fromJson(o));
    if (record == "weekly") QVERIFY_THROWS_EXCEPTION(DecodeError, WeeklyReport::fromJson(o));
}

void TestInspectionRecords::malformedReportFailsLenientListToo() {
    // A lenient list skips non-objects, but an object that cannot be read still fails it.
    const Json reply = cell(R"([{"id":"a"},7,{"id":"b","findings":"x"}])");
    QVERIFY_THROWS_EXCEPTION(DecodeError, decode::lenientList<InspectionReport>(reply));
    // Of the three elements, 7 and "x" are skipped and one report remains.
    QCOMPARE(decode::lenientList<InspectionReport>(cell(R"([{"id":"a"},7,"x"])")).size(), 1);
}

void TestInspectionRecords::diagnosisDefaults() {
    const DiagnosisRun d = DiagnosisRun::fromJson(cell(R"({"confidence":"80.9","steps":[1,"a"]})"));
    QCOMPARE(d.title, QStringLiteral("排查记录"));
    QCOMPARE(d.goal, QString());
    QCOMPARE(d.trigger, QStringLiteral("manual"));
    QCOMPARE(d.status, QStringLiteral("unknown"));
    // The text "80.9" is cut to 80, not rounded to 81.
    QCOMPARE(d.confidence, std::optional<qint64>(80));
    QCOMPARE(dumpJson(d.steps), QByteArray(R"([1,"a"])"));
    QVERIFY(d.suggestions.is_array() && d.suggestions.empty());
    QVERIFY(!d.phase && !d.rootCause && !d.evidence && !d.conclusion && !d.error && !d.createdAt);
}

void TestInspectionRecords::diagnosisRunning_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("running");
    QTest::newRow("running") << QByteArray(R"({"status":"running"})") << true;
    QTest::newRow("queued") << QByteArray(R"({"status":"queued"})") << true;
    QTest::newRow("success") << QByteArray(R"({"status":"success"})") << false;
    QTest::newRow("failed") << QByteArray(R"({"status":"failed"})") << false;
    // The missing status is read as "unknown", which does not count as running.
    QTest::newRow("absent is unknown") << QByteArray("{}") << false;
    QTest::newRow("case matters") << QByteArray(R"({"status":"Running"})") << false;
}

void TestInspectionRecords::diagnosisRunning() {
    QFETCH(QByteArray, input);
    QFETCH(bool, running);
    QCOMPARE(DiagnosisRun::fromJson(cell(input)).running(), running);
}

void TestInspectionRecords::weekly_data() {
    QTest::addColumn<QByteArray>("input");
    // Rows must stream exactly this type, hence the qint64(7) casts below; a plain int would not
    // match the column.
    QTest::addColumn<qint64>("windowDays");
    QTest::addColumn<QByteArray>("stats");
    QTest::newRow("empty") << QByteArray("{}") << qint64(7) << QByteArray("{}");
    // The key z stays ahead of a, so the comparison of dumped bytes also fails if stats gets
    // sorted.
    QTest::newRow("days as text, stats in order")
        << QByteArray(R"({"windowDays":"14","stats":{"z":1,"a":"2"}})") << qint64(14)
        << QByteArray(R"({"z":1,"a":"2"})");
    // A number that cannot be read takes the default of 7 days, whereas stats of the wrong kind
    // fails the whole record.
    QTest::newRow("unreadable days")
        << QByteArray(R"({"windowDays":"week"})") << qint64(7) << QByteArray("{}");
}

void TestInspectionRecords::weekly() {
    QFETCH(QByteArray, input);
    QFETCH(qint64, windowDays);
    QFETCH(QByteArray, stats);
    const WeeklyReport w = WeeklyReport::fromJson(cell(input));
    QCOMPARE(w.windowDays, windowDays);
    QCOMPARE(dumpJson(w.stats), stats);
}

QTEST_GUILESS_MAIN(TestInspectionRecords)
#include "test_inspection_records.moc"
