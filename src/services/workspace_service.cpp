#include "services/workspace_service.h"

#include "services/service_support.h"

QCoro::Task<QList<Workspace>> WorkspaceService::list() {
    const Json reply = co_await client.get(QStringLiteral("/workspaces"));
    co_return decode::strictList<Workspace>(reply);
}

namespace {

// The instant in UTC with milliseconds and "Z". QDateTime holds milliseconds only, so there are
// never microseconds to add.
QString metricsFromText(const QDateTime& from) {
    return from.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

}  // namespace

QCoro::Task<QList<Server>> ServerService::list(QString ws) {
    auto call = getStrictList<Server>(client, _workspacePath(ws, QStringLiteral("/servers")));
    co_return co_await std::move(call);
}

QCoro::Task<QList<MetricPoint>> ServerService::metrics(QString ws, QString sid, QDateTime from) {
    QueryMap query;
    query.insert(QStringLiteral("from"), metricsFromText(from));
    auto call =
        getStrictList<MetricPoint>(client, _serverPath(ws, sid, QStringLiteral("/metrics")), query);
    co_return co_await std::move(call);
}

QCoro::Task<> ServerService::setExpiry(QString ws, QString sid, std::optional<QString> date) {
    Json body = Json::object();
    body["expiresAt"] = date ? Json(toStd(*date)) : Json(nullptr);
    co_await client.patch(_serverPath(ws, sid), body);
}

QCoro::Task<DashboardStats> DashboardService::stats(QString ws) {
    const Json reply = co_await client.get(_workspacePath(ws, QStringLiteral("/dashboard")));
    co_return decode::strictObject<DashboardStats>(reply);
}

QCoro::Task<QList<ServerComparison>> DashboardService::serverComparison(QString ws) {
    const Json reply =
        co_await client.get(_workspacePath(ws, QStringLiteral("/server-comparison")));
    co_return decode::strictList<ServerComparison>(reply);
}
