// The system-wide hotkeys on a real X server: keys pressed through the XTest extension from a
// connection of their own, as a keyboard would, reach the main window through the key grab.
//
// Runs on the private Xvfb display scripts/test names in CORVANE_TEST_XDISPLAY; without it
// every case skips.
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QtTest>
#include <chrono>
#include <thread>

#include "services/app_actions.h"
#include "app/desktop_shell.h"
#include "app/main_window.h"
#include "core/window_prefs.h"
#include "platform/notifier_backend.h"
#include "services/hotkey_service.h"
#include "services/notifier_service.h"
#include "support/test_helpers.h"

// X11 last: its macros collide with names in Qt's headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xcb/xproto.h>

namespace {

QByteArray testDisplay() {
    return qgetenv("CORVANE_TEST_XDISPLAY");
}

// Another X client: the keyboard the test types on, and the application that may hold a
// combination first.
class Keyboard {
public:
    Keyboard() : _display(XOpenDisplay(testDisplay().constData())) {}
    ~Keyboard() {
        if (!_display) return;
        for (const auto& [code, mask] : _grabs)
            XUngrabKey(_display, code, mask, DefaultRootWindow(_display));
        XCloseDisplay(_display);
    }

    bool isOpen() const { return _display != nullptr; }
    bool hasXTest() const {
        int event = 0, error = 0, major = 0, minor = 0;
        return _display && XTestQueryExtension(_display, &event, &error, &major, &minor);
    }

    // Control+Shift+`key`, pressed and released. A person's presses are milliseconds apart:
    // the server stamps events in milliseconds, and a press carrying the time of its key's
    // last release is how a held key repeats, which the hotkeys ignore. So the chord waits for
    // the next stamp before it presses.
    void chord(KeySym key) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const KeyCode ctrl = code(XK_Control_L), shift = code(XK_Shift_L), k = code(key);
        XTestFakeKeyEvent(_display, ctrl, True, 0);
        XTestFakeKeyEvent(_display, shift, True, 0);
        XTestFakeKeyEvent(_display, k, True, 0);
        XTestFakeKeyEvent(_display, k, False, 0);
        XTestFakeKeyEvent(_display, shift, False, 0);
        XTestFakeKeyEvent(_display, ctrl, False, 0);
        XSync(_display, False);
    }

    void tap(KeySym key) {
        XTestFakeKeyEvent(_display, code(key), True, 0);
        XTestFakeKeyEvent(_display, code(key), False, 0);
        XSync(_display, False);
    }

    // Holds Control+Shift+`key` as another application would.
    void grab(KeySym key) {
        const unsigned mask = ControlMask | ShiftMask;
        XGrabKey(_display, code(key), mask, DefaultRootWindow(_display), True, GrabModeAsync,
                 GrabModeAsync);
        XSync(_display, False);
        _grabs.append({code(key), mask});
    }

    bool numLockOn() const {
        unsigned state = 0;
        Window root, child;
        int rx, ry, wx, wy;
        XQueryPointer(_display, DefaultRootWindow(_display), &root, &child, &rx, &ry, &wx, &wy,
                      &state);
        return state & Mod2Mask;
    }

private:
    KeyCode code(KeySym key) const { return XKeysymToKeycode(_display, key); }

    Display* _display;
    QList<QPair<KeyCode, unsigned>> _grabs;
};

// What the application saw, kept in memory and printed only when a case fails: every key
// event the X server delivered (with its modifier state and server time) and every change of
// the window's state, each stamped with the time since the case started. Writing it out as it
// happens would slow the run enough to hide a race.
class EventLog : public QObject, public QAbstractNativeEventFilter {
public:
    explicit EventLog(QWidget* window) : _window(window) {
        _clock.start();
        // Installed last, so it sees each event before the hotkey filter takes it.
        QCoreApplication::instance()->installNativeEventFilter(this);
        window->installEventFilter(this);
    }
    ~EventLog() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    void note(const QString& what) {
        if (_lines.size() == 400) _lines.removeFirst();
        _lines.append(
            QStringLiteral("%1 ms  %2").arg(_clock.nsecsElapsed() / 1e6, 8, 'f', 1).arg(what));
    }
    void print() const {
        for (const QString& line : _lines) qWarning("%s", qPrintable(line));
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || !message) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const uint8_t kind = event->response_type & 0x7f;
        if (kind == XCB_KEY_PRESS || kind == XCB_KEY_RELEASE) {
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
            note(QStringLiteral("%1 key %2 state 0x%3 time %4 window 0x%5")
                     .arg(kind == XCB_KEY_PRESS ? "press" : "release")
                     .arg(key->detail)
                     .arg(key->state, 0, 16)
                     .arg(key->time)
                     .arg(key->event, 0, 16));
        }
        return false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (watched == _window &&
            (type == QEvent::WindowStateChange || type == QEvent::Show || type == QEvent::Hide))
            note(QStringLiteral("window event %1: visible %2, minimised %3")
                     .arg(int(type))
                     .arg(_window->isVisible())
                     .arg(_window->isMinimized()));
        return false;
    }

private:
    QWidget* _window;
    QElapsedTimer _clock;
    QStringList _lines;
};

}  // namespace

class TestShellX11 : public QObject {
    Q_OBJECT

    std::unique_ptr<TempProfile> _profile;
    std::unique_ptr<Keyboard> _keyboard;
    std::unique_ptr<MainWindow> _window;
    std::unique_ptr<EventLog> _log;
    QList<int> _exits;

    void start() {
        _window = std::make_unique<MainWindow>(
            WindowSpec{WindowPrefs::mainBoundsKey, {1200, 800}, {600, 400}, QStringLiteral("t")});
        _window->resize(1200, 800);
        _window->show();
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
        DesktopShell::Seams seams;
        seams.closeWallWindows = [] {};
        seams.exitProcess = [this](int code) { _exits.append(code); };
        DesktopShell::install(*_window, std::move(seams));
        _log = std::make_unique<EventLog>(_window.get());
    }

    void chord(KeySym key) {
        if (_log) _log->note(QStringLiteral("chord sent"));
        _keyboard->chord(key);
    }

private Q_SLOTS:
    void initTestCase() {
        if (testDisplay().isEmpty())
            QSKIP("CORVANE_TEST_XDISPLAY is not set (scripts/test sets it)");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    void init() {
        _profile = std::make_unique<TempProfile>();
        WindowPrefs::instance().load();
        // The desktop's own notification service stays out of this.
        NotifierService::instance().reset();
        NotifierService::instance().setBackend(nullptr);
        _keyboard = std::make_unique<Keyboard>();
        QVERIFY(_keyboard->isOpen());
        if (!_keyboard->hasXTest()) QSKIP("the X server has no XTest extension");
    }

    void cleanup() {
        if (_log && QTest::currentTestFailed()) _log->print();
        _log.reset();
        AppActions::clear(AppActions::owner());
        if (_keyboard && _keyboard->isOpen() && _keyboard->numLockOn()) _keyboard->tap(XK_Num_Lock);
        _window.reset();
        _keyboard.reset();
        WindowPrefs::instance().close();
        _profile.reset();
    }

    void ctrlShiftPHidesAndBringsBackTheWindow_data() {
        QTest::addColumn<bool>("numLock");
        QTest::newRow("Num Lock off") << false;
        QTest::newRow("Num Lock on") << true;
    }
    void ctrlShiftPHidesAndBringsBackTheWindow() {
        QFETCH(bool, numLock);
        start();
        QCOMPARE(HotkeyService::instance().registeredIds().size(), 13);
        if (numLock) {
            _keyboard->tap(XK_Num_Lock);
            QVERIFY(_keyboard->numLockOn());
        }
        // Out of sight: hidden with a tray icon to come back from, minimised without one.
        chord(XK_p);
        QTRY_VERIFY(!_window->isVisible() || _window->isMinimized());
        chord(XK_p);
        QTRY_VERIFY(_window->isVisible() && !_window->isMinimized());
        QVERIFY(_exits.isEmpty());
    }

    void aCombinationHeldElsewhereLeavesTheOthersWorking() {
        _keyboard->grab(XK_m);
        start();
        QStringList ids{"toggle-window", "alerts", "quick-connect"};
        for (int i = 0; i < 9; ++i) ids.append(QStringLiteral("connect-%1").arg(i));
        QCOMPARE(HotkeyService::instance().registeredIds(), ids);

        QList<int> opened;
        int owner = 0;
        AppActions::set(&owner, {}, {}, {}, [&](int i) { opened.append(i); });
        _window->hide();
        chord(XK_3);
        QTRY_COMPARE(opened, QList<int>{2});
        QVERIFY(_window->isVisible());
    }

    void exitReleasesTheGrabs() {
        start();
        _window->hide();
        DesktopShell::current()->exitApp();
        QCOMPARE(_exits, QList<int>{0});
        QVERIFY(HotkeyService::instance().registeredIds().isEmpty());
        // Free again: another client can now take what the application held.
        Display* other = XOpenDisplay(testDisplay().constData());
        QVERIFY(other);
        static bool refused = false;
        refused = false;
        XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) {
            refused = true;
            return 0;
        });
        XGrabKey(other, XKeysymToKeycode(other, XK_p), ControlMask | ShiftMask,
                 DefaultRootWindow(other), True, GrabModeAsync, GrabModeAsync);
        XSync(other, False);
        XSetErrorHandler(previous);
        XCloseDisplay(other);
        QVERIFY(!refused);
    }
};

int main(int argc, char** argv) {
    // The platform is chosen before the application object exists.
    const QByteArray display = testDisplay();
    if (!display.isEmpty()) {
        qputenv("DISPLAY", display);
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    TestShellX11 test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_shell_x11.moc"
