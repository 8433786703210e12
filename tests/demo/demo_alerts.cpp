// The demo's alert events and rules and its uptime monitors with their probe results. The
// lists live for the run, so marking, switching, creating and deleting show on the next load.
#include <QDateTime>
#include <memory>

#include "demo_data.h"

namespace demo {
namespace {

// Ids that rules and monitors created during the run take, each with its routes ready.
constexpr int kSpareIds = 24;

// One workspace's lists, shared by all the route handlers of that workspace. The counter covers
// rules and monitors together and is not lowered by a delete, so an id is never given out twice:
// after 20 new rules only 4 monitors can follow.
struct AlertsState {
    Json events = Json::array();
    Json rules = Json::array();
    Json monitors = Json::array();
    int created = 0;
};

// The pointer leads into the list itself, so writing through it changes the stored item. It holds
// only until the list grows or shrinks, so look it up again for each request. An unknown id gives
// null.
Json* findById(Json& list, const std::string& id) {
    for (Json& item : list)
        if (item.value("id", "") == id) return &item;
    return nullptr;
}

void eraseById(Json& list, const std::string& id) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        // Returns right after erasing, since the erase invalidates the iterator the loop would go
        // on with. An id that is not in the list changes nothing.
        if (it->value("id", "") == id) {
            list.erase(it);
            return;
        }
    }
}

// The index wraps around, so the seed texts work with few servers: with two of them, index 2 names
// the first. The check for an empty list also prevents a modulo by zero.
std::string serverName(const DemoWorkspace& ws, int index) {
    return ws.servers.isEmpty() ? "server" : ws.servers[index % ws.servers.size()].name;
}

void seed(const DemoWorkspace& ws, AlertsState& state) {
    // Going through QByteArray makes this a comparison of characters rather than of pointers. The
    // flag decides only whether the disk rule and the gateway monitor start enabled.
    const bool prod = QByteArray(ws.id) == "ws-prod";
    state.rules = Json::array({{{"id", "r-cpu"},
                                {"name", "CPU 持续过高"},
                                {"metric", "cpu"},
                                {"operator", ">"},
                                {"threshold", 85},
                                {"isEnabled", true}},
                               {{"id", "r-mem"},
                                {"name", "内存告急"},
                                {"metric", "memory"},
                                {"operator", ">="},
                                {"threshold", 90.5},
                                {"isEnabled", true}},
                               {{"id", "r-disk"},
                                {"name", "磁盘将满"},
                                {"metric", "disk"},
                                {"operator", ">"},
                                {"threshold", 80},
                                {"isEnabled", prod}},
                               {{"id", "r-ping"},
                                {"name", "网络延迟偏高"},
                                {"metric", "ping"},
                                {"operator", ">"},
                                {"threshold", 200},
                                {"isEnabled", false}}});
    // Newest first, and each ruleId must name one of the rules above, because the route that marks
    // an event is built from it. The times are worked out once here, so the events age while the
    // demo runs.
    state.events = Json::array(
        {{{"id", "ev-1"},
          {"ruleId", "r-cpu"},
          {"ruleName", "CPU 持续过高"},
          {"severity", "critical"},
          {"message", serverName(ws, 2) + " CPU 使用率 97.3%，已持续 5 分钟"},
          {"isResolved", false},
          {"createdAt", isoAgo(4 * 60)}},
         {{"id", "ev-2"},
          {"ruleId", "r-mem"},
          {"ruleName", "内存告急"},
          {"severity", "warning"},
          {"message", serverName(ws, 2) + " 内存使用率 91.2%"},
          {"isResolved", false},
          {"createdAt", isoAgo(47 * 60)}},
         {{"id", "ev-3"},
          {"ruleId", "r-ping"},
          {"ruleName", "网络延迟偏高"},
          {"severity", "info"},
          {"message", serverName(ws, 1) + " 到网关的延迟 230 ms"},
          {"isResolved", false},
          {"createdAt", isoAgo(3 * 3600)}},
         {{"id", "ev-4"},
          {"ruleId", "r-disk"},
          {"ruleName", "磁盘将满"},
          {"severity", "emergency"},
          {"message", serverName(ws, 0) + " 根分区使用率 96%，日志目录增长过快，已清理旧的归档"},
          {"isResolved", true},
          {"createdAt", isoAgo(2 * 86400 + 3600)}}});
    // One monitor of each type, with two always enabled and one always off. The type also matters
    // later: only "http" results carry a status code.
    state.monitors = Json::array({{{"id", "m-site"},
                                   {"name", "官网可用性"},
                                   {"type", "http"},
                                   {"target", "https://www.example.com"},
                                   {"intervalSec", 60},
                                   {"timeoutMs", 5000},
                                   {"isEnabled", true}},
                                  {{"id", "m-db"},
                                   {"name", "数据库端口"},
                                   {"type", "tcp"},
                                   {"target", "10.0.2.21:5432"},
                                   {"intervalSec", 30},
                                   {"timeoutMs", 2000},
                                   {"isEnabled", true}},
                                  {{"id", "m-gw"},
                                   {"name", "网关连通性"},
                                   {"type", "ping"},
                                   {"target", "10.0.0.1"},
                                   {"intervalSec", 120},
                                   {"timeoutMs", 5000},
                                   {"isEnabled", prod}},
                                  {{"id", "m-dns"},
                                   {"name", "域名解析"},
                                   {"type", "dns"},
                                   {"target", "example.com"},
                                   {"intervalSec", 300},
                                   {"timeoutMs", 10000},
                                   {"isEnabled", false}}});
}

// A dozen probes a minute apart, newest first; every fifth one failed.
Json probeResults(const Json& monitor) {
    Json list = Json::array();
    const bool http = monitor.value("type", "") == "http";
    for (int i = 0; i < 12; ++i) {
        // Fails at i = 3 and i = 8, so the newest three probes are always good.
        const bool ok = i % 5 != 3;
        // The spacing is the monitor's own interval, 60 seconds if it has none: with 30 the probes
        // lie 7, 37, 67 seconds back and so on. They are recomputed at each request, so the newest
        // is always 7 seconds old.
        Json r = {{"time", isoAgo(i * monitor.value("intervalSec", 60) + 7)}, {"isSuccess", ok}};
        if (ok) {
            // Spreads the times between 40 and 129 ms without randomness, so every load shows the
            // same ones: 40, 77 and 114 for the first three. Failed probes get an error text
            // instead of a time.
            r["responseMs"] = 40 + (i * 37) % 90;
            if (http) r["statusCode"] = 200;
        } else {
            r["errorMsg"] = http ? "连接超时（5000 ms 内无响应）" : "目标不可达";
            if (http) r["statusCode"] = 504;
        }
        list.push_back(r);
    }
    return list;
}

StubReply noContent() {
    return StubReply::empty(204);
}

// Registers the rule and the monitor routes for the id without asking which kind it is, since a
// spare id may become either. The handlers look the item up when a request comes, so an id not in
// use is answered properly. The id and the shared pointer are captured by value because the
// handlers outlive this call.
void addItemRoutes(StubBackend& backend, const QString& base, const std::string& id,
                   const std::shared_ptr<AlertsState>& state) {
    const QString rulePath = base + "/alerts/" + QString::fromStdString(id);
    onAuthorised(backend, "PATCH", rulePath, [state, id](const StubRequest& r) {
        Json* rule = findById(state->rules, id);
        if (!rule) return StubReply::json({{"message", "规则不存在"}}, 404);
        (*rule)["isEnabled"] = r.json().value("isEnabled", true);
        return StubReply::json(*rule);
    });
    // Deleting is repeatable: an id that is already gone still gets the 204.
    onAuthorised(backend, "DELETE", rulePath, [state, id](const StubRequest&) {
        eraseById(state->rules, id);
        return noContent();
    });
    const QString monitorPath = base + "/monitors/" + QString::fromStdString(id);
    onAuthorised(backend, "PATCH", monitorPath, [state, id](const StubRequest& r) {
        Json* monitor = findById(state->monitors, id);
        if (!monitor) return StubReply::json({{"message", "监控任务不存在"}}, 404);
        (*monitor)["isEnabled"] = r.json().value("isEnabled", true);
        return StubReply::json(*monitor);
    });
    onAuthorised(backend, "DELETE", monitorPath, [state, id](const StubRequest&) {
        eraseById(state->monitors, id);
        return noContent();
    });
    onAuthorised(backend, "GET", monitorPath + "/results", [state, id](const StubRequest&) {
        Json* monitor = findById(state->monitors, id);
        // A monitor that was deleted or not created yet gives an empty list here, not the 404 of
        // the PATCH route.
        return StubReply::json(monitor ? probeResults(*monitor) : Json::array());
    });
}

void addAlertRoutes(StubBackend& backend) {
    for (const DemoWorkspace& ws : workspaces()) {
        // Each workspace gets a state of its own, so a change in one does not show in another. The
        // handlers hold the shared pointer, which keeps the state alive after this function
        // returns.
        auto state = std::make_shared<AlertsState>();
        // Must come before the routes, because the loops further down read the seeded lists to
        // learn which ids need one.
        seed(ws, *state);
        const QString base = workspacePath(ws);
        onAuthorised(backend, "GET", base + "/alert-events",
                     [state](const StubRequest&) { return StubReply::json(state->events); });
        onAuthorised(backend, "GET", base + "/alerts",
                     [state](const StubRequest&) { return StubReply::json(state->rules); });
        onAuthorised(backend, "POST", base + "/alerts", [state](const StubRequest& r) {
            // The limit is tested before the counter goes up, so the highest id is "new-24", the
            // last one that has routes.
            if (state->created >= kSpareIds)
                return StubReply::json({{"message", "演示环境最多新建 24 项"}}, 400);
            const Json body = r.json();
            // The counter is raised before use, so the first id is "new-1", matching the loop that
            // prepares the spare routes.
            Json rule = {{"id", "new-" + std::to_string(++state->created)},
                         {"name", body.value("name", "")},
                         {"metric", body.value("metric", "cpu")},
                         {"operator", body.value("operator", "gt")},
                         {"threshold", body.value("threshold", 0.0)},
                         {"isEnabled", true}};
            state->rules.push_back(rule);
            return StubReply::json(rule, 201);
        });
        onAuthorised(backend, "GET", base + "/monitors",
                     [state](const StubRequest&) { return StubReply::json(state->monitors); });
        onAuthorised(backend, "POST", base + "/monitors", [state](const StubRequest& r) {
            if (state->created >= kSpareIds)
                return StubReply::json({{"message", "演示环境最多新建 24 项"}}, 400);
            const Json body = r.json();
            Json monitor = {{"id", "new-" + std::to_string(++state->created)},
                            {"name", body.value("name", "")},
                            {"type", body.value("type", "http")},
                            {"target", body.value("target", "")},
                            {"intervalSec", body.value("intervalSec", 60)},
                            {"timeoutMs", body.value("timeoutMs", 5000)},
                            {"isEnabled", true}};
            state->monitors.push_back(monitor);
            return StubReply::json(monitor, 201);
        });
        // Only the seeded events need a route, as nothing adds events during the run. A path looks
        // like /alerts/r-cpu/events/ev-1 below the workspace.
        for (const Json& event : state->events) {
            const std::string id = event.value("id", "");
            const QString path = base + "/alerts/" +
                                 QString::fromStdString(event.value("ruleId", "")) + "/events/" +
                                 QString::fromStdString(id);
            onAuthorised(backend, "PATCH", path, [state, id](const StubRequest&) {
                // Sets the flag rather than toggling it, so marking an event twice leaves it
                // resolved.
                if (Json* e = findById(state->events, id)) (*e)["isResolved"] = true;
                return noContent();
            });
        }
        // The braces copy both lists, so the loop does not depend on the live state; only the ids
        // are taken from the copies.
        for (const Json& list : {state->rules, state->monitors})
            for (const Json& item : list) addItemRoutes(backend, base, item.value("id", ""), state);
        // Runs from 1 up to and including kSpareIds, as the ids do. The routes exist before the
        // items: until one is created, PATCH answers 404.
        for (int i = 1; i <= kSpareIds; ++i)
            addItemRoutes(backend, base, "new-" + std::to_string(i), state);
    }
}

// Constructing this object hands addAlertRoutes over; nothing else here refers to the function, so
// removing this line would leave the demo without these routes.
const DemoRoutes routes(addAlertRoutes);

}  // namespace
}  // namespace demo
