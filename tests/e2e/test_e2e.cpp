// The real `corvane` executable, started as a separate process against the stand-in backend
// in this process, watched and driven through its test probe (CORVANE_TEST_PROBE).
//
// Each run gets a throw-away profile folder (preferences and a keychain service of its own).
// Signing in stores the tokens in the real keychain, so those cases need a Secret Service on
// the session bus (scripts/test starts one) and are skipped without it.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "support/stub_backend.h"

namespace {

constexpr int kStartMs = 30000;  // a sanitizer build starts slowly on a busy machine

// One run of the application, seen through its probe file.
class App {
public:
    // Every run has a probe file of its own: a main and a wall process run side by side.
    App(const QString& profile, const QStringList& args)
        : _probe(QDir(profile).filePath(QStringLiteral("probe-%1.json").arg(++serial))) {
        QFile::remove(_probe);
        QFile::remove(_probe + ".cmd");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("CORVANE_PROFILE_DIR", profile);
        env.insert("CORVANE_TEST_PROBE", _probe);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        _process.setProcessEnvironment(env);
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(QStringLiteral(CORVANE_EXE), args);
    }
    ~App() {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }

    QJsonObject state() const {
        QFile file(_probe);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    QString page() const { return state().value("page").toString(); }
    QStringList texts() const {
        QStringList out;
        for (const auto& v : state().value("texts").toArray()) out << v.toString();
        return out;
    }
    bool running() const { return _process.state() == QProcess::Running; }

    void send(const QJsonObject& command) {
        QFile file(_probe + ".cmd");
        QVERIFY(file.open(QIODevice::Append));
        file.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + "\n");
    }
    void type(const QString& target, const QString& text) {
        send({{"op", "type"}, {"target", target}, {"text", text}});
    }
    void key(const QString& target, const QString& key) {
        send({{"op", "key"}, {"target", target}, {"key", key}});
    }
    void click(const QString& target) { send({{"op", "click"}, {"target", target}}); }
    void clickText(const QString& text) { send({{"op", "clickText"}, {"text", text}}); }
    void close() { send({{"op", "close"}}); }

    // Waits for the process to end by itself; its exit code, or -1 when it did not end.
    int waitExit(int ms = 15000) {
        if (!_process.waitForFinished(ms)) return -1;
        return _process.exitStatus() == QProcess::NormalExit ? _process.exitCode() : -1;
    }

private:
    static inline int serial = 0;
    QString _probe;
    QProcess _process;
};

bool hasTextStartingWith(const QStringList& texts, const QString& prefix) {
    for (const QString& t : texts)
        if (t.startsWith(prefix)) return true;
    return false;
}

bool secretServiceReachable() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface()->isServiceRegistered("org.freedesktop.secrets");
}

}  // namespace

class TestE2e : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _profile;
    std::unique_ptr<StubBackend> _backend;

    void writePrefs(const QVariantMap& values) {
        QSettings settings(QDir(_profile->path()).filePath("preferences.ini"),
                           QSettings::IniFormat);
        for (auto it = values.begin(); it != values.end(); ++it)
            settings.setValue(it.key(), it.value());
        settings.sync();
    }

    // What a signed-in run asks for: one workspace with two servers, and no alerts.
    void serveWorkspace() {
        _backend->on("GET", "/workspaces",
                     StubReply::json(Json::array({{{"id", "ws1"}, {"name", "生产环境"}}})));
        _backend->on(
            "GET", "/workspaces/ws1/servers",
            StubReply::json(Json::array(
                {{{"id", "s1"}, {"name", "web-01"}, {"host", "10.0.0.1"}, {"isOnline", true}},
                 {{"id", "s2"}, {"name", "db-01"}, {"host", "10.0.0.2"}, {"isOnline", false}}})));
        _backend->on("GET", "/workspaces/ws1/alert-events", StubReply::json(Json::array()));
    }

private Q_SLOTS:
    void init() {
        _profile = std::make_unique<QTemporaryDir>();
        QVERIFY(_profile->isValid());
        _backend = std::make_unique<StubBackend>();
        QVERIFY(_backend->start());
        _backend->onHandler("POST", "/auth/login", [](const StubRequest& r) {
            const Json body = r.json();
            if (body.value("email", "") == "demo@corvane.local" &&
                body.value("password", "") == "demo123") {
                return StubReply::json({{"token", "e2e-access"},
                                        {"refresh_token", "e2e-refresh"},
                                        {"user", {{"id", "u1"}}}});
            }
            return StubReply::json({{"message", "邮箱或密码错误"}}, 401);
        });
        writePrefs({{"api_base_url", _backend->baseUrl()}, {"api_ws_url", _backend->wsUrl()}});
    }

    void cleanup() {
        _backend.reset();
        _profile.reset();
    }

    void wallWithoutSessionShowsTheNotice() {
        App wall(_profile->path(), {"--wall", "ws1"});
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
        QCOMPARE(_backend->requests().size(), 0);  // a wall without session asks nothing
    }

    void mainWindowOpensAtItsSavedBounds_data() {
        QTest::addColumn<bool>("remember");
        QTest::addColumn<QList<int>>("geometry");  // x and y checked only when remembered
        QTest::newRow("remembered") << true << QList<int>{120, 80, 1200, 760};
        QTest::newRow("remembering off: default size") << false << QList<int>{-1, -1, 1440, 900};
    }

    void mainWindowOpensAtItsSavedBounds() {
        QFETCH(bool, remember);
        QFETCH(QList<int>, geometry);
        writePrefs({{"window_bounds", "120.0,80.0,1200.0,760.0"},
                    {"wall_window_bounds", "5.0,5.0,950.0,600.0"},
                    {"window_remember_bounds", remember}});
        App app(_profile->path(), {});
        QTRY_COMPARE_WITH_TIMEOUT(app.page(), QStringLiteral("LoginPage"), kStartMs);
        QCOMPARE(app.state().value("window").toString(), QStringLiteral("Corvane 桌面客户端"));
        const QJsonArray shown = app.state().value("geometry").toArray();
        for (int i = 0; i < 4; ++i) {
            if (geometry[i] >= 0) QCOMPARE(shown.at(i).toInt(), geometry[i]);
        }
        app.close();
        QCOMPARE(app.waitExit(), 0);
    }

    void wrongPasswordStaysOnTheLoginPage() {
        App app(_profile->path(), {});
        QTRY_COMPARE_WITH_TIMEOUT(app.page(), QStringLiteral("LoginPage"), kStartMs);
        app.type("email", "demo@corvane.local");
        app.type("password", "wrong");
        app.key("password", "Return");
        QTRY_VERIFY_WITH_TIMEOUT(app.texts().contains(QStringLiteral("邮箱或密码错误")), 15000);
        QCOMPARE(app.page(), QStringLiteral("LoginPage"));
        QCOMPARE(_backend->count("POST", "/auth/login"), 1);
        app.close();
        QCOMPARE(app.waitExit(), 0);
    }

    void signInKeepsTheSessionAcrossRuns() {
        if (!secretServiceReachable())
            QSKIP("no Secret Service on the session bus: the session cannot be kept");
        serveWorkspace();
        {
            App app(_profile->path(), {});
            QTRY_COMPARE_WITH_TIMEOUT(app.page(), QStringLiteral("LoginPage"), kStartMs);
            app.type("email", "  demo@corvane.local ");
            app.type("password", "demo123");
            app.click("loginButton");
            QTRY_COMPARE_WITH_TIMEOUT(app.page(), QStringLiteral("HomePage"), 15000);
            // The home page lists the workspace's servers.
            QTest::qWaitFor([&] { return app.texts().contains(QStringLiteral("web-01")); }, 15000);
            QVERIFY2(app.texts().contains(QStringLiteral("web-01")),
                     qPrintable(app.texts().join(QStringLiteral(" | "))));
            QVERIFY(app.texts().contains(QStringLiteral("db-01")));
            const Json body = _backend->requestsTo("POST", "/auth/login").first().json();
            QVERIFY(body["email"] == "demo@corvane.local");
            app.close();
            QCOMPARE(app.waitExit(), 0);
        }
        {
            // The next start finds the tokens in the keychain and opens signed in.
            App app(_profile->path(), {});
            QTRY_COMPARE_WITH_TIMEOUT(app.page(), QStringLiteral("HomePage"), kStartMs);
            // A wall process started now reads the same session.
            App wall(_profile->path(), {"--wall", "ws1"});
            QTRY_COMPARE_WITH_TIMEOUT(wall.page(), QStringLiteral("MonitorWallPage"), kStartMs);
            QCOMPARE(wall.state().value("window").toString(), QStringLiteral("Corvane 监控墙"));
            QTRY_VERIFY_WITH_TIMEOUT(
                hasTextStartingWith(wall.texts(), QStringLiteral("共 2 台 · ")), 15000);
            wall.close();
            QCOMPARE(wall.waitExit(), 0);

            app.click("signOutButton");
            QTRY_COMPARE_WITH_TIMEOUT(app.page(), QStringLiteral("LoginPage"), 15000);
            app.close();
            QCOMPARE(app.waitExit(), 0);
        }
        {
            // Signed out for good: the tokens are gone from the keychain.
            App app(_profile->path(), {});
            QTRY_COMPARE_WITH_TIMEOUT(app.page(), QStringLiteral("LoginPage"), kStartMs);
            app.close();
            QCOMPARE(app.waitExit(), 0);
        }
        QCOMPARE(_backend->count("POST", "/auth/login"), 1);
    }
};

QTEST_GUILESS_MAIN(TestE2e)
#include "test_e2e.moc"
