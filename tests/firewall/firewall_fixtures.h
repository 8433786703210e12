/*
 * Builds the JSON bodies from small pieces: rules go into chains and chains into an answer, while
 * samples, connections and interfaces go into a traffic reading. The functions keep no state, and
 * the bulk builders derive each field from the loop index with different moduli, so a test can
 * work out any row and the rows mix present, null and alternating values. Totals are mostly fixed
 * or passed in and not counted from the lists, so a caller that needs them to agree has to pass
 * matching values.
 */
#pragma once
// Backend answers of the firewall routes, shared by the firewall tests, the demo backend and
// the benchmark: rules and chains, the managed-rules status, a traffic reading and a threat
// analysis, each with the keys the backend writes.
#include <QDateTime>
#include <QString>
#include <string>

#include "models/json.h"

namespace firewall_fixtures {

// The number and both counters are strings here, unlike the numeric counters of the traffic
// answers. An empty signature is the default, so a test that tells rules apart by signature has to
// pass one.
inline Json rule(const std::string& num, const std::string& target, const std::string& prot = "tcp",
                 const std::string& source = "0.0.0.0/0",
                 const std::string& destination = "0.0.0.0/0", const std::string& extra = "",
                 const std::string& signature = "", const std::string& pkts = "0",
                 const std::string& bytes = "0") {
    return {{"num", num},       {"pkts", pkts},
            {"bytes", bytes},   {"target", target},
            {"prot", prot},     {"opt", "--"},
            {"in", "*"},        {"out", "*"},
            {"source", source}, {"destination", destination},
            {"extra", extra},   {"signature", signature}};
}

inline Json chain(const std::string& table, const std::string& name, const std::string& policy,
                  Json rules = Json::array()) {
    return {{"table", table}, {"chain", name}, {"policy", policy}, {"rules", std::move(rules)}};
}

inline Json rulesAnswer(Json chains) {
    return {{"chains", std::move(chains)}};
}

// `count` numbered rules; every fifth drops, the rest accept; signatures "sig-<n>".
inline Json manyRules(int count) {
    Json rules = Json::array();
    for (int i = 1; i <= count; ++i) {
        const std::string n = std::to_string(i);
        rules.push_back(rule(n, i % 5 == 0 ? "DROP" : "ACCEPT", i % 3 == 0 ? "udp" : "tcp",
                             "10." + std::to_string(i % 250) + ".0.0/16", "0.0.0.0/0",
                             "tcp dpt:" + std::to_string(1000 + i), "sig-" + n,
                             std::to_string(i * 17), std::to_string(i * 1400)));
    }
    return rules;
}

// The defaults describe a supported server with three managed rules, a null snapshot time and no
// drift. `drifted` is not derived from `missing`, so a drifted answer with missing rules needs
// both arguments.
inline Json status(int managed = 3, Json snapshot = nullptr, Json missing = Json::array(),
                   bool drifted = false, bool supported = true,
                   const std::string& backend = "iptables") {
    return {{"managed_rules", managed},
            {"snapshot_saved_at", std::move(snapshot)},
            {"missing_rules", std::move(missing)},
            {"drifted", drifted},
            {"supported", supported},
            {"backend", backend}};
}

// ---- traffic -------------------------------------------------------------------------------

// `count` samples 5 s apart ending at `lastMs`; sample i receives (i + 1) KB/s and sends half.
inline Json series(int count, qint64 lastMs = 1'700'000'000'000) {
    // Oldest first: three samples lie at lastMs - 10000, lastMs - 5000 and lastMs, receiving 1024,
    // 2048 and 3072. The cast to qint64 comes before the multiplication, so long series don't
    // overflow int.
    Json out = Json::array();
    for (int i = 0; i < count; ++i) {
        out.push_back({{"ts", lastMs - qint64(count - 1 - i) * 5000},
                       {"rx_bps", (i + 1) * 1024.0},
                       {"tx_bps", (i + 1) * 512.0}});
    }
    return out;
}

// The peer's address and port and the process are Json and not plain types so that a caller can
// pass null for them.
inline Json connection(const std::string& proto, const std::string& localIp, int localPort,
                       Json peerIp, Json peerPort, Json process, const std::string& category,
                       bool crossSubnet, const std::string& state = "ESTABLISHED") {
    return {{"proto", proto},          {"state", state},       {"local_ip", localIp},
            {"local_port", localPort}, {"peer_ip", peerIp},    {"peer_port", peerPort},
            {"process", process},      {"category", category}, {"cross_subnet", crossSubnet}};
}

// `count` connections to port 443 of 10.0.x.y peers; every seventh crosses subnets.
inline Json manyConnections(int count) {
    Json out = Json::array();
    for (int i = 0; i < count; ++i) {
        const bool cross = i % 7 == 0;
        out.push_back(connection(
            i % 4 == 0 ? "udp" : "tcp", "10.0.0.5", 443,
            "10." + std::to_string(i % 200) + "." + std::to_string(i % 250) + ".9", 30000 + i,
            i % 3 == 0 ? Json(nullptr) : Json("nginx"), cross ? "routed" : "lan", cross));
    }
    return out;
}

inline Json interfaceJson(const std::string& name, const std::string& state, Json addresses,
                          double rxBps = 2048, double txBps = 1024) {
    // The received total is 5 GiB, more than 32 bits hold, so a reader that narrows it shows a
    // wrong figure.
    return {{"name", name},
            {"state", state},
            {"mac", "00:16:3e:00:00:01"},
            {"mtu", 1500},
            {"addresses", std::move(addresses)},
            {"rx_bytes", 5368709120},
            {"tx_bytes", 1073741824},
            {"rx_bps", rxBps},
            {"tx_bps", txBps}};
}

inline Json traffic(Json seriesValue, Json connections, Json forwarded = Json::array(),
                    int crossSubnet = 0) {
    // Braced lists are evaluated left to right, so the sizes in the summary are read before
    // `connections` is moved into its own entry; with that entry placed first, the summary would
    // count a moved-from value. The same holds for `forwarded` and ip_forward. The cross-subnet
    // total is not counted here: for manyConnections(14), rows 0 and 7 cross, so the matching
    // argument is 2.
    return {{"supported", true},
            {"ip_forward", !forwarded.empty()},
            {"summary",
             {{"total", connections.size()},
              {"listening", 2},
              {"established", connections.size()},
              {"cross_subnet", crossSubnet}}},
            {"series", std::move(seriesValue)},
            {"interfaces",
             Json::array({interfaceJson("eth0", "up",
                                        Json::array({{{"ip", "10.0.0.5"}, {"prefix", 24}},
                                                     {{"ip", "fe80::1"}, {"prefix", 0}}})),
                          interfaceJson("docker0", "down", Json::array(), 0, 0)})},
            {"top_ports", Json::array({{{"port", 443},
                                        {"proto", "tcp"},
                                        {"process", "nginx"},
                                        {"count", 120},
                                        {"listening", true}},
                                       {{"port", 22},
                                        {"proto", "tcp"},
                                        {"process", nullptr},
                                        {"count", 2},
                                        {"listening", false}}})},
            {"connections", std::move(connections)},
            {"forwarded", std::move(forwarded)}};
}

// ---- threats -------------------------------------------------------------------------------

inline Json threats(int attackers, int events, qint64 collectedAt = 1'700'000'000'000) {
    // Attack counts fall from 100 to 1 and start again at row 100, so only the first hundred rows
    // are in descending order. A city appears on every fourth row, which also has a country, so no
    // row has a city alone. Row 0 has both, no categories and is not blocked; row 1 has neither,
    // two categories and is blocked.
    Json attackerList = Json::array();
    for (int i = 0; i < attackers; ++i) {
        attackerList.push_back(
            {{"ip", "203.0.113." + std::to_string(i % 250)},
             {"country", i % 2 == 0 ? Json("美国") : Json(nullptr)},
             {"city", i % 4 == 0 ? Json("洛杉矶") : Json(nullptr)},
             {"attacks", 100 - i % 100},
             {"requests", 200},
             {"categories", i % 3 == 0 ? Json::array() : Json::array({"sqli", "scanner"})},
             {"last_seen", collectedAt - i * 60000},
             {"blocked", i % 2 == 1}});
    }
    // Newest first, 30 seconds apart. The addresses come from another range than the attackers'
    // above, so no event belongs to a listed attacker.
    Json eventList = Json::array();
    for (int i = 0; i < events; ++i) {
        eventList.push_back({{"ts", collectedAt - i * 30000},
                             {"ip", "198.51.100." + std::to_string(i % 250)},
                             {"method", i % 5 == 0 ? Json(nullptr) : Json("GET")},
                             {"path", "/wp-login.php?try=" + std::to_string(i)},
                             {"status", 404},
                             {"category", "scanner"},
                             {"blocked", i % 2 == 0}});
    }
    // Summary, trend and countries stay the same whatever counts are passed, so threats(0, 0)
    // gives empty lists beside a summary of 5120 attacks. The second trend day is all zeros, and
    // the second country has an empty name and no top_city key at all, which a reader must
    // tolerate as well as null.
    return {
        {"supported", true},
        {"collected_at", collectedAt},
        {"duration_ms", 842},
        {"summary",
         {{"window_days", 7},
          {"requests", 120000},
          {"unique_ips", 3400},
          {"attacks", 5120},
          {"attacker_ips", 212},
          {"attacks_today", 380},
          {"attackers_today", 41},
          {"blocked_ips", 57},
          {"blocked_packets", 99120}}},
        {"trend", Json::array({{{"date", "2026-12-14"},
                                {"requests", 20000},
                                {"attacks", 5000},
                                {"unique_ips", 900},
                                {"attacker_ips", 80}},
                               {{"date", "2026-12-15"},
                                {"requests", 0},
                                {"attacks", 0},
                                {"unique_ips", 0},
                                {"attacker_ips", 0}}})},
        {"countries",
         Json::array({{{"country", "美国"},
                       {"requests", 3000},
                       {"attacks", 2100},
                       {"unique_ips", 120},
                       {"top_city", "洛杉矶"}},
                      {{"country", ""}, {"requests", 40}, {"attacks", 12}, {"unique_ips", 3}}})},
        {"attackers", std::move(attackerList)},
        {"events", std::move(eventList)},
        {"blocked", {{"counters_known", true}}}};
}

}  // namespace firewall_fixtures
