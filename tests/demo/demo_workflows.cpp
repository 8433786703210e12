// The demo's workflows: runs advance one step every two seconds from the moment they start,
// so the client's poll shows them progressing; one of them fails at its second step.
#include <QDateTime>
#include <QHash>
#include <memory>

#include "demo_data.h"

namespace demo {
namespace {

// Answers the client's workflow requests from canned data: listing workflows and tools, starting a
// run, and polling it. Starting a run stores its start time, workflow and server name in a table
// under a new id, then adds a GET route for that id. No timer moves a run forward; each poll works
// out the run's state afresh from the time elapsed since its start. The table and the id counter
// are shared by the request handlers, which keep them alive after the registering function
// returns.
struct DemoRun {
    qint64 startedMs;
    Json workflow;
    std::string serverName;
};

// The ids and tool names are keys for the code below: runState picks the failing run by
// "wf-db-failover", and stepOutput picks its text by "tool". Renaming one here without the other
// changes what a run shows.
Json demoWorkflows() {
    return Json::array(
        {{{"id", "wf-release-check"},
          {"name", "发布前巡检"},
          {"description", "发布前确认磁盘、端口与关键服务都正常"},
          {"trigger", "manual"},
          {"enabled", true},
          {"steps",
           Json::array(
               {{{"kind", "tool"}, {"tool", "disk_usage"}, {"name", "检查磁盘余量"}},
                {{"kind", "tool"}, {"tool", "service_status"}, {"name", "nginx 与 app 服务"}},
                {{"kind", "mcp"}, {"tool", "port_probe"}, {"name", "探测 80/443"}}})}},
         {{"id", "wf-log-rotate"},
          {"name", "日志清理"},
          {"description", "压缩七天前的日志并释放空间"},
          {"trigger", "cron 0 3 * * *"},
          {"enabled", true},
          {"steps",
           Json::array({{{"kind", "shell"}, {"tool", "run_command"}, {"name", "压缩旧日志"}},
                        {{"kind", "tool"}, {"tool", "disk_usage"}, {"name", "复查磁盘"}}})}},
         {{"id", "wf-db-failover"},
          {"name", "数据库切换演练"},
          {"description", "演练主从切换（第二步会失败，用来看失败的样子）"},
          {"enabled", false},
          {"steps",
           Json::array({{{"kind", "tool"}, {"tool", "service_status"}, {"name", "确认从库"}},
                        {{"kind", "mcp"}, {"tool", "db_promote"}, {"name", "提升从库"}},
                        {{"kind", "tool"}, {"tool", "port_probe"}, {"name", "探测 5432"}}})}}});
}

Json demoTools() {
    return {{"builtin", Json::array({{{"id", "disk_usage"}, {"name", "磁盘用量"}},
                                     {{"id", "service_status"}, {"name", "服务状态"}},
                                     {{"id", "run_command"}, {"name", "执行命令"}}})},
            {"mcp", Json::array({{{"id", "port_probe"}, {"name", "端口探测"}},
                                 {{"id", "db_promote"}, {"name", "数据库提升"}}})}};
}

// Chooses by "tool" alone, so a step's kind and name have no effect. A tool that is not listed, or
// a step without one, gives "ok".
Json stepOutput(const Json& step, const std::string& server) {
    const std::string tool = step.value("tool", "");
    if (tool == "disk_usage")
        return "Filesystem  Size  Used Avail Use%\n/dev/sda1   200G   84G  116G  42%\n/dev/sdb1   "
               "1.0T  512G  512G  50%";
    if (tool == "service_status")
        return "nginx.service: active (running)\napp.service: active (running)";
    if (tool == "port_probe") return server + ":80 open\n" + server + ":443 open";
    if (tool == "run_command") return "gzip: 38 个文件，释放 2.4 GB";
    return "ok";
}

// The run as it stands `elapsed` ms after its start.
Json runState(const std::string& id, const DemoRun& run, qint64 elapsed) {
    const Json& steps = run.workflow["steps"];
    // The failure hangs on the workflow's id, not on its steps, so the step at index 1 of that
    // workflow fails whatever tool it names.
    const bool failing = run.workflow["id"] == "wf-db-failover";
    // Whole steps completed, cut down: 1999 ms gives 0, 2000 ms gives 1 and 4500 ms gives 2.
    const int finished = int(elapsed / 2000);
    Json out = Json::array();
    std::string status = "running";
    for (int i = 0; i < int(steps.size()); ++i) {
        const Json& step = steps[i];
        const std::string name = step.value("name", "");
        if (i < finished) {
            // Reached once finished is 2, so the failing step shows as running from 2000 ms and as
            // an error from 4000 ms. The break leaves the third step out of the answer.
            if (failing && i == 1) {
                out.push_back({{"name", name},
                               {"status", "error"},
                               {"exitCode", 1},
                               {"output", "promote failed: replication lag 38s exceeds 5s"}});
                status = "error";
                break;
            }
            out.push_back({{"name", name},
                           {"status", "done"},
                           {"exitCode", 0},
                           {"output", stepOutput(step, run.serverName)}});
        } else if (i == finished) {
            out.push_back({{"name", name}, {"status", "running"}});
            // Steps not yet begun are left out rather than listed as waiting, so the list grows
            // from poll to poll.
            break;
        }
    }
    // Three steps are done at 6000 ms. The test for "running" keeps a failed run from turning into
    // "done" once enough time has passed.
    if (status == "running" && finished >= int(steps.size())) status = "done";
    Json o = {{"id", id}, {"status", status}, {"steps", out}};
    if (status == "done") o["text"] = "全部步骤已完成，" + run.serverName + " 状态正常。";
    if (status == "error") o["error"] = "第 2 步失败：从库延迟过高，已停止后续步骤";
    return o;
}

void addWorkflowRoutes(StubBackend& backend) {
    auto runs = std::make_shared<QHash<QString, DemoRun>>();
    auto serial = std::make_shared<int>(0);
    for (const DemoWorkspace& ws : workspaces()) {
        const QString base = workspacePath(ws);
        const bool prod = QByteArray(ws.id) == "ws-prod";
        // Other workspaces get an empty list but still answer the tools route; they have no run
        // routes.
        onJson(backend, "GET", base + "/workflows", prod ? demoWorkflows() : Json::array());
        onJson(backend, "GET", base + "/workflow-tools", demoTools());
        if (!prod) continue;
        for (const DemoServer& s : ws.servers) {
            for (const Json& w : demoWorkflows()) {
                const QString path = serverPath(ws, s) + "/workflows/" +
                                     QString::fromStdString(w["id"].get<std::string>()) + "/run";
                const std::string serverName = s.name;
                onAuthorised(
                    backend, "POST", path,
                    [runs, serial, w, serverName, base, &backend](const StubRequest&) {
                        // Incremented before use, so the first run is run-1. One counter serves
                        // every server, which keeps ids unique in the shared table.
                        const QString id = QStringLiteral("run-%1").arg(++*serial);
                        runs->insert(id, {QDateTime::currentMSecsSinceEpoch(), w, serverName});
                        // The poll route is in place before the reply carrying the id goes out, so
                        // the client cannot ask for a run that has no route yet. The run's clock
                        // also starts before the delayed reply.
                        onAuthorised(
                            backend, "GET", base + "/workflow-runs/" + id,
                            [runs, id](const StubRequest&) {
                                const DemoRun& run = (*runs)[id];
                                const qint64 elapsed =
                                    QDateTime::currentMSecsSinceEpoch() - run.startedMs;
                                return StubReply::json(runState(id.toStdString(), run, elapsed));
                            });
                        return StubReply::json({{"runId", id.toStdString()}}).after(300);
                    });
            }
        }
    }
}

const DemoRoutes routes(addWorkflowRoutes);

}  // namespace
}  // namespace demo
