#pragma once
// Records of the workspace and server level: workspaces, servers, telemetry samples and the
// workspace dashboard.
//
// Each record is built by its fromJson from one backend object, field by field in the order the
// backend contract reads them (that order decides which malformed member is reported first).
// Records never change after construction and never write themselves back to JSON; the offline
// snapshot builds its own objects from them.
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

#include "models/json.h"
#include "models/json_view.h"
#include "models/kept_json.h"

class Workspace {
public:
    Workspace(QString id, QString name) : id(std::move(id)), name(std::move(name)) {}
    static Workspace fromJson(JsonView o);

    QString id;
    QString name;
};

class Server {
public:
    Server(QString id, QString name, QString host, std::optional<QString> ip,
           std::optional<QString> region, std::optional<QString> os, QString status, bool online,
           std::optional<QString> agentToken, std::optional<QString> agentHost,
           std::optional<qint64> agentPort, KeptJson hostInfo, std::optional<QString> expiresAt);
    // Fails (DecodeError) only when "hostInfo" is present and not an object.
    static Server fromJson(JsonView o);
    // The same from an object the caller gives up: "hostInfo" is moved out, not copied.
    static Server fromJson(Json&& o);

    // The same server with another online state; the wall uses it for status pushes.
    Server copyWith(bool online, QString status) const;

    QString id;
    QString name;
    QString host;
    std::optional<QString> ip;
    std::optional<QString> region;
    std::optional<QString> os;
    // As the backend sent it; never brought into line with `online`.
    QString status;
    bool online;
    // The agent's credential: kept in memory only, never shown and never stored.
    std::optional<QString> agentToken;
    std::optional<QString> agentHost;
    std::optional<qint64> agentPort;
    // Its tree is built the first time it is looked at.
    KeptJson hostInfo;
    // The expiry date as the backend wrote it ("yyyy-MM-dd" when set through the client).
    std::optional<QString> expiresAt;
};

// One telemetry sample. Memory and disk in bytes, the network members are running byte
// counters (rates come from two samples), load1 the one-minute load average.
class MetricPoint {
public:
    MetricPoint(QDateTime time, std::optional<double> cpuPercent, std::optional<double> memUsed,
                std::optional<double> memTotal, std::optional<double> diskUsed,
                std::optional<double> diskTotal, std::optional<double> netInBytes,
                std::optional<double> netOutBytes, std::optional<double> load1);
    // A sample without a readable "time" is stamped with the moment of reading.
    static MetricPoint fromJson(JsonView o);

    QDateTime time;
    std::optional<double> cpuPercent;
    std::optional<double> memUsed;
    std::optional<double> memTotal;
    std::optional<double> diskUsed;
    std::optional<double> diskTotal;
    std::optional<double> netInBytes;
    std::optional<double> netOutBytes;
    std::optional<double> load1;
};

class RecentActivity {
public:
    RecentActivity(QString serverName, bool isOnline, QDateTime timestamp)
        : serverName(std::move(serverName)), isOnline(isOnline), timestamp(std::move(timestamp)) {}
    static RecentActivity fromJson(JsonView o);

    QString serverName;
    bool isOnline;
    QDateTime timestamp;
};

class DashboardStats {
public:
    DashboardStats(qint64 totalServers, qint64 activeMonitors, qint64 alertsTotal, double avgCpu,
                   QList<RecentActivity> recentActivity)
        : totalServers(totalServers),
          activeMonitors(activeMonitors),
          alertsTotal(alertsTotal),
          avgCpu(avgCpu),
          recentActivity(std::move(recentActivity)) {}
    // The counts must be JSON numbers and every activity an object, or the dashboard fails.
    static DashboardStats fromJson(JsonView o);
    // The same, with the activity (an array of objects) made into records by `readActivity`,
    // which must give the records and the first failure that reading them in order would.
    using ActivityReader = QList<RecentActivity> (*)(JsonView activity);
    static DashboardStats fromJson(JsonView o, ActivityReader readActivity);

    qint64 totalServers;
    qint64 activeMonitors;
    qint64 alertsTotal;
    double avgCpu;
    QList<RecentActivity> recentActivity;
};

// One server's resource use in percent, drawn as bars on the dashboard.
class ServerComparison {
public:
    ServerComparison(QString name, double cpu, double memory, double disk)
        : name(std::move(name)), cpu(cpu), memory(memory), disk(disk) {}
    static ServerComparison fromJson(JsonView o);

    QString name;
    double cpu;
    double memory;
    double disk;
};
