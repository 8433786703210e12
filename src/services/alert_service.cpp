/*
 * Turns each alerting and monitoring call into one HTTP request under a workspace path and decodes
 * the answer. Lists go through getStrictList and newly created records through
 * decode::strictObject, while the patch and delete calls drop the reply. The services keep only a
 * reference to the client, so it has to outlive them and their running calls. Strings are taken by
 * value because a coroutine keeps its parameters in its frame, where they survive each suspension.
 */
#include "services/alert_service.h"

#include "services/service_support.h"

namespace {

// Shared by both setEnabled() methods. Switching off sends an explicit false instead of leaving
// the field out.
Json enabledBody(bool enabled) {
    Json body = Json::object();
    body["isEnabled"] = enabled;
    return body;
}

}  // namespace

QCoro::Task<QList<AlertRule>> AlertService::rules(QString ws) {
    auto call = getStrictList<AlertRule>(client, _workspacePath(ws, QStringLiteral("/alerts")));
    co_return co_await std::move(call);
}

QCoro::Task<QList<AlertEvent>> AlertService::events(QString ws) {
    auto call =
        getStrictList<AlertEvent>(client, _workspacePath(ws, QStringLiteral("/alert-events")));
    co_return co_await std::move(call);
}

QCoro::Task<AlertRule> AlertService::create(QString ws, QString name, QString metric, QString op,
                                            double threshold, qint64 durationSec,
                                            QString severity) {
    // "targetType" is fixed and no server id goes along, which is what makes the rule cover the
    // whole workspace.
    Json body = Json::object();
    body["name"] = toStd(name);
    body["targetType"] = "server";
    body["metric"] = toStd(metric);
    body["operator"] = toStd(op);
    body["threshold"] = threshold;
    body["durationSec"] = durationSec;
    body["severity"] = toStd(severity);
    const Json reply = co_await client.post(_workspacePath(ws, QStringLiteral("/alerts")), body);
    // The rule handed back is built from the reply, not from the arguments, so it carries the
    // server's values.
    co_return decode::strictObject<AlertRule>(reply);
}

QCoro::Task<> AlertService::setEnabled(QString ws, QString ruleId, bool enabled) {
    co_await client.patch(_workspacePath(ws, QStringLiteral("/alerts/") + seg(ruleId)),
                          enabledBody(enabled));
}

QCoro::Task<> AlertService::del(QString ws, QString ruleId) {
    co_await client.del(_workspacePath(ws, QStringLiteral("/alerts/") + seg(ruleId)));
}

QCoro::Task<> AlertService::resolve(QString ws, QString ruleId, QString eventId) {
    // A patch without a body: the path alone names the event, and it needs the rule's id as well.
    co_await client.patch(_workspacePath(
        ws, QStringLiteral("/alerts/") + seg(ruleId) + QStringLiteral("/events/") + seg(eventId)));
}

QCoro::Task<QList<MonitorTask>> MonitorService::list(QString ws) {
    auto call = getStrictList<MonitorTask>(client, _workspacePath(ws, QStringLiteral("/monitors")));
    co_return co_await std::move(call);
}

QCoro::Task<MonitorTask> MonitorService::create(QString ws, QString name, QString type,
                                                QString target, qint64 intervalSec,
                                                qint64 timeoutMs) {
    Json body = Json::object();
    body["name"] = toStd(name);
    body["type"] = toStd(type);
    body["target"] = toStd(target);
    // The two times differ in unit: a check each minute with a five-second limit is intervalSec 60
    // and timeoutMs 5000.
    body["intervalSec"] = intervalSec;
    body["timeoutMs"] = timeoutMs;
    const Json reply = co_await client.post(_workspacePath(ws, QStringLiteral("/monitors")), body);
    co_return decode::strictObject<MonitorTask>(reply);
}

QCoro::Task<> MonitorService::setEnabled(QString ws, QString id, bool enabled) {
    co_await client.patch(_workspacePath(ws, QStringLiteral("/monitors/") + seg(id)),
                          enabledBody(enabled));
}

QCoro::Task<> MonitorService::del(QString ws, QString id) {
    co_await client.del(_workspacePath(ws, QStringLiteral("/monitors/") + seg(id)));
}

QCoro::Task<QList<ProbeResult>> MonitorService::results(QString ws, QString id) {
    auto call = getStrictList<ProbeResult>(
        client,
        _workspacePath(ws, QStringLiteral("/monitors/") + seg(id) + QStringLiteral("/results")));
    co_return co_await std::move(call);
}
