// The desktop shell of the main process against recording stand-ins for the tray icon and the
// system's hotkey service: the tray menu, toggling and raising the window, the process-wide
// actions read at the moment of use, the hotkey table, close to tray and the orderly exit.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QPointer>
#include <QtTest>

#include "services/alert_notifier.h"
#include "services/app_actions.h"
#include "app/desktop_shell.h"
#include "app/main_window.h"
#include "app/tray.h"
#include "app/window_close_listener.h"
#include "pages/home/home_page.h"
#include "core/window_prefs.h"
#include "platform/hotkey_backend.h"
#include "platform/notifier_backend.h"
#include "services/hotkey_service.h"
#include "services/notifier_service.h"
#include "support/mark_checks.h"
#include "support/test_helpers.h"
#include "widgets/dialogs.h"
#include "widgets/leave_question.h"

namespace {

// What the stand-ins saw, in order, across all of them.
struct Log {
    // One list is shared by the tray, the hotkeys and the test's own seams, so the order of steps
    // across them can be compared as a whole.
    QStringList entries;
    void add(const QString& entry) { entries.append(entry); }
};

class FakeTrayHost : public TrayHost {
public:
    // Whether a tray exists is fixed here, which lets a test run the shell on a desktop without
    // one.
    FakeTrayHost(Log& log, bool available) : _log(log), _available(available) {}

    bool isAvailable() const override { return _available; }
    // A null icon is reported as a failure, so an icon that did not load shows up in the tests.
    bool setIcon(const QIcon& icon) override {
        iconSet = !icon.isNull();
        return iconSet;
    }
    bool setToolTip(const QString& text) override {
        toolTip = text;
        return true;
    }
    bool setMenu(QMenu* m) override {
        menu = m;
        return true;
    }
    bool show() override {
        shown = true;
        return true;
    }
    bool remove() override {
        shown = false;
        _log.add(QStringLiteral("tray removed"));
        return true;
    }
    // Recorded even when the icon is gone and the answer is false. An unchanged list therefore
    // proves that nobody asked, not merely that the request failed.
    bool showMessage(const QString& title, const QString& body) override {
        messages.append(title + QLatin1Char('|') + body);
        return shown;
    }

    bool iconSet = false;
    bool shown = false;
    QString toolTip;
    // The menu is not owned here. The guarded pointer turns null if its owner deletes it, so a
    // test cannot read a dead menu.
    QPointer<QMenu> menu;
    QStringList messages;

private:
    Log& _log;
    bool _available;
};

class FakeHotkeys : public HotkeyBackend {
public:
    struct Entry {
        int handle;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::function<void()> onKeyDown;
    };

    FakeHotkeys(Log& log, QList<Qt::Key> refused) : _log(log), _refused(std::move(refused)) {}

    // Every key asked for is noted before the refusal is decided, so the order of attempts can be
    // checked including the refused ones. Only accepted keys go into the held list.
    bool add(int handle, Qt::Key key, Qt::KeyboardModifiers modifiers,
             std::function<void()> onKeyDown) override {
        asked.append(key);
        if (_refused.contains(key)) return false;
        held.append({handle, key, modifiers, std::move(onKeyDown)});
        return true;
    }
    // Writes one log entry for each handle really released. An unknown handle gives false and
    // leaves no trace, so the entries count the keys that were held.
    bool remove(int handle) override {
        for (int i = 0; i < held.size(); ++i) {
            if (held[i].handle != handle) continue;
            held.removeAt(i);
            _log.add(QStringLiteral("hotkey released"));
            return true;
        }
        return false;
    }
    // Presses the combination, as the system would report it.
    bool press(Qt::Key key) {
        // Matches on the key alone, as the modifiers are checked separately in the registration
        // test. A refused key is not held, so pressing it gives false. The callback runs at once,
        // on the caller's stack.
        for (const Entry& e : held) {
            if (e.key == key && e.onKeyDown) {
                e.onKeyDown();
                return true;
            }
        }
        return false;
    }

    QList<Qt::Key> asked;
    QList<Entry> held;

private:
    Log& _log;
    QList<Qt::Key> _refused;
};

class RecordingNotifier : public NotifierBackend {
public:
    // The two answers are separate: one for the set-up as a whole, one for each single
    // notification. Together they tell a service that never came up from one that turns a message
    // down.
    explicit RecordingNotifier(bool accepts, bool setsUp = true)
        : _accepts(accepts), _setsUp(setsUp) {}
    bool init(const QString&) override { return _setsUp; }
    // The title and body are noted even when the answer is a refusal. The callbacks are dropped,
    // so a click can only come through the tray.
    bool show(const QString& title, const QString& body, std::function<void()>,
              std::function<void()>) override {
        shown.append(title);
        bodies.append(body);
        return _accepts;
    }
    QStringList shown;
    QStringList bodies;

private:
    bool _accepts;
    bool _setsUp;
};

// A page holding work the user would lose: asks the way a page with an unsaved edit does, and
// its agreement holds.
class UnsavedPage : public QWidget, public LeaveQuestion {
public:
    // Counts the questions really put to the user, not the calls to mayLeave.
    int asked = 0;
    bool agreed = false;

    QCoro::Task<bool> mayLeave() override {
        // Once agreed, later calls answer without a dialog, so an exit that asks again on its way
        // out does not repeat the question.
        if (agreed) co_return true;
        ++asked;
        // The page may be deleted while the question is open. The guard is taken before the wait,
        // because afterwards "this" may no longer be valid.
        const QPointer<UnsavedPage> self(this);
        const bool yes = co_await confirmAction(this, QStringLiteral("放弃未保存的修改？"),
                                                QStringLiteral("「a.txt」的修改还没有保存。"),
                                                QStringLiteral("放弃修改"), true);
        // The answer is kept only if the page still exists, but it is returned either way from the
        // local copy.
        if (self) agreed = yes;
        co_return yes;
    }
};

// The dialog is made inside confirmAction, which hands out no pointer, so it is found by its title
// among the visible top-level windows. Null means no question is open, which lets callers poll it
// in QTRY_VERIFY.
QDialog* openQuestion() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (dialog && dialog->isVisible() && dialog->windowTitle() == "放弃未保存的修改？")
            return dialog;
    }
    return nullptr;
}

// The return leaves at the first button with this label, so the failure below is reached only when
// there is none. That failure ends this helper, while the calling test runs on.
void press(QDialog* dialog, const QString& text) {
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text) return QTest::mouseClick(b, Qt::LeftButton);
    QFAIL(qPrintable("no button " + text));
}

WindowSpec mainSpec() {
    // The exit test reads the saved bounds back under this same key.
    return {WindowPrefs::mainBoundsKey, {1440, 900}, {1080, 680}, QStringLiteral("t")};
}

// The menu as "key:label", separators as "-".
QStringList menuRows(const QMenu* menu) {
    QStringList rows;
    for (const QAction* a : menu->actions())
        rows.append(a->isSeparator() ? QStringLiteral("-") : a->objectName() + ':' + a->text());
    return rows;
}

// Found by key rather than by label, so a changed wording breaks only the test that checks the
// labels.
QAction* menuItem(const QMenu* menu, const QString& key) {
    for (QAction* a : menu->actions())
        if (a->objectName() == key) return a;
    return nullptr;
}

}  // namespace

class TestDesktopShell : public QObject {
    Q_OBJECT

    std::unique_ptr<TempProfile> _profile;
    std::unique_ptr<MainWindow> _window;
    // Guarded, so cleanup can check that the shell went away together with its window.
    QPointer<DesktopShell> _shell;
    Log _log;
    FakeTrayHost* _tray = nullptr;
    FakeHotkeys* _hotkeys = nullptr;
    QList<int> _exitCodes;
    int _wallCloses = 0;
    // Sampled inside the closeWallWindows seam, since after the exit it can no longer be told
    // which came first.
    bool _boundsSavedBeforeWalls = false;

    void start(bool trayAvailable, QList<Qt::Key> refused = {}) {
        _window = std::make_unique<MainWindow>(mainSpec());
        _window->resize(1200, 800);
        _window->show();
        // Waits until the window is really on screen, so later checks of hidden and minimised
        // start from a known state.
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
        DesktopShell::Seams seams;
        // The raw pointer is taken before ownership passes to the caller. Tests use it right after
        // start, so the factory has to run during install.
        seams.makeTrayHost = [this, trayAvailable] {
            auto host = std::make_unique<FakeTrayHost>(_log, trayAvailable);
            _tray = host.get();
            return host;
        };
        seams.makeHotkeyBackend = [this, refused] {
            auto backend = std::make_unique<FakeHotkeys>(_log, refused);
            _hotkeys = backend.get();
            return backend;
        };
        // Reads the stored bounds at the moment the walls are closed, which shows whether they
        // were saved before this step.
        seams.closeWallWindows = [this] {
            ++_wallCloses;
            _boundsSavedBeforeWalls =
                WindowPrefs::instance().loadBoundsRaw(WindowPrefs::mainBoundsKey).has_value();
            _log.add(QStringLiteral("walls ended"));
        };
        // Records the code instead of ending the process, so the test can look at what is left
        // after an exit.
        seams.exitProcess = [this](int code) {
            _exitCodes.append(code);
            _log.add(QStringLiteral("exit %1").arg(code));
        };
        _shell = DesktopShell::install(*_window, std::move(seams));
    }

private Q_SLOTS:
    // The profile comes before the preferences load, and cleanup closes the preferences before it
    // drops the profile, so they work within one test's profile only.
    void init() {
        _profile = std::make_unique<TempProfile>();
        WindowPrefs::instance().load();
        // No platform service: a test sets its own where it wants one.
        NotifierService::instance().reset();
        NotifierService::instance().setBackend(nullptr);
        // This flag belongs to the whole application and the shell turns it off when a tray is up.
        // Without the reset, the test without a tray would see what an earlier test left behind.
        qApp->setQuitOnLastWindowClosed(true);
    }

    void cleanup() {
        // Actions are process-wide, and those set by a test capture its local variables, which are
        // gone by now. Passing the current owner clears whoever set them last.
        AppActions::clear(AppActions::owner());
        _window.reset();
        // The shell lives no longer than its window, and a pointer still set here would mean it
        // had been left behind.
        QVERIFY(!_shell);
        _tray = nullptr;
        _hotkeys = nullptr;
        _log = {};
        _exitCodes.clear();
        _wallCloses = 0;
        _boundsSavedBeforeWalls = false;
        WindowPrefs::instance().close();
        _profile.reset();
    }

    void trayMenuKeysLabelsAndOrder() {
        start(true);
        QVERIFY(_shell->tray()->isUp());
        QVERIFY(_tray->shown && _tray->iconSet);
        QCOMPARE(_tray->toolTip, QStringLiteral("Corvane"));
        QVERIFY(_tray->menu);
        QCOMPARE(menuRows(_tray->menu),
                 (QStringList{"toggle:显示 / 隐藏主窗口", "-", "wall:监控墙", "alerts:告警",
                              "quick:快速连接…", "-", "exit:退出 Corvane"}));
    }

    void withATrayClosingIsIntercepted() {
        start(true);
        QVERIFY(_shell->closeListener());
        // The listener takes the close over: close() answers false because the request was
        // refused, and the window is hidden instead. No exit code may appear, as the program goes
        // on in the tray.
        QVERIFY(_shell->closeListener()->handlesClose());
        // With the main window hidden, closing some other window could otherwise count as closing
        // the last one and end the program.
        QVERIFY(!qApp->quitOnLastWindowClosed());
        QVERIFY(!_window->close());
        QVERIFY(!_window->isVisible());
        QVERIFY(_exitCodes.isEmpty());
    }

    void withoutATrayTheWindowClosesTheOrdinaryWayButHotkeysStay() {
        start(false);
        QVERIFY(!_shell->tray()->isUp());
        QVERIFY(!_shell->closeListener());
        QVERIFY(qApp->quitOnLastWindowClosed());
        // Toggle, wall, alerts and quick connect make four, and the nine digits bring it to 13.
        // The missing tray takes none of them away.
        QCOMPARE(HotkeyService::instance().registeredIds().size(), 13);
        qApp->setQuitOnLastWindowClosed(false);  // the test process must live on
        QVERIFY(_window->close());
        QVERIFY(_exitCodes.isEmpty());
    }

    void trayClickAndTogglePlayEachOther() {
        start(true);
        // The tray's signal is answered at once, so the window is checked without waiting. After a
        // hotkey the tests wait, as its effect may come only through the event loop.
        emit _tray->clicked();
        QVERIFY(!_window->isVisible());
        emit _tray->clicked();
        QVERIFY(_window->isVisible());
        QVERIFY(_hotkeys->press(Qt::Key_P));
        QTRY_VERIFY(!_window->isVisible());
        QVERIFY(_hotkeys->press(Qt::Key_P));
        QTRY_VERIFY(_window->isVisible());
        // The window is visible again after the second key press, so the menu item has to hide it.
        menuItem(_tray->menu, "toggle")->trigger();
        QVERIFY(!_window->isVisible());
    }

    // Without a tray icon a hidden window could only come back by the same key: the toggle
    // minimises it instead, and the next toggle restores it.
    void withoutATrayTheToggleMinimises() {
        start(false);
        QVERIFY(_hotkeys->press(Qt::Key_P));
        QTRY_VERIFY(_window->isMinimized());
        // Qt counts a minimised window as visible, so this tells minimising from hiding.
        QVERIFY(_window->isVisible());
        QVERIFY(_hotkeys->press(Qt::Key_P));
        QTRY_VERIFY(!_window->isMinimized());
        QVERIFY(_window->isVisible());
    }

    void aMinimisedWindowComesBack_data() {
        QTest::addColumn<bool>("forceShow");
        QTest::newRow("toggle") << false;
        QTest::newRow("activate") << true;
    }
    void aMinimisedWindowComesBack() {
        QFETCH(bool, forceShow);
        start(true);
        _window->showMinimized();
        QTRY_VERIFY(_window->isMinimized());
        // Both rows must restore the window. A plain toggle that went by isVisible alone would
        // hide it here, since a minimised window still counts as visible.
        _shell->toggleWindow(forceShow);
        QVERIFY(_window->isVisible());
        QVERIFY(!_window->isMinimized());
    }

    void forceShowNeverHides() {
        start(true);
        // The window is already visible, which is where a plain toggle would hide it.
        _shell->toggleWindow(true);
        QVERIFY(_window->isVisible());
        _window->hide();
        _shell->toggleWindow(true);
        QVERIFY(_window->isVisible());
    }

    void actionsRunAfterTheWindowIsRaised_data() {
        QTest::addColumn<QString>("trayKey");  // or empty: the hotkey below
        // Used when trayKey is empty. Digit keys give an index counted from 0, so Key_1 asks for
        // server 0 and Key_9 for server 8.
        QTest::addColumn<int>("hotkey");
        QTest::addColumn<QString>("expected");
        QTest::newRow("tray wall") << "wall" << 0 << "wall";
        QTest::newRow("tray alerts") << "alerts" << 0 << "alerts";
        QTest::newRow("tray quick") << "quick" << 0 << "quick";
        QTest::newRow("Ctrl+Shift+M") << "" << int(Qt::Key_M) << "wall";
        QTest::newRow("Ctrl+Shift+A") << "" << int(Qt::Key_A) << "alerts";
        QTest::newRow("Ctrl+Shift+K") << "" << int(Qt::Key_K) << "quick";
        QTest::newRow("Ctrl+Shift+1") << "" << int(Qt::Key_1) << "server 0";
        QTest::newRow("Ctrl+Shift+5") << "" << int(Qt::Key_5) << "server 4";
        QTest::newRow("Ctrl+Shift+9") << "" << int(Qt::Key_9) << "server 8";
    }
    void actionsRunAfterTheWindowIsRaised() {
        QFETCH(QString, trayKey);
        QFETCH(int, hotkey);
        QFETCH(QString, expected);
        start(true);
        // Starting hidden makes the order visible: an action that ran before the window was raised
        // would be noted with " (hidden)" and fail the comparison.
        _window->hide();

        // Set after the tray and the hotkeys came up: they read the action when used.
        QStringList ran;
        // Only its address matters, as a mark of who set the actions.
        int owner = 0;
        auto note = [&](const QString& what) {
            ran.append(what + (_window->isVisible() ? "" : " (hidden)"));
        };
        AppActions::set(
            &owner, [&] { note("wall"); }, [&] { note("alerts"); }, [&] { note("quick"); },
            [&](int i) { note(QStringLiteral("server %1").arg(i)); });

        if (!trayKey.isEmpty()) {
            menuItem(_tray->menu, trayKey)->trigger();
        } else {
            QVERIFY(_hotkeys->press(Qt::Key(hotkey)));
        }
        // The whole list is compared, so an action that ran twice, or a second one beside it,
        // fails too.
        QTRY_COMPARE(ran, QStringList{expected});
        QVERIFY(_window->isVisible());
    }

    void withoutAHomePageTheyOnlyRaise() {
        start(true);
        _window->hide();
        // With no action set the function is empty, and calling it would throw. The menu item and
        // the key must check for that and still raise the window.
        QVERIFY(!AppActions::showWallAction);
        menuItem(_tray->menu, "wall")->trigger();
        QVERIFY(_window->isVisible());
        _window->hide();
        QVERIFY(_hotkeys->press(Qt::Key_3));
        QTRY_VERIFY(_window->isVisible());
    }

    void hotkeysRegisterInOrderPastARefusedOne() {
        // Key_M stands for a combination another program already holds. The refusal must not stop
        // the keys after it from being asked for.
        start(true, {Qt::Key_M});
        QList<Qt::Key> all{Qt::Key_P, Qt::Key_M, Qt::Key_A, Qt::Key_K};
        // The digit keys follow each other in Qt::Key, so Key_0 + 3 is Key_3.
        for (int d = 1; d <= 9; ++d) all.append(Qt::Key(Qt::Key_0 + d));
        QCOMPARE(_hotkeys->asked, all);
        for (const FakeHotkeys::Entry& e : _hotkeys->held)
            QCOMPARE(e.modifiers, Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier));
        // The id for the refused key is missing between the first two, which leaves 3 + 9 = 12 of
        // the 13.
        QStringList ids{"toggle-window", "alerts", "quick-connect"};
        for (int i = 0; i < 9; ++i) ids.append(QStringLiteral("connect-%1").arg(i));
        QCOMPARE(HotkeyService::instance().registeredIds(), ids);

        // A second init while up registers nothing more; after dispose it registers again.
        HotkeyService::instance().init({});
        QCOMPARE(_hotkeys->asked.size(), 13);
        HotkeyService::instance().dispose();
        QVERIFY(_hotkeys->held.isEmpty());
        QVERIFY(HotkeyService::instance().registeredIds().isEmpty());
        HotkeyService::instance().init({});
        QCOMPARE(_hotkeys->asked.size(), 26);
    }

    void exitEndsInOrder() {
        start(true);
        // Gives the window a position of its own, so the bounds compared below are those of this
        // run.
        _window->move(33, 44);
        _shell->exitApp();
        // Checked without waiting: with no page that has a question, the exit is through before
        // exitApp returns.
        QCOMPARE(_exitCodes, QList<int>{0});
        QVERIFY(_boundsSavedBeforeWalls);
        // Leaving the process has to come last, since in the real program nothing after it would
        // run. All 13 keys were accepted here, so 13 releases stand between the walls and the
        // tray.
        QStringList expected{"walls ended"};
        for (int i = 0; i < 13; ++i) expected.append("hotkey released");
        expected << "tray removed"
                 << "exit 0";
        QCOMPARE(_log.entries, expected);
        // If nothing was stored, the empty fallback differs from the encoded bounds and the
        // comparison fails.
        QCOMPARE(WindowPrefs::instance().loadBoundsRaw(WindowPrefs::mainBoundsKey).value_or(""),
                 encodeWindowBounds(QRectF(QPointF(_window->pos()), QSizeF(_window->size()))));
        QVERIFY(!_window->isVisible());
        QVERIFY(!HotkeyService::instance().isInitialised());
        // Only once, however often it is asked.
        _shell->exitApp();
        QCOMPARE(_exitCodes.size(), 1);
    }

    void exitItemAndCloseWithoutTrayFlagExit_data() {
        QTest::addColumn<bool>("viaMenu");
        QTest::newRow("tray exit item") << true;
        QTest::newRow("close, close to tray off") << false;
    }
    void exitItemAndCloseWithoutTrayFlagExit() {
        QFETCH(bool, viaMenu);
        // The column doubles as the close-to-tray setting. The menu item must end the program
        // although closing would only hide it, and closing must end it once the setting is off.
        WindowPrefs::instance().setCloseToTray(viaMenu);
        start(true);
        if (viaMenu) {
            menuItem(_tray->menu, "exit")->trigger();
        } else {
            _window->close();
        }
        // Waits, because the exit may first have to go round the pages and finish through the
        // event loop.
        QTRY_COMPARE(_exitCodes, QList<int>{0});
        QCOMPARE(_wallCloses, 1);
        QCOMPARE(_log.entries.last(), QStringLiteral("exit 0"));
        QVERIFY(!_window->isVisible());
    }

    // Ending the client asks its pages first; "取消" leaves it running as it was. Hidden in the
    // tray, the window comes forward with the question.
    void exitAsksThePagesFirst_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("tray exit item") << "exit";
        QTest::newRow("tray exit item, window hidden") << "hidden";
        QTest::newRow("close, close to tray off") << "close";
    }

    void exitAsksThePagesFirst() {
        QFETCH(QString, way);
        WindowPrefs::instance().setCloseToTray(way != "close");
        start(true);
        auto* page = new UnsavedPage;
        // Pushed without a transition, so the page is the current one at once and no animation
        // runs into the exit.
        _window->stack()->push(page, PageTransition::none());
        if (way == "hidden") {
            // The window is visible, so this toggle hides it to the tray. The question must then
            // bring it back.
            _shell->toggleWindow();
            QVERIFY(!_window->isVisible());
        }
        // Used twice, first answered with cancel and then with agreement, so the same way out is
        // shown to work again after a refusal.
        const auto end = [&] {
            if (way == "close") {
                _window->close();
            } else {
                menuItem(_tray->menu, "exit")->trigger();
            }
        };

        end();
        QDialog* question = nullptr;
        // The assignment inside the wait keeps the dialog that the last poll found.
        QTRY_VERIFY((question = openQuestion()));
        QVERIFY(_window->isVisible());
        press(question, QStringLiteral("取消"));
        QTRY_VERIFY(!openQuestion());
        // Lets whatever the cancelled question still has queued run first. Without it, the checks
        // that nothing happened could pass simply by coming too early.
        QCoreApplication::processEvents();
        QVERIFY(_exitCodes.isEmpty());
        QCOMPARE(_wallCloses, 0);
        QVERIFY(_window->isVisible());
        // A cancelled exit must not have begun taking things down: the tray icon is still there
        // and the page is still the current one.
        QVERIFY(_tray->shown);
        QCOMPARE(_window->stack()->current(), page);

        end();
        QTRY_VERIFY((question = openQuestion()));
        press(question, QStringLiteral("放弃修改"));
        QTRY_COMPARE(_exitCodes, QList<int>{0});
        QCOMPARE(_log.entries.last(), QStringLiteral("exit 0"));
        QVERIFY(!_window->isVisible());
        // One question for each attempt. A third would mean the page was asked again after it had
        // agreed.
        QCOMPARE(page->asked, 2);
    }

    // Hidden in the tray, nothing is lost: nothing is asked.
    void closingToTheTrayAsksNothing() {
        WindowPrefs::instance().setCloseToTray(true);
        start(true);
        auto* page = new UnsavedPage;
        _window->stack()->push(page, PageTransition::none());
        _window->close();
        QVERIFY(!_window->isVisible());
        // Gives a question that was merely queued the chance to appear before its absence is
        // checked.
        QCoreApplication::processEvents();
        QCOMPARE(page->asked, 0);
        QVERIFY(!openQuestion());
        QVERIFY(_exitCodes.isEmpty());
    }

    void notificationsFallBackToTheTray() {
        start(true);
        // Sets up well but refuses each notification, which is the case the tray's balloon is
        // there for. The service takes ownership below, and this pointer is kept only for reading.
        auto* native = new RecordingNotifier(false);
        NotifierService::instance().setBackend(std::unique_ptr<NotifierBackend>(native));
        NotifierService::instance().init();
        QVERIFY(NotifierService::instance().isReady());
        QVERIFY(NotifierService::instance().hasFallback());
        int clicks = 0;
        NotifierService::instance().toast("告警：CPU", "web-1", [&] { ++clicks; });
        // The native service is tried first, and the tray gets the same title and body only after
        // its refusal.
        QCOMPARE(native->shown, QStringList{"告警：CPU"});
        QCOMPARE(_tray->messages, QStringList{"告警：CPU|web-1"});
        // A click on the balloon must run the callback given to toast, although the native service
        // turned that message down.
        emit _tray->messageClicked();
        QCOMPARE(clicks, 1);
        // The tray gone with the exit, nothing is left to show a message.
        _shell->exitApp();
        // Still refused by the native service, but the exit has removed the fallback, so the
        // tray's list stays at the one message from before.
        NotifierService::instance().toast("x", "y", {});
        QCOMPARE(_tray->messages.size(), 1);
    }

    // New alerts as the home page reports them: a control in the message (the title) and the
    // rule name (the body) shows as its escape, as a notification shows plain text only; the
    // same characters typed are sent as they are.
    void aNotificationShowsControlsAsEscapes_data() {
        // Rows come from the shared mark checks, each pairing a control character with the escape
        // expected in its place.
        mark_checks::addControlColumns();
        mark_checks::addControlRows();
    }
    void aNotificationShowsControlsAsEscapes() {
        QFETCH(QString, control);
        QFETCH(QString, escape);
        start(true);
        // Accepts everything, so the texts can be read from the native service and the tray stays
        // out of it.
        auto* native = new RecordingNotifier(true);
        NotifierService::instance().setBackend(std::unique_ptr<NotifierBackend>(native));
        NotifierService::instance().init();
        // Only the message and the rule name matter here, and the other fields are fixed.
        const auto event = [](const QString& message, const QString& ruleName) {
            return AlertEvent(QStringLiteral("e1"), QStringLiteral("r1"),
                              QStringLiteral("critical"), message, false,
                              QDateTime::currentDateTime(), ruleName);
        };
        notifyNewAlerts({event(QStringLiteral("web-01 ") + control + QStringLiteral(" 97%"),
                               QStringLiteral("磁盘") + control + QStringLiteral("满"))});
        // The doubled backslash puts six plain characters into the text, a backslash followed by
        // u202E, and not the control itself. They must arrive unchanged, neither escaped again nor
        // turned into the control.
        notifyNewAlerts(
            {event(QStringLiteral("web-01 \\u202E 97%"), QStringLiteral("磁盘\\u2067满"))});
        // Two calls with one alert each give two titles, in the order of the calls. The title is
        // the message behind its "告警：" prefix, and the body is the rule name alone.
        QCOMPARE(native->shown,
                 (QStringList{QStringLiteral("告警：web-01 ") + escape + QStringLiteral(" 97%"),
                              QStringLiteral("告警：web-01 \\u202E 97%")}));
        QCOMPARE(native->bodies,
                 (QStringList{QStringLiteral("磁盘") + escape + QStringLiteral("满"),
                              QStringLiteral("磁盘\\u2067满")}));
    }

    // A notification service that could not be set up means no notifications for the run: the
    // tray's balloon stands in only for a single refused notification.
    void aFailedNotificationSetUpShowsNothing_data() {
        QTest::addColumn<bool>("withService");
        QTest::newRow("no service at all") << false;
        QTest::newRow("service refuses the set-up") << true;
    }

    void aFailedNotificationSetUpShowsNothing() {
        QFETCH(bool, withService);
        start(true);
        RecordingNotifier* native = nullptr;
        if (withService) {
            // The set-up fails although show would accept. An empty list below therefore proves
            // the service was never asked, not that it refused.
            native = new RecordingNotifier(true, false);
            NotifierService::instance().setBackend(std::unique_ptr<NotifierBackend>(native));
            NotifierService::instance().init();
        }
        QVERIFY(!NotifierService::instance().isReady());
        // The tray is ready to stand in, so it is the failed set-up alone that has to keep the
        // message back.
        QVERIFY(NotifierService::instance().hasFallback());
        int clicks = 0;
        // The way the home page reports a batch of new alerts.
        AlertNotifier::instance().show("告警：CPU", "web-1", [&] { ++clicks; });
        // Lets anything queued by the call run, so the empty lists below are not just read too
        // soon.
        QCoreApplication::processEvents();
        if (native) QVERIFY(native->shown.isEmpty());
        QVERIFY(_tray->messages.isEmpty());
        // With no message shown there is no callback waiting, so a click on the tray's balloon
        // must do nothing.
        emit _tray->messageClicked();
        QCOMPARE(clicks, 0);
    }
};

QTEST_MAIN(TestDesktopShell)
#include "test_desktop_shell.moc"
