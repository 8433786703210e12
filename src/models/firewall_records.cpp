#include "models/firewall_records.h"

#include "models/json_readers.h"

// Keys the backend sends but no screen shows are still read with their kind, in the order the
// backend documents them, so that a strict one of the wrong type fails the answer.

FirewallStatus FirewallStatus::fromJson(JsonView o) {
    auto managedRules = field::whole(o, {"managed_rules"});
    auto snapshotSavedAt = field::optText(o, {"snapshot_saved_at"});
    (void)field::optText(o, {"manifest_saved_at"});
    auto missingRules = field::textList(o, {"missing_rules"});
    return FirewallStatus{managedRules,
                          std::move(snapshotSavedAt),
                          std::move(missingRules),
                          field::flag(o, {"drifted"}),
                          field::flagOn(o, {"supported"}),
                          field::text(o, {"backend"})};
}

FirewallRule FirewallRule::fromJson(JsonView o) {
    auto num = field::text(o, {"num"});
    auto pkts = field::text(o, {"pkts"});
    auto bytes = field::text(o, {"bytes"});
    auto target = field::text(o, {"target"});
    auto prot = field::text(o, {"prot"});
    (void)field::optText(o, {"opt"});
    (void)field::optText(o, {"in"});
    (void)field::optText(o, {"out"});
    return FirewallRule{std::move(num),
                        std::move(pkts),
                        std::move(bytes),
                        std::move(target),
                        std::move(prot),
                        field::text(o, {"source"}),
                        field::text(o, {"destination"}),
                        field::text(o, {"extra"}),
                        field::text(o, {"signature"})};
}

QString FirewallRule::describe() const {
    QStringList parts;
    if (!prot.isEmpty()) parts << prot;
    if (!source.isEmpty()) parts << QStringLiteral("来自 ") + source;
    if (!destination.isEmpty()) parts << QStringLiteral("发往 ") + destination;
    if (!extra.isEmpty()) parts << extra;
    QString head = QLatin1Char('#') + num + QLatin1Char(' ') + target;
    if (parts.isEmpty()) return head;
    return head + QStringLiteral(" · ") + parts.join(QStringLiteral(" · "));
}

FirewallChain FirewallChain::fromJson(JsonView o) {
    return FirewallChain{field::text(o, {"table"}, QStringLiteral("filter")),
                         field::text(o, {"chain"}, QStringLiteral("INPUT")),
                         field::text(o, {"policy"}), field::recordList<FirewallRule>(o, {"rules"})};
}

// ---- threats ------------------------------------------------------------------------------------

ThreatSummary ThreatSummary::fromJson(JsonView o) {
    auto windowDays = field::whole(o, {"window_days"});
    (void)field::optWhole(o, {"files"});
    (void)field::optWhole(o, {"log_lines"});
    return ThreatSummary{windowDays,
                         field::whole(o, {"requests"}),
                         field::whole(o, {"unique_ips"}),
                         field::whole(o, {"attacks"}),
                         field::whole(o, {"attacker_ips"}),
                         field::whole(o, {"attacks_today"}),
                         field::whole(o, {"attackers_today"}),
                         field::whole(o, {"blocked_ips"}),
                         field::whole(o, {"blocked_packets"})};
}

ThreatDayPoint ThreatDayPoint::fromJson(JsonView o) {
    return ThreatDayPoint{field::text(o, {"date"}), field::whole(o, {"requests"}),
                          field::whole(o, {"attacks"}), field::whole(o, {"unique_ips"}),
                          field::whole(o, {"attacker_ips"})};
}

ThreatCountry ThreatCountry::fromJson(JsonView o) {
    return ThreatCountry{field::text(o, {"country"}), field::whole(o, {"requests"}),
                         field::whole(o, {"attacks"}), field::whole(o, {"unique_ips"}),
                         field::optText(o, {"top_city"})};
}

ThreatAttacker ThreatAttacker::fromJson(JsonView o) {
    auto ip = field::text(o, {"ip"});
    (void)field::optText(o, {"scope"});
    auto country = field::optText(o, {"country"});
    auto city = field::optText(o, {"city"});
    auto attacks = field::whole(o, {"attacks"});
    auto requests = field::whole(o, {"requests"});
    auto categories = field::textList(o, {"categories"});
    (void)field::textList(o, {"targets"});
    (void)field::optWhole(o, {"first_seen"});
    return ThreatAttacker{std::move(ip),
                          std::move(country),
                          std::move(city),
                          attacks,
                          requests,
                          std::move(categories),
                          field::whole(o, {"last_seen"}),
                          field::flag(o, {"blocked"})};
}

ThreatEvent ThreatEvent::fromJson(JsonView o) {
    auto ts = field::whole(o, {"ts"});
    auto ip = field::text(o, {"ip"});
    (void)field::optText(o, {"country"});
    (void)field::optText(o, {"city"});
    auto method = field::optText(o, {"method"});
    auto path = field::text(o, {"path"});
    auto status = field::whole(o, {"status"});
    auto category = field::text(o, {"category"});
    (void)field::optText(o, {"severity"});
    (void)field::optText(o, {"ua"});
    return ThreatEvent{ts,     std::move(ip),       std::move(method),          std::move(path),
                       status, std::move(category), field::flag(o, {"blocked"})};
}

BlockedInfo BlockedInfo::fromJson(JsonView o) {
    (void)field::flagOn(o, {"supported"});
    (void)field::optText(o, {"reason"});
    const bool countersKnown = field::flagOn(o, {"counters_known"});
    (void)field::optWhole(o, {"rules"});
    (void)field::optWhole(o, {"packets"});
    (void)field::optWhole(o, {"bytes"});
    (void)field::textList(o, {"ips"});
    (void)field::recordList<BlockedRule>(o, {"detail"});
    return BlockedInfo{countersKnown};
}

ThreatHost ThreatHost::fromJson(JsonView o) {
    const JsonView location = field::objectView(o, {"location"});
    (void)field::textList(o, {"addresses"});
    (void)field::textList(o, {"local_nets"});
    (void)field::optText(o, {"public_ip"});
    (void)field::optText(location, {"country"});
    (void)field::optText(location, {"city"});
    (void)field::optReal(location, {"lat"});
    (void)field::optReal(location, {"lng"});
    return {};
}

ThreatLogFile ThreatLogFile::fromJson(JsonView o) {
    (void)field::optText(o, {"name"});
    (void)field::optWhole(o, {"size"});
    (void)field::optWhole(o, {"lines"});
    (void)field::optWhole(o, {"mod_time"});
    return {};
}

ThreatPath ThreatPath::fromJson(JsonView o) {
    (void)field::optText(o, {"path"});
    (void)field::optWhole(o, {"requests"});
    (void)field::optWhole(o, {"attacks"});
    (void)field::optWhole(o, {"not_found"});
    return {};
}

ThreatCategory ThreatCategory::fromJson(JsonView o) {
    (void)field::optText(o, {"category"});
    (void)field::optText(o, {"severity"});
    (void)field::optWhole(o, {"count"});
    return {};
}

BlockedRule BlockedRule::fromJson(JsonView o) {
    (void)field::optText(o, {"ip"});
    (void)field::optText(o, {"target"});
    (void)field::optWhole(o, {"packets"});
    (void)field::optWhole(o, {"bytes"});
    return {};
}

ThreatResult ThreatResult::fromJson(JsonView o) {
    const bool supported = field::flagOn(o, {"supported"});
    auto reason = field::optText(o, {"reason"});
    (void)field::optText(o, {"os"});
    const auto collectedAt = field::whole(o, {"collected_at"});
    const auto durationMs = field::whole(o, {"duration_ms"});
    (void)field::flag(field::object(o, {"geoip"}), {"loaded"});
    (void)field::record<ThreatHost>(o, {"host"});
    (void)field::optText(o, {"log_dir"});
    (void)field::recordList<ThreatLogFile>(o, {"files"});
    auto summary = field::record<ThreatSummary>(o, {"summary"});
    auto trend = field::recordList<ThreatDayPoint>(o, {"trend"});
    auto countries = field::recordList<ThreatCountry>(o, {"countries"});
    auto attackers = field::recordList<ThreatAttacker>(o, {"attackers"});
    auto events = field::recordList<ThreatEvent>(o, {"events"});
    (void)field::recordList<ThreatPath>(o, {"top_paths"});
    (void)field::recordList<ThreatCategory>(o, {"categories"});
    auto blocked = field::record<BlockedInfo>(o, {"blocked"});
    return ThreatResult{
        supported,          std::move(reason), collectedAt,          durationMs,
        std::move(summary), std::move(trend),  std::move(countries), std::move(attackers),
        std::move(events),  std::move(blocked)};
}

// ---- traffic ------------------------------------------------------------------------------------

TrafficSummary TrafficSummary::fromJson(JsonView o) {
    auto summary =
        TrafficSummary{field::whole(o, {"total"}), field::whole(o, {"listening"}),
                       field::whole(o, {"established"}), field::whole(o, {"cross_subnet"})};
    // Per-category counts are not shown; each entry's conversion cannot fail, the container can.
    (void)field::object(o, {"by_category"});
    return summary;
}

TrafficAddress TrafficAddress::fromJson(JsonView o) {
    auto address = TrafficAddress{field::text(o, {"ip"}), field::whole(o, {"prefix"})};
    (void)field::optText(o, {"network"});
    (void)field::optText(o, {"scope"});
    return address;
}

QString TrafficAddress::label() const {
    if (prefix <= 0) return ip;
    return ip + QLatin1Char('/') + QString::number(prefix);
}

TrafficInterface TrafficInterface::fromJson(JsonView o) {
    auto name = field::text(o, {"name"}, QStringLiteral("?"));
    auto state = field::text(o, {"state"}, QStringLiteral("unknown"));
    (void)field::optText(o, {"mac"});
    (void)field::optWhole(o, {"mtu"});
    (void)field::optReal(o, {"speed_mbps"});
    (void)field::flag(o, {"virtual"});
    return TrafficInterface{std::move(name),
                            std::move(state),
                            field::recordList<TrafficAddress>(o, {"addresses"}),
                            field::whole(o, {"rx_bytes"}),
                            field::whole(o, {"tx_bytes"}),
                            field::real(o, {"rx_bps"}),
                            field::real(o, {"tx_bps"})};
}

TrafficConnection TrafficConnection::fromJson(JsonView o) {
    auto connection = TrafficConnection{
        field::text(o, {"proto"}),       field::text(o, {"state"}),
        field::text(o, {"local_ip"}),    field::whole(o, {"local_port"}),
        field::optText(o, {"peer_ip"}),  field::optWhole(o, {"peer_port"}),
        field::optText(o, {"process"}),  field::text(o, {"category"}, QStringLiteral("unknown")),
        field::flag(o, {"cross_subnet"})};
    (void)field::flag(o, {"forwarded"});
    (void)field::optWhole(o, {"bytes_in"});
    (void)field::optWhole(o, {"bytes_out"});
    return connection;
}

QString TrafficConnection::peerText() const {
    if (!peerIp || peerIp->isEmpty()) return QStringLiteral("—");
    if (peerPort && *peerPort != 0) return *peerIp + QLatin1Char(':') + QString::number(*peerPort);
    return *peerIp;
}

QString TrafficConnection::localText() const {
    return localIp + QLatin1Char(':') + QString::number(localPort);
}

TrafficSeriesPoint TrafficSeriesPoint::fromJson(JsonView o) {
    return TrafficSeriesPoint{field::whole(o, {"ts"}), field::real(o, {"rx_bps"}),
                              field::real(o, {"tx_bps"})};
}

TrafficPort TrafficPort::fromJson(JsonView o) {
    return TrafficPort{field::whole(o, {"port"}), field::text(o, {"proto"}),
                       field::optText(o, {"process"}), field::whole(o, {"count"}),
                       field::flag(o, {"listening"})};
}

TrafficPeer TrafficPeer::fromJson(JsonView o) {
    (void)field::optText(o, {"ip"});
    (void)field::optText(o, {"category"});
    (void)field::optWhole(o, {"count"});
    (void)field::optWhole(o, {"bytes_in"});
    (void)field::optWhole(o, {"bytes_out"});
    return {};
}

TrafficRoute TrafficRoute::fromJson(JsonView o) {
    for (const char* key : {"destination", "gateway", "device", "table", "protocol"})
        (void)field::optText(o, {key});
    (void)field::optWhole(o, {"metric"});
    (void)field::optText(o, {"prefsrc"});
    return {};
}

TrafficResult TrafficResult::fromJson(JsonView o) {
    const bool supported = field::flagOn(o, {"supported"});
    auto reason = field::optText(o, {"reason"});
    (void)field::optText(o, {"os"});
    (void)field::optWhole(o, {"collected_at"});
    const bool ipForward = field::flag(o, {"ip_forward"});
    (void)field::flag(o, {"conntrack"});
    auto interfaces = field::recordList<TrafficInterface>(o, {"interfaces"});
    auto series = field::recordList<TrafficSeriesPoint>(o, {"series"});
    auto summary = field::record<TrafficSummary>(o, {"summary"});
    auto connections = field::recordList<TrafficConnection>(o, {"connections"});
    auto forwarded = field::recordList<TrafficConnection>(o, {"forwarded"});
    (void)field::flag(o, {"truncated"});
    (void)field::recordList<TrafficPeer>(o, {"top_peers"});
    auto topPorts = field::recordList<TrafficPort>(o, {"top_ports"});
    (void)field::recordList<TrafficRoute>(o, {"routes"});
    return TrafficResult{supported,
                         std::move(reason),
                         ipForward,
                         std::move(interfaces),
                         std::move(series),
                         std::move(summary),
                         std::move(connections),
                         std::move(forwarded),
                         std::move(topPorts)};
}
