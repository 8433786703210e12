#pragma once
// The real `corvane` executable, started as a separate process against the stand-in backend
// in the test's process, watched and driven through its test probe (CORVANE_TEST_PROBE).
//
// Each run gets a throw-away profile folder (preferences and a keychain service of its own).
// Signing in stores the tokens in the real keychain, so those cases need a Secret Service on
// the session bus (scripts/test starts one) and are skipped without it.
//
// Every test_e2e*.cpp in this folder is an executable of its own: one per area of the client.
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
#include <memory>

#include "support/stub_backend.h"

namespace e2e {

// A sanitizer build starts slowly on a busy machine: with every core taken several times over
// by other builds and suites, a start to the login page took 34 s.
inline constexpr int kStartMs = 60000;
// The longest wait for anything the client shows; a passing check returns as soon as it holds.
// Two full suites side by side on eight cores took a sanitizer build 31 s from a click on
// "save" to the list that shows the new entry.
inline constexpr int kWaitMs = 60000;

// One run of the application, seen through its probe file.
class App {
public:
    // Every run has a probe file of its own: a main and a wall process run side by side.
    // `extraEnv` adds to or overrides the run's environment (QT_QPA_PLATFORM=xcb and DISPLAY for a
    // run on a real X server); `screen`: the size of the one offscreen screen the process sees.
    App(const QString& profile, const QStringList& args,
        const QMap<QString, QString>& extraEnv = {}, QSize screen = {1920, 1080})
        : _probe(QDir(profile).filePath(QStringLiteral("probe-%1.json").arg(++serial))) {
        QFile::remove(_probe);
        QFile::remove(_probe + ".cmd");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("CORVANE_PROFILE_DIR", profile);
        env.insert("CORVANE_TEST_PROBE", _probe);
        env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + writeScreen(profile, screen));
        env.insert("ASAN_OPTIONS", QStringLiteral(CORVANE_ASAN_OPTIONS));
        for (auto it = extraEnv.begin(); it != extraEnv.end(); ++it)
            env.insert(it.key(), it.value());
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
    // Ends the process at once, as a crash would (no clean-up of its own).
    void kill() {
        _process.kill();
        _process.waitForFinished(5000);
    }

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
    int waitExit(int ms = kWaitMs) {
        if (!_process.waitForFinished(ms)) return -1;
        return _process.exitStatus() == QProcess::NormalExit ? _process.exitCode() : -1;
    }

private:
    static QString writeScreen(const QString& profile, QSize size) {
        const QString path = QDir(profile).filePath(
            QStringLiteral("screen-%1x%2.json").arg(size.width()).arg(size.height()));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            const QJsonObject screen{{"name", "e2e"},
                                     {"x", 0},
                                     {"y", 0},
                                     {"width", size.width()},
                                     {"height", size.height()}};
            file.write(QJsonDocument(QJsonObject{{"screens", QJsonArray{screen}}}).toJson());
        }
        return path;
    }

    static inline int serial = 0;
    QString _probe;
    QProcess _process;
};

inline bool hasTextStartingWith(const QStringList& texts, const QString& prefix) {
    for (const QString& t : texts)
        if (t.startsWith(prefix)) return true;
    return false;
}

inline bool secretServiceReachable() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface()->isServiceRegistered("org.freedesktop.secrets");
}

// A throw-away profile whose preferences point at a fresh stand-in backend that accepts the
// demo account (demo@corvane.local / demo123).
class Session {
public:
    bool start() {
        if (!_profile.isValid() || !_backend.start()) return false;
        _backend.onHandler("POST", "/auth/login", [](const StubRequest& r) {
            const Json body = r.json();
            if (body.value("email", "") == "demo@corvane.local" &&
                body.value("password", "") == "demo123") {
                return StubReply::json({{"token", "e2e-access"},
                                        {"refresh_token", "e2e-refresh"},
                                        {"user", {{"id", "u1"}}}});
            }
            return StubReply::json({{"message", "邮箱或密码错误"}}, 401);
        });
        writePrefs({{"api_base_url", _backend.baseUrl()}, {"api_ws_url", _backend.wsUrl()}});
        return true;
    }

    QString profile() const { return _profile.path(); }
    StubBackend& backend() { return _backend; }

    void writePrefs(const QVariantMap& values) {
        QSettings settings(QDir(_profile.path()).filePath("preferences.ini"), QSettings::IniFormat);
        for (auto it = values.begin(); it != values.end(); ++it)
            settings.setValue(it.key(), it.value());
        settings.sync();
    }

    // What a signed-in run asks for: workspace "ws1" with servers s1 (web-01, online) and
    // s2 (db-01, offline), and no alerts.
    void serveWorkspace() {
        _backend.on("GET", "/workspaces",
                    StubReply::json(Json::array({{{"id", "ws1"}, {"name", "生产环境"}}})));
        _backend.on(
            "GET", "/workspaces/ws1/servers",
            StubReply::json(Json::array(
                {{{"id", "s1"}, {"name", "web-01"}, {"host", "10.0.0.1"}, {"isOnline", true}},
                 {{"id", "s2"}, {"name", "db-01"}, {"host", "10.0.0.2"}, {"isOnline", false}}})));
        _backend.on("GET", "/workspaces/ws1/alert-events", StubReply::json(Json::array()));
    }

private:
    QTemporaryDir _profile;
    StubBackend _backend;
};

// Signs in through the login page and waits until the home page lists `expectText`.
inline void signIn(App& app, const QString& expectText = QStringLiteral("web-01")) {
    QTRY_COMPARE_WITH_TIMEOUT(app.page(), QStringLiteral("LoginPage"), kStartMs);
    app.type("email", "demo@corvane.local");
    app.type("password", "demo123");
    app.click("loginButton");
    QTRY_COMPARE_WITH_TIMEOUT(app.page(), QStringLiteral("HomePage"), kWaitMs);
    QTRY_VERIFY2_WITH_TIMEOUT(app.texts().contains(expectText),
                              qPrintable(app.texts().join(QStringLiteral(" | "))), kWaitMs);
}

}  // namespace e2e
