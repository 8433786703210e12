// Records of the ops centre: cron jobs, app templates, mirror sources, status pages and
// notification channels.
#include <QtTest>

#include "models/ops_records.h"
#include "support/record_checks.h"

namespace {

// Maps a record name to a function that parses a JSON object with the model's fromJson and writes
// chosen fields back out as JSON. That lets one shared check compare any record type with a
// literal. The rows below select an entry by these names in their first column, so renaming a key
// means changing its rows too. The table is a local static, built on the first call and then
// handed out by reference.
const ViewTable& views() {
    static const ViewTable table{
        {"cronJob",
         [](const Json& o) {
             // The view mixes stored fields with the result of allServers(), so a row checks the
             // parsed list and the answer derived from it together.
             const CronJob j = CronJob::fromJson(o);
             return Json{{"id", toStd(j.id)},
                         {"name", toStd(j.name)},
                         {"cronExpr", toStd(j.cronExpr)},
                         {"command", toStd(j.command)},
                         {"targetServers", jsonOf(j.targetServers)},
                         {"isEnabled", j.isEnabled},
                         {"allServers", j.allServers()}};
         }},
        {"execution",
         [](const Json& o) {
             // The optional members go through jsonOf, which lets an absent value show up as null
             // in the expected JSON instead of as an empty text.
             const CronExecution e = CronExecution::fromJson(o);
             return Json{{"status", toStd(e.status)},
                         {"output", jsonOf(e.output)},
                         {"startedAt", jsonOf(e.startedAt)},
                         {"createdAt", jsonOf(e.createdAt)}};
         }},
        {"preview",
         [](const Json& o) {
             const CronPreview p = CronPreview::fromJson(o);
             return Json{{"nextRuns", jsonOf(p.nextRuns)},
                         {"humanReadable", toStd(p.humanReadable)}};
         }},
        {"app",
         [](const Json& o) {
             const AppStoreEntry a = AppStoreEntry::fromJson(o);
             return Json{{"name", toStd(a.name)},
                         {"category", toStd(a.category)},
                         {"composeYaml", toStd(a.composeYaml)},
                         {"description", jsonOf(a.description)},
                         {"version", jsonOf(a.version)},
                         {"author", jsonOf(a.author)},
                         {"homepage", jsonOf(a.homepage)}};
         }},
        {"mirror",
         [](const Json& o) {
             // The four probe members are rendered as nullable values, so "no outcome recorded"
             // stays distinct from a failed probe or a time of 0.
             const MirrorSource m = MirrorSource::fromJson(o);
             return Json{{"id", toStd(m.id)},
                         {"kind", toStd(m.kind)},
                         {"name", toStd(m.name)},
                         {"urlTemplate", toStd(m.urlTemplate)},
                         {"enabled", m.enabled},
                         {"builtin", m.builtin},
                         {"lastProbeOk", jsonOf(m.lastProbeOk)},
                         {"lastProbeMs", jsonOf(m.lastProbeMs)},
                         {"lastProbeAt", jsonOf(m.lastProbeAt)},
                         {"lastProbeError", jsonOf(m.lastProbeError)}};
         }},
        {"statusPage",
         [](const Json& o) {
             const StatusPage p = StatusPage::fromJson(o);
             return Json{{"id", toStd(p.id)},
                         {"name", toStd(p.name)},
                         {"slug", toStd(p.slug)},
                         {"customDomain", jsonOf(p.customDomain)},
                         {"isPublished", p.isPublished}};
         }},
        {"channel",
         [](const Json& o) {
             // config is passed through as JSON rather than as text, so nested values take part in
             // the comparison. targetHint() is computed from that same config.
             const NotificationChannel c = NotificationChannel::fromJson(o);
             return Json{{"id", toStd(c.id)},        {"name", toStd(c.name)},
                         {"type", toStd(c.type)},    {"config", c.config},
                         {"isEnabled", c.isEnabled}, {"targetHint", jsonOf(c.targetHint())}};
         }},
    };
    return table;
}

}  // namespace

// Qt Test runs each private slot as a test and pairs it with the slot of the same name plus _data,
// which supplies its rows. Renaming one of a pair without the other separates the test from its
// data.
class TestOpsRecords : public QObject {
    Q_OBJECT
private slots:
    void reads_data();
    void reads();
    void malformedMemberFailsTheRecord_data();
    void malformedMemberFailsTheRecord();
    void targetHint_data();
    void targetHint();
};

void TestOpsRecords::reads_data() {
    // The columns have to exist before the first newRow. Each row then streams its values in
    // column order: view name, input JSON, expected JSON.
    addReadColumns();

    // An empty object is a valid record: it parses to defaults, with a placeholder name. An empty
    // target list means the job runs on all servers, hence allServers true.
    QTest::newRow("cron job: defaults run everywhere")
        << "cronJob" << QByteArray("{}")
        << QByteArray(
               R"({"id":"","name":"未命名任务","cronExpr":"","command":"","targetServers":[],"isEnabled":true,"allServers":true})");
    // The number 7 among the targets becomes the text "7", and a non-empty list turns allServers
    // off. createdAt holds an array here, yet the record still parses.
    QTest::newRow("cron job: every key, targets as texts")
        << "cronJob"
        << QByteArray(
               R"({"id":"j1","name":"backup","cronExpr":"0 3 * * *","command":"tar","targetServers":[7,"a"],"isEnabled":false,"lastRunAt":"x","createdAt":[]})")
        << QByteArray(
               R"({"id":"j1","name":"backup","cronExpr":"0 3 * * *","command":"tar","targetServers":["7","a"],"isEnabled":false,"allServers":false})");
    // The text "false" does not disable a job: isEnabled stays at its default of true.
    QTest::newRow("cron job: empty targets and a text false")
        << "cronJob" << QByteArray(R"({"targetServers":[],"isEnabled":"false"})")
        << QByteArray(R"({"allServers":true,"isEnabled":true})");

    QTest::newRow("execution: defaults")
        << "execution" << QByteArray("{}")
        << QByteArray(R"({"status":"unknown","output":null,"startedAt":null,"createdAt":null})");
    QTest::newRow("execution: every key")
        << "execution"
        << QByteArray(
               R"({"id":1,"jobId":"j","serverId":"s","status":"success","output":"ok","startedAt":"2024-05-01T00:00:00Z","finishedAt":"x","createdAt":"2024-05-01T00:00:01Z"})")
        << QByteArray(
               R"({"status":"success","output":"ok","startedAt":"2024-05-01T00:00:00Z","createdAt":"2024-05-01T00:00:01Z"})");

    // Without a description the preview falls back to a fixed English phrase, while the run list
    // is empty rather than null.
    QTest::newRow("preview: defaults")
        << "preview" << QByteArray("{}")
        << QByteArray(R"({"nextRuns":[],"humanReadable":"Custom schedule"})");
    // Run times are read as texts, so the bare number 1 comes back as "1".
    QTest::newRow("preview: every key")
        << "preview" << QByteArray(R"({"nextRuns":["2024-05-01 03:00",1],"humanReadable":"每天"})")
        << QByteArray(R"({"nextRuns":["2024-05-01 03:00","1"],"humanReadable":"每天"})");

    QTest::newRow("app: defaults")
        << "app" << QByteArray("{}")
        << QByteArray(
               R"({"name":"未命名应用","category":"Tools","composeYaml":"","description":null,"version":null,"author":null,"homepage":null})");
    // A numeric version is accepted and kept as the text "7". Keys such as icon or memoryLimit may
    // be present in the input but have no counterpart in the view.
    QTest::newRow("app: every key")
        << "app"
        << QByteArray(
               R"({"id":"a1","name":"Redis","category":"Database","icon":"db","composeYaml":"services: {}","description":"kv","logoUrl":"u","version":7,"author":"me","homepage":"https://r","memoryLimit":"1g","cpuLimit":"1","defaultEnv":{"A":"1"},"isEnabled":false})")
        << QByteArray(
               R"({"name":"Redis","category":"Database","composeYaml":"services: {}","description":"kv","version":"7","author":"me","homepage":"https://r"})");

    QTest::newRow("mirror: defaults, no probe outcome")
        << "mirror" << QByteArray("{}")
        << QByteArray(
               R"({"id":"","kind":"package","name":"未命名镜像","urlTemplate":"","enabled":true,"builtin":false,"lastProbeOk":null,"lastProbeMs":null,"lastProbeAt":null,"lastProbeError":null})");
    // lastProbeMs goes the other way from the text members: the text "35" is read as the number
    // 35. An explicit false for lastProbeOk stays false and does not collapse into null.
    QTest::newRow("mirror: every key")
        << "mirror"
        << QByteArray(
               R"({"id":"m1","kind":"docker","name":"tuna","urlTemplate":"https://t/{path}","priority":1,"enabled":false,"builtin":true,"builtinKey":"tuna","lastProbeOk":false,"lastProbeMs":"35","lastProbeAt":"2024","lastProbeError":"timeout"})")
        << QByteArray(
               R"({"id":"m1","kind":"docker","name":"tuna","urlTemplate":"https://t/{path}","enabled":false,"builtin":true,"lastProbeOk":false,"lastProbeMs":35,"lastProbeAt":"2024","lastProbeError":"timeout"})");
    // Three flags of one record follow different rules. The text "true" leaves builtin false, the
    // number 0 leaves enabled at true, and the text "true" does count for lastProbeOk.
    QTest::newRow("mirror: builtin only for the boolean, probe through asBool")
        << "mirror" << QByteArray(R"({"builtin":"true","enabled":0,"lastProbeOk":"true"})")
        << QByteArray(R"({"builtin":false,"enabled":true,"lastProbeOk":true})");
    // Only a missing outcome reads as null, as in the defaults row. A value that is present but
    // not understood, like "yes", gives false.
    QTest::newRow("mirror: a probe outcome of another kind reads as a failed probe")
        << "mirror" << QByteArray(R"({"lastProbeOk":"yes"})")
        << QByteArray(R"({"lastProbeOk":false})");

    QTest::newRow("status page: defaults")
        << "statusPage" << QByteArray("{}")
        << QByteArray(
               R"({"id":"","name":"未命名状态页","slug":"","customDomain":null,"isPublished":false})");
    QTest::newRow("status page: every key")
        << "statusPage"
        << QByteArray(
               R"({"id":"p1","name":"Public","slug":"pub","customDomain":"status.example","logoUrl":"l","isPublished":true,"createdAt":"x"})")
        << QByteArray(
               R"({"id":"p1","name":"Public","slug":"pub","customDomain":"status.example","isPublished":true})");
    // A page counts as published only on a real JSON true, so a value of the wrong kind leaves it
    // unpublished.
    QTest::newRow("status page: published only for the boolean")
        << "statusPage" << QByteArray(R"({"isPublished":"true"})")
        << QByteArray(R"({"isPublished":false})");

    // The default config is an empty object, not null, and it holds nothing to derive a hint from,
    // so targetHint is null.
    QTest::newRow("channel: defaults")
        << "channel" << QByteArray("{}")
        << QByteArray(
               R"({"id":"","name":"未命名渠道","type":"webhook","config":{},"isEnabled":true,"targetHint":null})");
    // The nested smtp object and the cc array must survive unchanged. The hint "a@b" is taken from
    // the to key of the same config.
    QTest::newRow("channel: config kept as it arrived")
        << "channel"
        << QByteArray(
               R"({"id":"n1","name":"ops","type":"email","config":{"to":"a@b","smtp":{"port":25},"cc":["x"]},"isEnabled":false,"createdAt":"x"})")
        << QByteArray(
               R"({"id":"n1","name":"ops","type":"email","config":{"to":"a@b","smtp":{"port":25},"cc":["x"]},"isEnabled":false,"targetHint":"a@b"})");
}

void TestOpsRecords::reads() {
    checkRead(views());
}

void TestOpsRecords::malformedMemberFailsTheRecord_data() {
    // These rows carry just a view name and an input, since a record that fails to parse has no
    // fields to compare.
    addMalformedColumns();
    // Scalars of the wrong kind fall back to a default or are converted in the rows above, but a
    // container of the wrong kind rejects the whole record. A single text is not taken as a list
    // of one.
    QTest::newRow("cron targetServers text")
        << "cronJob" << QByteArray(R"({"targetServers":"s1"})");
    // An object with index-like keys is not treated as an array either.
    QTest::newRow("cron targetServers object")
        << "cronJob" << QByteArray(R"({"targetServers":{"0":"s1"}})");
    QTest::newRow("preview nextRuns object") << "preview" << QByteArray(R"({"nextRuns":{}})");
    // The member is checked although its value is dropped: an object passes in the "app: every
    // key" row, an array fails here. Removing that check as unused would break this row and the
    // next.
    QTest::newRow("app defaultEnv (not kept) array")
        << "app" << QByteArray(R"({"defaultEnv":["A=1"]})");
    QTest::newRow("app defaultEnv (not kept) text")
        << "app" << QByteArray(R"({"defaultEnv":"A=1"})");
    QTest::newRow("channel config text") << "channel" << QByteArray(R"({"config":"x"})");
    // Being empty does not help: [] is still an array where an object is required.
    QTest::newRow("channel config array") << "channel" << QByteArray(R"({"config":[]})");
}

void TestOpsRecords::malformedMemberFailsTheRecord() {
    checkMalformed(views());
}

void TestOpsRecords::targetHint_data() {
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("hint");  // null: no value
    // The url wins although host is written before it, so the choice follows a fixed key priority
    // and not the order in the text.
    QTest::newRow("url first") << QByteArray(R"({"host":"h","url":"https://u"})")
                               << QStringLiteral("https://u");
    // An empty text does not end the search; the lookup moves on to the next key.
    QTest::newRow("empty url skipped for webhook")
        << QByteArray(R"({"url":"","webhook":"https://w"})") << QStringLiteral("https://w");
    QTest::newRow("null skipped") << QByteArray(R"({"url":null,"webhookUrl":"https://x"})")
                                  << QStringLiteral("https://x");
    QTest::newRow("address before to")
        << QByteArray(R"({"to":"t","address":"a"})") << QStringLiteral("a");
    // A numeric target is turned into text, so 10086 gives "10086" and not an absent hint.
    QTest::newRow("number under to") << QByteArray(R"({"to":10086})") << QStringLiteral("10086");
    // The token is passed over and never serves as the hint, even where it is the only key, as in
    // the next row.
    QTest::newRow("host last") << QByteArray(R"({"token":"secret","host":"smtp.example"})")
                               << QStringLiteral("smtp.example");
    // QString() is a null string, which the test reads as "expect no value". An empty literal
    // would instead demand a hint that is present but empty.
    QTest::newRow("none of the keys") << QByteArray(R"({"token":"secret"})") << QString();
    // When every candidate is empty the result is no value, not an empty text.
    QTest::newRow("all empty") << QByteArray(R"({"url":"","to":""})") << QString();
}

void TestOpsRecords::targetHint() {
    QFETCH(QByteArray, config);
    QFETCH(QString, hint);
    // The config is wrapped in an otherwise empty channel, so the hint is tested through fromJson,
    // with the other members at their defaults.
    Json channel = Json::object();
    channel["config"] = cell(config);
    const std::optional<QString> got = NotificationChannel::fromJson(channel).targetHint();
    if (hint.isNull()) {
        // On failure the unexpected hint becomes the message. value_or keeps that expression valid
        // when got is empty, where dereferencing it would not be.
        QVERIFY2(!got, qPrintable(got.value_or(QString())));
    } else {
        // QVERIFY returns from the function when it fails, so the dereference below is reached
        // only with a value present.
        QVERIFY(got);
        QCOMPARE(*got, hint);
    }
}

// Generates a main without a GUI application, so the test needs no display. The .moc include after
// it is required because the Q_OBJECT class is declared in a source file, not a header.
QTEST_GUILESS_MAIN(TestOpsRecords)
#include "test_ops_records.moc"
