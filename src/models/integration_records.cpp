/*
 * Decodes the answers about virtualization platforms, hosting panels, Shell AI, agents and
 * workflows. Each fromJson takes a view of one JSON object, reads its keys through the field
 * helpers and returns a filled record; larger answers use the fromJson of their parts.
 * VirtualInventory and PanelOverview receive their parts as sections, so they hand a decoder to a
 * section helper instead of decoding directly. Records are built with braces, whose elements C++
 * evaluates from left to right, so the written order is also the reading order. The only shared
 * state is one constant empty object.
 */
#include "models/integration_records.h"

// Keys the backend sends but no screen shows are still read, in the backend's order.

namespace {

// A section's data that must be an object: absent reads as {}, anything else fails the answer.
JsonView sectionObject(JsonView data) {
    // Static because the function returns a view: a local object would be gone before the caller
    // reads from it.
    static const Json empty = Json::object();
    // null and {} thus give the same record, made of fallbacks, while [] or "x" goes on to the
    // throw below.
    if (data.is_null()) return empty;
    if (!data.is_object()) throw DecodeError(QStringLiteral("数据格式错误：分段数据应为对象"));
    return data;
}

// Reads a list in which stray elements do not cost the rest: [{"name":"a"}, 5, null] gives one
// record, and a value that is no array gives an empty list. The leniency ends at the element's
// type; a failure inside T::fromJson still leaves this function and discards the whole list. Order
// and duplicates are kept.
template <class T>
QList<T> lenientRecords(JsonView value) {
    // asMapList's elements, read in place rather than copied first.
    QList<T> out;
    if (!value.is_array()) return out;
    for (const JsonView e : value)
        if (e.is_object()) out.append(T::fromJson(e));
    return out;
}

}  // namespace

// ---- virtualization -----------------------------------------------------------------------------

VirtualBinding VirtualBinding::fromJson(JsonView o) {
    // Both nested objects are looked up before the flat keys, so a failure here comes ahead of
    // anything else in the binding. They are views into o and must not outlive it.
    const JsonView power = field::objectView(o, {"power"});
    const JsonView metrics = field::objectView(o, {"metrics"});

    auto id = field::text(o, {"id"});
    auto adapter = field::sharedText(o, {"adapter"}, QStringLiteral("vcenter"));
    auto name = field::optText(o, {"name"});
    auto baseUrl = field::text(o, {"baseUrl"});
    auto username = field::sharedText(o, {"username"});
    auto region = field::optSharedText(o, {"region"});
    (void)field::flag(o, {"insecureTls"});
    const bool enabled = field::flagOn(o, {"enabled"});
    const bool allowPower = field::flag(o, {"allowPower"});
    QMap<QString, bool> actions;
    // The action names are not fixed here: every member of "actions" becomes a map key, with
    // asBool deciding its value. The names are converted from UTF-8 into QString, so the map does
    // not depend on the view afterwards.
    field::objectView(power, {"actions"}).forEachMember([&](std::string_view key, JsonView value) {
        actions.insert(textFromUtf8(key), asBool(value));
    });
    // Comes from the nested "power" object, whereas "allowPower" sits on the binding itself; the
    // two places are easily confused when a key is added.
    const bool hostLayer = field::flag(power, {"hostLayer"});
    (void)field::optText(power, {"reason"});
    auto source = field::sharedText(metrics, {"source"}, QStringLiteral("none"));
    const auto latencySec = field::whole(metrics, {"latencySec"});
    auto lastStatus = field::optSharedText(o, {"lastStatus"});
    auto errorMsg = field::optText(o, {"errorMsg"});
    auto lastCheckedAt = field::optText(o, {"lastCheckedAt"});
    (void)field::flag(o, {"secretConfigured"});
    // Positional: the values must follow the declaration order of VirtualBinding's members.
    // Neighbours such as enabled and allowPower share a type, so a swap compiles. "secretHint" is
    // read after the moves, which is fine because they touch only the locals and not o.
    return VirtualBinding{std::move(id),
                          std::move(adapter),
                          std::move(name),
                          std::move(baseUrl),
                          std::move(username),
                          std::move(region),
                          enabled,
                          allowPower,
                          std::move(actions),
                          hostLayer,
                          std::move(source),
                          latencySec,
                          std::move(lastStatus),
                          std::move(errorMsg),
                          std::move(lastCheckedAt),
                          field::optText(o, {"secretHint"})};
}

bool VirtualBinding::canPower(const QString& action) const {
    // Three conditions must hold together: the binding permits power actions, it is enabled, and
    // the action is listed as true. An unlisted action counts as refused, so with both flags on
    // and {"start":true}, "start" passes and "stop" does not; an empty map refuses everything.
    return allowPower && enabled && actions.value(action, false);
}

VirtualPlatformSummary VirtualPlatformSummary::fromJson(JsonView o) {
    // The counts are read as optional, so one the platform did not report stays distinct from a
    // real 0.
    return VirtualPlatformSummary{field::text(o, {"name"}),
                                  field::text(o, {"version"}),
                                  field::text(o, {"build"}),
                                  field::optWhole(o, {"hostCount"}),
                                  field::optWhole(o, {"clusterCount"}),
                                  field::optWhole(o, {"datastoreCount"}),
                                  field::optWhole(o, {"vmCount"})};
}

VirtualNode VirtualNode::fromJson(JsonView o) {
    (void)field::optText(o, {"id"});
    // A node without reported states shows as "unknown" rather than as connected or powered on;
    // one without a kind is taken for a host.
    return VirtualNode{field::text(o, {"name"}), field::text(o, {"kind"}, QStringLiteral("host")),
                       field::text(o, {"connectionState"}, QStringLiteral("unknown")),
                       field::text(o, {"powerState"}, QStringLiteral("unknown"))};
}

VirtualGuest VirtualGuest::fromJson(JsonView o) {
    (void)field::optText(o, {"providerKind"});
    auto platformId = field::text(o, {"platformId"});
    auto name = field::text(o, {"name"}, QStringLiteral("?"));
    auto powerState = field::text(o, {"powerState"}, QStringLiteral("unknown"));
    auto osName = field::optText(o, {"osName"});
    const auto vcpu = field::optWhole(o, {"vcpu"});
    const auto memBytes = field::optWhole(o, {"memBytes"});
    auto addresses = field::textList(o, {"addresses"});
    (void)field::optText(o, {"nodeRef"});
    (void)field::optText(o, {"zoneRef"});
    (void)field::textList(o, {"tags"});
    const bool agentManaged = field::flag(o, {"agentManaged"});
    // Read independently of agentManaged, so a true flag does not guarantee an id; test the
    // optional before using it to open a server.
    auto agentServerId = field::optText(o, {"agentServerId"});
    (void)field::optText(o, {"sampledAt"});
    return VirtualGuest{std::move(platformId),
                        std::move(name),
                        std::move(powerState),
                        std::move(osName),
                        vcpu,
                        memBytes,
                        std::move(addresses),
                        agentManaged,
                        std::move(agentServerId)};
}

VirtualInventory VirtualInventory::fromJson(JsonView o) {
    // The section helper is given the decoder as a function, and sectionObject runs first inside
    // it, so data of a wrong type throws before any key is read.
    auto summary = models::_section<VirtualPlatformSummary>(
        models::member(o, "summary"),
        [](JsonView data) { return VirtualPlatformSummary::fromJson(sectionObject(data)); });
    // Unlike the panel overview, these sections' data is the array itself.
    auto nodes = models::_section<QList<VirtualNode>>(models::member(o, "nodes"),
                                                      lenientRecords<VirtualNode>);
    // Guests that are no array end as an empty list, just like a platform without guests, whereas
    // a summary of the wrong type throws.
    auto guests = models::_section<QList<VirtualGuest>>(models::member(o, "guests"),
                                                        lenientRecords<VirtualGuest>);
    return VirtualInventory{std::move(summary), std::move(nodes), std::move(guests),
                            field::text(o, {"checkedAt"})};
}

VirtualPowerResult VirtualPowerResult::fromJson(JsonView o) {
    // Locals come first so that "converged" can be read between "observedState" and "ok"; a read
    // whose value is dropped has no place inside the braces.
    auto action = field::text(o, {"action"});
    auto expectedState = field::optText(o, {"expectedState"});
    auto observedState = field::optText(o, {"observedState"});
    (void)field::optFlag(o, {"converged"});
    return VirtualPowerResult{std::move(action),
                              std::move(expectedState),
                              std::move(observedState),
                              field::flag(o, {"ok"}),
                              field::optText(o, {"error"}),
                              field::optText(o, {"guestToolsHint"}),
                              field::whole(o, {"waitedMs"})};
}

VirtualActionRecord VirtualActionRecord::fromJson(JsonView o) {
    (void)field::optText(o, {"id"});
    auto action = field::text(o, {"action"});
    auto outcome = field::text(o, {"outcome"});
    (void)field::optText(o, {"vmId"});
    return VirtualActionRecord{std::move(action),
                               std::move(outcome),
                               field::text(o, {"vmName"}),
                               field::text(o, {"actorEmail"}),
                               field::optText(o, {"detail"}),
                               field::optWhole(o, {"durationMs"}),
                               field::optText(o, {"createdAt"})};
}

// ---- hosting panels -----------------------------------------------------------------------------

PanelBinding PanelBinding::fromJson(JsonView o) {
    // Goes into a local because "apiKeyError" follows the kept keys and is read once the braces
    // are done. The record learns only whether a key is configured and a hint of it, not the key
    // itself.
    auto binding = PanelBinding{field::text(o, {"id"}),
                                field::sharedText(o, {"adapter"}, QStringLiteral("bt")),
                                field::optText(o, {"name"}),
                                field::text(o, {"panelUrl"}),
                                field::flagOn(o, {"enabled"}),
                                field::optSharedText(o, {"lastStatus"}),
                                field::optText(o, {"errorMsg"}),
                                field::optText(o, {"lastCheckedAt"}),
                                field::flag(o, {"apiKeyConfigured"}),
                                field::optText(o, {"apiKeyHint"})};
    (void)field::optText(o, {"apiKeyError"});
    return binding;
}

PanelSystemStats PanelSystemStats::fromJson(JsonView o) {
    // The figures are optional, so an unmeasured value is not mistaken for 0. A memory percentage
    // needs both memUsedBytes and memTotalBytes present, and a total other than 0.
    auto stats = PanelSystemStats{field::text(o, {"os"}),
                                  field::text(o, {"panelVersion"}),
                                  field::text(o, {"hostname"}),
                                  field::optReal(o, {"cpuPercent"}),
                                  field::optWhole(o, {"memTotalBytes"}),
                                  field::optWhole(o, {"memUsedBytes"}),
                                  field::optWhole(o, {"diskTotalBytes"})};
    (void)field::text(o, {"reportedAt"});
    return stats;
}

PanelSite PanelSite::fromJson(JsonView o) {
    (void)field::text(o, {"id"});
    return PanelSite{field::text(o, {"name"}, QStringLiteral("?")), field::text(o, {"rootPath"}),
                     field::flagOn(o, {"enabled"})};
}

PanelCert PanelCert::fromJson(JsonView o) {
    (void)field::text(o, {"id"});
    auto domains = field::textList(o, {"domains"});
    auto issuer = field::text(o, {"issuer"});
    (void)field::optText(o, {"expiresAt"});
    // The remaining days are the backend's figure and are not computed from "expiresAt", so the
    // client's clock has no influence on them.
    return PanelCert{std::move(domains), std::move(issuer), field::optWhole(o, {"daysLeft"})};
}

PanelOverview PanelOverview::fromJson(JsonView o) {
    auto system = models::_panelSection<PanelSystemStats>(
        models::member(o, "system"),
        [](JsonView data) { return PanelSystemStats::fromJson(sectionObject(data)); });
    // Sites and certificates come as an object holding the array under "list".
    auto sites = models::_panelSection<QList<PanelSite>>(
        models::member(o, "sites"),
        [](JsonView data) { return field::recordList<PanelSite>(sectionObject(data), {"list"}); });
    // {"list":[{...},{...}]} gives two certificates. A bare array, which the inventory's node and
    // guest sections accept, throws in sectionObject here.
    auto certificates = models::_panelSection<QList<PanelCert>>(
        models::member(o, "certificates"),
        [](JsonView data) { return field::recordList<PanelCert>(sectionObject(data), {"list"}); });
    return PanelOverview{std::move(system), std::move(sites), std::move(certificates),
                         field::text(o, {"checkedAt"})};
}

PanelTestResult PanelTestResult::fromJson(JsonView o) {
    // The outcome is carried by ok alone. "error" is read separately, so its absence does not
    // prove that the test succeeded.
    auto ok = field::flag(o, {"ok"});
    auto latencyMs = field::whole(o, {"latencyMs"});
    auto panelVersion = field::optText(o, {"panelVersion"});
    (void)field::optText(o, {"os"});
    return PanelTestResult{ok, latencyMs, std::move(panelVersion), field::optText(o, {"error"})};
}

// ---- Shell AI -----------------------------------------------------------------------------------

ShellAIConfig ShellAIConfig::fromJson(JsonView o) {
    // The key names are snake case here, unlike the camel case in most of this file; asking for
    // "apiKey" would find nothing.
    return ShellAIConfig{field::text(o, {"provider"}, QStringLiteral("corvane")),
                         field::text(o, {"model"}, QStringLiteral("corvane-coder")),
                         field::text(o, {"api_key"}), field::text(o, {"api_url"})};
}

ShellAIResult ShellAIResult::fromJson(JsonView o) {
    return ShellAIResult{field::text(o, {"command"}), field::text(o, {"explanation"})};
}

ShellAIExecResult ShellAIExecResult::fromJson(JsonView o) {
    // Read with strictWhole and without a fallback, whereas agent and workflow steps read their
    // exit codes with optWhole. As 0 conventionally means success, do not add a default of 0 here.
    return ShellAIExecResult{field::text(o, {"stdout"}), field::text(o, {"stderr"}),
                             field::strictWhole(o, {"exit_code"})};
}

// ---- agents -------------------------------------------------------------------------------------

AgentInfo AgentInfo::fromJson(JsonView o) {
    // An agent without a "kind" counts as a chat agent, and a nameless one shows as "?".
    return AgentInfo{
        field::text(o, {"id"}),          field::text(o, {"name"}, QStringLiteral("?")),
        field::text(o, {"desc"}),        field::sharedText(o, {"icon"}),
        field::sharedText(o, {"color"}), field::sharedText(o, {"kind"}, QStringLiteral("chat"))};
}

AgentChatStep AgentChatStep::fromJson(JsonView o) {
    (void)field::text(o, {"id"});
    // A step without a status counts as "running". Its exit code is optional because a step still
    // in progress has none yet.
    return AgentChatStep{field::text(o, {"tool"}), field::optText(o, {"args"}),
                         field::text(o, {"status"}, QStringLiteral("running")),
                         field::optText(o, {"output"}), field::optWhole(o, {"exitCode"})};
}

AgentChatTask AgentChatTask::fromJson(JsonView o) {
    for (const char* key : {"id", "agent", "message"}) (void)field::text(o, {key});
    auto status = field::text(o, {"status"}, QStringLiteral("running"));
    (void)field::text(o, {"kind"}, QStringLiteral("text"));
    // The task's status is the backend's own and is not derived from the steps, so the two can
    // differ for a moment while an answer is being polled.
    auto task = AgentChatTask{std::move(status), field::recordList<AgentChatStep>(o, {"steps"}),
                              field::text(o, {"text"}), field::optText(o, {"linkHref"}),
                              field::optText(o, {"error"})};
    (void)field::optWhole(o, {"createdAt"});
    return task;
}

// ---- workflows ----------------------------------------------------------------------------------

Workflow Workflow::fromJson(JsonView o) {
    // A definition keeps "steps" as raw JSON, so the members of a single step are not checked
    // here; the steps of a run become WorkflowRunStep records instead.
    auto workflow = Workflow{field::text(o, {"id"}),
                             field::text(o, {"name"}, QStringLiteral("未命名工作流")),
                             field::optText(o, {"description"}),
                             field::optSharedText(o, {"trigger"}),
                             field::rawList(o, {"steps"}),
                             field::flagOn(o, {"enabled"})};
    (void)field::optText(o, {"createdAt"});
    return workflow;
}

WorkflowRunStep WorkflowRunStep::fromJson(JsonView o) {
    // These are dropped, so a run's step can be shown by name but not matched to its definition by
    // id.
    for (const char* key : {"id", "kind", "tool"}) (void)field::text(o, {key});
    return WorkflowRunStep{field::text(o, {"name"}),
                           field::text(o, {"status"}, QStringLiteral("running")),
                           field::optText(o, {"output"}), field::optWhole(o, {"exitCode"})};
}

WorkflowRun WorkflowRun::fromJson(JsonView o) {
    // The record keeps neither its own id nor the workflow's, so a caller that asks again or links
    // back has to remember which run it requested.
    for (const char* key : {"id", "workflowId", "workflowName", "serverId"})
        (void)field::text(o, {key});
    // A run without "status" counts as "running", the same fallback its steps use, so a missing
    // status never reads as finished.
    return WorkflowRun{field::text(o, {"status"}, QStringLiteral("running")),
                       field::recordList<WorkflowRunStep>(o, {"steps"}), field::text(o, {"text"}),
                       field::optText(o, {"error"})};
}
