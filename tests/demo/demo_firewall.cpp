// The demo's firewall: iptables chains on the Linux servers (one chain of lab-02 reads as a
// Windows firewall), rules that can be added, deleted against their signature and restored
// by a sync, a web-log threat analysis and a live-looking traffic reading.
#include <QDateTime>
#include <QHash>
#include <cmath>
#include <memory>

#include "demo_data.h"
#include "firewall/firewall_fixtures.h"

namespace demo {
namespace {

namespace fx = firewall_fixtures;

// The chains of one server as the demo holds them between requests.
struct FirewallState {
    // Kept as JSON in the form the fixtures build, so the handlers edit it in place and the rules
    // answer needs no conversion.
    Json chains = Json::array();
    int serial = 0;  // makes every added rule's signature new
};

// Builds a new value on each call, which is what lets a sync bring back the starting rules. The
// signatures must differ from rule to rule, since a delete uses them to tell whether a number
// still means the same rule.
Json linuxChains() {
    return Json::array(
        {fx::chain("filter", "INPUT", "DROP",
                   Json::array(
                       {fx::rule("1", "ACCEPT", "all", "0.0.0.0/0", "0.0.0.0/0",
                                 "state RELATED,ESTABLISHED", "sig-in-1", "182934", "210M"),
                        fx::rule("2", "ACCEPT", "tcp", "0.0.0.0/0", "0.0.0.0/0", "tcp dpt:22",
                                 "sig-in-2", "3201", "412K"),
                        fx::rule("3", "ACCEPT", "tcp", "0.0.0.0/0", "0.0.0.0/0", "tcp dpt:443",
                                 "sig-in-3", "99120", "88M"),
                        fx::rule("4", "DROP", "all", "203.0.113.0/24", "0.0.0.0/0", "/* corvane */",
                                 "sig-in-4", "5120", "310K"),
                        fx::rule("5", "REJECT", "tcp", "198.51.100.7", "0.0.0.0/0",
                                 "reject-with icmp-port-unreachable", "sig-in-5", "88", "5280")})),
         fx::chain("filter", "FORWARD", "DROP"),
         fx::chain("filter", "OUTPUT", "ACCEPT",
                   Json::array({fx::rule("1", "ACCEPT", "udp", "0.0.0.0/0", "10.0.0.2",
                                         "udp dpt:53", "sig-out-1", "20411", "1.6M")})),
         fx::chain("nat", "POSTROUTING", "ACCEPT",
                   Json::array({fx::rule("1", "MASQUERADE", "all", "172.17.0.0/16", "0.0.0.0/0", "",
                                         "sig-nat-1", "412", "30K")}))});
}

// The table name and the two chain names must match the defaults the add handler falls back to, or
// rules sent without a chain would find none.
Json windowsChains() {
    return Json::array(
        {fx::chain(
             "windows", "Inbound", "",
             Json::array({fx::rule("1", "Allow", "TCP", "Any", "Any", "RDP 3389", "w-1"),
                          fx::rule("2", "Block", "Any", "203.0.113.9", "Any", "corvane", "w-2")})),
         fx::chain("windows", "Outbound", "",
                   Json::array({fx::rule("1", "Allow", "Any", "Any", "Any", "", "w-3")}))});
}

// The pointer leads into the given array so that callers can change the chain in place. It holds
// only until that array is replaced or resized, so it must not be kept between requests; null
// means no chain has both names.
Json* findChain(Json& chains, const std::string& table, const std::string& name) {
    for (Json& c : chains)
        if (c.value("table", "") == table && c.value("chain", "") == name) return &c;
    return nullptr;
}

// Numbers are stored as strings because the delete handler compares them as text. After rule "2"
// is removed, the old "3" becomes "2".
void renumber(Json& rules) {
    int n = 1;
    for (Json& r : rules) r["num"] = std::to_string(n++);
}

// A reading of now: the last three minutes of throughput and a few connections.
Json trafficNow(double level) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    Json points = Json::array();
    for (int i = 0; i < 36; ++i) {
        // The phase comes from the number of the five-second slot, so a slot keeps its value
        // between polls and the received curve moves left as time passes. The sent curve depends
        // on i alone and keeps its shape within the window.
        const double wobble = std::sin((now / 5000 - 35 + i) / 3.0);
        // The offsets run from 175 seconds ago to now, oldest first. The received rate swings
        // between 60 and 180 times the level, in units of 1024, so it never goes negative.
        points.push_back({{"ts", now - qint64(35 - i) * 5000},
                          {"rx_bps", level * (120 + 60 * wobble) * 1024},
                          {"tx_bps", level * (40 + 25 * std::cos(i / 4.0)) * 1024}});
    }
    Json connections = Json::array(
        {fx::connection("tcp", "0.0.0.0", 443, nullptr, nullptr, "nginx", "listen", false,
                        "LISTEN"),
         fx::connection("tcp", "0.0.0.0", 22, nullptr, nullptr, "sshd", "listen", false, "LISTEN"),
         fx::connection("tcp", "10.0.1.11", 443, "10.0.1.20", 51522, "nginx", "lan", false),
         fx::connection("tcp", "10.0.1.11", 443, "10.0.3.8", 40110, "nginx", "routed", true),
         fx::connection("tcp", "10.0.1.11", 22, "203.0.113.50", 61000, "sshd", "public", false),
         fx::connection("udp", "127.0.0.1", 323, "127.0.0.1", 0, nullptr, "local", false, "UNCONN"),
         fx::connection("tcp", "10.0.1.11", 5432, "10.0.2.21", 5432, "postgres", "routed", true)});
    Json forwarded = Json::array(
        {fx::connection("tcp", "172.17.0.2", 8080, "10.0.1.20", 50112, nullptr, "lan", false)});
    Json answer = fx::traffic(std::move(points), std::move(connections), std::move(forwarded), 2);
    // These totals are set by hand and not counted from the rows, so they need changing together
    // with the lists above.
    answer["summary"]["listening"] = 2;
    answer["summary"]["established"] = 5;
    return answer;
}

void addFirewallRoutes(StubBackend& backend) {
    for (const DemoWorkspace& ws : workspaces()) {
        for (const DemoServer& s : ws.servers) {
            const QString base = serverPath(ws, s) + QStringLiteral("/firewall");
            // One state per server, shared by its handlers, so rules added on one server do not
            // appear on another.
            auto state = std::make_shared<FirewallState>();
            // Chosen by id and not by the OS text, so this is a different server from the one with
            // the Windows file tree; changing the id in the sample data would give it Linux
            // chains.
            const bool windows = QString::fromUtf8(s.id) == u"srv-lab-02";
            state->chains = windows ? windowsChains() : linuxChains();
            // The constant keeps some traffic on a server with no load: cache-01 gets 0.3, web-01
            // 23.5 / 30 + 0.3, about 1.08.
            const double level = s.cpu / 30.0 + 0.3;

            onAuthorised(backend, "GET", base + QStringLiteral("/rules"),
                         [state](const StubRequest&) {
                             return StubReply::json(fx::rulesAnswer(state->chains)).after(250);
                         });
            onAuthorised(
                backend, "GET", base + QStringLiteral("/status"), [windows](const StubRequest&) {
                    if (windows)
                        return StubReply::json(
                            fx::status(0, nullptr, Json::array(), false, false, "windows"));
                    // The time is computed per request, so it stays five hours back however long
                    // the demo runs. The listed signature is that of the REJECT rule in the INPUT
                    // chain.
                    return StubReply::json(fx::status(
                        4, isoAgo(3600 * 5), Json::array({"sig-in-5"}), true, true, "iptables"));
                });
            onAuthorised(
                backend, "POST", base + QStringLiteral("/rules"), [state](const StubRequest& r) {
                    const Json body = r.json();
                    // Two body forms are accepted: table, chain and target, or direction and
                    // action. The defaults map the second onto the first, so direction "out" with
                    // action "allow" becomes an Allow rule in the Outbound chain of the windows
                    // table.
                    const std::string table = body.value("table", "windows");
                    const std::string name = body.value(
                        "chain", body.value("direction", "in") == "out" ? "Outbound" : "Inbound");
                    Json* chain = findChain(state->chains, table, name);
                    if (!chain) return StubReply::json({{"message", "链不存在"}}, 400);
                    const std::string target = body.value(
                        "target", body.value("action", "") == "allow" ? "Allow" : "Block");
                    const std::string source = body.value("src_ip", "");
                    (*chain)["rules"].push_back(fx::rule(
                        "0", target,
                        body.value("protocol", "").empty() ? "all" : body.value("protocol", ""),
                        source.empty() ? "0.0.0.0/0" : source, "0.0.0.0/0", body.value("extra", ""),
                        "sig-new-" + std::to_string(++state->serial)));
                    // The new rule stands last, so on the initial INPUT chain with five rules it
                    // becomes "6".
                    renumber((*chain)["rules"]);
                    return StubReply::json({{"ok", true}}).after(300);
                });
            onAuthorised(
                backend, "DELETE", base + QStringLiteral("/rules"), [state](const StubRequest& r) {
                    const Json body = r.json();
                    Json* chain =
                        findChain(state->chains, body.value("table", ""), body.value("chain", ""));
                    if (!chain) return StubReply::json({{"message", "链不存在"}}, 404);
                    Json& rules = (*chain)["rules"];
                    for (auto it = rules.begin(); it != rules.end(); ++it) {
                        if ((*it).value("num", "") != body.value("num", "")) continue;
                        // Guards against a list that changed since the client read it. Once rule 2
                        // is gone, a request for number 3 expecting sig-in-3 meets sig-in-4,
                        // leaves the loop and gets the 409 with nothing erased. Without "expect"
                        // the number alone decides.
                        if (body.contains("expect") &&
                            (*it).value("signature", "") != body.value("expect", ""))
                            break;
                        // Erasing invalidates the iterator, so the handler returns from inside the
                        // loop instead of going on.
                        rules.erase(it);
                        renumber(rules);
                        return StubReply::json({{"ok", true}}).after(300);
                    }
                    return StubReply::json({{"message", "规则已变化，请刷新后重试"}}, 409);
                });
            onAuthorised(backend, "POST", base + QStringLiteral("/sync"),
                         [state, windows](const StubRequest&) {
                             // Replaces all chains, so added rules vanish and deleted ones return.
                             // The serial is left as it is, so signatures given out before the
                             // sync are not used again.
                             state->chains = windows ? windowsChains() : linuxChains();
                             return StubReply::json({{"restored", windows ? 0 : 1},
                                                     {"failures", Json::array()}})
                                 .after(500);
                         });
            // Built once at registration, so its times are counted from the start of the demo,
            // while the traffic below is computed anew for each request.
            onJson(backend, "GET", base + QStringLiteral("/threats"),
                   fx::threats(24, 40, QDateTime::currentMSecsSinceEpoch()));
            onAuthorised(backend, "GET", base + QStringLiteral("/traffic"),
                         [level](const StubRequest&) {
                             return StubReply::json(trafficNow(level)).after(200);
                         });
        }
    }
}

const DemoRoutes routes(addFirewallRoutes);

}  // namespace
}  // namespace demo
