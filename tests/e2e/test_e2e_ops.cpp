// The ops centre in the real executable: the rail entry "运维中心" opens it on its cron jobs,
// and each of its five tabs loads and shows its list from the backend.
#include "e2e_app.h"

using namespace e2e;

// Walks through the tabs of one page in a single run of the program, giving each list one
// recognisable record and waiting for that record's name after the tab is clicked. init starts a
// session, serveOps fills its stub backend, and the App created after that finds the replies in
// place. The request counts at the end of a step are read after the matching text has appeared, so
// they need no wait of their own.
class TestE2eOps : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> _session;

    StubBackend& backend() { return _session->backend(); }

    // Registers one record per tab, so that the totals on screen are known to be 1. The workspace
    // and its server s1 come from serveWorkspace, which the test calls first.
    void serveOps() {
        const QString ws = QStringLiteral("/workspaces/ws1");
        // The job names its target by the id s1; the test expects the server's name in its place,
        // so the page has to join this reply with the server list.
        backend().on("GET", ws + "/cronjobs",
                     StubReply::json(Json::array({{{"id", "j1"},
                                                   {"name", "nightly-backup"},
                                                   {"cronExpr", "0 3 * * *"},
                                                   {"command", "tar czf /b.tgz /etc"},
                                                   {"targetServers", Json::array({"s1"})}}})));
        // The message comes back on screen after the job is run, which shows that the reply was
        // read and not merely that the request was sent.
        backend().on("POST", ws + "/cronjobs/j1/run", StubReply::json({{"message", "run queued"}}));
        backend().on(
            "GET", ws + "/app-store",
            StubReply::json(Json::array(
                {{{"name", "nginx-app"}, {"category", "Web"}, {"composeYaml", "services: {}"}}})));
        backend().on("GET", ws + "/mirror-sources",
                     StubReply::json(Json::array({{{"id", "m1"},
                                                   {"kind", "docker"},
                                                   {"name", "mirror-one"},
                                                   {"urlTemplate", "https://m.example"}}})));
        // The slug is a bare word here and is expected on screen as a path: "www" becomes
        // "/status/www".
        backend().on("GET", ws + "/status-pages",
                     StubReply::json(Json::array(
                         {{{"id", "p1"}, {"name", "public-status"}, {"slug", "www"}}})));
        backend().on(
            "GET", ws + "/notifications",
            StubReply::json(Json::array({{{"id", "c1"},
                                          {"name", "oncall-hook"},
                                          {"type", "webhook"},
                                          {"config", {{"url", "https://hook.example"}}}}})));
    }

    // Waits up to kWaitMs for an entry equal to text. The match is on the whole entry, not on a
    // part of it: "共 1 条" is not satisfied by "共 1 条镜像源". On a timeout the failure message lists
    // the texts on screen, joined by bars.
    static void expectText(App& app, const QString& text) {
        QTRY_VERIFY2_WITH_TIMEOUT(app.texts().contains(text),
                                  qPrintable(app.texts().join(QStringLiteral(" | "))), kWaitMs);
    }

private Q_SLOTS:
    void init() {
        _session = std::make_unique<Session>();
        QVERIFY(_session->start());
    }

    void cleanup() { _session.reset(); }

    void opsCentreOpensEachTab() {
        if (!secretServiceReachable())
            QSKIP("no Secret Service on the session bus: the session cannot be kept");
        _session->serveWorkspace();
        serveOps();
        App app(_session->profile(), {});
        signIn(app);
        app.click("rail_6");
        expectText(app, QStringLiteral("计划任务"));
        expectText(app, QStringLiteral("nightly-backup"));
        expectText(app, QStringLiteral("web-01"));  // the target by its server's name
        expectText(app, QStringLiteral("共 1 条"));
        app.clickText(QStringLiteral("执行"));
        expectText(app, QStringLiteral("run queued"));
        // One click must send one run request; "run queued" has already been shown, so the request
        // is recorded by now.
        QCOMPARE(backend().count("POST", "/workspaces/ws1/cronjobs/j1/run"), 1);

        app.click("opsTab_1");
        expectText(app, QStringLiteral("nginx-app"));
        app.click("opsTab_2");
        expectText(app, QStringLiteral("mirror-one"));
        expectText(app, QStringLiteral("共 1 条镜像源"));
        app.click("opsTab_3");
        expectText(app, QStringLiteral("public-status"));
        expectText(app, QStringLiteral("/status/www"));
        app.click("opsTab_4");
        expectText(app, QStringLiteral("oncall-hook"));
        expectText(app, QStringLiteral("https://hook.example"));
        app.click("opsTab_0");
        expectText(app, QStringLiteral("nightly-backup"));
        // The first request belongs to opening the page and the second to coming back to tab 0.
        // Running the job must therefore not reload the list, and returning to the tab must.
        QCOMPARE(backend().count("GET", "/workspaces/ws1/cronjobs"), 2);
        app.close();
        QCOMPARE(app.waitExit(), 0);
    }
};

QTEST_MAIN(TestE2eOps)
#include "test_e2e_ops.moc"
