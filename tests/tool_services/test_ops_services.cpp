// The ops centre services against the stand-in backend: every call's request as it arrives and
// how lenient lists and object-or-empty answers are read.
#include <QtTest>

#include "support/service_fixture.h"
#include "tool_ids.h"
#include "services/ops_services.h"

namespace {

// Calls the cron, app store, mirror source, status page and notification services against a stub
// backend. One table checks the requests byte for byte through checkWire, including which optional
// members are sent and which are left out. The other tests register a reply, run the call to its
// end and check how tolerant the reading is: some odd answers turn into empty lists or default
// values, others must end in a decoding error. A route has to be registered before its call is
// run, and a single test may do this several times on the same backend.
CronJobService& cron() {
    return service<CronJobService>();
}
AppStoreService& apps() {
    return service<AppStoreService>();
}
MirrorSourceService& mirrors() {
    return service<MirrorSourceService>();
}
StatusPageService& statusPages() {
    return service<StatusPageService>();
}
NotificationService& channels() {
    return service<NotificationService>();
}

}  // namespace

class TestOpsServices : public ServiceFixture {
    Q_OBJECT

private slots:
    void init() { startBackend(); }
    void cleanup() { stopBackend(); }

    void wire_data();
    void wire() { checkWire(*backend); }
    void listsAreLenient();
    void oneMalformedChannelFailsTheList();
    void objectOrEmptyAnswers();
    void cronUpdateReturnsTheJob();
    void refusedExpressionShowsTheBackendsMessage();
};

void TestOpsServices::wire_data() {
    addWireColumns();
    // Only the expected paths use this prefix. The lambdas below capture nothing, so each call has
    // to build its path by itself from WS and ID.
    const QString jobs = W + "/cronjobs";

    // No count is passed in, so limit=100 comes from the service. The executions of a job are
    // asked for with 50 instead.
    addWireRow(
        "cron list", [] { return started(cron().list(WS)); }, "GET", jobs, "[]", "", "limit=100",
        R"({"limit":"100"})");
    // Server ids stay texts: "7" must not turn into the number 7 on its way into targetServers.
    addWireRow(
        "cron create",
        [] {
            return started(
                cron().create(WS, "备份", "0 3 * * *", "tar czf /b.tgz /etc", {"s1", "7"}));
        },
        "POST", jobs, "{}",
        R"({"name":"备份","cronExpr":"0 3 * * *","command":"tar czf /b.tgz /etc","targetServers":["s1","7"]})");
    // An empty list is how "every server" is expressed, so it has to be sent and not dropped as an
    // empty chat history is.
    addWireRow(
        "cron create for every server sends an empty list",
        [] { return started(cron().create(WS, "n", "* * * * *", "true", {})); }, "POST", jobs, "{}",
        R"({"name":"n","cronExpr":"* * * * *","command":"true","targetServers":[]})");
    // The initialiser follows the order of the struct's members, as C++ demands, and the body must
    // list them in that same order. Note that enabled goes out under the name isEnabled.
    addWireRow(
        "cron update, every member in order",
        [] {
            return started(cron().update(WS, ID,
                                         {.name = QStringLiteral("n"),
                                          .cronExpr = QStringLiteral("0 * * * *"),
                                          .command = QStringLiteral("c"),
                                          .targetServers = QStringList{"a"},
                                          .enabled = false}));
        },
        "PATCH", jobs + "/" + I, "{}",
        R"({"name":"n","cronExpr":"0 * * * *","command":"c","targetServers":["a"],"isEnabled":false})");
    // Members not named in the initialiser stay unset and do not appear in the body, so an update
    // carries only what the caller wants to change.
    addWireRow(
        "cron update, name only",
        [] { return started(cron().update(WS, ID, {.name = QStringLiteral("新名字")})); }, "PATCH",
        jobs + "/" + I, "{}", R"({"name":"新名字"})");
    addWireRow(
        "cron update, enabled only under isEnabled",
        [] { return started(cron().update(WS, ID, {.enabled = true})); }, "PATCH", jobs + "/" + I,
        "{}", R"({"isEnabled":true})");
    // Being set decides here, not being filled: QString("") and an empty QStringList are both
    // given values and are sent. The app store filters below do the opposite.
    addWireRow(
        "cron update, an empty name is still a given name",
        [] {
            return started(
                cron().update(WS, ID, {.name = QString(""), .targetServers = QStringList{}}));
        },
        "PATCH", jobs + "/" + I, "{}", R"({"name":"","targetServers":[]})");
    // With nothing set the request is still made, with "{}" as its body; the service does not skip
    // it.
    addWireRow(
        "cron update, nothing given", [] { return started(cron().update(WS, ID, {})); }, "PATCH",
        jobs + "/" + I, "{}", "{}");
    addWireRow(
        "cron remove has no body", [] { return started(cron().remove(WS, ID)); }, "DELETE",
        jobs + "/" + I, "", "");
    addWireRow(
        "cron run now", [] { return started(cron().runNow(WS, ID)); }, "POST",
        jobs + "/" + I + "/run", R"({"queued":true})", "{}");
    // The caller gives only the expression, and the count of 5 is added by the service.
    addWireRow(
        "cron preview asks for 5 runs", [] { return started(cron().preview(WS, "*/5 * * * *")); },
        "POST", jobs + "/preview", R"({"nextRuns":[]})", R"({"cronExpr":"*/5 * * * *","count":5})");
    addWireRow(
        "cron executions", [] { return started(cron().jobExecutions(WS, ID)); }, "GET",
        jobs + "/" + I + "/executions", "[]", "", "limit=50", R"({"limit":"50"})");

    // An empty filter is treated like a missing one, so neither category= nor search= appears with
    // an empty value.
    addWireRow(
        "apps, no filter sends no query",
        [] { return started(apps().list(WS, QString(""), QString(""))); }, "GET", W + "/app-store",
        "[]", "");
    addWireRow(
        "apps, no filter given", [] { return started(apps().list(WS)); }, "GET", W + "/app-store",
        "[]", "");
    // The raw query is checked as well because decoding alone would hide the difference: a plus
    // must be sent as %2B, since a bare "+" stands for a blank. Left as it is, "a+b c" would reach
    // the backend as "a b c". The category is sent as percent-encoded UTF-8.
    addWireRow(
        "apps, both filters",
        [] { return started(apps().list(WS, QStringLiteral("数据库"), QStringLiteral("a+b c"))); },
        "GET", W + "/app-store", "[]", "", "category=%E6%95%B0%E6%8D%AE%E5%BA%93&search=a%2Bb+c",
        R"({"category":"数据库","search":"a+b c"})");
    addWireRow(
        "apps, search only",
        [] { return started(apps().list(WS, std::nullopt, QStringLiteral("redis"))); }, "GET",
        W + "/app-store", "[]", "", "search=redis", R"({"search":"redis"})");
    addWireRow(
        "apps seed", [] { return started(apps().seed(WS)); }, "POST", W + "/app-store/seed",
        R"({"inserted":3,"total":10})", "{}");

    addWireRow(
        "mirrors list", [] { return started(mirrors().list(WS)); }, "GET", W + "/mirror-sources",
        "[]", "");
    // The enabled member is not an argument of create; the service adds it as true. The braces of
    // the template go through untouched, as it travels in the body and not in the path.
    addWireRow(
        "mirror create is always enabled",
        [] { return started(mirrors().create(WS, "docker", "清华", "https://m/{path}", 10)); },
        "POST", W + "/mirror-sources", "{}",
        R"({"kind":"docker","name":"清华","urlTemplate":"https://m/{path}","priority":10,"enabled":true})");
    addWireRow(
        "mirror update", [] { return started(mirrors().update(WS, ID, false)); }, "PATCH",
        W + "/mirror-sources/" + I, "{}", R"({"enabled":false})");
    addWireRow(
        "mirror remove", [] { return started(mirrors().remove(WS, ID)); }, "DELETE",
        W + "/mirror-sources/" + I, "", "");
    addWireRow(
        "mirror probe", [] { return started(mirrors().probe(WS, ID)); }, "POST",
        W + "/mirror-sources/" + I + "/probe", "{}", "{}");
    // Probing all mirrors is answered with a list, while the probe of a single one above is
    // answered with an object.
    addWireRow(
        "mirror probe all", [] { return started(mirrors().probeAll(WS)); }, "POST",
        W + "/mirror-sources/probe-all", "[]", "{}");

    addWireRow(
        "status pages list", [] { return started(statusPages().list(WS)); }, "GET",
        W + "/status-pages", "[]", "");
    // Empty texts are not filtered out here, unlike the empty name of a panel binding.
    addWireRow(
        "status page create sends empty texts too",
        [] { return started(statusPages().create(WS, "", "")); }, "POST", W + "/status-pages", "{}",
        R"({"name":"","slug":""})");
    addWireRow(
        "status page create", [] { return started(statusPages().create(WS, "公开页", "pub-1")); },
        "POST", W + "/status-pages", "{}", R"({"name":"公开页","slug":"pub-1"})");
    addWireRow(
        "status page update", [] { return started(statusPages().update(WS, ID, true)); }, "PATCH",
        W + "/status-pages/" + I, "{}", R"({"isPublished":true})");
    addWireRow(
        "status page remove", [] { return started(statusPages().remove(WS, ID)); }, "DELETE",
        W + "/status-pages/" + I, "", "");

    addWireRow(
        "channels list", [] { return started(channels().list(WS)); }, "GET", W + "/notifications",
        "[]", "", "limit=100", R"({"limit":"100"})");
    // The settings must keep their kinds, with false a boolean and 3 a number, and also their
    // order. Webhook, secret, atAll, retries is not alphabetical, so the row passes only if the
    // Json type keeps the order of insertion.
    addWireRow(
        "channel create sends the settings unchanged",
        [] {
            return started(channels().create(
                WS, "运维群", "dingtalk",
                parseJson(R"({"webhook":"https://x","secret":"s","atAll":false,"retries":3})")));
        },
        "POST", W + "/notifications", "{}",
        R"({"name":"运维群","type":"dingtalk","config":{"webhook":"https://x","secret":"s","atAll":false,"retries":3}})");
    // Channels use isEnabled for this flag, while mirror sources use enabled, so the two update
    // bodies cannot share one member name.
    addWireRow(
        "channel update", [] { return started(channels().update(WS, ID, false)); }, "PATCH",
        W + "/notifications/" + I, "{}", R"({"isEnabled":false})");
    addWireRow(
        "channel remove", [] { return started(channels().remove(WS, ID)); }, "DELETE",
        W + "/notifications/" + I, "", "");
}

void TestOpsServices::listsAreLenient() {
    // The answer is an object that wraps a list under items. It is not unwrapped: what is not a
    // list at the top level counts as an empty list, without an error.
    backend->on("POST", W + "/mirror-sources/probe-all",
                StubReply::json(Json{{"items", Json::array({Json::object()})}}));
    auto probed = run(mirrors().probeAll(WS));
    QVERIFY(probed->done);
    QVERIFY(!probed->error);
    QVERIFY(probed->value->isEmpty());

    // The text "x" and the number 7 are skipped, so four elements give two jobs and "j2" moves
    // from index 3 to index 1.
    backend->on("GET", W + "/cronjobs",
                StubReply::text(R"([{"id":"j1"},"x",7,{"id":"j2","isEnabled":false}])", 200,
                                "application/json"));
    auto listed = run(cron().list(WS));
    QVERIFY(listed->done);
    QVERIFY(!listed->error);
    QCOMPARE(listed->value->size(), 2);
    QCOMPARE(listed->value->at(1).id, QStringLiteral("j2"));
    QCOMPARE(listed->value->at(1).isEnabled, false);

    // A reply with no body at all is read as an empty list too.
    backend->on("GET", W + "/status-pages", StubReply::empty(200));
    auto empty = run(statusPages().list(WS));
    QVERIFY(empty->done);
    QVERIFY(!empty->error);
    QVERIFY(empty->value->isEmpty());
}

// The leniency ends inside an element. One that is no object is skipped, but an object with a
// member of the wrong kind fails the whole list.
void TestOpsServices::oneMalformedChannelFailsTheList() {
    // The first channel is readable, yet the text in the config of the second leaves the caller
    // with an error and no partial list.
    backend->on("GET", W + "/notifications",
                StubReply::text(R"([{"id":"n1","config":{}},{"id":"n2","config":"x"}])", 200,
                                "application/json"));
    auto r = run(channels().list(WS));
    QVERIFY(r->done);
    QCOMPARE(failureOf(r->error), Failure::Decode);

    // The same rule holds for apps: defaultEnv is a list in the second entry, and the error takes
    // the first entry with it.
    backend->on(
        "GET", W + "/app-store",
        StubReply::text(R"([{"name":"a"},{"name":"b","defaultEnv":[]}])", 200, "application/json"));
    auto a = run(apps().list(WS));
    QVERIFY(a->done);
    QCOMPARE(failureOf(a->error), Failure::Decode);
}

void TestOpsServices::objectOrEmptyAnswers() {
    // An empty body is read as an empty object, so the page gets the defaults for its name and
    // isPublished. The name "n" that was sent is not filled back in.
    backend->on("POST", W + "/status-pages", StubReply::empty(201));
    auto created = run(statusPages().create(WS, "n", "s"));
    QVERIFY(created->done);
    QVERIFY(!created->error);
    QCOMPARE(created->value->name, QStringLiteral("未命名状态页"));
    QCOMPARE(created->value->isPublished, false);

    // An empty list is not the same as an empty body: the preview wants an object and reports a
    // decoding error for any list, even one with nothing in it.
    backend->on("POST", W + "/cronjobs/preview", StubReply::json(Json::array()));
    auto preview = run(cron().preview(WS, "x"));
    QVERIFY(preview->done);
    QCOMPARE(failureOf(preview->error), Failure::Decode);

    backend->on("POST", W + "/app-store/seed", StubReply::empty(200));
    auto seeded = run(apps().seed(WS));
    QVERIFY(seeded->done);
    QVERIFY(!seeded->error);
    // The seed call hands back the answer as Json, and an empty body becomes {} and not null.
    QCOMPARE(*seeded->value, Json::object());

    // The reply is valid JSON, but a text and not an object, so runNow fails although the status
    // is a success.
    backend->on("POST", W + "/cronjobs/" + I + "/run", StubReply::json("started"));
    auto ran = run(cron().runNow(WS, ID));
    QVERIFY(ran->done);
    QCOMPARE(failureOf(ran->error), Failure::Decode);
}

void TestOpsServices::cronUpdateReturnsTheJob() {
    backend->on("PATCH", W + "/cronjobs/" + I,
                StubReply::json(parseJson(
                    R"({"id":"id+3","name":"n","targetServers":["s1"],"isEnabled":false})")));
    // Only enabled is sent, so the name and servers checked below can come from nowhere but the
    // reply.
    auto r = run(cron().update(WS, ID, {.enabled = false}));
    QVERIFY(r->done);
    QVERIFY(!r->error);
    // In the body the id stands in its plain form, "id+3"; only the path of the request carries it
    // as id%2B3.
    QCOMPARE(r->value->id, ID);
    QCOMPARE(r->value->isEnabled, false);
    QCOMPARE(r->value->targetServers, QStringList{"s1"});
    // The job names one server, so it must not count as one that runs on every server, which is
    // what an empty list means.
    QVERIFY(!r->value->allServers());
}

void TestOpsServices::refusedExpressionShowsTheBackendsMessage() {
    backend->on("POST", W + "/cronjobs/preview",
                StubReply::json(Json{{"message", "无效的 cron 表达式"}}, 400));
    // The expression does not decide the outcome, as the stub answers any preview with 400. The
    // test is about how that refusal is passed on.
    auto r = run(cron().preview(WS, "61 * * * *"));
    QVERIFY(r->done);
    // failureOf writes the status only for an ApiException, so starting from 0 makes sure that a
    // 400 below was really taken from the error.
    int status = 0;
    QCOMPARE(failureOf(r->error, &status), Failure::Api);
    QCOMPARE(status, 400);
    // The text shown to the user must be the message member of the refused reply, and not a
    // general text made up from the status.
    QCOMPARE(errorMessage(r->error), QStringLiteral("无效的 cron 表达式"));
}

QTEST_GUILESS_MAIN(TestOpsServices)
#include "test_ops_services.moc"
