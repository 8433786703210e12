// Records of the integration pages: virtualization bindings and inventory with its sections,
// hosting-panel bindings and overview, Shell AI, agents and workflows.
#include <QtTest>

#include "models/integration_records.h"
#include "support/record_checks.h"

namespace {

// Checks how virtualization, panel, Shell AI, agent and workflow answers are read, by showing each
// record as JSON again and comparing it with a table row. views() links a kind name to a function
// that calls fromJson and builds the view; both reading tests go through it. Inventory and
// overview consist of sections, each with a success flag, data and an error, and sectionView shows
// these in one form whatever the data type is. canPower alone works on a record directly, because
// it checks a decision and not the stored members.
template <class T, class View>
Json sectionView(const T& section, View view) {
    // The view function runs just when data is set, since the optional is dereferenced for it.
    // Without data the member is still present, as null, so a row can tell a failed section from
    // one with an empty list.
    return {{"ok", section.ok},
            {"data", section.data ? view(*section.data) : Json()},
            {"error", jsonOf(section.error)}};
}

Json guestView(const VirtualGuest& g) {
    // vcpu and memBytes are optional, so an unknown size shows as null and not as 0. The list of
    // addresses is never null; a guest without any shows an empty array.
    return {{"platformId", toStd(g.platformId)},
            {"name", toStd(g.name)},
            {"powerState", toStd(g.powerState)},
            {"osName", jsonOf(g.osName)},
            {"vcpu", jsonOf(g.vcpu)},
            {"memBytes", jsonOf(g.memBytes)},
            {"addresses", jsonOf(g.addresses)},
            {"agentManaged", g.agentManaged},
            {"agentServerId", jsonOf(g.agentServerId)}};
}

Json nodeView(const VirtualNode& n) {
    // The id that the full inventory row sends for a node is not shown here. kind and the two
    // states are plain texts, with defaults that the row's empty node reveals.
    return {{"name", toStd(n.name)},
            {"kind", toStd(n.kind)},
            {"connectionState", toStd(n.connectionState)},
            {"powerState", toStd(n.powerState)}};
}

Json summaryView(const VirtualPlatformSummary& s) {
    // The four counts are optional: null means the platform gave no count, which is different from
    // a count of 0. build is a text, so a row expects "123" even where the answer holds a number.
    return {{"name", toStd(s.name)},
            {"version", toStd(s.version)},
            {"build", toStd(s.build)},
            {"hostCount", jsonOf(s.hostCount)},
            {"clusterCount", jsonOf(s.clusterCount)},
            {"datastoreCount", jsonOf(s.datastoreCount)},
            {"vmCount", jsonOf(s.vmCount)}};
}

Json bindingView(const VirtualBinding& b) {
    // Starts as an object and not as a bare Json, which would be null; a binding without actions
    // then shows {} as the defaults row expects. The loop uses iterators because both key and
    // value are needed.
    Json actions = Json::object();
    for (auto it = b.actions.cbegin(); it != b.actions.cend(); ++it)
        actions[toStd(it.key())] = it.value();
    // hostLayer comes from the answer's power object, source and latencySec from its metrics
    // object. The record holds them flat, and so does the view, so rows name them at the top
    // level.
    return {{"id", toStd(b.id)},
            {"adapter", toStd(b.adapter)},
            {"name", jsonOf(b.name)},
            {"baseUrl", toStd(b.baseUrl)},
            {"username", toStd(b.username)},
            {"region", jsonOf(b.region)},
            {"enabled", b.enabled},
            {"allowPower", b.allowPower},
            {"actions", actions},
            {"hostLayer", b.hostLayer},
            {"source", toStd(b.source)},
            {"latencySec", b.latencySec},
            {"lastStatus", jsonOf(b.lastStatus)},
            {"errorMsg", jsonOf(b.errorMsg)},
            {"lastCheckedAt", jsonOf(b.lastCheckedAt)},
            {"secretHint", jsonOf(b.secretHint)}};
}

Json panelBindingView(const PanelBinding& b) {
    // The view shows whether a key is configured and its hint. The apiKeyError sent in the full
    // row has no member here, so that row says nothing about it.
    return {{"id", toStd(b.id)},
            {"adapter", toStd(b.adapter)},
            {"name", jsonOf(b.name)},
            {"panelUrl", toStd(b.panelUrl)},
            {"enabled", b.enabled},
            {"lastStatus", jsonOf(b.lastStatus)},
            {"errorMsg", jsonOf(b.errorMsg)},
            {"lastCheckedAt", jsonOf(b.lastCheckedAt)},
            {"apiKeyConfigured", b.apiKeyConfigured},
            {"apiKeyHint", jsonOf(b.apiKeyHint)}};
}

Json overviewView(const PanelOverview& o) {
    // These three lambdas adapt the section contents to sectionView, which passes the whole data
    // value. For system that is one record; for sites and certs it is a list, so they call viewsOf
    // themselves.
    auto system = [](const PanelSystemStats& s) {
        return Json{{"os", toStd(s.os)},
                    {"panelVersion", toStd(s.panelVersion)},
                    {"hostname", toStd(s.hostname)},
                    {"cpuPercent", jsonOf(s.cpuPercent)},
                    {"memTotalBytes", jsonOf(s.memTotalBytes)},
                    {"memUsedBytes", jsonOf(s.memUsedBytes)},
                    {"diskTotalBytes", jsonOf(s.diskTotalBytes)}};
    };
    auto sites = [](const QList<PanelSite>& list) {
        return viewsOf(list, [](const PanelSite& s) {
            return Json{
                {"name", toStd(s.name)}, {"rootPath", toStd(s.rootPath)}, {"enabled", s.enabled}};
        });
    };
    auto certs = [](const QList<PanelCert>& list) {
        // daysLeft is optional and signed: null when not given, and a negative number is shown as
        // it is. domains is a list even for a single name.
        return viewsOf(list, [](const PanelCert& c) {
            return Json{{"domains", jsonOf(c.domains)},
                        {"issuer", toStd(c.issuer)},
                        {"daysLeft", jsonOf(c.daysLeft)}};
        });
    };
    // The site and certificate sections show their data as a bare array, although the answer wraps
    // it in an object with a "list" member. A row must therefore expect "data":[...] and not
    // "data":{"list":[...]}.
    return {{"system", sectionView(o.system, system)},
            {"sites", sectionView(o.sites, sites)},
            {"certificates", sectionView(o.certificates, certs)},
            {"checkedAt", toStd(o.checkedAt)}};
}

Json stepView(const AgentChatStep& s) {
    // args is shown as optional text, not as a structure, and exitCode stays null until there is
    // one. A step without an exit code is thus distinct from one that ended with 0.
    return {{"tool", toStd(s.tool)},
            {"args", jsonOf(s.args)},
            {"status", toStd(s.status)},
            {"output", jsonOf(s.output)},
            {"exitCode", jsonOf(s.exitCode)}};
}

Json runStepView(const WorkflowRunStep& s) {
    // Differs from the chat step by showing name in place of tool and by having no args. The two
    // step types have to be kept apart when a member is added to one of them.
    return {{"name", toStd(s.name)},
            {"status", toStd(s.status)},
            {"output", jsonOf(s.output)},
            {"exitCode", jsonOf(s.exitCode)}};
}

const ViewTable& views() {
    // Created on the first call and reused afterwards. Each entry starts with fromJson, so a
    // decoding failure leaves the function before any view is built and readAs can record it.
    static const ViewTable table{
        {"binding", [](const Json& o) { return bindingView(VirtualBinding::fromJson(o)); }},
        {"inventory",
         [](const Json& o) {
             // The inventory is read once and its three sections are viewed from that one record.
             // fromJson covers the whole answer, so a failure in one section prevents the views of
             // the others as well.
             const VirtualInventory inv = VirtualInventory::fromJson(o);
             // summaryView fits sectionView as it stands because the summary is a single record.
             // nodes and guests need the small lambdas around viewsOf, as their data is a list.
             return Json{
                 {"summary", sectionView(inv.summary, summaryView)},
                 {"nodes",
                  sectionView(inv.nodes,
                              [](const QList<VirtualNode>& l) { return viewsOf(l, nodeView); })},
                 {"guests",
                  sectionView(inv.guests,
                              [](const QList<VirtualGuest>& l) { return viewsOf(l, guestView); })},
                 {"checkedAt", toStd(inv.checkedAt)}};
         }},
        {"guest", [](const Json& o) { return guestView(VirtualGuest::fromJson(o)); }},
        {"power",
         [](const Json& o) {
             // expectedState and observedState are viewed separately, and "ok" comes from its own
             // field. The view compares nothing, so a row can hold any combination of them.
             const VirtualPowerResult p = VirtualPowerResult::fromJson(o);
             return Json{{"action", toStd(p.action)},
                         {"expectedState", jsonOf(p.expectedState)},
                         {"observedState", jsonOf(p.observedState)},
                         {"ok", p.ok},
                         {"error", jsonOf(p.error)},
                         {"guestToolsHint", jsonOf(p.guestToolsHint)},
                         {"waitedMs", p.waitedMs}};
         }},
        {"audit",
         [](const Json& o) {
             // detail, durationMs and createdAt may be null; the four texts before them become
             // empty when absent. A duration of 0 would therefore stay distinct from an unknown
             // one.
             const VirtualActionRecord a = VirtualActionRecord::fromJson(o);
             return Json{{"action", toStd(a.action)},       {"outcome", toStd(a.outcome)},
                         {"vmName", toStd(a.vmName)},       {"actorEmail", toStd(a.actorEmail)},
                         {"detail", jsonOf(a.detail)},      {"durationMs", jsonOf(a.durationMs)},
                         {"createdAt", jsonOf(a.createdAt)}};
         }},
        {"panelBinding", [](const Json& o) { return panelBindingView(PanelBinding::fromJson(o)); }},
        {"overview", [](const Json& o) { return overviewView(PanelOverview::fromJson(o)); }},
        {"panelTest",
         [](const Json& o) {
             const PanelTestResult t = PanelTestResult::fromJson(o);
             return Json{{"ok", t.ok},
                         {"latencyMs", t.latencyMs},
                         {"panelVersion", jsonOf(t.panelVersion)},
                         {"error", jsonOf(t.error)}};
         }},
        {"shellConfig",
         [](const Json& o) {
             // The answer uses api_key and api_url, while the view uses apiKey and apiUrl. Rows
             // must use the first spelling for input and the second for the expected members.
             const ShellAIConfig c = ShellAIConfig::fromJson(o);
             return Json{{"provider", toStd(c.provider)},
                         {"model", toStd(c.model)},
                         {"apiKey", toStd(c.apiKey)},
                         {"apiUrl", toStd(c.apiUrl)}};
         }},
        {"shellResult",
         [](const Json& o) {
             const ShellAIResult r = ShellAIResult::fromJson(o);
             return Json{{"command", toStd(r.command)}, {"explanation", toStd(r.explanation)}};
         }},
        {"shellExec",
         [](const Json& o) {
             // The view uses the lower-case names stdout and stderr for the fields stdOut and
             // stdErr. exitCode is a plain number, so an answer without one shows 0 and not null.
             const ShellAIExecResult r = ShellAIExecResult::fromJson(o);
             return Json{{"stdout", toStd(r.stdOut)},
                         {"stderr", toStd(r.stdErr)},
                         {"exitCode", r.exitCode}};
         }},
        {"agent",
         [](const Json& o) {
             const AgentInfo a = AgentInfo::fromJson(o);
             return Json{{"id", toStd(a.id)},       {"name", toStd(a.name)},
                         {"desc", toStd(a.desc)},   {"icon", toStd(a.icon)},
                         {"color", toStd(a.color)}, {"kind", toStd(a.kind)}};
         }},
        {"chatTask",
         [](const Json& o) {
             // running() is called for the view, so a row checks the value derived from status
             // together with status itself. The steps are shown in their order of arrival.
             const AgentChatTask t = AgentChatTask::fromJson(o);
             return Json{{"status", toStd(t.status)},           {"running", t.running()},
                         {"steps", viewsOf(t.steps, stepView)}, {"text", toStd(t.text)},
                         {"linkHref", jsonOf(t.linkHref)},      {"error", jsonOf(t.error)}};
         }},
        {"workflow",
         [](const Json& o) {
             // Steps are placed in the view untouched, because the workflow keeps them as JSON. No
             // step view is applied, and a row sees the same elements that came in.
             const Workflow w = Workflow::fromJson(o);
             return Json{{"id", toStd(w.id)},
                         {"name", toStd(w.name)},
                         {"description", jsonOf(w.description)},
                         {"trigger", jsonOf(w.trigger)},
                         {"steps", w.steps},
                         {"enabled", w.enabled}};
         }},
        {"run",
         [](const Json& o) {
             // As with the chat task, running() is part of the view. The steps go through
             // runStepView, so a run's steps are typed records, unlike those of a workflow.
             const WorkflowRun r = WorkflowRun::fromJson(o);
             return Json{{"status", toStd(r.status)},
                         {"running", r.running()},
                         {"steps", viewsOf(r.steps, runStepView)},
                         {"text", toStd(r.text)},
                         {"error", jsonOf(r.error)}};
         }},
    };
    return table;
}

}  // namespace

// Qt Test calls the private slots found through Q_OBJECT and feeds reads,
// malformedMemberFailsTheAnswer and canPower from the slot of the same name with _data. Renaming
// one of a pair would separate the test from its rows.
class TestIntegrationRecords : public QObject {
    Q_OBJECT
private slots:
    void reads_data();
    void reads();
    void malformedMemberFailsTheAnswer_data();
    void malformedMemberFailsTheAnswer();
    void canPower_data();
    void canPower();
};

void TestIntegrationRecords::reads_data() {
    // Must stay ahead of the first row, since cells can be added only to columns that exist. The
    // three cells are the kind, the answer and the expected members.
    addReadColumns();

    // enabled starts as true but allowPower as false, so a binding that says nothing about power
    // permits none. actions is an empty object and latencySec is 0, while the status members are
    // null.
    QTest::newRow("binding: defaults")
        << "binding" << QByteArray("{}")
        << QByteArray(
               R"({"id":"","adapter":"vcenter","name":null,"baseUrl":"","username":"","region":null,"enabled":true,"allowPower":false,"actions":{},"hostLayer":false,"source":"none","latencySec":0,"lastStatus":null,"errorMsg":null,"lastCheckedAt":null,"secretHint":null})");
    // The actions accept true, "true" and 1 as allowed, but "yes" becomes false and keeps its
    // entry. hostLayer 1 is read as true and latencySec "30" as 30, both out of nested objects.
    QTest::newRow("binding: every key, nested ones included")
        << "binding"
        << QByteArray(
               R"({"id":"b1","adapter":"pve","name":"lab","baseUrl":"https://pve:8006","username":"root@pam","region":"sh","insecureTls":true,"enabled":false,"allowPower":"true","power":{"actions":{"start":true,"stop":"true","reboot":1,"suspend":"yes","gracefulStop":false},"hostLayer":1,"reason":"x"},"metrics":{"source":"agent","latencySec":"30"},"lastStatus":"ok","errorMsg":null,"lastCheckedAt":"2024-05-01","secretConfigured":true,"secretHint":"ro***"})")
        << QByteArray(
               R"({"id":"b1","adapter":"pve","name":"lab","baseUrl":"https://pve:8006","username":"root@pam","region":"sh","enabled":false,"allowPower":true,"actions":{"gracefulStop":false,"reboot":true,"start":true,"stop":true,"suspend":false},"hostLayer":true,"source":"agent","latencySec":30,"lastStatus":"ok","errorMsg":null,"lastCheckedAt":"2024-05-01","secretHint":"ro***"})");
    // The text "false" does not disable a binding, as just the boolean does. allowPower goes the
    // other way and needs a recognised true value, which "yes" is not.
    QTest::newRow("binding: enabled unless the boolean false")
        << "binding" << QByteArray(R"({"enabled":"false","allowPower":"yes"})")
        << QByteArray(R"({"enabled":true,"allowPower":false})");

    // A missing section is a failed one, not an empty one: ok is false, data is null and a general
    // text stands in for the reason. The answer as a whole is still read.
    QTest::newRow("inventory: absent sections failed without a reason")
        << "inventory" << QByteArray("{}")
        << QByteArray(
               R"({"summary":{"ok":false,"data":null,"error":"未知错误"},"nodes":{"ok":false,"data":null,"error":"未知错误"},"guests":{"ok":false,"data":null,"error":"未知错误"},"checkedAt":""})");
    // memBytes 8589934592 is 2 to the power of 33, so it needs a 64-bit field. In nodes the empty
    // object becomes a node of kind "host" with unknown states, while "x" is dropped. The address
    // 6 turns into "6", and an empty guest is named "?".
    QTest::newRow("inventory: every section ok") << "inventory" << QByteArray(R"({
            "summary":{"ok":true,"data":{"name":"vCenter","version":"8.0","build":123,"hostCount":"3","clusterCount":1,"datastoreCount":null,"vmCount":40}},
            "nodes":{"ok":true,"data":[{"id":"h1","name":"esx1","kind":"cluster","connectionState":"connected","powerState":"on"},{},"x"]},
            "guests":{"ok":true,"data":[{"providerKind":"vm","platformId":"vm-1","name":"web","powerState":"poweredOn","osName":"Ubuntu","vcpu":"4","memBytes":8589934592,"addresses":["10.0.0.5",6],"nodeRef":"h1","zoneRef":null,"tags":["a"],"agentManaged":"true","agentServerId":"s1","sampledAt":"t"},{}]},
            "checkedAt":"2024-05-01T00:00:00Z"})")
                                                 << QByteArray(R"({
            "summary":{"ok":true,"data":{"name":"vCenter","version":"8.0","build":"123","hostCount":3,"clusterCount":1,"datastoreCount":null,"vmCount":40},"error":null},
            "nodes":{"ok":true,"data":[{"name":"esx1","kind":"cluster","connectionState":"connected","powerState":"on"},{"name":"","kind":"host","connectionState":"unknown","powerState":"unknown"}],"error":null},
            "guests":{"ok":true,"data":[{"platformId":"vm-1","name":"web","powerState":"poweredOn","osName":"Ubuntu","vcpu":4,"memBytes":8589934592,"addresses":["10.0.0.5","6"],"agentManaged":true,"agentServerId":"s1"},{"platformId":"","name":"?","powerState":"unknown","osName":null,"vcpu":null,"memBytes":null,"addresses":[],"agentManaged":false,"agentServerId":null}],"error":null},
            "checkedAt":"2024-05-01T00:00:00Z"})");
    // A failed section discards its data: the summary sends a name, but data is null. Its flag is
    // strict, so "ok":"true" counts as failed, and the missing reason is filled with the general
    // text.
    QTest::newRow("inventory: failed sections carry their reason")
        << "inventory"
        << QByteArray(
               R"({"summary":{"ok":false,"error":"timeout","data":{"name":"x"}},"nodes":{"ok":"true","data":[]},"guests":{"ok":false}})")
        << QByteArray(
               R"({"summary":{"ok":false,"data":null,"error":"timeout"},"nodes":{"ok":false,"data":null,"error":"未知错误"},"guests":{"ok":false,"data":null,"error":"未知错误"}})");
    // Shows what ok means without usable data. A summary without data becomes one with empty texts
    // and null counts; nodes and guests become empty lists. Guests expect a bare array, so the
    // object with "list" yields nothing here, though it is the right form for panel sites.
    QTest::newRow("inventory: ok data of the wrong shape")
        << "inventory"
        << QByteArray(
               R"({"summary":{"ok":true},"nodes":{"ok":true,"data":"x"},"guests":{"ok":true,"data":{"list":[{}]}}})")
        << QByteArray(
               R"({"summary":{"ok":true,"data":{"name":"","version":"","build":"","hostCount":null,"clusterCount":null,"datastoreCount":null,"vmCount":null},"error":null},"nodes":{"ok":true,"data":[],"error":null},"guests":{"ok":true,"data":[],"error":null}})");

    QTest::newRow("power: defaults")
        << "power" << QByteArray("{}")
        << QByteArray(
               R"({"action":"","expectedState":null,"observedState":null,"ok":false,"error":null,"guestToolsHint":null,"waitedMs":0})");
    // ok is lenient in this record and 1 gives true, unlike the flag of a section. waitedMs "1500"
    // is converted to 1500.
    QTest::newRow("power: every key")
        << "power"
        << QByteArray(
               R"({"action":"stop","expectedState":"off","observedState":"off","converged":true,"ok":1,"error":null,"guestToolsHint":"install tools","waitedMs":"1500"})")
        << QByteArray(
               R"({"action":"stop","expectedState":"off","observedState":"off","ok":true,"error":null,"guestToolsHint":"install tools","waitedMs":1500})");
    QTest::newRow("audit: defaults")
        << "audit" << QByteArray("{}")
        << QByteArray(
               R"({"action":"","outcome":"","vmName":"","actorEmail":"","detail":null,"durationMs":null,"createdAt":null})");
    // The duration "800" becomes a number although the field is optional. The id and vmId that are
    // sent have no member in the view.
    QTest::newRow("audit: every key")
        << "audit"
        << QByteArray(
               R"({"id":"a1","action":"reboot","outcome":"ok","vmId":"vm-1","vmName":"web","actorEmail":"a@b","detail":"done","durationMs":"800","createdAt":"2024"})")
        << QByteArray(
               R"({"action":"reboot","outcome":"ok","vmName":"web","actorEmail":"a@b","detail":"done","durationMs":800,"createdAt":"2024"})");

    // The panel binding has its own default adapter, different from that of the virtualization
    // binding, so the two readers cannot share one. enabled again starts as true.
    QTest::newRow("panel binding: defaults")
        << "panelBinding" << QByteArray("{}")
        << QByteArray(
               R"({"id":"","adapter":"bt","name":null,"panelUrl":"","enabled":true,"lastStatus":null,"errorMsg":null,"lastCheckedAt":null,"apiKeyConfigured":false,"apiKeyHint":null})");
    // apiKeyConfigured is read from the text "true". The hint contains a character outside ASCII,
    // so the row also checks that the text passes through UTF-8 unchanged.
    QTest::newRow("panel binding: every key")
        << "panelBinding"
        << QByteArray(
               R"({"id":"p1","adapter":"1panel","name":"main","panelUrl":"https://p:8888","enabled":false,"lastStatus":"error","errorMsg":"401","lastCheckedAt":"t","apiKeyConfigured":"true","apiKeyHint":"ab…yz","apiKeyError":"x"})")
        << QByteArray(
               R"({"id":"p1","adapter":"1panel","name":"main","panelUrl":"https://p:8888","enabled":false,"lastStatus":"error","errorMsg":"401","lastCheckedAt":"t","apiKeyConfigured":true,"apiKeyHint":"ab…yz"})");

    QTest::newRow("overview: empty answer gives three failed sections")
        << "overview" << QByteArray("{}")
        << QByteArray(
               R"({"system":{"ok":false,"data":null,"error":"未知错误"},"sites":{"ok":false,"data":null,"error":"未知错误"},"certificates":{"ok":false,"data":null,"error":"未知错误"},"checkedAt":""})");
    // A site's enabled stays true for the text "false", the same rule as for bindings. The empty
    // site is kept with the name "?", and the element 3 is dropped. daysLeft "-3" stays negative,
    // cpuPercent "12.5" keeps its fraction and the domain 1 becomes "1".
    QTest::newRow("overview: every section ok") << "overview" << QByteArray(R"({
            "system":{"ok":true,"data":{"os":"CentOS","panelVersion":"9.0","hostname":"h","cpuPercent":"12.5","memTotalBytes":"1024","memUsedBytes":512,"diskTotalBytes":null,"reportedAt":"t"}},
            "sites":{"ok":true,"data":{"list":[{"id":1,"name":"a.com","rootPath":"/www/a","enabled":"false"},{},3]}},
            "certificates":{"ok":true,"data":{"list":[{"id":"c","domains":["a.com",1],"issuer":"LE","expiresAt":"x","daysLeft":"-3"}]}},
            "checkedAt":"now"})") << QByteArray(R"({
            "system":{"ok":true,"data":{"os":"CentOS","panelVersion":"9.0","hostname":"h","cpuPercent":12.5,"memTotalBytes":1024,"memUsedBytes":512,"diskTotalBytes":null},"error":null},
            "sites":{"ok":true,"data":[{"name":"a.com","rootPath":"/www/a","enabled":true},{"name":"?","rootPath":"","enabled":true}],"error":null},
            "certificates":{"ok":true,"data":[{"domains":["a.com","1"],"issuer":"LE","daysLeft":-3}],"error":null},
            "checkedAt":"now"})");
    // With ok true, absent data is read as an empty object: system gets its defaults and sites an
    // empty list. A "list" that is a text gives an empty list too, since the data around it is
    // still an object.
    QTest::newRow("overview: ok sections without data, list not an array")
        << "overview"
        << QByteArray(
               R"({"system":{"ok":true},"sites":{"ok":true},"certificates":{"ok":true,"data":{"list":"x"}}})")
        << QByteArray(
               R"({"system":{"ok":true,"data":{"os":"","panelVersion":"","hostname":"","cpuPercent":null,"memTotalBytes":null,"memUsedBytes":null,"diskTotalBytes":null},"error":null},"sites":{"ok":true,"data":[],"error":null},"certificates":{"ok":true,"data":[],"error":null}})");
    // A reason need not be a text: the number 500 becomes "500", and the general text is not used
    // because a reason was given.
    QTest::newRow("overview: failed section with a number as its reason")
        << "overview" << QByteArray(R"({"sites":{"ok":false,"error":500}})")
        << QByteArray(R"({"sites":{"ok":false,"data":null,"error":"500"}})");

    QTest::newRow("panel test: defaults")
        << "panelTest" << QByteArray("{}")
        << QByteArray(R"({"ok":false,"latencyMs":0,"panelVersion":null,"error":null})");
    // Here "ok":"true" does count as true. It would be wrong to carry the strict flag of the
    // sections over to this record.
    QTest::newRow("panel test: every key")
        << "panelTest"
        << QByteArray(
               R"({"ok":"true","latencyMs":"120","panelVersion":"9.0","os":"x","error":"slow"})")
        << QByteArray(R"({"ok":true,"latencyMs":120,"panelVersion":"9.0","error":"slow"})");

    // A null api_key is read like a missing one and gives an empty text. provider and model have
    // defaults of their own, while apiUrl is empty.
    QTest::newRow("shell settings: defaults")
        << "shellConfig" << QByteArray(R"({"api_key":null})")
        << QByteArray(R"({"provider":"corvane","model":"corvane-coder","apiKey":"","apiUrl":""})");
    QTest::newRow("shell settings: every key")
        << "shellConfig"
        << QByteArray(
               R"({"provider":"openai","model":"gpt","api_key":"sk-1","api_url":"https://api"})")
        << QByteArray(
               R"({"provider":"openai","model":"gpt","apiKey":"sk-1","apiUrl":"https://api"})");
    // explanation is a plain text in the record, so null becomes "" and does not show as null.
    QTest::newRow("shell result") << "shellResult"
                                  << QByteArray(R"({"command":"df -h","explanation":null})")
                                  << QByteArray(R"({"command":"df -h","explanation":""})");
    QTest::newRow("shell exec: defaults")
        << "shellExec" << QByteArray("{}")
        << QByteArray(R"({"stdout":"","stderr":"","exitCode":0})");
    // A number with a zero fraction is accepted, 2.0 giving 2. Conversion stops there: the
    // malformed rows show that the text "2" and the flag true are refused.
    QTest::newRow("shell exec: a real exit code is truncated")
        << "shellExec" << QByteArray(R"({"stdout":"ok","stderr":"warn","exit_code":2.0})")
        << QByteArray(R"({"stdout":"ok","stderr":"warn","exitCode":2})");
    // The sign is kept, so -1 is not lost or turned into the default 0.
    QTest::newRow("shell exec: negative exit code")
        << "shellExec" << QByteArray(R"({"exit_code":-1})") << QByteArray(R"({"exitCode":-1})");

    // An agent without a name is shown as "?" and its kind is "chat"; the other members are empty
    // texts.
    QTest::newRow("agent: defaults")
        << "agent" << QByteArray("{}")
        << QByteArray(R"({"id":"","name":"?","desc":"","icon":"","color":"","kind":"chat"})");
    QTest::newRow("agent: every key")
        << "agent"
        << QByteArray(
               R"({"id":"ops","name":"运维","desc":"d","icon":"bolt","color":"#14b8a6","kind":"report"})")
        << QByteArray(
               R"({"id":"ops","name":"运维","desc":"d","icon":"bolt","color":"#14b8a6","kind":"report"})");

    // A missing status is read as "running", so running() is true for an empty answer. Code that
    // waits for a task to finish would go on waiting on such an answer.
    QTest::newRow("chat task: defaults count as running")
        << "chatTask" << QByteArray("{}")
        << QByteArray(
               R"({"status":"running","running":true,"steps":[],"text":"","linkHref":null,"error":null})");
    // The exit code "0" is accepted as text here, unlike in the shell result. The empty object
    // stays as a step with status "running" although the task is done: a step's status does not
    // follow the task's. The element "x" is dropped.
    QTest::newRow("chat task: finished with steps")
        << "chatTask"
        << QByteArray(
               R"({"id":"t1","agent":"ops","message":"m","status":"done","kind":"text","steps":[{"id":"1","tool":"shell","args":"ls -la","status":"ok","output":"a","exitCode":"0"},{},"x"],"text":"answer","linkHref":"/r/1","error":null,"createdAt":1})")
        << QByteArray(
               R"({"status":"done","running":false,"steps":[{"tool":"shell","args":"ls -la","status":"ok","output":"a","exitCode":0},{"tool":"","args":null,"status":"running","output":null,"exitCode":null}],"text":"answer","linkHref":"/r/1","error":null})");
    // The status is compared exactly, so "Running" with a capital letter is not running. Steps
    // given as a text are read as none, which a workflow would refuse.
    QTest::newRow("chat task: steps of another kind are none")
        << "chatTask" << QByteArray(R"({"status":"Running","steps":"x"})")
        << QByteArray(R"({"running":false,"steps":[]})");

    QTest::newRow("workflow: defaults")
        << "workflow" << QByteArray("{}")
        << QByteArray(
               R"({"id":"","name":"未命名工作流","description":null,"trigger":null,"steps":[],"enabled":true})");
    // The elements 3 and "s" stay in the list, though a chat task would drop such steps. Keeping
    // the JSON as it is means that nothing in a step is lost when a workflow is shown again.
    QTest::newRow("workflow: steps kept as they arrived")
        << "workflow"
        << QByteArray(
               R"({"id":"w1","name":"deploy","description":"d","trigger":"manual","steps":[{"tool":"x","args":{"b":1,"a":2}},3,"s"],"enabled":false,"createdAt":"t"})")
        << QByteArray(
               R"({"id":"w1","name":"deploy","description":"d","trigger":"manual","steps":[{"tool":"x","args":{"b":1,"a":2}},3,"s"],"enabled":false})");
    QTest::newRow("run: defaults count as running")
        << "run" << QByteArray("{}")
        << QByteArray(R"({"status":"running","running":true,"steps":[],"text":"","error":null})");
    // The empty step gets the status "running" inside a failed run, while running() looks at the
    // run's own status and is false. Names that are sent but not shown, such as workflowId, do not
    // disturb the reading.
    QTest::newRow("run: every key")
        << "run"
        << QByteArray(
               R"({"id":"r1","workflowId":"w1","workflowName":"deploy","serverId":"s1","status":"failed","steps":[{"id":"1","kind":"tool","tool":"shell","name":"build","status":"failed","output":"err","exitCode":2},{}],"text":"t","error":"boom"})")
        << QByteArray(
               R"({"status":"failed","running":false,"steps":[{"name":"build","status":"failed","output":"err","exitCode":2},{"name":"","status":"running","output":null,"exitCode":null}],"text":"t","error":"boom"})");
}

void TestIntegrationRecords::reads() {
    // Hands over the table of this file; a kind from the firewall tests would not be found in it.
    checkRead(views());
}

void TestIntegrationRecords::malformedMemberFailsTheAnswer_data() {
    // Two cells per row are enough, the kind and the answer, because a failed reading leaves no
    // view to compare.
    addMalformedColumns();
    // The power object may be missing, as in the defaults row, but if present it must be an
    // object. A text such as "on" is not taken as permission.
    QTest::newRow("binding power text") << "binding" << QByteArray(R"({"power":"on"})");
    QTest::newRow("binding metrics array") << "binding" << QByteArray(R"({"metrics":[]})");
    // One level deeper the rule is the same: actions is a map from name to flag, and an array of
    // names is not read as a list of allowed actions.
    QTest::newRow("binding power.actions array")
        << "binding" << QByteArray(R"({"power":{"actions":["start"]}})");
    QTest::newRow("guest addresses text") << "guest" << QByteArray(R"({"addresses":"10.0.0.1"})");
    // tags does not appear in guestView, so a successful row could not show how it is read. This
    // one shows that its kind matters even so.
    QTest::newRow("guest tags (not kept) object") << "guest" << QByteArray(R"({"tags":{"a":1}})");
    // The section itself must be an object. The array holds a well-formed section, but it is not
    // unwrapped.
    QTest::newRow("inventory section not an object")
        << "inventory" << QByteArray(R"({"nodes":[{"ok":true}]})");
    // For the summary, data must be an object when ok is true. nodes and guests are more lenient,
    // as their data may be a text or an object and then gives an empty list.
    QTest::newRow("inventory summary data not an object")
        << "inventory" << QByteArray(R"({"summary":{"ok":true,"data":[1]}})");
    // The first guest is valid and the second has a text for addresses. The section does not drop
    // the bad guest or turn into a failed section; the whole inventory fails.
    QTest::newRow("inventory failing guest fails it all")
        << "inventory"
        << QByteArray(R"({"guests":{"ok":true,"data":[{"name":"a"},{"addresses":"x"}]}})");
    // The opposite of the inventory: panel sites need an object with "list", so a bare array of
    // sites fails although it would be the proper form for guests.
    QTest::newRow("overview sites data an array")
        << "overview" << QByteArray(R"({"sites":{"ok":true,"data":[{"name":"a"}]}})");
    QTest::newRow("overview system data a text")
        << "overview" << QByteArray(R"({"system":{"ok":true,"data":"x"}})");
    QTest::newRow("overview certificates data a number")
        << "overview" << QByteArray(R"({"certificates":{"ok":true,"data":3}})");
    // data and list have the right kinds, and the fault lies in one certificate, whose domains is
    // a text. It fails the overview, not just the certificates section.
    QTest::newRow("overview failing certificate fails it all")
        << "overview"
        << QByteArray(R"({"certificates":{"ok":true,"data":{"list":[{"domains":"a.com"}]}}})");
    QTest::newRow("overview section a text") << "overview" << QByteArray(R"({"system":"ok"})");
    // An exit code has to be a number in this record. Falling back to the default 0 would make an
    // unreadable result look like success, so the text "2" and the flag true must fail.
    QTest::newRow("shell exit code as text") << "shellExec" << QByteArray(R"({"exit_code":"2"})");
    QTest::newRow("shell exit code as flag") << "shellExec" << QByteArray(R"({"exit_code":true})");
    // An absent steps member gives an empty list, but a present one must be an array. The row
    // after it shows that a text holding "[]" is not parsed a second time.
    QTest::newRow("workflow steps object") << "workflow" << QByteArray(R"({"steps":{"a":1}})");
    QTest::newRow("workflow steps text") << "workflow" << QByteArray(R"({"steps":"[]"})");
}

void TestIntegrationRecords::malformedMemberFailsTheAnswer() {
    checkMalformed(views());
}

void TestIntegrationRecords::canPower_data() {
    // The flag column is typed bool, so the rows end in true or false and not in a JSON text. The
    // binding goes through fromJson first, which makes its conversions part of this test.
    QTest::addColumn<QByteArray>("binding");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("allowed");
    // Shared by the rows that vary the action alone. It leaves enabled out and relies on the
    // default true; its five entries cover the boolean true, the text "true", the number 1, false
    // and an unrecognised text.
    const QByteArray base =
        R"({"allowPower":true,"power":{"actions":{"start":true,"stop":"true","reboot":1,"suspend":false,"gracefulStop":"yes"}}})";
    QTest::newRow("allowed action") << base << "start" << true;
    QTest::newRow("entry as the text true") << base << "stop" << true;
    QTest::newRow("entry as the number 1") << base << "reboot" << true;
    QTest::newRow("entry false") << base << "suspend" << false;
    // "yes" was stored as false when the binding was read, so the action is refused although an
    // entry for it exists.
    QTest::newRow("entry of another text") << base << "gracefulStop" << false;
    // An action without an entry is refused. Nothing is allowed merely because allowPower is true.
    QTest::newRow("action missing") << base << "reset" << false;
    // The lookup is case-sensitive: "start" is allowed in the same binding, "Start" is not.
    QTest::newRow("action names are exact") << base << "Start" << false;
    // Here allowPower and the action entry are both true, so enabled false alone decides. It has
    // to be the boolean, as the text "false" would leave the binding enabled.
    QTest::newRow("disabled binding")
        << QByteArray(R"({"enabled":false,"allowPower":true,"power":{"actions":{"start":true}}})")
        << "start" << false;
    // The counterpart: the binding is enabled by default and start is listed, yet allowPower false
    // refuses it. Together with the row before, this shows that enabled, allowPower and the entry
    // must all hold.
    QTest::newRow("power not allowed")
        << QByteArray(R"({"allowPower":false,"power":{"actions":{"start":true}}})") << "start"
        << false;
}

void TestIntegrationRecords::canPower() {
    QFETCH(QByteArray, binding);
    QFETCH(QString, action);
    QFETCH(bool, allowed);
    // canPower() takes just the action name; the other conditions come from the binding it is
    // called on.
    QCOMPARE(VirtualBinding::fromJson(cell(binding)).canPower(action), allowed);
}

// Provides a main without a GUI application, which is enough as the tests touch only records. The
// include below brings in the meta-object code for the class defined in this .cpp.
QTEST_GUILESS_MAIN(TestIntegrationRecords)
#include "test_integration_records.moc"
