// The demo's session, workspaces, servers, metrics and dashboard.
#include <QDate>
#include <QDateTime>
#include <cmath>

#include "demo_data.h"

namespace demo {
namespace {

// The expiry date is worked out from today on each call, so the offset in the sample data stays
// relative: 5 becomes the date five days ahead and -3 a date three days past.
Json serverJson(const DemoServer& s) {
    Json o = {{"id", s.id},           {"name", s.name},
              {"host", s.host},       {"ip", s.ip},
              {"os", s.os},           {"region", s.region},
              {"isOnline", s.online}, {"status", s.online ? "online" : "offline"}};
    // The marker for no expiry sits in the same field as real offsets, so hasExpiry has to be
    // asked before any date arithmetic. Both branches are wrapped in Json because the conditional
    // operator needs one common type.
    o["expiresAt"] = !hasExpiry(s) ? Json(nullptr)
                                   : Json(QDate::currentDate()
                                              .addDays(s.expiresInDays)
                                              .toString(Qt::ISODate)
                                              .toStdString());
    return o;
}

// One hour of samples a minute apart, newest first, wobbling around the server's levels.
Json metricsJson(const DemoServer& s) {
    Json points = Json::array();
    // Read once before the loop so that the samples lie exactly 60000 ms apart.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const double memTotal = 16.0 * 1024 * 1024 * 1024;
    const double diskTotal = 200.0 * 1024 * 1024 * 1024;
    // The online test sits in the loop condition, so an offline server answers with an empty
    // array, not with zeros.
    for (int i = 0; i < 60 && s.online; ++i) {
        // The sum stays within plus or minus 9. At i = 0 it is 3, so web-01 starts at 26.5 % CPU
        // and, with a third of the wobble, 42 % memory. For lab-02 at 5.5 % it reaches about -7.3
        // near i = 26, which is why the CPU value is clamped at zero.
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

// Login and refresh answer without a bearer token, since a client has none or an old one at that
// point; the other routes here test it first. Paths are registered whole, one per workspace and
// server, so new sample entries get their routes from the loops.
void addSessionAndServerRoutes(StubBackend& backend) {
    backend.onHandler("POST", "/auth/login", [](const StubRequest& r) {
        const Json body = r.json();
        // A missing field reads as an empty string, which matches neither constant, so it ends in
        // the same 401 as a wrong password.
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
        // The workspace is captured by value, so the handler does not depend on the loop variable
        // after registration.
        backend.onHandler("GET", base + "/servers", [ws](const StubRequest& r) {
            if (!authorised(r)) return unauthorised();
            Json list = Json::array();
            for (const auto& s : ws.servers) list.push_back(serverJson(s));
            return StubReply::json(list);
        });
        backend.onHandler("GET", base + "/dashboard", [ws](const StubRequest& r) {
            if (!authorised(r)) return unauthorised();
            // Offline servers count in the average as well: production gives (23.5 + 31 + 67 + 0)
            // / 4 = 30.375.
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
            // The empty check keeps a workspace without servers from dividing zero by zero, which
            // would give NaN.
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

// Nothing refers to this object; its constructor does the work during static initialisation,
// before main asks for the routes. The unnamed namespace lets other area files use the same name
// for theirs.
const DemoRoutes routes(addSessionAndServerRoutes);

}  // namespace
}  // namespace demo
