// The demo's virtualization bindings: a vCenter with power actions, a Proxmox whose TLS check
// fails and whose hosts cannot be read, and a read-only cloud account. Power actions and
// adoptions change what the inventory reports and leave audit records, as a backend would.
#include <QDateTime>
#include <QHash>
#include <QTimer>
#include <memory>

#include "demo_data.h"

namespace demo {
namespace {

// Filled by position in the tables below, so a change in the order of the fields must be made
// there too.
struct DemoGuest {
    // Part of the guest's route paths and of the server id it gets on adoption, so it must be
    // unique within a binding.
    std::string platformId;
    std::string name;
    // One of "on", "off", "suspended" or "unknown" in the starting data; the power route
    // overwrites it.
    std::string power;
    std::string os;
    int vcpu;
    // In units of 1024³ bytes; guestJson converts it.
    double memGb;
    std::string ip;
    // Independent of agentServerId: web-01 is linked to a server while this is false, and adopting
    // a guest leaves it unchanged.
    bool agentManaged;
    std::string agentServerId;
};

// The record is what the list route shows, while summary, nodes and guests feed the inventory and
// audit feeds the actions route.
struct DemoBinding {
    Json record;
    Json summary;
    Json nodes;  // null: the section fails on the platform
    // Handlers address guests by index, so once the routes are registered entries may change but
    // must not be added, removed or reordered.
    QList<DemoGuest> guests;
    // Newest entry first.
    Json audit = Json::array();
};

using Bindings = QList<DemoBinding>;

// Names the five flags a platform can support; despite the function's name, each is set by its
// argument.
Json allActions(bool start, bool graceful, bool stop, bool reboot, bool suspend) {
    return {{"start", start},
            {"gracefulStop", graceful},
            {"stop", stop},
            {"reboot", reboot},
            {"suspend", suspend}};
}

// Builds the bindings once and returns them in a shared pointer. Every handler works on this one
// copy, which is how a power action shows up in the next inventory.
std::shared_ptr<Bindings> prodBindings() {
    auto all = std::make_shared<Bindings>();
    // Supports every power action. The guests cover all four power states, and legacy-erp has no
    // system, memory or address, which exercises the optional fields. The counts in the summary
    // are typed in by hand, so vmCount must be kept in step with the guest list.
    all->append(
        {{{"id", "vb-vcenter"},
          {"adapter", "vcenter"},
          {"name", "生产 vCenter"},
          {"baseUrl", "https://vcenter.prod.corvane.local"},
          {"username", "administrator@vsphere.local"},
          {"region", "华东 1"},
          {"enabled", true},
          {"allowPower", true},
          {"power", {{"hostLayer", true}, {"actions", allActions(true, true, true, true, true)}}},
          {"metrics", {{"source", "native"}, {"latencySec", 60}}},
          {"lastStatus", "ok"},
          {"lastCheckedAt", isoAgo(1800)},
          {"secretHint", "administrator@vsphere.local · ****9f"}},
         {{"name", "VMware vCenter Server"},
          {"version", "8.0.2"},
          {"build", "22617221"},
          {"hostCount", 3},
          {"clusterCount", 1},
          {"datastoreCount", 4},
          {"vmCount", 5}},
         Json::array({{{"name", "prod-cluster"},
                       {"kind", "cluster"},
                       {"connectionState", "connected"},
                       {"powerState", "on"}},
                      {{"name", "esxi-01.prod"},
                       {"kind", "host"},
                       {"connectionState", "connected"},
                       {"powerState", "on"}},
                      {{"name", "esxi-02.prod"},
                       {"kind", "host"},
                       {"connectionState", "connected"},
                       {"powerState", "on"}},
                      {{"name", "esxi-03.prod"},
                       {"kind", "host"},
                       {"connectionState", "not_responding"},
                       {"powerState", "unknown"}}}),
         {{"vm-101", "web-01", "on", "Ubuntu 22.04 LTS", 4, 8, "10.0.1.11", false, "srv-web-01"},
          {"vm-102", "db-01", "on", "Debian 12", 8, 32, "10.0.2.21", true, "srv-db-01"},
          {"vm-103", "build-runner", "off", "Rocky Linux 9", 16, 64, "10.0.3.40", false, ""},
          {"vm-104", "win-jump", "suspended", "Microsoft Windows Server 2022", 2, 4, "10.0.9.5",
           false, ""},
          {"vm-105", "legacy-erp", "unknown", "", 2, 0, "", false, ""}},
         Json::array({{{"action", "reboot"},
                       {"outcome", "ok"},
                       {"vmName", "web-01"},
                       {"actorEmail", kEmail},
                       {"durationMs", 41200},
                       {"createdAt", isoAgo(7200)}},
                      {{"action", "stop"},
                       {"outcome", "denied"},
                       {"vmName", "db-01"},
                       {"actorEmail", "ops@corvane.local"},
                       {"detail", "该虚拟机在保护名单中，平台拒绝强制关机"},
                       {"createdAt", isoAgo(86400)}}})});
    // Offers only start and reboot. The null in place of the nodes makes that section of the
    // inventory fail while summary and guests still succeed.
    all->append(
        {{{"id", "vb-pve"},
          {"adapter", "proxmox"},
          {"name", "机房 Proxmox"},
          {"baseUrl", "https://pve.idc.corvane.local:8006"},
          {"username", "root@pam"},
          {"enabled", true},
          {"allowPower", true},
          {"power",
           {{"hostLayer", true}, {"actions", allActions(true, false, false, true, false)}}},
          {"metrics", {{"source", "native"}}},
          {"lastStatus", "error"},
          {"errorMsg", "TLS 证书已过期，已按配置跳过校验；请尽快更新平台证书"},
          {"lastCheckedAt", isoAgo(600)},
          {"secretHint", "root@pam!corvane · ****c2"}},
         {{"name", "Proxmox VE"}, {"version", "8.1.4"}, {"hostCount", 2}, {"vmCount", 2}},
         Json(),
         {{"pve-201", "ci-cache", "on", "Alpine 3.19", 2, 2, "192.168.20.11", false, ""},
          {"pve-202", "backup-nas", "off", "Debian 12", 4, 8, "192.168.20.12", false, ""}}});
    // Its nodes are an empty array, not null, so that section succeeds with nothing in it. There
    // is no lastStatus either, which the test route does not count as an error.
    all->append(
        {{{"id", "vb-aliyun"},
          {"adapter", "aliyun"},
          {"name", ""},
          {"baseUrl", "ecs.cn-hangzhou.aliyuncs.com"},
          {"username", "LTAI****demo"},
          {"region", "cn-hangzhou"},
          {"enabled", true},
          {"allowPower", false},
          {"power", {{"hostLayer", false}}},
          {"metrics", {{"source", "cloud-monitor"}, {"latencySec", 300}}},
          {"secretHint", "AccessKey ****7d"}},
         {{"name", "阿里云 ECS"}, {"vmCount", 1}},
         Json::array(),
         {{"i-bp1demo", "oss-gateway", "on", "CentOS 7.9", 2, 4, "47.98.0.12", false, ""}}});
    return all;
}

// Unknown system and server id are left out, while addresses is always an array, empty when there
// is no IP. A client can thus loop over addresses without checking for the key.
Json guestJson(const DemoGuest& g) {
    Json o = {{"platformId", g.platformId},
              {"name", g.name},
              {"powerState", g.power},
              {"vcpu", g.vcpu},
              {"agentManaged", g.agentManaged}};
    // The double operand comes first, so the whole product is computed in floating point and
    // cannot overflow an int: 8 becomes 8589934592.
    o["memBytes"] = qint64(g.memGb * 1024 * 1024 * 1024);
    if (!g.os.empty()) o["osName"] = g.os;
    o["addresses"] = g.ip.empty() ? Json::array() : Json::array({g.ip});
    if (!g.agentServerId.empty()) o["agentServerId"] = g.agentServerId;
    return o;
}

// Gives the state a guest ends in after an action. Reboot ends in "on" whatever came before, and
// an unknown action returns the current state, so nothing changes.
std::string targetState(const std::string& action, const std::string& now) {
    if (action == "start" || action == "reboot") return "on";
    if (action == "suspend") return "suspended";
    if (action == "gracefulStop" || action == "stop") return "off";
    return now;
}

// Registers the list route once, then a set of routes for each binding and each guest. The
// handlers capture positions in the shared list, so its order and length must not change
// afterwards.
void addBindingRoutes(StubBackend& backend, const QString& root, std::shared_ptr<Bindings> all) {
    onAuthorised(backend, "GET", root, [all](const StubRequest&) {
        Json list = Json::array();
        // Read anew at each request, so a lastCheckedAt changed by the test route shows in the
        // next list.
        for (const DemoBinding& b : *all) list.push_back(b.record);
        return StubReply::json(list);
    });
    for (int i = 0; i < all->size(); ++i) {
        const QString id = QString::fromStdString((*all)[i].record["id"].get<std::string>());
        const QString base = root + QLatin1Char('/') + id;
        onAuthorised(backend, "GET", base + "/inventory", [all, i](const StubRequest&) {
            const DemoBinding& b = (*all)[i];
            Json guests = Json::array();
            // Converted at request time, which brings in the latest power state and adoption.
            for (const DemoGuest& g : b.guests) guests.push_back(guestJson(g));
            // Null means the platform refused the section; an empty array is a valid answer with
            // no nodes.
            Json nodes =
                b.nodes.is_null()
                    ? Json{{"ok", false}, {"error", "API 令牌缺少 Sys.Audit 权限，无法读取节点"}}
                    : Json{{"ok", true}, {"data", b.nodes}};
            return StubReply::json({{"summary", {{"ok", true}, {"data", b.summary}}},
                                    {"nodes", nodes},
                                    {"guests", {{"ok", true}, {"data", guests}}},
                                    {"checkedAt", isoAgo(20)}})
                .after(350);
        });
        onAuthorised(backend, "GET", base + "/actions",
                     [all, i](const StubRequest&) { return StubReply::json((*all)[i].audit); });
        onAuthorised(backend, "POST", base + "/test", [all, i](const StubRequest&) {
            DemoBinding& b = (*all)[i];
            // Tests do not change lastStatus, only the check time, so vb-pve fails every time and
            // the other two pass.
            const bool ok = b.record.value("lastStatus", "") != "error";
            b.record["lastCheckedAt"] = isoAgo(0);
            return StubReply::json({{"ok", ok}}).after(700);
        });
        for (int g = 0; g < (*all)[i].guests.size(); ++g) {
            // Needed only to build the path. The handlers keep the index g and fetch the guest
            // again, so they act on its current state.
            const DemoGuest& guest = (*all)[i].guests[g];
            const QString vm = QString::fromStdString(guest.platformId);
            onAuthorised(
                backend, "POST", base + "/vms/" + vm + "/power", [all, i, g](const StubRequest& r) {
                    DemoBinding& b = (*all)[i];
                    DemoGuest& m = b.guests[g];
                    const Json body = r.json();
                    const std::string action = body.value("action", "");
                    // The typed name must equal the guest's name exactly. The check comes before
                    // any change, so a refused request alters neither power state nor audit.
                    if (body.value("confirmName", "") != m.name) {
                        return StubReply::json({{"message", "确认名称与虚拟机名称不一致"}}, 400);
                    }
                    // Worked out before m.power is overwritten, because an unknown action depends
                    // on the old value. For vm-103, "start" turns "off" into "on".
                    const std::string expected = targetState(action, m.power);
                    m.power = expected;
                    // Inserted at the front to keep the newest first. Its durationMs, the waitedMs
                    // in the reply and the delay of the reply are all 1800 and should be changed
                    // together.
                    b.audit.insert(b.audit.begin(), Json{{"action", action},
                                                         {"outcome", "ok"},
                                                         {"vmName", m.name},
                                                         {"actorEmail", kEmail},
                                                         {"durationMs", 1800},
                                                         {"createdAt", isoAgo(0)}});
                    return StubReply::json({{"result",
                                             {{"action", action},
                                              {"expectedState", expected},
                                              {"observedState", expected},
                                              {"ok", true},
                                              {"waitedMs", 1800}}}})
                        .after(1800);
                });
            onAuthorised(backend, "POST", base + "/guests/" + vm + "/adopt",
                         [all, i, g](const StubRequest&) {
                             // The id derives from the platform id, so vm-103 becomes
                             // srv-adopted-vm-103 and a repeated adoption gives the same one. The
                             // next inventory then includes it as agentServerId.
                             DemoGuest& m = (*all)[i].guests[g];
                             m.agentServerId = "srv-adopted-" + m.platformId;
                             return StubReply::json({{"serverId", m.agentServerId}}).after(500);
                         });
        }
    }
}

void addVirtualizationRoutes(StubBackend& backend) {
    for (const DemoWorkspace& ws : workspaces()) {
        const QString root = workspacePath(ws) + QStringLiteral("/virtualization/bindings");
        // Comparing through QByteArray compares the text of the id.
        if (QByteArray(ws.id) == "ws-prod") {
            addBindingRoutes(backend, root, prodBindings());
        } else {
            // Other workspaces get a fixed empty list and no further routes, since there are no
            // bindings to address.
            onJson(backend, "GET", root, Json::array());
        }
    }
}

// Hands the function over during static initialisation, like the other demo route sets.
const DemoRoutes routes(addVirtualizationRoutes);

}  // namespace
}  // namespace demo
