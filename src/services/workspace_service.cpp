/*
 * Each method builds a path, hands it with the client to a decoding helper and awaits the typed
 * result; setExpiry differs in sending a JSON body and returning nothing. The three services share
 * no state beyond the client reference they were given, so that client must outlive every call
 * still waiting for its answer.
 */
#include "services/workspace_service.h"

#include "services/service_support.h"

QCoro::Task<QList<Workspace>> WorkspaceService::list() {
    auto call = getDecoded<QList<Workspace>>(
        client, QStringLiteral("/workspaces"),
        [](JsonView reply) { return decode::strictList<Workspace>(reply); });
    co_return co_await std::move(call);
}

namespace {

// The instant in UTC with milliseconds and "Z". QDateTime holds milliseconds only, so there are
// never microseconds to add.
QString metricsFromText(const QDateTime& from) {
    // The shift to UTC has to come before formatting, because the quoted Z is plain text and would
    // otherwise label a local time as UTC: 10:00:00.250 at UTC+2 becomes 08:00:00.250Z.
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
    // The key is sent in both cases: a date goes out as a string, a missing one as an explicit
    // null rather than an empty body.
    body["expiresAt"] = date ? Json(toStd(*date)) : Json(nullptr);
    co_await client.patch(_serverPath(ws, sid), body);
}

QCoro::Task<DashboardStats> DashboardService::stats(QString ws) {
    auto call = getDecoded<DashboardStats>(
        client, _workspacePath(ws, QStringLiteral("/dashboard")), [](JsonView reply) {
            // The shape is checked first, since the next steps read the reply by its members.
            decode::requireObject(reply);
            // An answer may hold hundreds of thousands of events: several threads read them.
            const JsonMembers members(reply);
            return DashboardStats::fromJson(members.view(), decode::recordsOfArray<RecentActivity>);
        });
    co_return co_await std::move(call);
}

QCoro::Task<QList<ServerComparison>> DashboardService::serverComparison(QString ws) {
    auto call = getDecoded<QList<ServerComparison>>(
        client, _workspacePath(ws, QStringLiteral("/server-comparison")),
        [](JsonView reply) { return decode::strictList<ServerComparison>(reply); });
    co_return co_await std::move(call);
}
