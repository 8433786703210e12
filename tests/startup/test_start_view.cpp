// The window is there before the session has been read: a keyring that waits for its password
// (here a store that answers late) keeps the start view up, never the user without a window.
// The read is asked for first of all, before the window is made, so that the keyring's round
// trips run while the window comes up; a store that has answered by the window's first frame
// puts the first page in that frame. The desktop shell comes after the first page.
#include <QApplication>
#include <QFuture>
#include <QPromise>
#include <qcoro/qcorofuture.h>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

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

// Answers no read until the test releases it, as a keyring behind a password prompt nobody
// has answered yet; reads after the release answer at once. The answers reach the window's
// thread as posted events.
class HeldStore : public MemoryCredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        if (!_released) {
            auto promise = std::make_shared<QPromise<void>>();
            promise->start();
            _pending.push_back(promise);
            QFuture<void> answered = promise->future();
            co_await answered;
        }
        co_return co_await MemoryCredentialStore::read(key);
    }
    void release() {
        _released = true;
        for (const auto& promise : std::exchange(_pending, {})) promise->finish();
    }
    int waitingReads() const { return int(_pending.size()); }

private:
    bool _released = false;
    std::vector<std::shared_ptr<QPromise<void>>> _pending;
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

// Answers once the window is being shown, as a keychain that takes about as long as the window
// does: the answers are queued before the window's first frame.
class AnswersAtShowStore : public HeldStore, public QObject {
public:
    AnswersAtShowStore() { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && qobject_cast<MainWindow*>(watched)) release();
        return QObject::eventFilter(watched, event);
    }
};

// Notes, at the first read, whether any window of the process was on screen yet.
class WatchingStore : public MemoryCredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        if (!windowShownAtFirstRead) {
            const QWidgetList windows = QApplication::topLevelWidgets();
            windowShownAtFirstRead = std::any_of(windows.begin(), windows.end(),
                                                 [](const QWidget* w) { return w->isVisible(); });
        }
        return MemoryCredentialStore::read(key);
    }
    std::optional<bool> windowShownAtFirstRead;
};

}  // namespace

class TestStartView : public QObject {
    Q_OBJECT

    QString currentPage() const { return _windows.window->stack()->current()->objectName(); }

    std::unique_ptr<TempProfile> _profile;
    // Lives as long as the test object: a start still running when a test function ends (one
    // that failed on the way) finds the window gone, never the windows themselves.
    StartupWindows _windows;

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }
    void init() {
        _profile = std::make_unique<TempProfile>();
        WindowPrefs::instance().load();
        qApp->setQuitOnLastWindowClosed(false);
    }
    void cleanup() {
        _windows.window.reset();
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
        std::optional<WallLaunchArgs> args;
        if (wall) args = WallLaunchArgs{QStringLiteral("ws1")};
        auto store = std::make_unique<HeldStore>();
        HeldStore* held = store.get();
        auto started = runTask(startWindows(_windows, args, std::move(store)));
        QVERIFY(_windows.window);
        QVERIFY(_windows.window->isVisible());
        QCOMPARE(currentPage(), QStringLiteral("StartView"));
        QVERIFY(held->waitingReads() > 0);
        // The store keeps its answer however long this lasts: still the start view, no time-out.
        QTest::qWait(500);
        QCOMPARE(currentPage(), QStringLiteral("StartView"));
        QVERIFY(!started->done);
        held->release();
        QTRY_VERIFY_WITH_TIMEOUT(started->done, 10000);
        QCOMPARE(currentPage(), firstPage);
    }

    // The keychain's answer takes round trips to another process: they are asked for before the
    // window is even made, so that they run while it is made and shown.
    void theSessionIsAskedForBeforeTheWindowIsShown() {
        auto store = std::make_unique<WatchingStore>();
        WatchingStore* watching = store.get();
        auto started = runTask(startWindows(_windows, std::nullopt, std::move(store)));
        QTRY_VERIFY_WITH_TIMEOUT(started->done, 10000);
        QCOMPARE(currentPage(), QStringLiteral("LoginPage"));
        QCOMPARE(watching->windowShownAtFirstRead, std::optional<bool>(false));
    }

    // A store that has answered by the time the window is up: the first page replaces the start
    // view before the view is ever painted, so the first frame shows the page.
    void aStoreThatHasAnsweredPutsTheFirstPageInTheFirstFrame() {
        std::vector<QString> painted;
        PaintSpy spy([&](QWidget* widget) {
            const QString name = widget->objectName();
            if (name == QLatin1String("StartView") || name == QLatin1String("LoginPage"))
                painted.push_back(name);
        });
        auto started =
            runTask(startWindows(_windows, std::nullopt, std::make_unique<AnswersAtShowStore>()));
        QTRY_VERIFY_WITH_TIMEOUT(started->done, 10000);
        QVERIFY(!painted.empty());
        QCOMPARE(painted.front(), QStringLiteral("LoginPage"));
    }

    // The tray, the hotkeys and the notifications wait on the display and the session bus;
    // the first page needs none of them, so they follow its first paint.
    void theDesktopShellFollowsTheFirstPagesPaint() {
        auto started = runTask(
            startWindows(_windows, std::nullopt, std::make_unique<MemoryCredentialStore>()));
        std::optional<bool> shellAtFirstPaint;
        PaintSpy spy([&](QWidget* painted) {
            if (!shellAtFirstPaint && painted->objectName() == QLatin1String("LoginPage"))
                shellAtFirstPaint = DesktopShell::current() != nullptr;
        });
        QTRY_VERIFY_WITH_TIMEOUT(started->done, 10000);
        QCOMPARE(currentPage(), QStringLiteral("LoginPage"));
        QCOMPARE(shellAtFirstPaint, std::optional<bool>(false));
        QVERIFY(DesktopShell::current());
    }
};

QTEST_MAIN(TestStartView)
#include "test_start_view.moc"
