#pragma once
// REST calls of the workspace level: the operator's workspaces, their servers with metric
// history and expiry dates, and the workspace dashboard.
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/api_client.h"
#include "models/workspace_records.h"

class WorkspaceService {
public:
    explicit WorkspaceService(ApiClient& client) : client(client) {}

    QCoro::Task<QList<Workspace>> list();

    ApiClient& client;
};

class ServerService {
public:
    explicit ServerService(ApiClient& client) : client(client) {}

    QCoro::Task<QList<Server>> list(QString ws);
    // Samples since `from`, newest first as the backend sends them.
    QCoro::Task<QList<MetricPoint>> metrics(QString ws, QString sid, QDateTime from);
    // `date` as "yyyy-MM-dd"; no value clears the expiry date.
    QCoro::Task<> setExpiry(QString ws, QString sid, std::optional<QString> date);

    ApiClient& client;
};

class DashboardService {
public:
    explicit DashboardService(ApiClient& client) : client(client) {}

    QCoro::Task<DashboardStats> stats(QString ws);
    QCoro::Task<QList<ServerComparison>> serverComparison(QString ws);

    ApiClient& client;
};
