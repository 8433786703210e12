// The real executable opens the rail entry "巡检报告" and one report's dialog.
#include "e2e_app.h"

using namespace e2e;

// Follows one report from the backend to the screen, first as a row of the list and then in full
// in a dialog. The session made by init supplies the stub backend and the profile, so it must
// outlive the App started from them; cleanup drops it after the test function has returned and its
// App is gone. Replies are registered before the program starts, and waits on displayed text come
// before the checks that rely on the same reply.
class TestE2eInspection : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> _session;

private Q_SLOTS:
    void init() {
        _session = std::make_unique<Session>();
        QVERIFY(_session->start());
    }

    void cleanup() { _session.reset(); }

    void opensTheReportsAndOneReport() {
        if (!secretServiceReachable())
            QSKIP("no Secret Service on the session bus: the session cannot be kept");
        _session->serveWorkspace();
        StubBackend& backend = _session->backend();
        // The list row carries no summary, findings or markdown, so their appearance later can be
        // credited to the r1 reply below.
        backend.on("GET", "/workspaces/ws1/inspections",
                   StubReply::json(Json::array({{{"id", "r1"},
                                                 {"serverId", "s1"},
                                                 {"title", "web-01 每日巡检"},
                                                 {"status", "success"},
                                                 {"healthScore", 91},
                                                 {"createdAt", "2026-01-02T03:04:05Z"}}})));
        backend.on("GET", "/workspaces/ws1/inspections/r1",
                   StubReply::json({{"id", "r1"},
                                    {"serverId", "s1"},
                                    {"title", "web-01 每日巡检"},
                                    {"status", "success"},
                                    {"healthScore", 91},
                                    {"summary", "一切正常"},
                                    {"findings", Json::array({{{"level", "warning"},
                                                               {"title", "证书 20 天后到期"},
                                                               {"category", "安全"}}})},
                                    {"markdown", "# web-01\n\n证书即将到期"}}));

        App app(_session->profile(), {});
        signIn(app);
        app.click("rail_7");
        QTRY_VERIFY2_WITH_TIMEOUT(app.texts().contains(QStringLiteral("web-01 每日巡检")),
                                  qPrintable(app.texts().join(QStringLiteral(" | "))), kWaitMs);
        QVERIFY(app.texts().contains(QStringLiteral("一键巡检")));
        QVERIFY(app.texts().contains(QStringLiteral("自主排查")));
        // The stub is registered by bare path, so the query is checked here on its own. The title
        // waited for above came with this reply, so first() has a recorded request to return.
        QCOMPARE(backend.requestsTo("GET", "/workspaces/ws1/inspections").first().rawQuery,
                 QByteArray("limit=50"));

        app.click("reportRowTitle");
        // The finding's title is in the detail reply alone, which makes it the sign that the
        // dialog has loaded; the report's own title already stands in the list.
        QTRY_VERIFY2_WITH_TIMEOUT(app.texts().contains(QStringLiteral("证书 20 天后到期")),
                                  qPrintable(app.texts().join(QStringLiteral(" | "))), kWaitMs);
        QVERIFY(app.texts().contains(QStringLiteral("一切正常")));
        QVERIFY(app.texts().contains(QStringLiteral("完整报告（Markdown）")));
        QCOMPARE(backend.count("GET", "/workspaces/ws1/inspections/r1"), 1);

        app.click("closeReport");
        // The wait is needed because the dialog may still be on screen just after the click.
        QTRY_VERIFY_WITH_TIMEOUT(!app.texts().contains(QStringLiteral("证书 20 天后到期")),
                                 kWaitMs);
        app.close();
        QCOMPARE(app.waitExit(), 0);
    }
};

QTEST_MAIN(TestE2eInspection)
#include "test_e2e_inspection.moc"
