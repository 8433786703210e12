// The demo's processes and containers, Shell AI and AI agents of every demo server.
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <cmath>
#include <memory>

#include "demo_data.h"

namespace demo {
namespace {

// Number of chat task ids. It bounds both the poll routes registered up front and the serial that
// hands the ids out; both must use the same limit, or a task could get an id with no route.
constexpr int kDemoTasks = 300;

// A process list that moves a little between refreshes.
Json processesJson(const DemoServer& s) {
    // The array's length drives the loop below, so a name added here becomes a row. The index also
    // sets a row's pid, load and memory, so inserting in the middle shifts the figures of those
    // after it.
    static const char* names[] = {
        "systemd",  "sshd",        "nginx",         "nginx: worker", "postgres",   "redis-server",
        "node",     "java",        "python3",       "dockerd",       "containerd", "corvane-agent",
        "cron",     "rsyslogd",    "journald",      "bash",          "top",        "php-fpm",
        "chronyd",  "dbus-daemon", "polkitd",       "snapd",         "udevd",      "kworker/0:1",
        "gunicorn", "celery",      "elasticsearch", "prometheus",    "grafana",    "haproxy"};
    Json list = Json::array();
    // An offline server reports an empty array rather than an error.
    if (!s.online) return list;
    // Dividing by 5 moves the sine by one radian every five seconds, a full swing in about 31
    // seconds. Adding i to it below keeps the rows from rising and falling together.
    const double t = QDateTime::currentSecsSinceEpoch() / 5.0;
    int pid = 1;
    for (int i = 0; i < int(std::size(names)); ++i) {
        // Each step adds between 37 and 436, so pids are distinct, ascending and the same on every
        // refresh. The first three are 38, 128 and 271.
        pid += 37 + (i * 53) % 400;
        // Every seventh row from index 2 follows the server's own load, some others sit at 8 and
        // the rest are nearly idle. The first test wins: index 16 meets both and takes the
        // server's load.
        const double base = (i % 7 == 2) ? s.cpu : (i % 5 == 1 ? 8 : 0.4);
        // The swing is 30% of the base either way, so a base of 50 moves between 35 and 65. The
        // max keeps the figure from going below zero.
        const double cpu = std::max(0.0, base + std::sin(t + i) * base * 0.3);
        // Memory is fixed by the index and sways by 4 MB: index 10 gives 12 + 70, so 78 to 86. The
        // smallest base is 12, so it stays positive.
        list.push_back({{"pid", pid},
                        {"name", names[i]},
                        {"cpu_percent", std::round(cpu * 100) / 100},
                        {"mem_mb", 12.0 + (i * 97) % 900 + std::cos(t + i) * 4}});
    }
    return list;
}

// Names, states, ports and memory are fixed by the table; only the CPU figure moves between
// refreshes.
Json containersJson(const DemoServer& s) {
    struct C {
        const char* name;
        const char* image;
        const char* state;
        // Zero means the container lists no port at all.
        int priv;
        // Zero is passed on as public_port 0, as for db, which has a private port only.
        int pub;
        double cpu;
        double memMb;
        double limitMb;
    };
    // Covers the running, paused, restarting and exited states, with and without ports.
    static const C items[] = {
        {"web", "nginx:1.25-alpine", "running", 80, 8080, 3.2, 48, 512},
        {"api", "registry.local/corvane/api:2.4.1", "running", 3000, 3000, 46.5, 620, 1024},
        {"db", "postgres:16", "running", 5432, 0, 12.4, 1400, 2048},
        {"cache", "redis:7", "paused", 6379, 0, 0, 90, 256},
        {"worker", "registry.local/corvane/worker:2.4.1", "restarting", 0, 0, 85.0, 900, 1024},
        {"migrate", "registry.local/corvane/api:2.4.1", "exited", 0, 0, 0, 0, 1024},
    };
    Json list = Json::array();
    if (!s.online) return list;
    const double t = QDateTime::currentSecsSinceEpoch() / 10.0;
    int i = 0;
    for (const C& c : items) {
        // Swings 10% around the table value, so 46.5 stays between 41.85 and 51.15, and a
        // container at 0 remains at 0. The increment gives each row its own phase.
        const double cpu = c.cpu * (1 + std::sin(t + i++) * 0.1);
        const double used = c.memMb * 1024 * 1024;
        const double limit = c.limitMb * 1024 * 1024;
        Json ports = Json::array();
        if (c.priv) ports.push_back({{"private_port", c.priv}, {"public_port", c.pub}});
        // The id is built from the name, so names in the table must stay unique. Memory percent is
        // rounded to one decimal by scaling to thousandths first: 48 of 512 MB is 93.75, rounded
        // to 94, shown as 9.4. A limit of zero gives 0 instead of a division by zero.
        list.push_back({{"id", std::string("3f9a") + c.name + "c0ffee"},
                        {"name", c.name},
                        {"image", c.image},
                        {"state", c.state},
                        {"ports", ports},
                        {"cpu_percent", std::round(cpu * 10) / 10},
                        {"mem_usage", qint64(used)},
                        {"mem_limit", qint64(limit)},
                        {"mem_percent", limit > 0 ? std::round(used / limit * 1000) / 10 : 0}});
    }
    return list;
}

// What the demo assistant proposes for a request, and what running it prints.
struct Proposal {
    // Searched for as a substring of the lower-cased prompt, so Latin letters here must be lower
    // case to match.
    const char* keyword;
    // Also the key by which the execute route finds its output again; the comparison is exact,
    // down to spaces and quotes.
    const char* command;
    const char* explanation;
    const char* stdOut;
    const char* stdErr;
    int exitCode;
};

// Order is priority: the search runs through the whole table and keeps the last match. A prompt
// with both "端口" and "nginx" gets the nginx entry.
const Proposal kProposals[] = {
    {"磁盘", "df -h --output=source,size,used,avail,pcent,target -x tmpfs",
     "列出各文件系统的容量、已用与可用空间（忽略 tmpfs）。",
     "Filesystem  Size  Used Avail Use% Mounted on\n/dev/vda1    80G   41G   36G  54% /\n"
     "/dev/vdb1   200G  122G   68G  65% /data",
     "", 0},
    {"端口", "ss -ltnp 'sport = :80'", "查看监听 80 端口的进程。",
     "State  Recv-Q Send-Q Local Address:Port Peer Address:Port Process\n"
     "LISTEN 0      511          0.0.0.0:80        0.0.0.0:*     users:((\"nginx\",pid=812))",
     "", 0},
    {"nginx", "systemctl status nginx --no-pager", "显示 Nginx 服务的运行状态与最近日志。",
     "● nginx.service - A high performance web server\n     Active: active (running)", "", 0},
    {"清理", "find /tmp -type f -mtime +3 -print -delete",
     "删除 /tmp 下 3 天前修改过的文件并列出。", "",
     "find: '/tmp/systemd-private-1': Permission denied", 1},
};

// Stands outside the table, so generate starts from it and execute has to compare its command
// separately.
const Proposal kFallback = {"",
                            "uptime",
                            "显示系统运行时间与平均负载。",
                            " 10:21:07 up 42 days,  3:11,  1 user,  load average: 0.42, 0.38, 0.35",
                            "",
                            0};

// Settings of one server, shared by its GET and PUT routes and lost when the process ends.
struct ShellAIState {
    std::string provider = "corvane";
    std::string model = "corvane-coder";
    // Held in full here; the GET route sends it only through masked().
    std::string key;
    std::string url;
};

// An empty key stays empty, so a client can tell "none saved" from a hidden one. Otherwise the
// first three and last four characters remain: "abcdefghij" becomes "abc****ghij".
std::string masked(const std::string& key) {
    if (key.empty()) return key;
    return key.substr(0, 3) + "****" + (key.size() > 4 ? key.substr(key.size() - 4) : "");
}

// The chat route receives an agent id from the client, and taskJson treats "workflow" specially,
// so that id must match in both places.
Json agentsJson() {
    return Json::array({{{"id", "assistant"},
                         {"name", "运维助手"},
                         {"desc", "回答服务器运维问题，必要时运行只读命令查证。"},
                         {"icon", "Sparkles"},
                         {"color", "#2DD4BF"},
                         {"kind", "chat"}},
                        {{"id", "doctor"},
                         {"name", "健康诊断"},
                         {"desc", "检查 CPU、内存、磁盘与服务状态，给出诊断结论。"},
                         {"icon", "Stethoscope"},
                         {"color", "#34D399"},
                         {"kind", "tool"}},
                        {{"id", "workflow"},
                         {"name", "工作流生成"},
                         {"desc", "把描述的运维步骤整理成可复用的工作流。"},
                         {"icon", "Workflow"},
                         {"color", "#A78BFA"},
                         {"kind", "tool"}},
                        {{"id", "report"},
                         {"name", "容量报告"},
                         {"desc", "汇总近 7 天的资源使用趋势。"},
                         {"icon", "BarChart3"},
                         {"color", "#FBBF24"},
                         {"kind", "chat"}}});
}

// A chat task moves one step further at every poll until it is done.
Json taskJson(const std::string& agent, const std::string& message, int polls) {
    // The poll count alone decides the picture: at 1 the first step runs, at 2 it is done and the
    // second runs, at 3 both are done and so is the task. Further polls repeat the final state.
    Json steps = Json::array();
    if (polls >= 1) {
        // Output and exit code are null while the step runs. Both arms are wrapped in Json because
        // a conditional needs one common type.
        steps.push_back(
            {{"id", "s1"},
             {"tool", "run_command"},
             {"args", "uptime"},
             {"status", polls >= 2 ? "done" : "running"},
             {"output", polls >= 2 ? Json(" 10:21:07 up 42 days, load average: 0.42, 0.38, 0.35")
                                   : Json(nullptr)},
             {"exitCode", polls >= 2 ? Json(0) : Json(nullptr)}});
    }
    if (polls >= 2) {
        steps.push_back(
            {{"id", "s2"},
             {"tool", "run_command"},
             {"args", "df -h /"},
             {"status", polls >= 3 ? "done" : "running"},
             {"output", polls >= 3 ? Json("/dev/vda1  80G  41G  36G  54% /") : Json(nullptr)},
             {"exitCode", polls >= 3 ? Json(0) : Json(nullptr)}});
    }
    // Must use the same threshold as the last step, or the task would report done with a step
    // still running.
    const bool done = polls >= 3;
    Json task = {
        {"id", "task"},
        {"agent", agent},
        {"message", message},
        {"status", done ? "done" : "running"},
        {"steps", steps},
        {"text",
         done ? "服务器运行 42 天，负载很低（0.42）；根分区已用 54%，余量充足。暂无需要处理的问题。"
              : ""}};
    // Only a finished workflow task links to a result; for others the key is absent, not null.
    if (done && agent == "workflow") task["linkHref"] = "/workflows/wf-demo-1";
    return task;
}

// Task ids and their poll counts are shared by all workspaces and servers, while Shell AI settings
// are kept per server. The shared pointers captured by the handlers keep this state alive after
// the function returns.
void addServerToolRoutes(StubBackend& backend) {
    // Maps a task id to the request body that started it and the number of polls so far.
    auto tasks = std::make_shared<QHash<QString, QPair<Json, int>>>();
    auto serial = std::make_shared<int>(0);
    onJson(backend, "GET", QStringLiteral("/agents"), agentsJson());
    for (const DemoWorkspace& ws : workspaces()) {
        const QString wsPath = workspacePath(ws);
        // Registers a poll route for each id the chat route can hand out, before any task exists.
        // An id not yet started is answered with 404.
        for (int i = 1; i <= kDemoTasks; ++i) {
            const QString id = QStringLiteral("demo-task-%1").arg(i);
            onAuthorised(
                backend, "GET", wsPath + QStringLiteral("/agents/chat/") + id,
                [tasks, id](const StubRequest&) {
                    // Looks up with find, since operator[] would insert an empty task for an
                    // unknown id.
                    auto it = tasks->find(id);
                    if (it == tasks->end())
                        return StubReply::json({{"message", "任务不存在"}}, 404);
                    // Progress is counted in requests, not time. The increment comes before the
                    // reply is built, so the first poll already shows the first step running.
                    it->second += 1;
                    const Json& start = it->first;
                    return StubReply::json(taskJson(start.value("agent", ""),
                                                    start.value("message", ""), it->second))
                        .after(300);
                });
        }
        for (const DemoServer& s : ws.servers) {
            const QString base = serverPath(ws, s);
            // The server is captured by value, so the handler works on a copy taken at
            // registration.
            onAuthorised(backend, "GET", base + QStringLiteral("/processes"),
                         [s](const StubRequest&) { return StubReply::json(processesJson(s)); });
            onAuthorised(backend, "GET", base + QStringLiteral("/containers"),
                         [s](const StubRequest&) { return StubReply::json(containersJson(s)); });

            auto state = std::make_shared<ShellAIState>();
            const QString settings = base + QStringLiteral("/tools/shell-ai/settings");
            onAuthorised(backend, "GET", settings, [state](const StubRequest&) {
                return StubReply::json({{"provider", state->provider},
                                        {"model", state->model},
                                        {"api_key", masked(state->key)},
                                        {"api_url", state->url}});
            });
            // A field left out keeps its current value. An api_key that is present but empty
            // replaces the old one, which is how a key is removed.
            onAuthorised(backend, "PUT", settings, [state](const StubRequest& r) {
                const Json body = r.json();
                state->provider = body.value("provider", state->provider);
                if (body.contains("model")) state->model = body.value("model", state->model);
                if (body.contains("api_key")) state->key = body.value("api_key", state->key);
                if (body.contains("api_url")) state->url = body.value("api_url", state->url);
                return StubReply::empty(204);
            });
            onAuthorised(backend, "POST", base + QStringLiteral("/tools/shell-ai/generate"),
                         [](const StubRequest& r) {
                             // Lower-casing lets "Nginx" in a prompt match the keyword "nginx";
                             // Chinese text is unaffected.
                             const QString prompt =
                                 QString::fromStdString(r.json().value("prompt", "")).toLower();
                             const Proposal* chosen = &kFallback;
                             for (const Proposal& p : kProposals)
                                 if (prompt.contains(QString::fromUtf8(p.keyword))) chosen = &p;
                             return StubReply::json({{"command", chosen->command},
                                                     {"explanation", chosen->explanation}})
                                 .after(700);
                         });
            onAuthorised(backend, "POST", base + QStringLiteral("/tools/shell-ai/execute"),
                         [](const StubRequest& r) {
                             // Nothing is executed: the command is compared with the known
                             // proposals and the stored output is returned. An edited command
                             // therefore no longer matches.
                             const std::string command = r.json().value("command", "");
                             const Proposal* found = nullptr;
                             for (const Proposal& p : kProposals)
                                 if (command == p.command) found = &p;
                             if (command == kFallback.command) found = &kFallback;
                             // 127 is the shell's usual exit code for a command that was not
                             // found.
                             if (!found) {
                                 return StubReply::json({{"stdout", ""},
                                                         {"stderr", "demo: 只运行演示里提出的命令"},
                                                         {"exit_code", 127}})
                                     .after(500);
                             }
                             return StubReply::json({{"stdout", found->stdOut},
                                                     {"stderr", found->stdErr},
                                                     {"exit_code", found->exitCode}})
                                 .after(900);
                         });
            onAuthorised(backend, "POST", base + QStringLiteral("/agents/chat"),
                         [tasks, serial](const StubRequest& r) {
                             // After demo-task-300 the numbering returns to demo-task-1, so the
                             // ids stay within the registered poll routes.
                             if (*serial >= kDemoTasks) *serial = 0;
                             const QString id = QStringLiteral("demo-task-%1").arg(++*serial);
                             // Insert replaces an older task under the same id and sets its poll
                             // count back to zero. The poll route later reads agent and message
                             // from the stored body.
                             tasks->insert(id, {r.json(), 0});
                             return StubReply::json({{"taskId", id.toStdString()}}).after(200);
                         });
        }
    }
}

// Hands the function over during static initialisation; nothing here calls it directly.
const DemoRoutes routes(addServerToolRoutes);

}  // namespace
}  // namespace demo
