#include "models/workspace_records.h"

#include "models/json_readers.h"
#include "models/shared_texts.h"
#include "models/utc_stamp.h"

Workspace Workspace::fromJson(JsonView o) {
    QString id = field::text(o, {"id"});
    QString name = field::text(o, {"name"}, QStringLiteral("未命名"));
    return Workspace(std::move(id), std::move(name));
}

Server::Server(QString id, QString name, QString host, std::optional<QString> ip,
               std::optional<QString> region, std::optional<QString> os, QString status,
               bool online, std::optional<QString> agentToken, std::optional<QString> agentHost,
               std::optional<qint64> agentPort, KeptJson hostInfo, std::optional<QString> expiresAt)
    : id(std::move(id)),
      name(std::move(name)),
      host(std::move(host)),
      ip(std::move(ip)),
      region(std::move(region)),
      os(std::move(os)),
      status(std::move(status)),
      online(online),
      agentToken(std::move(agentToken)),
      agentHost(std::move(agentHost)),
      agentPort(agentPort),
      hostInfo(std::move(hostInfo)),
      expiresAt(std::move(expiresAt)) {}

namespace {

// Every member but "hostInfo", which `takeHostInfo` gives last: the other readers never fail,
// and the nested keys are read from it before it may be moved away.
template <class TakeHostInfo>
Server readServer(JsonView o, TakeHostInfo takeHostInfo) {
    // Either key holding true counts, so a false "isOnline" does not hide a true "online".
    const bool online = field::flagOff(o, {"isOnline"}) || field::flagOff(o, {"online"});
    // Both fall back on hostInfo's address: sent for neither, the ip's text is the agent's too.
    // Each key is looked up once.
    const JsonView sentIp = field::pick(o, {"ip"});
    const JsonView sentAgentHost = field::pick(o, {"agentHost"});
    const JsonView hostAddress = field::pick(o, {"hostInfo.agent_host"});
    const JsonView ip = sentIp.is_null() ? hostAddress : sentIp;
    bool agentIsIp = sentAgentHost.is_null() && sentIp.is_null();
    JsonView agentHost = agentIsIp                 ? JsonView()
                         : sentAgentHost.is_null() ? hostAddress
                                                   : sentAgentHost;
    // Sent alike for both: one text, not two.
    if (agentHost.is_string() && ip.is_string() && agentHost.text() == ip.text()) {
        agentIsIp = true;
        agentHost = JsonView();
    }
    // The server's own texts in one block; those many servers hold alike are shared instead.
    enum { Id, Name, Host, Ip, AgentToken, AgentHost, ExpiresAt, Count };
    const JsonView values[Count] = {field::pick(o, {"id"}),
                                    field::pick(o, {"name"}),
                                    field::pick(o, {"host", "hostInfo.hostname"}),
                                    ip,
                                    field::pick(o, {"agentToken"}),
                                    agentHost,
                                    field::pick(o, {"expiresAt"})};
    QString texts[Count];
    textsInOneBlock(values, texts, Count);
    const auto optional = [&](int i) -> std::optional<QString> {
        if (values[i].is_null()) return std::nullopt;
        return std::move(texts[i]);
    };
    std::optional<QString> region = field::optSharedText(o, {"region"});
    std::optional<QString> os = field::optSharedText(o, {"os", "hostInfo.os"});
    QString status = field::sharedText(
        o, {"status"}, online ? QStringLiteral("online") : QStringLiteral("unknown"));
    std::optional<QString> ipText = optional(Ip);
    std::optional<QString> agentHostText = agentIsIp ? ipText : optional(AgentHost);
    if (agentHostText && agentHostText == ipText) agentHostText = ipText;
    // An unreadable "agentPort" falls back like an absent one.
    std::optional<qint64> agentPort = field::wholeFromReal(o, {"agentPort"});
    if (!agentPort) agentPort = field::wholeFromReal(o, {"hostInfo.agent_port"});
    QString name = values[Name].is_null() ? QStringLiteral("未命名") : std::move(texts[Name]);
    return Server(std::move(texts[Id]), std::move(name), std::move(texts[Host]), std::move(ipText),
                  std::move(region), std::move(os), std::move(status), online, optional(AgentToken),
                  std::move(agentHostText), agentPort, takeHostInfo(), optional(ExpiresAt));
}

}  // namespace

Server Server::fromJson(JsonView o) {
    // "hostInfo" first: it is the one member that can fail the server.
    KeptJson hostInfo = field::keptObject(o, {"hostInfo"});
    return readServer(o, [&] { return std::move(hostInfo); });
}

Server Server::fromJson(Json&& o) {
    const JsonView info = field::pick(o, {"hostInfo"});
    if (!info.is_null() && !info.is_object()) (void)field::optObject(o, {"hostInfo"});  // throws
    return readServer(o, [&]() -> KeptJson {
        if (!info.is_object()) return std::nullopt;
        // `info` lies inside `o`, which the caller gave up.
        return std::move(const_cast<Json&>(*info.tree()));
    });
}

Server Server::copyWith(bool online, QString status) const {
    return Server(id, name, host, ip, region, os, std::move(status), online, agentToken, agentHost,
                  agentPort, hostInfo, expiresAt);
}

MetricPoint::MetricPoint(QDateTime time, std::optional<double> cpuPercent,
                         std::optional<double> memUsed, std::optional<double> memTotal,
                         std::optional<double> diskUsed, std::optional<double> diskTotal,
                         std::optional<double> netInBytes, std::optional<double> netOutBytes,
                         std::optional<double> load1)
    : time(std::move(time)),
      cpuPercent(cpuPercent),
      memUsed(memUsed),
      memTotal(memTotal),
      diskUsed(diskUsed),
      diskTotal(diskTotal),
      netInBytes(netInBytes),
      netOutBytes(netOutBytes),
      load1(load1) {}

MetricPoint MetricPoint::fromJson(JsonView o) {
    return MetricPoint(readStampTime(o, "time"), field::optReal(o, {"cpuPercent"}),
                       field::optReal(o, {"memUsed"}), field::optReal(o, {"memTotal"}),
                       field::optReal(o, {"diskUsed"}), field::optReal(o, {"diskTotal"}),
                       field::optReal(o, {"netInBytes"}), field::optReal(o, {"netOutBytes"}),
                       field::optReal(o, {"load1"}));
}

RecentActivity RecentActivity::fromJson(JsonView o) {
    // Also sent, not kept: "type".
    // The events of a workspace come from its few servers: each name is held once.
    QString serverName = field::sharedText(o, {"serverName"}, QStringLiteral("未知"));
    const bool isOnline = field::flagOff(o, {"isOnline"});
    // Hundreds of thousands of events may come in one answer: the backend's UTC form is read
    // without asking the C library for the local zone of each.
    QDateTime timestamp = readStampTime(o, "timestamp");
    return RecentActivity(std::move(serverName), isOnline, std::move(timestamp));
}

namespace {

QList<RecentActivity> activityInOrder(JsonView activity) {
    const SharedTexts shared;
    QList<RecentActivity> out;
    out.reserve(qsizetype(activity.size()));
    for (const JsonView e : activity) out.append(models::readRecord<RecentActivity>(e));
    return out;
}

}  // namespace

DashboardStats DashboardStats::fromJson(JsonView o) {
    return fromJson(o, activityInOrder);
}

DashboardStats DashboardStats::fromJson(JsonView o, ActivityReader readActivity) {
    const qint64 totalServers = field::strictWhole(o, {"totalServers"});
    const qint64 activeMonitors = field::strictWhole(o, {"activeMonitors"});
    const qint64 alertsTotal = field::strictWhole(o, {"alertsTotal"});
    const double avgCpu = field::real(o, {"avgCpu"});
    const JsonView activity = field::pick(o, {"recentActivity"});
    QList<RecentActivity> recentActivity;
    if (!models::isAbsent(activity)) {
        field::requireObjectArray(activity, "recentActivity");
        recentActivity = readActivity(activity);
    }
    return DashboardStats(totalServers, activeMonitors, alertsTotal, avgCpu,
                          std::move(recentActivity));
}

ServerComparison ServerComparison::fromJson(JsonView o) {
    QString name = field::text(o, {"name"}, QStringLiteral("未知"));
    const double cpu = field::real(o, {"cpu"});
    const double memory = field::real(o, {"memory"});
    const double disk = field::real(o, {"disk"});
    return ServerComparison(std::move(name), cpu, memory, disk);
}
