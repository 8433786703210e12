// A stand-in backend with sample data to try the client by hand.
//
//   corvane_demo_backend [--port 18080] [--profile <folder>]
//
// Prints its base URL and runs until it is killed. With --profile it also writes that address
// into the profile's preferences, so `CORVANE_PROFILE_DIR=<folder> corvane` talks to it at once;
// otherwise enter the address under "API 服务器设置" on the login page.
// Account: demo@corvane.local / demo123.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QSettings>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/preferences.h"
#include "support/stub_backend.h"

namespace {

const char* kEmail = "demo@corvane.local";
const char* kPassword = "demo123";
const char* kToken = "demo-access-token";

constexpr int kNoExpiry = std::numeric_limits<int>::min();

struct DemoServer {
    const char* id;
    const char* name;
    const char* host;
    const char* ip;
    const char* os;
    const char* region;
    bool online;
    int expiresInDays;  // from today, so the badges read the same on any day; kNoExpiry: none
    double cpu;
    double mem;
    double disk;
};

struct DemoWorkspace {
    const char* id;
    const char* name;
    QList<DemoServer> servers;
};

const QList<DemoWorkspace>& workspaces() {
    static const QList<DemoWorkspace> all{
        {"ws-prod",
         "生产环境",
         {{"srv-web-01", "web-01", "web-01.prod.corvane.local", "10.0.1.11", "Ubuntu 22.04",
           "华东 1", true, 42, 23.5, 41.0, 57.0},
          {"srv-web-02", "web-02", "web-02.prod.corvane.local", "10.0.1.12", "Ubuntu 22.04",
           "华东 1", true, 5, 31.0, 44.5, 61.0},
          {"srv-db-01", "db-01", "db-01.prod.corvane.local", "10.0.2.21", "Debian 12", "华东 2",
           true, -3, 67.0, 82.0, 73.5},
          {"srv-cache-01", "cache-01", "cache-01.prod.corvane.local", "10.0.2.31", "Rocky Linux 9",
           "华东 2", false, kNoExpiry, 0.0, 0.0, 20.0}}},
        {"ws-lab",
         "测试实验室",
         {{"srv-lab-01", "lab-01", "lab-01.lab.corvane.local", "192.168.10.5",
           "Windows Server 2022", "本地机房", true, kNoExpiry, 12.0, 35.0, 48.0},
          {"srv-lab-02", "lab-02", "lab-02.lab.corvane.local", "192.168.10.6", "Alpine 3.19",
           "本地机房", true, kNoExpiry, 5.5, 18.0, 22.0}}},
    };
    return all;
}

bool authorised(const StubRequest& r) {
    return r.header("authorization") == QByteArray("Bearer ") + kToken;
}

StubReply unauthorised() {
    return StubReply::json({{"message", "未登录或登录已过期"}}, 401);
}

Json serverJson(const DemoServer& s) {
    Json o = {{"id", s.id},           {"name", s.name},
              {"host", s.host},       {"ip", s.ip},
              {"os", s.os},           {"region", s.region},
              {"isOnline", s.online}, {"status", s.online ? "online" : "offline"}};
    o["expiresAt"] = s.expiresInDays == kNoExpiry ? Json(nullptr)
                                                  : Json(QDate::currentDate()
                                                             .addDays(s.expiresInDays)
                                                             .toString(Qt::ISODate)
                                                             .toStdString());
    return o;
}

// One hour of samples a minute apart, newest first, wobbling around the server's levels.
Json metricsJson(const DemoServer& s) {
    Json points = Json::array();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const double memTotal = 16.0 * 1024 * 1024 * 1024;
    const double diskTotal = 200.0 * 1024 * 1024 * 1024;
    for (int i = 0; i < 60 && s.online; ++i) {
        const double wobble = std::sin(i / 6.0) * 6 + std::cos(i / 2.5) * 3;
        points.push_back({{"time", QDateTime::fromMSecsSinceEpoch(now - i * 60000)
                                       .toUTC()
                                       .toString(Qt::ISODate)
                                       .toStdString()},
                          {"cpuPercent", std::max(0.0, s.cpu + wobble)},
                          {"memUsed", memTotal * (s.mem + wobble / 3) / 100},
                          {"memTotal", memTotal},
                          {"diskUsed", diskTotal * s.disk / 100},
                          {"diskTotal", diskTotal},
                          {"netInBytes", 1.5e6 + wobble * 1e5},
                          {"netOutBytes", 0.8e6 + wobble * 5e4},
                          {"load1", s.cpu / 25 + wobble / 20}});
    }
    return points;
}

void addRoutes(StubBackend& backend) {
    backend.onHandler("POST", "/auth/login", [](const StubRequest& r) {
        const Json body = r.json();
        if (body.value("email", "") != kEmail || body.value("password", "") != kPassword) {
            return StubReply::json({{"message", "邮箱或密码错误"}}, 401);
        }
        return StubReply::json(
            {{"token", kToken},
             {"refresh_token", "demo-refresh-token"},
             {"user", {{"id", "u-demo"}, {"email", kEmail}, {"name", "演示用户"}}}});
    });
    backend.onHandler("POST", "/auth/refresh", [](const StubRequest&) {
        return StubReply::json({{"token", kToken}});
    });
    backend.onHandler("GET", "/auth/me", [](const StubRequest& r) {
        if (!authorised(r)) return unauthorised();
        return StubReply::json({{"id", "u-demo"}, {"email", kEmail}, {"name", "演示用户"}});
    });
    backend.onHandler("GET", "/workspaces", [](const StubRequest& r) {
        if (!authorised(r)) return unauthorised();
        Json list = Json::array();
        for (const auto& ws : workspaces()) list.push_back({{"id", ws.id}, {"name", ws.name}});
        return StubReply::json(list);
    });
    for (const DemoWorkspace& ws : workspaces()) {
        const QString base = QStringLiteral("/workspaces/") + QString::fromUtf8(ws.id);
        backend.onHandler("GET", base + "/servers", [ws](const StubRequest& r) {
            if (!authorised(r)) return unauthorised();
            Json list = Json::array();
            for (const auto& s : ws.servers) list.push_back(serverJson(s));
            return StubReply::json(list);
        });
        backend.onHandler("GET", base + "/dashboard", [ws](const StubRequest& r) {
            if (!authorised(r)) return unauthorised();
            double cpu = 0;
            Json recent = Json::array();
            for (const auto& s : ws.servers) {
                cpu += s.cpu;
                recent.push_back(
                    {{"serverName", s.name},
                     {"isOnline", s.online},
                     {"timestamp",
                      QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString()}});
            }
            return StubReply::json(
                {{"totalServers", ws.servers.size()},
                 {"activeMonitors", 3},
                 {"alertsTotal", 2},
                 {"avgCpu", ws.servers.isEmpty() ? 0.0 : cpu / ws.servers.size()},
                 {"recentActivity", recent}});
        });
        backend.onHandler("GET", base + "/server-comparison", [ws](const StubRequest& r) {
            if (!authorised(r)) return unauthorised();
            Json list = Json::array();
            for (const auto& s : ws.servers) {
                list.push_back(
                    {{"name", s.name}, {"cpu", s.cpu}, {"memory", s.mem}, {"disk", s.disk}});
            }
            return StubReply::json(list);
        });
        for (const DemoServer& s : ws.servers) {
            backend.onHandler("GET", base + "/servers/" + QString::fromUtf8(s.id) + "/metrics",
                              [s](const StubRequest& r) {
                                  if (!authorised(r)) return unauthorised();
                                  return StubReply::json(metricsJson(s));
                              });
        }
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Corvane demo backend with sample data"));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("port"),
                      QStringLiteral("HTTP port to listen on (default 18080)."),
                      QStringLiteral("port"), QStringLiteral("18080")});
    parser.addOption(
        {QStringLiteral("profile"),
         QStringLiteral("Profile folder whose preferences get this backend's address."),
         QStringLiteral("folder")});
    parser.process(app);

    StubBackend backend;
    const quint16 port = quint16(parser.value(QStringLiteral("port")).toUInt());
    if (!backend.start(port, port ? quint16(port + 1) : quint16(0))) {
        std::fprintf(stderr, "could not start the demo backend\n");
        return 1;
    }
    addRoutes(backend);

    if (parser.isSet(QStringLiteral("profile"))) {
        qputenv("CORVANE_PROFILE_DIR", parser.value(QStringLiteral("profile")).toLocal8Bit());
        auto settings = Preferences::open();
        settings->setValue(QStringLiteral("api_base_url"), backend.baseUrl());
        settings->setValue(QStringLiteral("api_ws_url"), backend.wsUrl());
        settings->sync();
    }
    std::printf("base_url=%s\nws_url=%s\naccount=%s / %s\n", qPrintable(backend.baseUrl()),
                qPrintable(backend.wsUrl()), kEmail, kPassword);
    std::fflush(stdout);
    return app.exec();
}
