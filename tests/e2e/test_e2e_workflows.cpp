// The real executable opens the rail entries "虚拟化" and "工作流": bindings and machines,
// an adoption through its dialog, the audit tab, and a workflow run followed to its end.
#include "e2e_app.h"

using namespace e2e;

// Covers two pages that act on the backend and then report the outcome: adopting a virtual
// machine, and running a workflow that is polled until it is done. Each test registers its own
// replies on top of the workspace that init serves, starts its own App and signs in anew, so
// neither depends on the other. The ids in the replies lead from one request to the next: binding
// vb1 to its inventory and machine vm-7, workflow wf1 to run r1.
class TestE2eWorkflows : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> _session;

    StubBackend& backend() { return _session->backend(); }

    // Serves one binding with one machine that is switched off, plus one audit record about that
    // machine. The paths below root contain vb1 and vm-7, so the ids in the replies and in the
    // paths must be changed together.
    void serveVirtualization() {
        const QString root = QStringLiteral("/workspaces/ws1/virtualization/bindings");
        backend().on("GET", root,
                     StubReply::json(Json::array(
                         {{{"id", "vb1"},
                           {"adapter", "vcenter"},
                           {"name", "生产 vCenter"},
                           {"baseUrl", "https://vc.example"},
                           {"username", "admin"},
                           {"allowPower", true},
                           {"power", {{"hostLayer", true}, {"actions", {{"start", true}}}}},
                           {"secretHint", "admin · ****42"}}})));
        // Each section has its own ok flag next to its data. The node list is empty but ok, so the
        // page has to show the machine without any node to put it under.
        backend().on(
            "GET", root + "/vb1/inventory",
            StubReply::json(
                {{"summary", {{"ok", true}, {"data", {{"name", "vCenter"}, {"vmCount", 1}}}}},
                 {"nodes", {{"ok", true}, {"data", Json::array()}}},
                 {"guests",
                  {{"ok", true},
                   {"data", Json::array({{{"platformId", "vm-7"},
                                          {"name", "app-07"},
                                          {"powerState", "off"},
                                          {"osName", "Windows Server 2022"}}})}}}}));
        backend().on("GET", root + "/vb1/actions",
                     StubReply::json(Json::array({{{"action", "start"},
                                                   {"outcome", "ok"},
                                                   {"vmName", "app-07"},
                                                   {"actorEmail", "demo@corvane.local"}}})));
        // The reply is an empty object, so the success message with the machine's name cannot be
        // built from it.
        backend().on("POST", root + "/vb1/guests/vm-7/adopt", StubReply::json(Json::object()));
    }

    // The workflow's step refers to its tool by the id disk_usage, and the readable name is in the
    // separate tool list; the page needs both replies to show "磁盘用量".
    void serveWorkflows() {
        backend().on(
            "GET", "/workspaces/ws1/workflows",
            StubReply::json(Json::array(
                {{{"id", "wf1"},
                  {"name", "发布前巡检"},
                  {"steps", Json::array({{{"kind", "tool"}, {"tool", "disk_usage"}}})}}})));
        backend().on(
            "GET", "/workspaces/ws1/workflow-tools",
            StubReply::json(
                {{"builtin", Json::array({{{"id", "disk_usage"}, {"name", "磁盘用量"}}})}}));
        // The runId returned here forms the path of the status requests that follow,
        // /workflow-runs/r1.
        backend().on("POST", "/workspaces/ws1/servers/s1/workflows/wf1/run",
                     StubReply::json({{"runId", "r1"}}));
        // Answers the requests in turn: the first finds the run going with no steps yet, the
        // second finds it done with a step and a closing text. This makes the page poll at least
        // once more after its first look.
        backend().onSequence(
            "GET", "/workspaces/ws1/workflow-runs/r1",
            {StubReply::json({{"status", "running"}, {"steps", Json::array()}}),
             StubReply::json(
                 {{"status", "done"},
                  {"steps",
                   Json::array({{{"name", "看磁盘"}, {"status", "done"}, {"exitCode", 0}}})},
                  {"text", "巡检完成"}})});
    }

private Q_SLOTS:
    void init() {
        _session = std::make_unique<Session>();
        QVERIFY(_session->start());
        // The workspace is served here because both tests sign in to it; what each page needs is
        // added by the test itself.
        _session->serveWorkspace();
    }

    void cleanup() { _session.reset(); }

    // Adopts the machine through the dialog, then opens the audit tab. The audit record is fixed
    // in advance and describes a start, so it checks how a record is displayed and not that the
    // adoption was logged.
    void virtualizationShowsBindingsAndAdopts() {
        if (!secretServiceReachable())
            QSKIP("no Secret Service on the session bus: cannot sign in");
        serveVirtualization();
        App app(_session->profile(), {});
        signIn(app);
        app.click("rail_4");
        QTRY_VERIFY2_WITH_TIMEOUT(app.texts().contains(QStringLiteral("app-07")),
                                  qPrintable(app.texts().join(" | ")), kWaitMs);
        // One reading serves the three checks that follow, as the binding's details are expected
        // on screen together with its machine.
        const QStringList texts = app.texts();
        QVERIFY(texts.contains(QStringLiteral("生产 vCenter")));
        QVERIFY(texts.contains(QStringLiteral("凭据 admin · ****42")));
        QVERIFY(texts.contains(QStringLiteral("VMware vCenter")));

        app.click("adoptButton");
        QTRY_VERIFY_WITH_TIMEOUT(app.texts().contains(QStringLiteral("纳管 app-07")), kWaitMs);
        // Whole texts are matched in these checks, and the dialog's title "纳管 app-07" differs from
        // this button's "纳管".
        app.clickText(QStringLiteral("纳管"));
        // Waits on the request itself, because the click returns before the backend has
        // necessarily received it and first() below needs a recorded one.
        QTRY_COMPARE_WITH_TIMEOUT(
            backend().count("POST",
                            "/workspaces/ws1/virtualization/bindings/vb1/guests/vm-7/adopt"),
            1, kWaitMs);
        const Json body =
            backend()
                .requestsTo("POST", "/workspaces/ws1/virtualization/bindings/vb1/guests/vm-7/adopt")
                .first()
                .json();
        // The test picks no system in the dialog, so "windows" is what the dialog offers by itself
        // for a machine whose osName is "Windows Server 2022".
        QVERIFY(body == Json({{"os", "windows"}}));
        QTRY_VERIFY_WITH_TIMEOUT(app.texts().contains(QStringLiteral("已纳管 app-07")), kWaitMs);

        app.click("tabAudit");
        QTRY_VERIFY_WITH_TIMEOUT(app.texts().contains(QStringLiteral("最近 1 条操作")), kWaitMs);
        // The action is shown translated: "start" with the vmName app-07 reads "开机 · app-07".
        QVERIFY(app.texts().contains(QStringLiteral("开机 · app-07")));
        app.close();
        QCOMPARE(app.waitExit(), 0);
    }

    void workflowsRunToTheEnd() {
        if (!secretServiceReachable())
            QSKIP("no Secret Service on the session bus: cannot sign in");
        serveWorkflows();
        App app(_session->profile(), {});
        signIn(app);
        app.click("rail_8");
        QTRY_VERIFY2_WITH_TIMEOUT(app.texts().contains(QStringLiteral("磁盘用量")),
                                  qPrintable(app.texts().join(" | ")), kWaitMs);
        // Checked before the click, so that the result seen later is known to come from this run.
        QVERIFY(app.texts().contains(QStringLiteral("尚未运行。选好服务器后点「运行」。")));
        app.click("runButton");
        // The closing text is in the second status reply alone, so the wait spans the whole
        // polling, including the pause between the two requests.
        QTRY_VERIFY2_WITH_TIMEOUT(app.texts().contains(QStringLiteral("巡检完成")),
                                  qPrintable(app.texts().join(" | ")), kWaitMs);
        QVERIFY(app.texts().contains(QStringLiteral("exit 0")));
        QCOMPARE(backend().count("POST", "/workspaces/ws1/servers/s1/workflows/wf1/run"), 1);
        // Two requests match the two prepared replies, running and done; a third would mean that
        // polling went on after the end.
        QCOMPARE(backend().count("GET", "/workspaces/ws1/workflow-runs/r1"), 2);
        app.close();
        QCOMPARE(app.waitExit(), 0);
    }
};

QTEST_GUILESS_MAIN(TestE2eWorkflows)
#include "test_e2e_workflows.moc"
