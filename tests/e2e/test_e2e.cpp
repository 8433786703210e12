// Start-up, sign-in and sign-out of the real executable, and a wall process beside it.
#include "e2e_app.h"

using namespace e2e;

class TestE2e : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> _session;

    StubBackend& backend() { return _session->backend(); }
    QString profile() const { return _session->profile(); }

private Q_SLOTS:
    void init() {
        _session = std::make_unique<Session>();
        QVERIFY(_session->start());
    }

    void cleanup() { _session.reset(); }

    void wallWithoutSessionShowsTheNotice() {
        App wall(profile(), {"--wall", "ws1"});
        QTRY_COMPARE_WITH_TIMEOUT(wall.page(), QStringLiteral("WallNotLoggedIn"), kStartMs);
        QCOMPARE(wall.state().value("window").toString(), QStringLiteral("Corvane 监控墙"));
        QVERIFY(
            wall.texts().contains(QStringLiteral("还没有登录，请先在主窗口登录后再打开监控墙")));
        QVERIFY(wall.texts().contains(QStringLiteral("关闭这个窗口")));
        // Its default size; the wall window has its own bounds key.
        const QJsonArray geometry = wall.state().value("geometry").toArray();
        QCOMPARE(geometry.at(2).toInt(), 1600);
        QCOMPARE(geometry.at(3).toInt(), 1000);
        wall.clickText(QStringLiteral("关闭这个窗口"));
        QCOMPARE(wall.waitExit(), 0);
        QCOMPARE(backend().requests().size(), 0);  // a wall without session asks nothing
    }

    // Saved bounds are used while they fit a screen; otherwise, and for the default size, the
    // window is centred on the screen and never larger than it.
    void mainWindowOpensAtItsSavedBounds_data() {
        QTest::addColumn<QString>("bounds");
        QTest::addColumn<bool>("remember");
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QList<int>>("geometry");  // -1: not checked
        const QString saved = QStringLiteral("120.0,80.0,1200.0,760.0");
        const QSize large(1920, 1080), small(1280, 800);
        QTest::newRow("remembered") << saved << true << large << QList<int>{120, 80, 1200, 760};
        QTest::newRow("remembering off: default size")
            << saved << false << large << QList<int>{-1, -1, 1440, 900};
        QTest::newRow("small screen: default clamped")
            << saved << false << small << QList<int>{0, 0, 1280, 800};
        QTest::newRow("small screen: saved pulled onto it")
            << saved << true << small << QList<int>{80, 40, 1200, 760};
        QTest::newRow("saved beyond every screen: default")
            << QStringLiteral("3000.0,2000.0,1200.0,760.0") << true << large
            << QList<int>{-1, -1, 1440, 900};
    }

    void mainWindowOpensAtItsSavedBounds() {
        QFETCH(QString, bounds);
        QFETCH(bool, remember);
        QFETCH(QSize, screen);
        QFETCH(QList<int>, geometry);
        _session->writePrefs({{"window_bounds", bounds},
                              {"wall_window_bounds", "5.0,5.0,950.0,600.0"},
                              {"window_remember_bounds", remember}});
        App app(profile(), {}, {}, screen);
        QTRY_COMPARE_WITH_TIMEOUT(app.page(), QStringLiteral("LoginPage"), kStartMs);
        QCOMPARE(app.state().value("window").toString(), QStringLiteral("Corvane 桌面客户端"));
        const QJsonArray shown = app.state().value("geometry").toArray();
        for (int i = 0; i < 4; ++i) {
            if (geometry[i] >= 0) QCOMPARE(shown.at(i).toInt(), geometry[i]);
        }
        QVERIFY(shown.at(0).toInt() >= 0 && shown.at(1).toInt() >= 0);
        QVERIFY(shown.at(0).toInt() + shown.at(2).toInt() <= screen.width());
        app.close();
        QCOMPARE(app.waitExit(), 0);
    }

    // A second start of the same profile hands over to the running client, whose window comes
    // back, and ends; a lock left by a killed client does not block the next start.
    void aSecondStartHandsOverToTheFirst() {
        {
            App first(profile(), {});
            QTRY_COMPARE_WITH_TIMEOUT(first.page(), QStringLiteral("LoginPage"), kStartMs);
            first.send({{"op", "minimize"}});
            QTRY_VERIFY_WITH_TIMEOUT(first.state().value("minimized").toBool(), kWaitMs);

            App second(profile(), {});
            QCOMPARE(second.waitExit(kStartMs), 0);
            QTRY_VERIFY_WITH_TIMEOUT(!first.state().value("minimized").toBool(), kWaitMs);
            QVERIFY(first.state().value("visible").toBool());
            QVERIFY(first.running());

            // A wall process is never handed over.
            App wall(profile(), {"--wall", "ws1"});
            QTRY_COMPARE_WITH_TIMEOUT(wall.page(), QStringLiteral("WallNotLoggedIn"), kStartMs);
            wall.clickText(QStringLiteral("关闭这个窗口"));
            QCOMPARE(wall.waitExit(), 0);
            first.kill();
        }
        // The killed client left its lock and its local socket behind: the next start still
        // becomes the one running copy, and a start after it hands over instead of opening a
        // second window on the same profile.
        App after(profile(), {});
        QTRY_COMPARE_WITH_TIMEOUT(after.page(), QStringLiteral("LoginPage"), kStartMs);
        QVERIFY(after.running());
        after.send({{"op", "minimize"}});
        QTRY_VERIFY_WITH_TIMEOUT(after.state().value("minimized").toBool(), kWaitMs);

        App third(profile(), {});
        QCOMPARE(third.waitExit(kStartMs), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!after.state().value("minimized").toBool(), kWaitMs);
        QVERIFY(after.running());
    }

    void wrongPasswordStaysOnTheLoginPage() {
        App app(profile(), {});
        QTRY_COMPARE_WITH_TIMEOUT(app.page(), QStringLiteral("LoginPage"), kStartMs);
        app.type("email", "demo@corvane.local");
        app.type("password", "wrong");
        app.key("password", "Return");
        QTRY_VERIFY_WITH_TIMEOUT(app.texts().contains(QStringLiteral("邮箱或密码错误")), kWaitMs);
        QCOMPARE(app.page(), QStringLiteral("LoginPage"));
        QCOMPARE(backend().count("POST", "/auth/login"), 1);
        app.close();
        QCOMPARE(app.waitExit(), 0);
    }

    void signInKeepsTheSessionAcrossRuns() {
        if (!secretServiceReachable())
            QSKIP("no Secret Service on the session bus: the session cannot be kept");
        _session->serveWorkspace();
        {
            App app(profile(), {});
            QTRY_COMPARE_WITH_TIMEOUT(app.page(), QStringLiteral("LoginPage"), kStartMs);
            app.type("email", "  demo@corvane.local ");
            app.type("password", "demo123");
            app.click("loginButton");
            QTRY_COMPARE_WITH_TIMEOUT(app.page(), QStringLiteral("HomePage"), kWaitMs);
            // The home page lists the workspace's servers.
            QTRY_VERIFY2_WITH_TIMEOUT(app.texts().contains(QStringLiteral("web-01")),
                                      qPrintable(app.texts().join(QStringLiteral(" | "))), kWaitMs);
            QVERIFY(app.texts().contains(QStringLiteral("db-01")));
            const Json body = backend().requestsTo("POST", "/auth/login").first().json();
            QVERIFY(body["email"] == "demo@corvane.local");
            app.close();
            QCOMPARE(app.waitExit(), 0);
        }
        {
            // The next start finds the tokens in the keychain and opens signed in.
            App app(profile(), {});
            QTRY_COMPARE_WITH_TIMEOUT(app.page(), QStringLiteral("HomePage"), kStartMs);
            // A wall process started now reads the same session.
            App wall(profile(), {"--wall", "ws1"});
            QTRY_COMPARE_WITH_TIMEOUT(wall.page(), QStringLiteral("MonitorWallPage"), kStartMs);
            QCOMPARE(wall.state().value("window").toString(), QStringLiteral("Corvane 监控墙"));
            QTRY_VERIFY_WITH_TIMEOUT(
                hasTextStartingWith(wall.texts(), QStringLiteral("共 2 台 · ")), kWaitMs);
            wall.close();
            QCOMPARE(wall.waitExit(), 0);
            // The wall said goodbye on its socket rather than dropping it.
            QTRY_VERIFY_WITH_TIMEOUT(backend().wsCloseCodes().contains(1000), kWaitMs);

            app.click("signOutButton");
            QTRY_COMPARE_WITH_TIMEOUT(app.page(), QStringLiteral("LoginPage"), kWaitMs);
            app.close();
            QCOMPARE(app.waitExit(), 0);
        }
        {
            // Signed out for good: the tokens are gone from the keychain.
            App app(profile(), {});
            QTRY_COMPARE_WITH_TIMEOUT(app.page(), QStringLiteral("LoginPage"), kStartMs);
            app.close();
            QCOMPARE(app.waitExit(), 0);
        }
        QCOMPARE(backend().count("POST", "/auth/login"), 1);
    }
};

QTEST_GUILESS_MAIN(TestE2e)
#include "test_e2e.moc"
