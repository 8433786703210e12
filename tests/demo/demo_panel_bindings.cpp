// The demo's hosting-panel bindings: a few per server, created, edited, tested and deleted for
// real in memory, with an overview of sites, certificates and host figures for each.
#include <QHash>
#include <memory>

#include "demo_data.h"

namespace demo {
namespace {

// One server's bindings, in the order the backend lists them.
struct PanelStore {
    // The list route returns this array as it stands, and findBinding hands out pointers into it.
    Json list = Json::array();
    // Counts the bindings created at run time. It only grows, so the id of a deleted binding is
    // not given out again.
    int serial = 0;
};

// The Json parameters may be null: an unnamed binding, one without a status or error, or one
// without a key hint. A negative checkedAgo stands for "not checked yet" and turns lastCheckedAt
// into null instead of a time.
Json panelBinding(const std::string& id, Json name, const std::string& adapter,
                  const std::string& url, bool enabled, Json status, Json error, bool keyed,
                  Json hint, qint64 checkedAgo) {
    return {{"id", id},
            {"adapter", adapter},
            {"name", std::move(name)},
            {"panelUrl", url},
            {"enabled", enabled},
            {"lastStatus", std::move(status)},
            {"errorMsg", std::move(error)},
            {"lastCheckedAt", checkedAgo < 0 ? Json(nullptr) : Json(isoAgo(checkedAgo))},
            {"apiKeyConfigured", keyed},
            {"apiKeyHint", std::move(hint)}};
}

// Chooses the bindings by server id. The web server gets one working, one failing and one disabled
// without a key, so that each state can be seen; servers not named here start with none.
QList<Json> startingBindings(const DemoServer& s) {
    const std::string sid = s.id;
    const std::string ip = s.ip;
    if (sid == "srv-web-01") {
        return {
            panelBinding("pb-web-1", "主站宝塔", "bt", "https://" + ip + ":8888", true, "ok",
                         nullptr, true, "8f2a…c91e", 600),
            panelBinding("pb-web-2", nullptr, "aapanel", "https://" + ip + ":7800", true, "error",
                         "签名校验失败：请检查 API 密钥和 IP 白名单", true, "k3…9d", 3600),
            panelBinding("pb-web-3", "旧面板（迁移中）", "bt", "http://" + ip + ":8888", false,
                         nullptr, nullptr, false, nullptr, -1)};
    }
    // The server id goes into the binding id, so the two servers sharing this branch get different
    // ones, such as pb-srv-db-01.
    if (sid == "srv-db-01" || sid == "srv-lab-01") {
        return {panelBinding("pb-" + sid, "数据库面板", "bt", "https://" + ip + ":8888", true, "ok",
                             nullptr, true, "a1…77", 1800)};
    }
    return {};
}

// Each section carries its own ok flag, so one can fail while the others still hold data. Only the
// sites section depends on the binding; system and certificates are the same for all.
Json panelOverview(const Json& binding) {
    // A missing status falls back to null, which does not equal "error", so a binding that has not
    // been tested still gets its sites.
    const bool broken = binding.value("lastStatus", Json()) == Json("error");
    Json sites =
        broken
            ? Json{{"ok", false}, {"error", "站点接口返回 403：IP 未放行"}}
            : Json{{"ok", true},
                   {"data",
                    {{"list",
                      {{{"id", 1},
                        {"name", "www.corvane.local"},
                        {"rootPath", "/www/wwwroot/corvane"}},
                       {{"id", 2}, {"name", "api.corvane.local"}, {"rootPath", "/www/wwwroot/api"}},
                       {{"id", 3},
                        {"name", "legacy.corvane.local"},
                        {"rootPath", "/www/wwwroot/legacy"},
                        {"enabled", false}}}}}}};
    // The LL suffixes keep the byte counts in 64 bits, since 500 GiB would overflow an int. Memory
    // comes to 5420 of 16384 MiB, about 33%. The certificates include edge cases for the view: one
    // expired at -3 days with no domains, and one with no issue date or daysLeft at all.
    return {{"system",
             {{"ok", true},
              {"data",
               {{"hostname", "bt-prod-01"},
                {"os", "CentOS Linux 7.9.2009"},
                {"panelVersion", "8.0.5"},
                {"cpuPercent", 23.46},
                {"memUsedBytes", 5LL * 1024 * 1024 * 1024 + 300LL * 1024 * 1024},
                {"memTotalBytes", 16LL * 1024 * 1024 * 1024},
                {"diskTotalBytes", 500LL * 1024 * 1024 * 1024}}}}},
            {"sites", sites},
            {"certificates",
             {{"ok", true},
              {"data",
               {{"list",
                 {{{"domains", {"www.corvane.local", "corvane.local"}},
                   {"issuer", "R3"},
                   {"daysLeft", 62}},
                  {{"domains", {"api.corvane.local"}}, {"issuer", "R3"}, {"daysLeft", 9}},
                  {{"domains", Json::array()},
                   {"issuer", "ZeroSSL RSA Domain Secure Site CA"},
                   {"daysLeft", -3}},
                  {{"domains", {"legacy.corvane.local"}}, {"issuer", "自签名"}}}}}}}},
            {"checkedAt", isoAgo(5)}};
}

// The short hint a backend keeps of a key: its ends, never the key.
Json keyHint(const std::string& key) {
    // Working on a QString counts characters rather than UTF-8 bytes, so a cut does not land
    // inside the encoding of a non-ASCII letter.
    const QString k = QString::fromStdString(key);
    // Two characters from each end would show a key of four in full, so keys this short yield only
    // the ellipsis.
    if (k.size() <= 4) return "…";
    // A key "abcdef" becomes "ab…ef".
    return (k.left(2) + QStringLiteral("…") + k.right(2)).toStdString();
}

// The pointer is good only until the list changes, because push_back may move the elements and a
// delete replaces the whole array. Handlers therefore look the binding up again on each request
// and keep only its id. A deleted or unknown id gives nullptr.
Json* findBinding(PanelStore& store, const std::string& id) {
    for (Json& b : store.list)
        if (b["id"] == id) return &b;
    return nullptr;
}

// Registers the routes of a single binding. It serves both the starting bindings and those created
// later by the POST route, and the handlers share ownership of the store, which keeps it alive
// after the caller returns.
void addBindingRoutes(StubBackend& backend, const QString& root, std::shared_ptr<PanelStore> store,
                      const std::string& id) {
    const QString path = root + QLatin1Char('/') + QString::fromStdString(id);
    onAuthorised(backend, "PATCH", path, [store, id](const StubRequest& r) {
        Json* b = findBinding(*store, id);
        // Deleting a binding does not remove its routes, so a request for a deleted one still
        // arrives here and is answered with 404.
        if (!b) return StubReply::json({{"message", "绑定不存在"}}, 404);
        const Json body = r.json();
        // Only keys present in the body are copied, so a partial edit leaves the rest alone. Id,
        // status and check time are not in the list and cannot be set this way.
        for (const char* key : {"adapter", "panelUrl", "enabled"})
            if (body.contains(key)) (*b)[key] = body[key];
        // An empty name is stored as null, the same form an unnamed binding has from the start.
        if (body.contains("name"))
            (*b)["name"] = body["name"] == Json("") ? Json(nullptr) : body["name"];
        // Clearing wins when a body holds both clearApiKey and apiKey.
        if (body.value("clearApiKey", false)) {
            (*b)["apiKeyConfigured"] = false;
            (*b)["apiKeyHint"] = nullptr;
        } else if (body.contains("apiKey")) {
            // The key lives only for this block; the store keeps the flag and the hint.
            const std::string key = body["apiKey"];
            (*b)["apiKeyConfigured"] = true;
            (*b)["apiKeyHint"] = keyHint(key);
        }
        return StubReply::json(*b);
    });
    onAuthorised(backend, "DELETE", path, [store, id](const StubRequest&) {
        // Copies every other binding into a new array. If the id is already gone the copy equals
        // the old list, so a repeated delete gets the same empty reply.
        Json kept = Json::array();
        for (const Json& b : store->list)
            if (b["id"] != id) kept.push_back(b);
        store->list = kept;
        return StubReply::empty();
    });
    onAuthorised(backend, "POST", path + "/test", [store, id](const StubRequest&) {
        Json* b = findBinding(*store, id);
        if (!b) return StubReply::json({{"message", "绑定不存在"}}, 404);
        // The verdict comes from stored state: a key must be configured and the last status must
        // not be "error". A new binding with a key has a null status and passes, while pb-web-2
        // has a key but starts in error and fails. The result is written back as the new
        // lastStatus, which the overview route reads too.
        const bool ok = (*b)["apiKeyConfigured"].get<bool>() && (*b)["lastStatus"] != Json("error");
        (*b)["lastStatus"] = ok ? "ok" : "error";
        (*b)["lastCheckedAt"] = isoAgo(0);
        // Only success clears the message; a failed test leaves the stored text as it was.
        if (ok) (*b)["errorMsg"] = nullptr;
        return StubReply::json(
                   ok ? Json{{"ok", true}, {"latencyMs", 46}, {"panelVersion", "8.0.5"}}
                      : Json{{"ok", false},
                             {"latencyMs", 120},
                             {"error", (*b)["apiKeyConfigured"].get<bool>() ? "签名校验失败"
                                                                            : "没有保存 API 密钥"}})
            .after(400);
    });
    // Built from the binding's current status, so a test run beforehand can change whether the
    // sites section succeeds.
    onAuthorised(backend, "GET", path + "/overview", [store, id](const StubRequest&) {
        Json* b = findBinding(*store, id);
        if (!b) return StubReply::json({{"message", "绑定不存在"}}, 404);
        return StubReply::json(panelOverview(*b)).after(300);
    });
}

void addPanelBindingRoutes(StubBackend& backend) {
    for (const DemoWorkspace& ws : workspaces()) {
        for (const DemoServer& s : ws.servers) {
            const QString root = serverPath(ws, s) + QStringLiteral("/panel-bindings");
            // Each server gets its own store, owned jointly by the handlers that capture it, so
            // edits on one server do not show on another.
            auto store = std::make_shared<PanelStore>();
            for (const Json& b : startingBindings(s)) {
                store->list.push_back(b);
                addBindingRoutes(backend, root, store, b["id"]);
            }
            onAuthorised(backend, "GET", root,
                         [store](const StubRequest&) { return StubReply::json(store->list); });
            // Checks a panel that has not been saved, so it captures no store and changes nothing.
            // A bad address is a 400, while an empty key is an ordinary reply with ok set to
            // false.
            onAuthorised(backend, "POST", root + "/test-candidate", [](const StubRequest& r) {
                const Json body = r.json();
                const std::string url = body.value("panelUrl", "");
                if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
                    return StubReply::json({{"message", "面板地址需以 http:// 或 https:// 开头"}},
                                           400);
                if (body.value("apiKey", "").empty())
                    return StubReply::json({{"ok", false}, {"error", "API 密钥为空"}}).after(300);
                return StubReply::json({{"ok", true}, {"latencyMs", 38}, {"panelVersion", "8.0.5"}})
                    .after(500);
            });
            // The handler registers further routes when it runs, so it holds the backend by
            // reference, and the backend must still exist whenever a request is handled.
            onAuthorised(backend, "POST", root, [&backend, root, store](const StubRequest& r) {
                const Json body = r.json();
                // Incremented before use, so the first id is pb-new-1. Every server counts from
                // there on its own; the server part of root keeps their paths apart.
                const std::string id = "pb-new-" + std::to_string(++store->serial);
                const std::string key = body.value("apiKey", "");
                // Left-out fields get defaults: adapter "bt", enabled, and no name. Status, error
                // and check time start as null because nothing has been tested yet.
                Json b = panelBinding(id, body.contains("name") ? body["name"] : Json(nullptr),
                                      body.value("adapter", "bt"), body.value("panelUrl", ""),
                                      body.value("enabled", true), nullptr, nullptr, !key.empty(),
                                      keyHint(key), -1);
                store->list.push_back(b);
                // Without this the new binding would appear in the list but have no routes for
                // editing, testing, deleting or its overview.
                addBindingRoutes(backend, root, store, id);
                return StubReply::json(b);
            });
        }
    }
}

// Constructed during static initialisation, so the function is handed over without any call from
// this code.
const DemoRoutes routes(addPanelBindingRoutes);

}  // namespace
}  // namespace demo
