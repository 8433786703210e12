// The settings page in a real window, driven as a user would: typing and clicking, reading the
// labels, switches and snack bar. The realtime channel and the update source are the stand-in
// backend; reg.exe is a recording runner whose answer the test releases.
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include <qcoro/qcorosignal.h>

#include "app/main_window.h"
#include "core/api_client.h"
#include "core/api_config.h"
#include "core/preferences.h"
#include "core/session_store.h"
#include "core/startup_registry.h"
#include "core/window_prefs.h"
#include "pages/settings/settings_page.h"
#include "services/realtime_service.h"
#include "services/update_service.h"
#include "support/qtest_coro.h"
#include "support/stub_backend.h"
#include "support/test_helpers.h"
#include "theme/app_theme.h"
#include "widgets/kit_states.h"
#include "widgets/snack_bar.h"

namespace {

// reg.exe held back until the test lets it answer.
class RegExeGate : public QObject {
    Q_OBJECT
public:
    // Arguments of each run, oldest first. They are recorded before the wait, so a test can see a
    // call that is still held back.
    QList<QStringList> calls;
    // Read only once a call gets past the gate, so it can still be changed while that call waits.
    ProcessResult answer{true, 0, {}, {}};
    // Lets one call through; gatedRun closes it again afterwards.
    bool open = false;

    // The flag serves a call that has yet to come, the signal one that is already waiting. With
    // the signal alone, a release before the call would be lost; with the flag alone, a waiting
    // call would not wake.
    void release() {
        open = true;
        emit opened();
    }

Q_SIGNALS:
    void opened();
};

// gatedRun is a free function and cannot carry a test's state, so it finds the current gate here.
// The pointer turns null by itself when cleanup deletes the gate.
QPointer<RegExeGate> g_gate;

// Takes the place of the process runner: it notes the arguments, waits for the gate and returns
// the prepared answer. The arguments are taken by value because the coroutine may be suspended
// after the caller's own list is gone.
QCoro::Task<ProcessResult> gatedRun(QStringList args) {
    // A local copy ties the call to the gate it began with, even if g_gate points to another one
    // by the time it resumes.
    QPointer<RegExeGate> gate = g_gate;
    if (!gate) co_return ProcessResult{};
    gate->calls.append(args);
    if (!gate->open) co_await qCoro(gate.data(), &RegExeGate::opened);
    // The gate may have been deleted during the wait, so the pointer is tested again before the
    // answer is read.
    if (!gate) co_return ProcessResult{};
    const ProcessResult answer = gate->answer;
    gate->open = false;  // the next call waits again
    co_return answer;
}

// Output of a query that finds the entry, in the layout of reg.exe: name, type, data. For an entry
// that is not there the tests use exit code 1 and no output.
ProcessResult listedValue() {
    return {true, 0, "    Corvane    REG_SZ    \"C:\\corvane.exe\"\r\n", {}};
}

}  // namespace

// Each test gets a new profile, backend, registry gate and window, because the page works on
// singletons and static settings that would carry over. init builds these and cleanup undoes them;
// a test prepares its answers or addresses first and then calls open(). From there it finds
// widgets by object name, types or clicks, and compares labels, stored settings, recorded registry
// calls or the snack bar.
class TestSettingsPage : public QObject {
    Q_OBJECT

    std::unique_ptr<TempProfile> _profile;
    std::unique_ptr<StubBackend> _backend;
    std::unique_ptr<RegExeGate> _gate;
    std::unique_ptr<MainWindow> _window;
    // The page belongs to the window's stack, not to the test; the pointer turns null when the
    // stack lets it be deleted.
    QPointer<SettingsPage> _page;
    StartupRegistry::Runner _savedRunner;
    int _logouts = 0;
    // The retry delay as it was before the first test, put back after each one.
    int _retryBase = 0;

    template <class T>
    T* child(const char* name) {
        T* found = _page ? _page->findChild<T*>(QString::fromLatin1(name)) : nullptr;
        // QVERIFY2 leaves its function with a plain return, which does not compile in a function
        // that returns a pointer. Inside the lambda it ends only the lambda, after recording the
        // failure.
        [&] { QVERIFY2(found, name); }();
        return found;
    }
    QString label(const char* name) { return child<QLabel>(name)->text(); }
    MiniSwitch* autoStart() { return child<MiniSwitch>("autoStartSwitch"); }
    SnackBarHost* snack() const { return _window->snackBar(); }

    // Not part of init, because opening the page already sends the registry query and shows the
    // current addresses. Whatever a test wants the page to find must be set before this call.
    void open() {
        _page = new SettingsPage([this] { ++_logouts; });
        _window->stack()->replaceAll(_page, PageTransition::none());
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
    }

    // Goes through key events, since setText would not emit textEdited as real typing does. The
    // old text is deleted first, so the field ends up with exactly the given text.
    void typeInto(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }

    void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

private Q_SLOTS:
    void initTestCase() {
        AppTheme::apply(*qApp);
        _retryBase = RealtimeService::retryBaseMs;
    }

    // The order matters: the profile exists before the two stores are opened, the backend runs
    // before its addresses are taken, and the gate is in place before the runner that looks for
    // it.
    void init() {
        _profile = std::make_unique<TempProfile>();
        auto ready =
            runTask(SessionStore::instance().init(std::make_unique<MemoryCredentialStore>()));
        // The store's init is asynchronous; this keeps the event loop running until it has
        // finished.
        QTRY_VERIFY(ready->done);
        WindowPrefs::instance().load();
        _backend = std::make_unique<StubBackend>();
        QVERIFY(_backend->start());
        ApiConfig::baseUrl = _backend->baseUrl();
        ApiConfig::wsUrl = _backend->wsUrl();
        _gate = std::make_unique<RegExeGate>();
        g_gate = _gate.get();
        // Kept for cleanup, and for the test that wants the real runner back.
        _savedRunner = StartupRegistry::runner;
        StartupRegistry::runner = &gatedRun;
        _window = std::make_unique<MainWindow>(
            WindowSpec{WindowPrefs::mainBoundsKey, {1100, 900}, {600, 400}, QStringLiteral("t")});
        _window->resize(1100, 900);
        _window->show();
        _logouts = 0;
    }

    // Roughly the reverse of init. The window and its page go first, so no widget is left
    // listening while the rest is taken down. The channel is reset before the backend goes, so it
    // does not meet a lost connection and start retrying. The profile goes last, after both stores
    // are closed.
    void cleanup() {
        _window.reset();
        StartupRegistry::runner = _savedRunner;
        _gate.reset();
        RealtimeService::instance().reset();
        // Done here and not in the test that changes it, because cleanup also runs after a failed
        // check.
        RealtimeService::retryBaseMs = _retryBase;
        ApiClient::instance().accessToken.reset();
        _backend.reset();
        WindowPrefs::instance().close();
        SessionStore::instance().close();
        ApiConfig::updateBaseUrl.clear();
        _profile.reset();
    }

    // ---- start at login ------------------------------------------------------------------

    void autoStartWaitsForTheRegistry_data() {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    void autoStartWaitsForTheRegistry() {
        QFETCH(bool, enabled);
        _gate->answer = enabled ? listedValue() : ProcessResult{true, 1, {}, {}};
        open();
        // The gate is still closed, so the query has been made but not answered, and the switch
        // must show neither state as final.
        QCOMPARE(_gate->calls, (QList<QStringList>{StartupRegistry::buildQueryArgs()}));
        QVERIFY(!autoStart()->isEnabled());
        QVERIFY(!autoStart()->value());
        click(autoStart());  // a click on a disabled switch asks nothing
        QCOMPARE(_gate->calls.size(), 1);
        _gate->release();
        QTRY_VERIFY(autoStart()->isEnabled());
        QCOMPARE(autoStart()->value(), enabled);
    }

    void switchingAutoStart_data() {
        // The columns are the registry state at opening, the exit code of the write and the
        // switch's state at the end. Any non-zero code keeps the old state: in the last row, on
        // with code 5 stays on.
        QTest::addColumn<bool>("before");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("after");
        QTest::addColumn<QString>("message");
        QTest::newRow("on") << false << 0 << true << "已设置开机自启动";
        QTest::newRow("off") << true << 0 << false << "已取消开机自启动";
        QTest::newRow("refused, stays off") << false << 1 << false << "写入注册表失败，请检查权限";
        QTest::newRow("refused, stays on") << true << 5 << true << "写入注册表失败，请检查权限";
    }
    void switchingAutoStart() {
        QFETCH(bool, before);
        QFETCH(int, exitCode);
        QFETCH(bool, after);
        QFETCH(QString, message);
        _gate->answer = before ? listedValue() : ProcessResult{true, 1, {}, {}};
        // Nothing waits yet, so this only sets the flag. The query made by open() passes at once
        // and closes the gate again, which holds back the write that follows.
        _gate->release();
        open();
        // A click on the switch while it is disabled would be ignored, so the query has to be
        // finished first.
        QTRY_VERIFY(autoStart()->isEnabled());

        _gate->answer = ProcessResult{true, exitCode, {}, {}};
        click(autoStart());
        // Call one was the query on opening; call two is the write.
        QTRY_COMPARE(_gate->calls.size(), 2);
        // The write is the opposite of the state before: disable if it was on, otherwise enable
        // with the program's own path.
        const QStringList expected =
            before ? StartupRegistry::buildDisableArgs()
                   : StartupRegistry::buildEnableArgs(StartupRegistry::executablePath());
        QCOMPARE(_gate->calls.last(), expected);
        // While it is written: disabled, still showing the old state, no second write.
        QVERIFY(!autoStart()->isEnabled());
        QCOMPARE(autoStart()->value(), before);
        click(autoStart());
        QCOMPARE(_gate->calls.size(), 2);

        _gate->release();
        QTRY_VERIFY(autoStart()->isEnabled());
        QCOMPARE(autoStart()->value(), after);
        QTRY_VERIFY(snack()->isShowing());
        QCOMPARE(snack()->text(), message);
    }

    void withoutRegExeTheSwitchStaysOffAndSaysSo() {
        StartupRegistry::runner = _savedRunner;  // the real one: there is no reg.exe here
        open();
        // A failed query still enables the switch, showing off, so the user can try and be told
        // why it does not work.
        QTRY_VERIFY(autoStart()->isEnabled());
        QVERIFY(!autoStart()->value());
        click(autoStart());
        QTRY_VERIFY(snack()->isShowing());
        QCOMPARE(snack()->text(), QStringLiteral("写入注册表失败，请检查权限"));
        QTRY_VERIFY(autoStart()->isEnabled());
        QVERIFY(!autoStart()->value());
    }

    // ---- the REST endpoint ---------------------------------------------------------------

    void savingTheApiAddress_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("ws");
        // Blanks and all three slashes are dropped. The socket address is derived from the result:
        // http becomes ws, host and port stay, and the path is replaced by "/ws".
        QTest::newRow("trailing slashes") << "  http://10.0.0.5:8080/api/v1///  "
                                          << "http://10.0.0.5:8080/api/v1"
                                          << "ws://10.0.0.5:8080/ws";
        // The port is kept as typed in the REST address, but left out of the socket address, where
        // 443 is the default for wss.
        QTest::newRow("https on its default port") << "https://ops.example.org:443/api/v1/"
                                                   << "https://ops.example.org:443/api/v1"
                                                   << "wss://ops.example.org/ws";
    }
    void savingTheApiAddress() {
        QFETCH(QString, typed);
        QFETCH(QString, base);
        QFETCH(QString, ws);
        open();
        QCOMPARE(label("apiCurrent"), QStringLiteral("当前：") + _backend->baseUrl());
        typeInto(child<QLineEdit>("apiField"), typed);
        click(child<QPushButton>("saveApiButton"));
        // Compared without waiting: saving has to be complete when the click returns.
        QCOMPARE(label("apiCurrent"), QStringLiteral("当前：") + base);
        QCOMPARE(label("wsCurrent"), QStringLiteral("地址：") + ws);
        QVERIFY(snack()->isShowing());
        QCOMPARE(snack()->text(), QStringLiteral("API 地址已保存，下次启动生效"));
        QCOMPARE(child<QPushButton>("saveApiButton")->text(), QStringLiteral("保存"));
        // Only one address was typed, but both are stored, so the derived socket address is there
        // at the next start too.
        QSettings* stored = SessionStore::instance().settings();
        QCOMPARE(stored->value("api_base_url").toString(), base);
        QCOMPARE(stored->value("api_ws_url").toString(), ws);
    }

    // Blanks count as no input: the address in force, the stored settings and the snack bar all
    // stay as they were. The update source treats blanks differently and goes back to its default.
    void aBlankApiAddressIsNotSaved() {
        open();
        typeInto(child<QLineEdit>("apiField"), "   ");
        click(child<QPushButton>("saveApiButton"));
        QCOMPARE(ApiConfig::baseUrl, _backend->baseUrl());
        QVERIFY(!SessionStore::instance().settings()->contains("api_base_url"));
        QVERIFY(!snack()->isShowing());
    }

    // ---- the window ----------------------------------------------------------------------

    void windowSwitchesWriteThroughAtOnce_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::newRow("close to tray") << "closeToTraySwitch" << WindowPrefs::closeToTrayKey;
        QTest::newRow("remember bounds")
            << "rememberBoundsSwitch" << WindowPrefs::rememberBoundsKey;
    }
    void windowSwitchesWriteThroughAtOnce() {
        QFETCH(QString, name);
        QFETCH(QString, key);
        open();
        auto* toggle = child<MiniSwitch>(name.toLatin1().constData());
        // Both switches start on in a new profile, so the first click turns them off.
        QVERIFY(toggle->isEnabled() && toggle->value());
        click(toggle);
        QVERIFY(!toggle->value());
        const WindowPrefs& prefs = WindowPrefs::instance();
        QVERIFY(key == WindowPrefs::closeToTrayKey ? !prefs.closeToTray : !prefs.rememberBounds);
        // The preferences are opened anew, so this reads what was written and not the value held
        // in memory.
        QCOMPARE(Preferences::open()->value(key).toBool(), false);
        click(toggle);
        QVERIFY(toggle->value());
        QCOMPARE(Preferences::open()->value(key).toBool(), true);
        // No message for these.
        QVERIFY(!snack()->isShowing());
    }

    void resettingTheWindowPositionSparesWallWindows() {
        // The two windows get different numbers, so clearing or reading the wrong key shows.
        WindowPrefs::instance().saveBounds(QRectF(1, 2, 1100, 700), WindowPrefs::mainBoundsKey);
        WindowPrefs::instance().saveBounds(QRectF(3, 4, 900, 560), WindowPrefs::wallBoundsKey);
        open();
        click(child<QPushButton>("resetBoundsButton"));
        QVERIFY(!WindowPrefs::instance().loadBoundsRaw(WindowPrefs::mainBoundsKey));
        // The stored form is x, y, width and height with one decimal each. A missing entry becomes
        // an empty text and fails the comparison.
        QCOMPARE(WindowPrefs::instance().loadBoundsRaw(WindowPrefs::wallBoundsKey).value_or(""),
                 QStringLiteral("3.0,4.0,900.0,560.0"));
        QCOMPARE(snack()->text(), QStringLiteral("已清除窗口位置记忆，下次启动回到居中默认尺寸"));
    }

    // ---- the realtime channel ------------------------------------------------------------

    void realtimeStateFollowsTheChannel() {
        // Long enough that a lost channel stays lost while it is looked at.
        RealtimeService::retryBaseMs = 60000;
        RealtimeService& realtime = RealtimeService::instance();
        open();
        // Waits for the text, then compares the colour at once, so both have to change together.
        // Connecting and retrying share amber; only the text tells them apart.
        auto expect = [&](const QString& text, const QColor& colour) {
            QTRY_COMPARE(label("realtimeState"), text);
            QCOMPARE(child<StatusDot>("realtimeDot")->color(), colour);
        };
        expect("未启用（当前走轮询）", AppTheme::muted());
        QCOMPARE(label("wsCurrent"), QStringLiteral("地址：") + _backend->wsUrl());

        ApiClient::instance().accessToken = QStringLiteral("t-access");
        // With the handshake held back, the connecting state lasts until it has been checked.
        _backend->wsPauseHandshakes(true);
        realtime.start(QStringLiteral("ws1"));
        expect("连接中…", AppTheme::amber());
        _backend->wsPauseHandshakes(false);
        expect("已连接（实时推送）", AppTheme::green());
        _backend->wsAbortAll();
        expect("未连接，正在重试（当前走轮询）", AppTheme::amber());

        // A reconnect on demand does not wait for the back-off.
        click(child<QPushButton>("reconnectButton"));
        // The retry delay is based on 60 seconds, far beyond the few seconds this check waits, so
        // turning green shows that the click reconnected.
        expect("已连接（实时推送）", AppTheme::green());
        QCOMPARE(realtime.workspaceId(), QStringLiteral("ws1"));
    }

    // The channel was never started and has no workspace to return to, so the click must not open
    // a connection.
    void reconnectWithoutAWorkspaceStaysIdle() {
        open();
        click(child<QPushButton>("reconnectButton"));
        QCOMPARE(RealtimeService::instance().state(), RealtimeState::idle);
        QCOMPARE(label("realtimeState"), QStringLiteral("未启用（当前走轮询）"));
        QCOMPARE(_backend->wsConnectUrls().size(), 0);
    }

    // ---- the update source ---------------------------------------------------------------

    void savingTheUpdateSource_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("trailing slashes and blanks") << "  https://panel.example.com/downloads//  "
                                                     << "https://panel.example.com/downloads";
        QTest::newRow("blanks only: back to the built-in source") << "   "
                                                                  << "";
    }
    void savingTheUpdateSource() {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        ApiConfig::updateBaseUrl = QStringLiteral("https://old.example.com/dl");
        open();
        QCOMPARE(child<QLineEdit>("updateField")->text(),
                 QStringLiteral("https://old.example.com/dl"));
        QCOMPARE(label("updateCurrent"), QStringLiteral("当前生效：https://old.example.com/dl"));
        typeInto(child<QLineEdit>("updateField"), typed);
        click(child<QPushButton>("saveUpdateButton"));
        // A missing key also reads as an empty text, so the blank row accepts both a removed and
        // an emptied entry.
        QCOMPARE(SessionStore::instance().settings()->value("update_base_url").toString(), stored);
        // An empty entry puts the built-in source in force, and the label must name that address
        // and not stay blank.
        const QString inForce = stored.isEmpty() ? UpdateService::defaultBaseUrl() : stored;
        QCOMPARE(label("updateCurrent"), QStringLiteral("当前生效：") + inForce);
        // Going back to the built-in source happens without a message.
        QCOMPARE(snack()->isShowing(), !stored.isEmpty());
        if (!stored.isEmpty()) QCOMPARE(snack()->text(), QStringLiteral("更新源已保存：") + stored);
    }

    void manualCheckIsBusyUntilItEnds() {
        StubBackend source{QString()};
        QVERIFY(source.start());
        // The 300 ms delay keeps the check running long enough to see the busy state. The version
        // offered equals the one the page shows as its own, so the result is "up to date".
        source.on("GET", "/version.json", StubReply::json({{"version", "1.0.9"}}).after(300));
        ApiConfig::updateBaseUrl = source.origin();
        open();
        auto* check = child<QPushButton>("checkUpdateButton");
        auto* spinner = child<KitSpinner>("checkUpdateSpinner");
        QCOMPARE(check->text(), QStringLiteral("检查更新"));
        QVERIFY(!spinner->isVisible());
        click(check);
        // No wait here: the button has to be busy when the click returns, or a quick second click
        // could start another check.
        QCOMPARE(check->text(), QStringLiteral("检查中..."));
        QVERIFY(!check->isEnabled());
        QVERIFY(spinner->isVisible());
        QTRY_COMPARE(check->text(), QStringLiteral("检查更新"));
        QVERIFY(check->isEnabled());
        QVERIFY(!spinner->isVisible());
        QCOMPARE(source.count("GET", "/version.json"), 1);
        QCOMPARE(snack()->text(), QStringLiteral("已是最新版本（v1.0.9）"));
    }

    // ---- what it shows and the session ---------------------------------------------------

    void aboutAndVersionTexts() {
        open();
        QStringList texts;
        // Collects the text of every label; each expected text must then equal one of them as a
        // whole, not just be contained in it.
        for (const QLabel* l : _page->findChildren<QLabel*>()) texts.append(l->text());
        for (const char* expected :
             {"当前版本 v1.0.9，点击检查服务器上的新版本。", "v1.0.9 (native)",
              "Corvane 桌面客户端", "服务器监控 · 告警 · 运维中台",
              "连不上时自动降级为轮询，不影响监控墙与告警。"}) {
            QVERIFY2(texts.contains(QString::fromUtf8(expected)), expected);
        }
        QVERIFY(texts.contains(QStringLiteral("更新源地址（留空则使用官方源 ") +
                               UpdateService::defaultBaseUrl() + QStringLiteral("）")));
    }

    // The page does not end the session itself; it calls the function given to its constructor,
    // which here only counts.
    void signOutRunsTheHomePagesLogout() {
        open();
        click(child<QPushButton>("logoutButton"));
        QCOMPARE(_logouts, 1);
    }

    void aClosedPageDropsTheLateRegistryAnswer() {
        open();
        QPointer<SettingsPage> page = _page;
        _window->stack()->replaceAll(new QWidget, PageTransition::none());
        // The stack may delete the old page later, from the event loop, so its end is waited for.
        // The registry query it made is still held at the gate.
        QTRY_VERIFY(!page);
        // The answer arrives after the page is gone: the sanitizers fail the run if anything
        // touches the page now, and the channel must not call its listener any more.
        _gate->release();
        QCoreApplication::processEvents();
        ApiClient::instance().accessToken = QStringLiteral("t-access");
        RealtimeService::instance().start(QStringLiteral("ws1"));
        // Connecting makes the channel announce new states, which would reach the deleted page if
        // it were still registered.
        QTRY_COMPARE(RealtimeService::instance().state(), RealtimeState::connected);
    }
};

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestSettingsPage)
#include "test_settings_page.moc"
