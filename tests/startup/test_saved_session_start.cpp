// A start with a saved session, as the process starts, against the stand-in backend: the home
// page's first answers (the workspaces, then the servers of the first one) are asked for while
// the window and the page are being made, and the page shows them without asking again. The
// backend sees what the page alone would have sent, in the same order, and a failed answer
// reaches the page as its own call's failure would.
#include <QComboBox>
#include <QtTest>
#include <memory>
#include <optional>

#include "app/main_window.h"
#include "app/startup.h"
#include "core/api_client.h"
#include "core/credential_store.h"
#include "core/preferences.h"
#include "core/session_store.h"
#include "core/window_prefs.h"
#include "home/home_fixture.h"
#include "widgets/page_stack.h"

class TestSavedSessionStart : public QObject {
    Q_OBJECT

    std::unique_ptr<TempProfile> _profile;
    std::unique_ptr<StubBackend> _backend;
    // Lives as long as the test object: a start still running when a test function ends (one
    // that failed on the way) finds the window gone, never the windows themselves.
    StartupWindows _windows;

    // A profile whose saved session points at the stand-in.
    std::unique_ptr<CredentialStore> savedSession() {
        std::unique_ptr<QSettings> settings = Preferences::open();
        settings->setValue(QStringLiteral("api_base_url"), _backend->baseUrl());
        settings->setValue(QStringLiteral("api_ws_url"), _backend->wsUrl());
        settings->sync();
        auto store = std::make_unique<MemoryCredentialStore>();
        store->entries.insert(QStringLiteral("access_token"), QStringLiteral("t-access"));
        store->entries.insert(QStringLiteral("refresh_token"), QStringLiteral("t-refresh"));
        return store;
    }

    // Starts the process's windows and waits until the first page is up.
    void start(std::optional<WallLaunchArgs> wall = std::nullopt) {
        auto started = runTask(startWindows(_windows, std::move(wall), savedSession()));
        QTRY_VERIFY_WITH_TIMEOUT(started->done, 10000);
    }

    HomePage* homePage() const {
        return qobject_cast<HomePage*>(_windows.window->stack()->current());
    }

    // The GET requests the backend saw, in order, leaving out the alert watcher's.
    QStringList pagesRequests() const {
        QStringList paths;
        for (const StubRequest& r : _backend->requests())
            if (r.method == "GET" && !r.path.endsWith(QLatin1String("/alert-events")))
                paths << r.path;
        return paths;
    }

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }
    void init() {
        HomePage::autoUpdateDelayMs = 3600000;
        AlertMonitor::pollIntervalMs = 3600000;
        _profile = std::make_unique<TempProfile>();
        WindowPrefs::instance().load();
        qApp->setQuitOnLastWindowClosed(false);
        _backend = std::make_unique<StubBackend>();
        QVERIFY(_backend->start());
        _backend->on("GET", "/workspaces/ws1/alert-events", StubReply::json(Json::array()));
        _backend->on("GET", "/workspaces",
                     StubReply::json(workspacesJson({{"ws1", "生产环境"}, {"ws2", "测试环境"}})));
        _backend->on("GET", serversPath("ws1"),
                     StubReply::json(Json::array({serverJson("s1", "Web-01", "web01.example.com"),
                                                  serverJson("s2", "db-main", "db.internal")})));
    }
    void cleanup() {
        _windows.window.reset();
        AlertMonitor::instance().stop();
        RealtimeService::instance().reset();
        SessionStore::instance().close();
        WindowPrefs::instance().close();
        ApiClient::instance().accessToken.reset();
        ApiClient::instance().refreshToken.reset();
        _backend.reset();
        _profile.reset();
    }

    void theHomePageShowsTheAnswersAskedForAtStart() {
        start();
        HomePage* page = homePage();
        QVERIFY(page);
        QTRY_COMPARE(page->bodyView(), HomePage::BodyView::servers);
        QCOMPARE(cardNames(page->grid()), (QStringList{"Web-01", "db-main"}));
        QCOMPARE(page->workspaceChooser()->currentText(), QStringLiteral("生产环境"));
        // Once each, the workspaces first, with the saved token.
        QCOMPARE(pagesRequests(), (QStringList{"/workspaces", serversPath("ws1")}));
        for (const StubRequest& r : _backend->requests())
            QCOMPARE(r.header("authorization"), QByteArray("Bearer t-access"));
        // A reload of the page asks again, as it always did.
        _backend->clearRequests();
        QTest::mouseClick(page->findChild<QWidget*>(QStringLiteral("refreshButton")),
                          Qt::LeftButton);
        QTRY_COMPARE(pagesRequests(), (QStringList{serversPath("ws1")}));
    }

    // What went wrong with an answer asked for early is what the page shows, as when it asks.
    void aFailedAnswerAskedForAtStartReachesThePage_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("asked");
        QTest::newRow("workspaces")
            << QStringLiteral("/workspaces") << QStringList{QStringLiteral("/workspaces")};
        QTest::newRow("servers") << serversPath("ws1")
                                 << QStringList{QStringLiteral("/workspaces"), serversPath("ws1")};
    }
    void aFailedAnswerAskedForAtStartReachesThePage() {
        QFETCH(QString, path);
        QFETCH(QStringList, asked);
        _backend->on("GET", path, StubReply::json(Json{{"message", "后端维护中"}}, 503));
        start();
        HomePage* page = homePage();
        QVERIFY(page);
        QTRY_COMPARE(page->bodyView(), HomePage::BodyView::error);
        QCOMPARE(page->errorLabel()->text(), QStringLiteral("后端维护中"));
        QCOMPARE(pagesRequests(), asked);
    }

    void noWorkspaceAsksForNoServers() {
        _backend->on("GET", "/workspaces", StubReply::json(Json::array()));
        start();
        HomePage* page = homePage();
        QVERIFY(page);
        QTRY_COMPARE(page->bodyView(), HomePage::BodyView::noWorkspace);
        QCOMPARE(pagesRequests(), (QStringList{"/workspaces"}));
    }

    // A wall process shows one workspace's servers and never the home page: nothing is asked
    // for the home page there.
    void aWallProcessAsksNothingForTheHomePage() {
        _backend->on("GET", serversPath("ws2"), StubReply::json(Json::array()));
        start(WallLaunchArgs{QStringLiteral("ws2")});
        QTest::qWait(200);
        QCOMPARE(_backend->count("GET", "/workspaces"), 0);
        QCOMPARE(_backend->count("GET", serversPath("ws1")), 0);
    }
};

QTEST_MAIN(TestSavedSessionStart)
#include "test_saved_session_start.moc"
