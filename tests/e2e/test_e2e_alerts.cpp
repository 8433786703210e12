// The alerts page in the real executable: signed in against the stand-in, opened from the rail
// and by the Ctrl+Shift+A hotkey, showing the workspace's events.
#include "e2e_app.h"

#ifdef CORVANE_E2E_XTEST
// X11 last: its macros collide with names in Qt's headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif

using namespace e2e;

namespace {

// One event is open and one resolved, so the counters in expectTheEvents must read "未处理 1" and
// "已处理 1". Changing an isResolved flag here changes both numbers there.
Json events() {
    return Json::array({{{"id", "e1"},
                         {"ruleId", "r1"},
                         {"ruleName", "CPU 持续过高"},
                         {"severity", "critical"},
                         {"message", "web-01 CPU 使用率 97%"},
                         {"isResolved", false},
                         {"createdAt", "2024-05-01T10:00:00Z"}},
                        {{"id", "e2"},
                         {"ruleId", "r2"},
                         {"ruleName", "磁盘将满"},
                         {"severity", "warning"},
                         {"message", "db-01 根分区 91%"},
                         {"isResolved", true},
                         {"createdAt", "2024-05-01T09:00:00Z"}}});
}

// Holds a rule for e1 but none for r2, so the expected text "磁盘将满" has to come from the ruleName
// of event e2. The single entry gives the counter "规则 1".
Json rules() {
    return Json::array({{{"id", "r1"},
                         {"name", "CPU 持续过高"},
                         {"metric", "cpu"},
                         {"operator", ">"},
                         {"threshold", 90},
                         {"isEnabled", true}}});
}

#ifdef CORVANE_E2E_XTEST
// Presses Control+Shift+A on `display` as a keyboard would; false when the display or its
// XTest extension is missing.
bool pressCtrlShiftA(const QByteArray& display) {
    Display* x = XOpenDisplay(display.constData());
    if (!x) return false;
    int event = 0, error = 0, major = 0, minor = 0;
    // The four output arguments are required by the call; just the return value matters here.
    if (!XTestQueryExtension(x, &event, &error, &major, &minor)) {
        XCloseDisplay(x);
        return false;
    }
    // Key codes depend on the keyboard mapping of the X server, so they are looked up from the key
    // symbols instead of being fixed numbers.
    const KeyCode ctrl = XKeysymToKeycode(x, XK_Control_L);
    const KeyCode shift = XKeysymToKeycode(x, XK_Shift_L);
    const KeyCode a = XKeysymToKeycode(x, XK_a);
    // The modifiers go down before A and come up after it, so the A press arrives with both held.
    // Each press has its release; a key left down would stay down on the server and disturb the
    // next attempt.
    XTestFakeKeyEvent(x, ctrl, True, 0);
    XTestFakeKeyEvent(x, shift, True, 0);
    XTestFakeKeyEvent(x, a, True, 0);
    XTestFakeKeyEvent(x, a, False, 0);
    XTestFakeKeyEvent(x, shift, False, 0);
    XTestFakeKeyEvent(x, ctrl, False, 0);
    // Sends the buffered requests and waits until the server has processed them, before the
    // connection is closed.
    XSync(x, False);
    XCloseDisplay(x);
    return true;
}
#endif

}  // namespace

class TestE2eAlerts : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> _session;

    StubBackend& backend() { return _session->backend(); }

    // Call this before the App starts, so that the alert replies are in place when the client
    // first asks for them.
    void serve() {
        _session->serveWorkspace();
        backend().on("GET", "/workspaces/ws1/alert-events", StubReply::json(events()));
        backend().on("GET", "/workspaces/ws1/alerts", StubReply::json(rules()));
    }

    // A failed check in here marks the test as failed but by default returns from this helper
    // alone, so the caller still goes on to close the application.
    static void expectTheEvents(App& app) {
        QTRY_VERIFY2_WITH_TIMEOUT(app.texts().contains(QStringLiteral("未处理 1")),
                                  qPrintable(app.texts().join(QStringLiteral(" | "))), kWaitMs);
        // Taken after the counter has appeared, so the remaining texts are checked against a
        // single reading of the page without further waiting.
        const QStringList texts = app.texts();
        for (const char* shown : {"已处理 1", "规则 1", "告警事件", "告警规则", "CPU 持续过高",
                                  "web-01 CPU 使用率 97%", "CRITICAL", "磁盘将满", "处理"})
            QVERIFY2(texts.contains(QString::fromUtf8(shown)), shown);
    }

private Q_SLOTS:
    void init() {
        _session = std::make_unique<Session>();
        QVERIFY(_session->start());
    }

    void cleanup() { _session.reset(); }

    void theRailOpensTheAlerts() {
        if (!secretServiceReachable())
            QSKIP("no Secret Service on the session bus: signing in cannot store the session");
        serve();
        App app(_session->profile(), {});
        signIn(app);
        app.click("rail_3");
        expectTheEvents(app);
        // At least one request is enough: a page that loads its rules more than once still passes.
        QTRY_VERIFY(backend().count("GET", "/workspaces/ws1/alerts") >= 1);
        app.close();
        QCOMPARE(app.waitExit(), 0);
    }

    void ctrlShiftAOpensTheAlerts() {
#ifndef CORVANE_E2E_XTEST
        QSKIP("built without XTest: the hotkey path is covered in-process by test_alerts_home");
#else
        const QByteArray display = qgetenv("CORVANE_TEST_XDISPLAY");
        if (display.isEmpty())
            QSKIP("CORVANE_TEST_XDISPLAY is not set (scripts/run-tests-in-session sets it)");
        if (!secretServiceReachable())
            QSKIP("no Secret Service on the session bus: signing in cannot store the session");
        serve();
        // A real X server, so the application grabs its hotkeys as on a desktop.
        App app(_session->profile(), {},
                {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", QString::fromLatin1(display)}});
        signIn(app);
        // The title must be absent before the press, otherwise the loop below would succeed
        // without the hotkey having done anything.
        QVERIFY(!app.texts().contains(QStringLiteral("告警事件")));
        // The home page sets the action once its server list has loaded; a press that came
        // too early is pressed again.
        bool opened = false;
        // Up to 20 presses with 1500 ms of waiting after each, so about 30 seconds at worst; the
        // first success ends the loop.
        for (int attempt = 0; attempt < 20 && !opened; ++attempt) {
            QVERIFY2(pressCtrlShiftA(display), "the X display or its XTest extension is missing");
            // qWaitFor returns false on a timeout where a QTRY macro would fail the test, and here
            // a timeout just means another press.
            opened = QTest::qWaitFor(
                [&] { return app.texts().contains(QStringLiteral("告警事件")); }, 1500);
        }
        QVERIFY(opened);
        expectTheEvents(app);
        app.close();
        QCOMPARE(app.waitExit(), 0);
#endif
    }
};

QTEST_MAIN(TestE2eAlerts)
#include "test_e2e_alerts.moc"
