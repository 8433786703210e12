// The server tools of the real executable: the "进程与容器" tab of a server and the Shell AI
// page pushed from the detail header, against the stand-in backend.
#include "e2e_app.h"

using namespace e2e;

// Takes one server through two tools in a single run: its process list, then a command generated
// from a typed prompt. serveServerTools registers the replies before the App starts, and the
// provider and model in the settings reply come back twice, in the page's heading and in the body
// of the generate request. The steps depend on their order, because the Shell AI page is opened
// from the detail page and returns to it. The App is local to the test and is destroyed before
// cleanup resets the session.
class TestE2eServerTools : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> _session;

    StubBackend& backend() { return _session->backend(); }

    void serveServerTools() {
        const QString server = QStringLiteral("/workspaces/ws1/servers/s1");
        backend().on(
            "GET", server + "/processes",
            StubReply::json(Json::array(
                {{{"pid", 812}, {"name", "nginx"}, {"cpu_percent", 31.5}, {"mem_mb", 48}},
                 {{"pid", 1}, {"name", "systemd"}, {"cpu_percent", 0.2}, {"mem_mb", 9}}})));
        // The key is already masked in this reply, and the address is empty; neither is expected
        // in the generate request.
        backend().on("GET", server + "/tools/shell-ai/settings",
                     StubReply::json({{"provider", "deepseek"},
                                      {"model", "deepseek-chat"},
                                      {"api_key", "sk-****beef"},
                                      {"api_url", ""}}));
        backend().on("POST", server + "/tools/shell-ai/generate",
                     StubReply::json({{"command", "df -h"}, {"explanation", "查看磁盘"}}));
    }

private Q_SLOTS:
    void init() {
        _session = std::make_unique<Session>();
        QVERIFY(_session->start());
    }

    void cleanup() { _session.reset(); }

    void processesTabAndShellAIPage() {
        if (!secretServiceReachable())
            QSKIP("no Secret Service on the session bus: cannot sign in");
        _session->serveWorkspace();
        serveServerTools();
        App app(_session->profile(), {});
        signIn(app);
        app.click(QStringLiteral("serverCard"));
        QTRY_COMPARE_WITH_TIMEOUT(app.page(), QStringLiteral("serverDetailPage"), kWaitMs);

        app.clickText(QStringLiteral("进程与容器"));
        QTRY_VERIFY2_WITH_TIMEOUT(app.texts().contains(QStringLiteral("nginx")),
                                  qPrintable(app.texts().join(QStringLiteral(" | "))), kWaitMs);
        QVERIFY(app.texts().contains(QStringLiteral("自动刷新 5s")));
        // The list refreshes itself every few seconds, so the number of requests depends on how
        // fast the test runs; an exact count would fail at random.
        QVERIFY(backend().count("GET", "/workspaces/ws1/servers/s1/processes") >= 1);

        app.click(QStringLiteral("detailShellAI"));
        QTRY_COMPARE_WITH_TIMEOUT(app.page(), QStringLiteral("shellAIPage"), kWaitMs);
        // Waiting for the heading makes sure the settings have arrived before a command is asked
        // for, since the request has to repeat their provider and model.
        QTRY_VERIFY2_WITH_TIMEOUT(
            app.texts().contains(QStringLiteral("web-01 · deepseek / deepseek-chat")),
            qPrintable(app.texts().join(QStringLiteral(" | "))), kWaitMs);
        app.type(QStringLiteral("shellAIInput"), QStringLiteral("看看磁盘"));
        app.click(QStringLiteral("shellAIGenerate"));
        // The command is found in the generate reply alone, so once it is visible the request is
        // recorded and can be read below.
        QTRY_VERIFY2_WITH_TIMEOUT(app.texts().contains(QStringLiteral("df -h")),
                                  qPrintable(app.texts().join(QStringLiteral(" | "))), kWaitMs);
        const Json body =
            backend()
                .requestsTo("POST", "/workspaces/ws1/servers/s1/tools/shell-ai/generate")
                .first()
                .json();
        // The comparison covers the whole object: the prompt as typed, the provider and model from
        // the settings, and nothing else, so a masked key sent along would fail here.
        QCOMPARE(
            body,
            (Json{{"prompt", "看看磁盘"}, {"provider", "deepseek"}, {"model", "deepseek-chat"}}));
        // Back to the detail page.
        app.click(QStringLiteral("shellAIBack"));
        QTRY_COMPARE_WITH_TIMEOUT(app.page(), QStringLiteral("serverDetailPage"), kWaitMs);
    }
};

QTEST_GUILESS_MAIN(TestE2eServerTools)
#include "test_e2e_server_tools.moc"
