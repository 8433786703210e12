// The window is there before the session has been read: a keyring that waits for its password
// (here a store that answers late) keeps the start view up, never the user without a window.
// The read is asked for at once after the start view's first frame, and whoever waits for that
// frame goes on within its signal, before the next frame is started. The desktop shell comes
// after the first page.
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorotimer.h>
#include <QtTest>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/desktop_shell.h"
#include "app/main_window.h"
#include "app/start_view.h"
#include "app/startup.h"
#include "core/api_client.h"
#include "core/credential_store.h"
#include "core/session_store.h"
#include "core/window_prefs.h"
#include "support/qtest_coro.h"
#include "support/test_helpers.h"
#include "theme/app_theme.h"

namespace {

// Answers every read after `delayMs`, as a keyring behind a password prompt would.
class SlowStore : public MemoryCredentialStore {
public:
    explicit SlowStore(int delayMs) : _delayMs(delayMs) {}
    QCoro::Task<std::optional<QString>> read(QString key) override {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(_delayMs);
        co_await timer;
        co_return entries.contains(key) ? std::optional<QString>(entries.value(key)) : std::nullopt;
    }

private:
    int _delayMs;
};

// Calls `onPaint` with every widget about to be painted.
class PaintSpy : public QObject {
public:
    explicit PaintSpy(std::function<void(QWidget*)> onPaint) : _onPaint(std::move(onPaint)) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType())
            _onPaint(static_cast<QWidget*>(watched));
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(QWidget*)> _onPaint;
};

// Counts the paints of the start view of `window` from the moment it is shown.
class StartViewPaints {
public:
    MainWindow* window = nullptr;
    int count = 0;

private:
    PaintSpy _spy{[this](QWidget* painted) {
        if (window && painted == window->stack()->current() &&
            painted->objectName() == QLatin1String("StartView"))
            ++count;
    }};
};

// A store that notes, at the first read, how often the start view had been painted and how
// often its frame signal had been seen by a watcher connected after start-up's own.
class WatchingStore : public MemoryCredentialStore {
public:
    WatchingStore(const StartViewPaints& paints, const std::unique_ptr<QSignalSpy>& frames)
        : _paints(paints), _frames(frames) {}
    QCoro::Task<std::optional<QString>> read(QString key) override {
        if (!paintsAtFirstRead) {
            paintsAtFirstRead = _paints.count;
            framesSeenAtFirstRead = _frames ? int(_frames->count()) : -1;
        }
        return MemoryCredentialStore::read(key);
    }
    std::optional<int> paintsAtFirstRead;
    int framesSeenAtFirstRead = -1;

private:
    const StartViewPaints& _paints;
    const std::unique_ptr<QSignalSpy>& _frames;
};

// What awaitFrame() saw: whether the frame came, and whether an event queued at that moment
// ran before painted() ended.
struct FrameOrder {
    bool framed = false;
    bool queuedRanFirst = false;
};

QCoro::Task<> awaitFrame(MainWindow* window, std::shared_ptr<FrameOrder> order) {
    QPointer<StartView> view = qobject_cast<StartView*>(window->stack()->current());
    auto queuedRan = std::make_shared<bool>(false);
    QObject::connect(view, &StartView::framePainted, view, [order, queuedRan] {
        order->framed = true;
        QTimer::singleShot(0, [queuedRan] { *queuedRan = true; });
    });
    co_await StartView::painted(window);
    order->queuedRanFirst = *queuedRan;
}

}  // namespace

class TestStartView : public QObject {
    Q_OBJECT

    std::unique_ptr<TempProfile> _profile;

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }
    void init() {
        _profile = std::make_unique<TempProfile>();
        WindowPrefs::instance().load();
        qApp->setQuitOnLastWindowClosed(false);
    }
    void cleanup() {
        SessionStore::instance().close();
        WindowPrefs::instance().close();
        ApiClient::instance().accessToken.reset();
        ApiClient::instance().refreshToken.reset();
        _profile.reset();
    }

    void theWindowWaitsForASlowStoreWithItsStartView_data() {
        QTest::addColumn<bool>("wall");
        QTest::addColumn<QString>("firstPage");
        QTest::newRow("main") << false << "LoginPage";
        QTest::newRow("wall") << true << "WallNotLoggedIn";
    }

    void theWindowWaitsForASlowStoreWithItsStartView() {
        QFETCH(bool, wall);
        QFETCH(QString, firstPage);
        StartupWindows windows;
        std::optional<WallLaunchArgs> args;
        if (wall) args = WallLaunchArgs{QStringLiteral("ws1")};
        auto started = runTask(startWindows(windows, args, std::make_unique<SlowStore>(800)));
        QVERIFY(windows.window);
        QVERIFY(windows.window->isVisible());
        QCOMPARE(windows.window->stack()->current()->objectName(), QStringLiteral("StartView"));
        QTest::qWait(500);  // the store has not answered yet: still the start view, no time-out
        QCOMPARE(windows.window->stack()->current()->objectName(), QStringLiteral("StartView"));
        QTRY_VERIFY_WITH_TIMEOUT(started->done, 10000);
        QCOMPARE(windows.window->stack()->current()->objectName(), firstPage);
    }

    // The keychain's answer takes round trips to another process: they are asked for after the
    // start view's first frame, so they never delay it, but at once, within the frame's own
    // signal, so that they run while the display server takes that frame.
    void theSessionIsAskedForAtOnceAfterTheFirstFrame() {
        StartViewPaints paints;
        std::unique_ptr<QSignalSpy> frames;
        auto store = std::make_unique<WatchingStore>(paints, frames);
        WatchingStore* watching = store.get();
        StartupWindows windows;
        auto started = runTask(startWindows(windows, std::nullopt, std::move(store)));
        paints.window = windows.window.get();
        auto* view = qobject_cast<StartView*>(windows.window->stack()->current());
        QVERIFY(view);
        frames = std::make_unique<QSignalSpy>(view, &StartView::framePainted);
        QTRY_VERIFY_WITH_TIMEOUT(started->done, 10000);
        QCOMPARE(windows.window->stack()->current()->objectName(), QStringLiteral("LoginPage"));
        QVERIFY(watching->paintsAtFirstRead >= 1);
        QCOMPARE(watching->framesSeenAtFirstRead, 0);
    }

    // The tray, the hotkeys and the notifications wait on the display and the session bus;
    // the first page needs none of them, so they follow its first paint.
    void theDesktopShellFollowsTheFirstPagesPaint() {
        StartupWindows windows;
        auto started =
            runTask(startWindows(windows, std::nullopt, std::make_unique<MemoryCredentialStore>()));
        std::optional<bool> shellAtFirstPaint;
        PaintSpy spy([&](QWidget* painted) {
            if (!shellAtFirstPaint && painted->objectName() == QLatin1String("LoginPage"))
                shellAtFirstPaint = DesktopShell::current() != nullptr;
        });
        QTRY_VERIFY_WITH_TIMEOUT(started->done, 10000);
        QCOMPARE(windows.window->stack()->current()->objectName(), QStringLiteral("LoginPage"));
        QCOMPARE(shellAtFirstPaint, std::optional<bool>(false));
        QVERIFY(DesktopShell::current());
    }

    // Whoever waits for the start view's frame goes on within the frame's own signal: the
    // spinner's next frame, already queued, has to wait for the display to take the first
    // one, and start-up must not wait behind it.
    void paintedEndsBeforeTheNextQueuedEvent() {
        // However slow the first paint on a busy machine, the frame ends the wait, not the limit.
        const int limit = std::exchange(StartView::paintWaitMs, 30000);
        MainWindow window({QStringLiteral("bounds"), {800, 600}, {400, 300}, QStringLiteral("t")});
        window.stack()->replaceAll(new StartView, PageTransition::none());
        window.resize(800, 600);
        auto order = std::make_shared<FrameOrder>();
        auto waited = runTask(awaitFrame(&window, order));
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(waited->done, 30000);
        StartView::paintWaitMs = limit;
        QVERIFY(!waited->error);
        QVERIFY(order->framed);
        QVERIFY(!order->queuedRanFirst);
    }
};

QTEST_MAIN(TestStartView)
#include "test_start_view.moc"
