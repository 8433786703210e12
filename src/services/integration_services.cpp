/*
 * Wraps the REST calls for virtualization bindings, hosting panels, workflows and agents. Each
 * method makes one request and turns the reply into a record, a list, a raw map or a single value.
 * Workflow runs and agent chats take two steps: a start call returns an id, and the caller passes
 * it to the matching poll method as often as it needs. The services hold no state of their own, so
 * ids and repetition are the caller's business.
 */
#include "services/integration_services.h"

#include "services/service_support.h"

namespace {

// The key is read as Latin-1, so it should be a plain ASCII literal; the value may hold any text.
QueryMap queryOf(const char* key, const QString& value) {
    QueryMap query;
    query.insert(QString::fromLatin1(key), value);
    return query;
}

}  // namespace

// ---- virtualization -----------------------------------------------------------------------------

QString VirtualizationService::_root(const QString& ws) {
    // The paths of this service all start here, so a change moves its six calls together.
    return _workspacePath(ws, QStringLiteral("/virtualization/bindings"));
}

QCoro::Task<QList<VirtualBinding>> VirtualizationService::bindings(QString ws) {
    auto call = getLenientList<VirtualBinding>(client, _root(ws));
    co_return co_await std::move(call);
}

QCoro::Task<VirtualInventory> VirtualizationService::inventory(QString ws, QString id) {
    auto call = getDecoded<VirtualInventory>(
        client, _root(ws) + QLatin1Char('/') + seg(id) + QStringLiteral("/inventory"),
        [](JsonView reply) { return decode::objectOrEmpty<VirtualInventory>(reply); });
    co_return co_await std::move(call);
}

QCoro::Task<QList<VirtualActionRecord>> VirtualizationService::actions(QString ws, QString id) {
    auto call = getLenientList<VirtualActionRecord>(
        client, _root(ws) + QLatin1Char('/') + seg(id) + QStringLiteral("/actions"),
        queryOf("limit", QStringLiteral("20")));
    co_return co_await std::move(call);
}

QCoro::Task<bool> VirtualizationService::test(QString ws, QString id) {
    Json reply = co_await client.post(
        _root(ws) + QLatin1Char('/') + seg(id) + QStringLiteral("/test"), Json::object());
    // Held in a named variable because `ok` below may refer into it; a temporary would be gone by
    // then.
    const Json answer = decode::rawMap(reply);
    const Json& ok = models::member(answer, "ok");
    // Only a JSON true counts as success: 1 or "true" gives false. The type is tested first
    // because get<bool>() throws on a value of another type.
    co_return ok.is_boolean() && ok.get<bool>();
}

QCoro::Task<VirtualPowerResult> VirtualizationService::power(QString ws, QString id, QString vm,
                                                             QString action, QString confirmName) {
    Json body = Json::object();
    body["action"] = toStd(action);
    // Sent even when empty, so the decision about a missing or wrong name is left to the server.
    body["confirmName"] = toStd(confirmName);
    Json reply =
        co_await client.post(_root(ws) + QLatin1Char('/') + seg(id) + QStringLiteral("/vms/") +
                                 seg(vm) + QStringLiteral("/power"),
                             std::move(body));
    const Json answer = decode::rawMap(reply);
    // The outcome is nested: the record is read from the "result" member, not from the top of the
    // reply.
    co_return field::record<VirtualPowerResult>(answer, {"result"});
}

// The guest is named in the path and only the system goes into the body. The reply is dropped, so
// a caller that wants the new state has to load it again.
QCoro::Task<> VirtualizationService::adopt(QString ws, QString id, QString guest, QString os) {
    Json body = Json::object();
    body["os"] = toStd(os);
    co_await client.post(_root(ws) + QLatin1Char('/') + seg(id) + QStringLiteral("/guests/") +
                             seg(guest) + QStringLiteral("/adopt"),
                         std::move(body));
}

// ---- hosting panels -----------------------------------------------------------------------------

QString PanelBindingService::_root(const QString& ws, const QString& sid) {
    // Panel bindings belong to a server, not just to a workspace, so each call of this service
    // needs both ids.
    return _serverPath(ws, sid, QStringLiteral("/panel-bindings"));
}

QCoro::Task<QList<PanelBinding>> PanelBindingService::list(QString ws, QString sid) {
    auto call = getLenientList<PanelBinding>(client, _root(ws, sid));
    co_return co_await std::move(call);
}

QCoro::Task<PanelBinding> PanelBindingService::create(QString ws, QString sid, QString adapter,
                                                      QString panelUrl, QString apiKey,
                                                      std::optional<QString> name, bool enabled) {
    Json body = Json::object();
    body["adapter"] = toStd(adapter);
    body["panelUrl"] = toStd(panelUrl);
    body["apiKey"] = toStd(apiKey);
    // A missing name and an empty one both leave the field out. The key above, in contrast, is
    // sent whatever it holds.
    if (name && !name->isEmpty()) body["name"] = toStd(*name);
    body["enabled"] = enabled;
    Json reply = co_await client.post(_root(ws, sid), std::move(body));
    co_return decode::objectOrEmpty<PanelBinding>(reply);
}

// Adapter, name, address and the enabled flag are sent each time, so the caller passes their
// current values even when it changes only one of them.
QCoro::Task<PanelBinding> PanelBindingService::update(QString ws, QString sid, QString id,
                                                      QString adapter, QString name,
                                                      QString panelUrl, QString apiKey,
                                                      bool clearApiKey, bool enabled) {
    Json body = Json::object();
    body["adapter"] = toStd(adapter);
    body["name"] = toStd(name);
    body["panelUrl"] = toStd(panelUrl);
    // An empty key is left out instead of being sent as "", so a form that does not show the
    // stored key can be saved without typing it again. Removing the key is asked for by its own
    // flag. The two tests are independent: a key given together with clearApiKey sends both
    // fields.
    if (!apiKey.isEmpty()) body["apiKey"] = toStd(apiKey);
    if (clearApiKey) body["clearApiKey"] = true;
    body["enabled"] = enabled;
    Json reply =
        co_await client.patch(_root(ws, sid) + QLatin1Char('/') + seg(id), std::move(body));
    co_return decode::objectOrEmpty<PanelBinding>(reply);
}

QCoro::Task<> PanelBindingService::remove(QString ws, QString sid, QString id) {
    co_await client.del(_root(ws, sid) + QLatin1Char('/') + seg(id));
}

QCoro::Task<PanelTestResult> PanelBindingService::testStored(QString ws, QString sid, QString id) {
    // The body is empty because the id points to a stored binding; the caller does not need its
    // key.
    Json reply = co_await client.post(
        _root(ws, sid) + QLatin1Char('/') + seg(id) + QStringLiteral("/test"), Json::object());
    co_return decode::objectOrEmpty<PanelTestResult>(reply);
}

// Tests values that need not be saved yet: the path holds no binding id and the body carries the
// adapter, address and key. A form can therefore be tried out before create() or update().
QCoro::Task<PanelTestResult> PanelBindingService::testCandidate(QString ws, QString sid,
                                                                QString adapter, QString panelUrl,
                                                                QString apiKey) {
    Json body = Json::object();
    body["adapter"] = toStd(adapter);
    body["panelUrl"] = toStd(panelUrl);
    body["apiKey"] = toStd(apiKey);
    Json reply =
        co_await client.post(_root(ws, sid) + QStringLiteral("/test-candidate"), std::move(body));
    co_return decode::objectOrEmpty<PanelTestResult>(reply);
}

QCoro::Task<PanelOverview> PanelBindingService::overview(QString ws, QString sid, QString id) {
    Json reply = co_await client.get(_root(ws, sid) + QLatin1Char('/') + seg(id) +
                                     QStringLiteral("/overview"));
    co_return decode::objectOrEmpty<PanelOverview>(reply);
}

// ---- workflows ----------------------------------------------------------------------------------

QCoro::Task<QList<Workflow>> WorkflowService::list(QString ws) {
    auto call = getLenientList<Workflow>(client, _workspacePath(ws, QStringLiteral("/workflows")));
    co_return co_await std::move(call);
}

// The path is "/workflow-tools", beside "/workflows" and not below it, so "tools" cannot be taken
// for a workflow id.
QCoro::Task<Json> WorkflowService::tools(QString ws) {
    Json reply = co_await client.get(_workspacePath(ws, QStringLiteral("/workflow-tools")));
    co_return decode::rawMap(reply);
}

// Starts the workflow on one server and returns without waiting for its end. Of the reply only
// "runId" is kept, which is the value pollRun() expects.
QCoro::Task<QString> WorkflowService::run(QString ws, QString sid, QString workflowId) {
    Json reply = co_await client.post(
        _serverPath(ws, sid,
                    QStringLiteral("/workflows/") + seg(workflowId) + QStringLiteral("/run")),
        Json::object());
    co_return field::text(decode::rawMap(reply), {"runId"});
}

// Asks once for the present state; there is no loop or delay here. The run is looked up by
// workspace, so the server it was started on is not needed.
QCoro::Task<WorkflowRun> WorkflowService::pollRun(QString ws, QString runId) {
    Json reply =
        co_await client.get(_workspacePath(ws, QStringLiteral("/workflow-runs/") + seg(runId)));
    co_return decode::objectOrEmpty<WorkflowRun>(reply);
}

// ---- agents -------------------------------------------------------------------------------------

QCoro::Task<QList<AgentInfo>> AgentService::catalog() {
    // The only path here without a workspace: the catalog is the same request whichever workspace
    // is open.
    auto call = getLenientList<AgentInfo>(client, QStringLiteral("/agents"));
    co_return co_await std::move(call);
}

QCoro::Task<QString> AgentService::startChat(QString ws, QString sid, QString agent,
                                             QString message, QList<Json> history) {
    Json body = Json::object();
    body["agent"] = toStd(agent);
    body["message"] = toStd(message);
    // An empty history leaves the field out instead of sending an empty array.
    if (!history.isEmpty()) {
        Json turns = Json::array();
        // The list is a by-value parameter, so the turns are moved out of this coroutine's own
        // copy and the caller's list stays intact. Their order is kept.
        for (Json& turn : history) turns.push_back(std::move(turn));
        body["history"] = std::move(turns);
    }
    Json reply =
        co_await client.post(_serverPath(ws, sid, QStringLiteral("/agents/chat")), std::move(body));
    // The reply holds no answer of the agent that is used here, only the id under which pollChat()
    // asks for it.
    co_return field::text(decode::rawMap(reply), {"taskId"});
}

// Like pollRun(), one request per call and by workspace, although the chat was started under a
// server's path.
QCoro::Task<AgentChatTask> AgentService::pollChat(QString ws, QString taskId) {
    Json reply =
        co_await client.get(_workspacePath(ws, QStringLiteral("/agents/chat/") + seg(taskId)));
    co_return decode::objectOrEmpty<AgentChatTask>(reply);
}
