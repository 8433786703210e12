/*
 * Turns backend JSON for the integration pages into plain value records with typed public fields.
 * Data enters through each record's static fromJson, which takes a JsonView, or through a
 * constructor that asks for every field, so a record cannot be made half-filled. No state is
 * shared between records. An optional field marks a value that may be absent, which is different
 * from an empty text or a zero. Beyond holding data, the records only answer whether a power
 * action is offered, whether a task or run is still going, and, for those with operator==, whether
 * two copies are equal.
 */
#pragma once
// Records of the integration pages: virtualization bindings and their inventory, hosting-panel
// bindings and their overview, the Shell AI assistant, AI agents and workflows.
//
// The inventory and the panel overview arrive in sections that fail on the backend one by one:
// each carries either its data or the backend's reason.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

#include "models/json.h"
#include "models/json_view.h"
#include "models/json_readers.h"

// ---- virtualization -----------------------------------------------------------------------------

class VirtualBinding {
public:
    // The parameters carry the same names as the members. Inside the initialiser list,
    // id(std::move(id)) moves the parameter into the member, and no initialiser reads another
    // member, so their order has no effect on the values. In the constructor body a bare id would
    // mean the parameter, already moved from; code added there must write this->id. The other
    // constructors below follow the same pattern.
    VirtualBinding(QString id, QString adapter, std::optional<QString> name, QString baseUrl,
                   QString username, std::optional<QString> region, bool enabled, bool allowPower,
                   QMap<QString, bool> actions, bool hostLayer, QString source, qint64 latencySec,
                   std::optional<QString> lastStatus, std::optional<QString> errorMsg,
                   std::optional<QString> lastCheckedAt, std::optional<QString> secretHint)
        : id(std::move(id)),
          adapter(std::move(adapter)),
          name(std::move(name)),
          baseUrl(std::move(baseUrl)),
          username(std::move(username)),
          region(std::move(region)),
          enabled(enabled),
          allowPower(allowPower),
          actions(std::move(actions)),
          hostLayer(hostLayer),
          source(std::move(source)),
          latencySec(latencySec),
          lastStatus(std::move(lastStatus)),
          errorMsg(std::move(errorMsg)),
          lastCheckedAt(std::move(lastCheckedAt)),
          secretHint(std::move(secretHint)) {}
    static VirtualBinding fromJson(JsonView o);

    // Whether a guest row offers this power action ("start", "gracefulStop", "stop", "reboot",
    // "suspend"): the binding must be enabled, allow power at all, and allow this action.
    bool canPower(const QString& action) const;

    QString id;
    QString adapter;  // the platform kind
    std::optional<QString> name;
    QString baseUrl;
    QString username;
    std::optional<QString> region;
    // The bool and qint64 members have no default initialiser; the constructor alone gives them a
    // value. A new field of such a type must also be added to the initialiser list, or it holds an
    // indeterminate value that operator== would then read.
    bool enabled;
    bool allowPower;
    // Keyed by action name. Read it with value(), which gives false for a missing key: with
    // {"start": true, "stop": false}, both "stop" and "reboot" come out as not allowed. The
    // non-const operator[] would insert the missing key and so change the outcome of operator==.
    QMap<QString, bool> actions;  // "power.actions"
    bool hostLayer;               // "power.hostLayer"
    QString source;               // "metrics.source"
    // Whole seconds, unlike the millisecond fields of the result records below; convert before
    // comparing or showing them together.
    qint64 latencySec;            // "metrics.latencySec"
    std::optional<QString> lastStatus;
    std::optional<QString> errorMsg;
    std::optional<QString> lastCheckedAt;
    // The backend's hint about the stored credential; the credential itself never comes back.
    std::optional<QString> secretHint;

    // Compares every field in declaration order, and a newly added field joins in by itself. Since
    // lastCheckedAt takes part, two copies that differ only in the time of the check are unequal.
    // An absent name also differs from a present but empty one.
    bool operator==(const VirtualBinding&) const = default;
};

class VirtualPlatformSummary {
public:
    VirtualPlatformSummary(QString name, QString version, QString build,
                           std::optional<qint64> hostCount, std::optional<qint64> clusterCount,
                           std::optional<qint64> datastoreCount, std::optional<qint64> vmCount)
        : name(std::move(name)),
          version(std::move(version)),
          build(std::move(build)),
          hostCount(hostCount),
          clusterCount(clusterCount),
          datastoreCount(datastoreCount),
          vmCount(vmCount) {}
    static VirtualPlatformSummary fromJson(JsonView o);

    QString name;
    QString version;
    QString build;
    // An absent count is not a count of zero. Testing the optional itself asks only whether a
    // number is present, so a stored 0 passes; use value_or or has_value according to which of the
    // two is meant.
    std::optional<qint64> hostCount;
    std::optional<qint64> clusterCount;
    std::optional<qint64> datastoreCount;
    std::optional<qint64> vmCount;
};

class VirtualNode {
public:
    // Four neighbouring parameters of the same type: swapping connectionState and powerState at a
    // call compiles without complaint, so the order must be checked by eye.
    VirtualNode(QString name, QString kind, QString connectionState, QString powerState)
        : name(std::move(name)),
          kind(std::move(kind)),
          connectionState(std::move(connectionState)),
          powerState(std::move(powerState)) {}
    static VirtualNode fromJson(JsonView o);

    QString name;
    QString kind;
    // Both states are kept as plain text, so a value the pages have no wording for still fits in
    // the record and can be shown as it came.
    QString connectionState;
    QString powerState;
};

class VirtualGuest {
public:
    VirtualGuest(QString platformId, QString name, QString powerState,
                 std::optional<QString> osName, std::optional<qint64> vcpu,
                 std::optional<qint64> memBytes, QStringList addresses, bool agentManaged,
                 std::optional<QString> agentServerId)
        : platformId(std::move(platformId)),
          name(std::move(name)),
          powerState(std::move(powerState)),
          osName(std::move(osName)),
          vcpu(vcpu),
          memBytes(memBytes),
          addresses(std::move(addresses)),
          agentManaged(agentManaged),
          agentServerId(std::move(agentServerId)) {}
    static VirtualGuest fromJson(JsonView o);

    QString platformId;  // the machine's id on the platform, used by power and adopt
    QString name;
    QString powerState;
    std::optional<QString> osName;
    std::optional<qint64> vcpu;
    // Needs 64 bits: a guest with 16 GiB has 17179869184 bytes, far beyond the 2147483647 a 32-bit
    // int can hold.
    std::optional<qint64> memBytes;
    // May be empty, so check before calling first(), which requires at least one element.
    QStringList addresses;
    // Stored independently of agentServerId: the constructor does not make the two agree. Code
    // that wants the server must test the optional itself and not rely on this flag.
    bool agentManaged;
    std::optional<QString> agentServerId;  // the monitored server running on this machine
};

// The three parts succeed or fail separately, so a page can show the nodes while the guests carry
// an error. A section whose data is an empty list reports that there are no entries, which is not
// the same as a section that failed. checkedAt lies outside the sections and so does not depend on
// any of them.
class VirtualInventory {
public:
    VirtualInventory(VirtualSection<VirtualPlatformSummary> summary,
                     VirtualSection<QList<VirtualNode>> nodes,
                     VirtualSection<QList<VirtualGuest>> guests, QString checkedAt)
        : summary(std::move(summary)),
          nodes(std::move(nodes)),
          guests(std::move(guests)),
          checkedAt(std::move(checkedAt)) {}
    static VirtualInventory fromJson(JsonView o);

    VirtualSection<VirtualPlatformSummary> summary;
    VirtualSection<QList<VirtualNode>> nodes;
    VirtualSection<QList<VirtualGuest>> guests;
    QString checkedAt;
};

class VirtualPowerResult {
public:
    VirtualPowerResult(QString action, std::optional<QString> expectedState,
                       std::optional<QString> observedState, bool ok, std::optional<QString> error,
                       std::optional<QString> guestToolsHint, qint64 waitedMs)
        : action(std::move(action)),
          expectedState(std::move(expectedState)),
          observedState(std::move(observedState)),
          ok(ok),
          error(std::move(error)),
          guestToolsHint(std::move(guestToolsHint)),
          waitedMs(waitedMs) {}
    static VirtualPowerResult fromJson(JsonView o);

    QString action;
    std::optional<QString> expectedState;
    std::optional<QString> observedState;
    // Taken as given; the constructor does not derive it from expectedState and observedState,
    // either of which may be absent.
    bool ok;
    std::optional<QString> error;
    std::optional<QString> guestToolsHint;
    qint64 waitedMs;
};

class VirtualActionRecord {
public:
    VirtualActionRecord(QString action, QString outcome, QString vmName, QString actorEmail,
                        std::optional<QString> detail, std::optional<qint64> durationMs,
                        std::optional<QString> createdAt)
        : action(std::move(action)),
          outcome(std::move(outcome)),
          vmName(std::move(vmName)),
          actorEmail(std::move(actorEmail)),
          detail(std::move(detail)),
          durationMs(durationMs),
          createdAt(std::move(createdAt)) {}
    static VirtualActionRecord fromJson(JsonView o);

    QString action;
    QString outcome;
    QString vmName;
    QString actorEmail;
    std::optional<QString> detail;
    std::optional<qint64> durationMs;
    std::optional<QString> createdAt;
};

// ---- hosting panels -----------------------------------------------------------------------------

// The panel's API key never comes back: only whether one is stored and a hint about it.
class PanelBinding {
public:
    PanelBinding(QString id, QString adapter, std::optional<QString> name, QString panelUrl,
                 bool enabled, std::optional<QString> lastStatus, std::optional<QString> errorMsg,
                 std::optional<QString> lastCheckedAt, bool apiKeyConfigured,
                 std::optional<QString> apiKeyHint)
        : id(std::move(id)),
          adapter(std::move(adapter)),
          name(std::move(name)),
          panelUrl(std::move(panelUrl)),
          enabled(enabled),
          lastStatus(std::move(lastStatus)),
          errorMsg(std::move(errorMsg)),
          lastCheckedAt(std::move(lastCheckedAt)),
          apiKeyConfigured(apiKeyConfigured),
          apiKeyHint(std::move(apiKeyHint)) {}
    static PanelBinding fromJson(JsonView o);

    QString id;
    QString adapter;
    std::optional<QString> name;
    QString panelUrl;
    bool enabled;
    std::optional<QString> lastStatus;
    std::optional<QString> errorMsg;
    std::optional<QString> lastCheckedAt;
    // Nothing here ties this flag to apiKeyHint, so a stored key without a hint can be
    // represented; decide whether a key exists by the flag, not by the hint.
    bool apiKeyConfigured;
    std::optional<QString> apiKeyHint;

    // Takes in lastStatus, errorMsg and lastCheckedAt as well as the settings, so the outcome of a
    // new check makes a binding unequal even when nobody edited it.
    bool operator==(const PanelBinding&) const = default;
};

class PanelSystemStats {
public:
    PanelSystemStats(QString os, QString panelVersion, QString hostname,
                     std::optional<double> cpuPercent, std::optional<qint64> memTotalBytes,
                     std::optional<qint64> memUsedBytes, std::optional<qint64> diskTotalBytes)
        : os(std::move(os)),
          panelVersion(std::move(panelVersion)),
          hostname(std::move(hostname)),
          cpuPercent(cpuPercent),
          memTotalBytes(memTotalBytes),
          memUsedBytes(memUsedBytes),
          diskTotalBytes(diskTotalBytes) {}
    static PanelSystemStats fromJson(JsonView o);

    QString os;
    QString panelVersion;
    QString hostname;
    // A present 0.0 is a reading of an idle processor, while an absent value is no reading at all;
    // the two should not be shown alike.
    std::optional<double> cpuPercent;
    std::optional<qint64> memTotalBytes;
    std::optional<qint64> memUsedBytes;
    std::optional<qint64> diskTotalBytes;
};

class PanelSite {
public:
    PanelSite(QString name, QString rootPath, bool enabled)
        : name(std::move(name)), rootPath(std::move(rootPath)), enabled(enabled) {}
    static PanelSite fromJson(JsonView o);

    QString name;
    QString rootPath;
    bool enabled;
};

class PanelCert {
public:
    PanelCert(QStringList domains, QString issuer, std::optional<qint64> daysLeft)
        : domains(std::move(domains)), issuer(std::move(issuer)), daysLeft(daysLeft) {}
    static PanelCert fromJson(JsonView o);

    // One certificate can cover several names, and the list can also be empty, so a title taken
    // from the first entry needs a check.
    QStringList domains;
    QString issuer;
    // Compare the number only after checking that it is there. An empty optional orders below
    // every value, so daysLeft < 7 is true for a certificate with no known expiry just as it is
    // for one at -3.
    std::optional<qint64> daysLeft;  // negative once the certificate has expired
};

class PanelOverview {
public:
    PanelOverview(PanelSection<PanelSystemStats> system, PanelSection<QList<PanelSite>> sites,
                  PanelSection<QList<PanelCert>> certificates, QString checkedAt)
        : system(std::move(system)),
          sites(std::move(sites)),
          certificates(std::move(certificates)),
          checkedAt(std::move(checkedAt)) {}
    static PanelOverview fromJson(JsonView o);

    PanelSection<PanelSystemStats> system;
    PanelSection<QList<PanelSite>> sites;
    PanelSection<QList<PanelCert>> certificates;
    QString checkedAt;
};

class PanelTestResult {
public:
    PanelTestResult(bool ok, qint64 latencyMs, std::optional<QString> panelVersion,
                    std::optional<QString> error)
        : ok(ok),
          latencyMs(latencyMs),
          panelVersion(std::move(panelVersion)),
          error(std::move(error)) {}
    static PanelTestResult fromJson(JsonView o);

    bool ok;
    qint64 latencyMs;
    std::optional<QString> panelVersion;
    std::optional<QString> error;
};

// ---- Shell AI -----------------------------------------------------------------------------------

// A server's assistant settings; the settings dialog also makes one from its own fields.
class ShellAIConfig {
public:
    ShellAIConfig(QString provider, QString model, QString apiKey, QString apiUrl)
        : provider(std::move(provider)),
          model(std::move(model)),
          apiKey(std::move(apiKey)),
          apiUrl(std::move(apiUrl)) {}
    static ShellAIConfig fromJson(JsonView o);

    QString provider;
    QString model;
    QString apiKey;  // as the backend returns it for the settings form
    QString apiUrl;
};

class ShellAIResult {
public:
    ShellAIResult(QString command, QString explanation)
        : command(std::move(command)), explanation(std::move(explanation)) {}
    static ShellAIResult fromJson(JsonView o);

    QString command;
    QString explanation;
};

// The outcome of a command run on the server; the page also makes one for its own failures.
// The streams are named stdOut/stdErr because <cstdio> may define stdout and stderr as macros.
class ShellAIExecResult {
public:
    ShellAIExecResult(QString stdOut, QString stdErr, qint64 exitCode)
        : stdOut(std::move(stdOut)), stdErr(std::move(stdErr)), exitCode(exitCode) {}
    static ShellAIExecResult fromJson(JsonView o);

    QString stdOut;  // "stdout"
    QString stdErr;  // "stderr"
    // Not optional, unlike the exit codes of the agent and workflow steps: a result the page makes
    // for its own failure must also choose a number, and 0 would read as success by the usual
    // convention.
    qint64 exitCode;
};

// ---- agents -------------------------------------------------------------------------------------

class AgentInfo {
public:
    // Six texts in a row, so the compiler cannot notice two swapped arguments, such as icon and
    // color.
    AgentInfo(QString id, QString name, QString desc, QString icon, QString color, QString kind)
        : id(std::move(id)),
          name(std::move(name)),
          desc(std::move(desc)),
          icon(std::move(icon)),
          color(std::move(color)),
          kind(std::move(kind)) {}
    static AgentInfo fromJson(JsonView o);

    QString id;
    QString name;
    QString desc;
    QString icon;   // an icon name
    QString color;  // a hexadecimal colour text
    QString kind;

    bool operator==(const AgentInfo&) const = default;
};

class AgentChatStep {
public:
    AgentChatStep(QString tool, std::optional<QString> args, QString status,
                  std::optional<QString> output, std::optional<qint64> exitCode)
        : tool(std::move(tool)),
          args(std::move(args)),
          status(std::move(status)),
          output(std::move(output)),
          exitCode(exitCode) {}
    static AgentChatStep fromJson(JsonView o);

    QString tool;
    std::optional<QString> args;  // the tool's arguments as text
    QString status;
    std::optional<QString> output;
    // Absent when the step has no exit code. A bare if (exitCode) is true for a present 0, so
    // compare the contained value to tell success from failure.
    std::optional<qint64> exitCode;

    bool operator==(const AgentChatStep&) const = default;
};

class AgentChatTask {
public:
    AgentChatTask(QString status, QList<AgentChatStep> steps, QString text,
                  std::optional<QString> linkHref, std::optional<QString> error)
        : status(std::move(status)),
          steps(std::move(steps)),
          text(std::move(text)),
          linkHref(std::move(linkHref)),
          error(std::move(error)) {}
    static AgentChatTask fromJson(JsonView o);

    // The page keeps polling while this holds.
    bool running() const { return status == QLatin1String("running"); }

    // running() compares this exactly, case included: "running" keeps the polling going, while
    // "Running", an empty text or any unfamiliar status ends it.
    QString status;
    QList<AgentChatStep> steps;
    QString text;
    std::optional<QString> linkHref;
    std::optional<QString> error;

    // Compares the steps one by one through their own operator==, so a longer list, or a change in
    // a single step's output, makes two polled answers unequal even while status and text stay the
    // same.
    bool operator==(const AgentChatTask&) const = default;
};

// ---- workflows ----------------------------------------------------------------------------------

class Workflow {
public:
    // The steps initialiser should keep its parentheses. With braces, the JSON library's
    // initialiser-list constructor may wrap the value, turning [a, b] into [[a, b]].
    Workflow(QString id, QString name, std::optional<QString> description,
             std::optional<QString> trigger, Json steps, bool enabled)
        : id(std::move(id)),
          name(std::move(name)),
          description(std::move(description)),
          trigger(std::move(trigger)),
          steps(std::move(steps)),
          enabled(enabled) {}
    static Workflow fromJson(JsonView o);

    QString id;
    QString name;
    std::optional<QString> description;
    std::optional<QString> trigger;
    // Keys inside the steps keep their order, so {"b":1,"a":2} is written back by dumpJson with b
    // first. Unlike the Qt lists and strings, which share their data until changed, copying this
    // value copies the whole tree, recursing once per level; pass a Workflow by reference or move
    // it where a copy is not needed.
    Json steps;  // the array as it arrived
    bool enabled;
};

class WorkflowRunStep {
public:
    WorkflowRunStep(QString name, QString status, std::optional<QString> output,
                    std::optional<qint64> exitCode)
        : name(std::move(name)),
          status(std::move(status)),
          output(std::move(output)),
          exitCode(exitCode) {}
    static WorkflowRunStep fromJson(JsonView o);

    QString name;
    QString status;
    std::optional<QString> output;
    // Here too an absent code and a code of 0 are different answers.
    std::optional<qint64> exitCode;
};

class WorkflowRun {
public:
    WorkflowRun(QString status, QList<WorkflowRunStep> steps, QString text,
                std::optional<QString> error)
        : status(std::move(status)),
          steps(std::move(steps)),
          text(std::move(text)),
          error(std::move(error)) {}
    static WorkflowRun fromJson(JsonView o);

    // The page keeps polling while this holds.
    bool running() const { return status == QLatin1String("running"); }

    // Checked by running() in the same exact way as an agent task's status, so whatever differs
    // from "running" counts as over, whether the run succeeded or failed.
    QString status;
    QList<WorkflowRunStep> steps;
    QString text;
    std::optional<QString> error;
};
