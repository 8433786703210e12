// The real executable opens the "面板集成" tab of a server, lists its hosting-panel bindings and
// creates one through the binding dialog; the typed key reaches the backend and is never shown.
#include <QtTest>
#include <memory>

#include "e2e_app.h"

using namespace e2e;

namespace {

// Checks the round trip of a new binding: what the dialog sends, what the backend returns and what
// the list then shows. The GET and POST handlers share one list, so a binding posted by the dialog
// is present in later GET replies, as with a real store. The test reads the posted body after the
// new name has appeared outside the dialog, and searches the screen for the key last, when the
// whole flow is over.
const QString kRoot = QStringLiteral("/workspaces/ws1/servers/s1/panel-bindings");

// Builds a binding in the form the backend returns it: the key itself is absent, and just a flag
// and a shortened hint tell that one is set.
Json stored(const std::string& id, const std::string& name) {
    return {{"id", id},
            {"adapter", "bt"},
            {"name", name},
            {"panelUrl", "https://10.0.0.1:8888"},
            {"enabled", true},
            {"lastStatus", "ok"},
            {"apiKeyConfigured", true},
            {"apiKeyHint", "ab…yz"}};
}

}  // namespace

class TestE2ePanelBindings : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> _session;

private Q_SLOTS:
    void init() {
        _session = std::make_unique<Session>();
        QVERIFY(_session->start());
    }
    void cleanup() { _session.reset(); }

    void opensTheTabAndCreatesABinding() {
        if (!secretServiceReachable())
            QSKIP("no Secret Service on the session bus: the session cannot be kept");
        _session->serveWorkspace();
        StubBackend& backend = _session->backend();
        // Both handlers capture the pointer by value, so they work on the same array; capturing
        // the Json itself would give each its own copy and the new binding would never be listed.
        auto list = std::make_shared<Json>(Json::array({stored("pb1", "主站宝塔")}));
        backend.onHandler("GET", kRoot,
                          [list](const StubRequest&) { return StubReply::json(*list); });
        backend.onHandler("POST", kRoot, [list](const StubRequest& r) {
            // Name and address are taken from the request, so a field the dialog fails to send
            // turns up on screen as "?" or blank. The status is null, unlike the "ok" of the first
            // binding, which covers a record without a status.
            const Json body = r.json();
            Json made = stored("pb2", body.value("name", "?"));
            made["panelUrl"] = body.value("panelUrl", "");
            made["lastStatus"] = nullptr;
            list->push_back(made);
            return StubReply::json(made);
        });

        App app(_session->profile(), {});
        signIn(app);
        app.click("serverCard");
        // The tab belongs to the detail page, so the page must be current before its text can be
        // clicked.
        QTRY_COMPARE_WITH_TIMEOUT(app.page(), QStringLiteral("serverDetailPage"), kWaitMs);
        app.clickText(QStringLiteral("面板集成"));
        QTRY_VERIFY2_WITH_TIMEOUT(app.texts().contains(QStringLiteral("主站宝塔")),
                                  qPrintable(app.texts().join(QStringLiteral(" | "))), kWaitMs);
        QVERIFY(app.texts().contains(QStringLiteral("连接正常")));
        QVERIFY(app.texts().contains(QStringLiteral("密钥已配置 · ab…yz")));

        app.click("panelCreate");
        QTRY_VERIFY_WITH_TIMEOUT(app.texts().contains(QStringLiteral("新建面板绑定")), kWaitMs);
        app.type("panelName", QStringLiteral("备用面板"));
        app.type("panelAddress", QStringLiteral("https://10.0.0.9:8888"));
        app.type("panelKey", QStringLiteral("e2e-secret-key"));
        app.click("panelSave");
        // Both looked for in one reading of what is shown: the name also stands in the dialog's
        // field until it closes, so two readings can straddle the close and see neither.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QStringList shown = app.texts();
                return shown.contains(QStringLiteral("备用面板")) &&
                       !shown.contains(QStringLiteral("新建面板绑定"));
            },
            kWaitMs));
        const Json body = backend.requestsTo("POST", kRoot).first().json();
        // Comparing the whole body also catches a field too many or too few. The adapter and the
        // enabled flag were not entered by the test, so they are the dialog's own defaults.
        QCOMPARE(body.dump(), Json({{"adapter", "bt"},
                                    {"panelUrl", "https://10.0.0.9:8888"},
                                    {"apiKey", "e2e-secret-key"},
                                    {"name", "备用面板"},
                                    {"enabled", true}})
                                  .dump());
        // Searches inside each text for the start of the key, so a key that is shown cut short is
        // found as well.
        for (const QString& t : app.texts()) QVERIFY(!t.contains(QStringLiteral("e2e-secret")));
        app.close();
        QCOMPARE(app.waitExit(), 0);
    }
};

// The test process needs no GUI application object, since the windows belong to the program it
// starts.
QTEST_GUILESS_MAIN(TestE2ePanelBindings)
#include "test_e2e_panel_bindings.moc"
