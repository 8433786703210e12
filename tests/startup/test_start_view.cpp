// The window is there before the session has been read: a keyring that waits for its password
// (here a store that answers late) keeps the start view up, never the user without a window.
#include <QTimer>
#include <qcoro/qcorotimer.h>
#include <QtTest>

#include "app/main_window.h"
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
};

QTEST_MAIN(TestStartView)
#include "test_start_view.moc"
