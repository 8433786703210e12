// The demo's inspection reports, AI diagnoses (one of them still running) with repair
// options, and weekly reports.
#include <QHash>
#include <algorithm>
#include <QString>
#include <memory>

#include "demo_data.h"

namespace demo {
namespace {

// Builds a server's findings with the most severe first. Both comparisons are strict, so disk at
// exactly 70 or mem at exactly 60 adds nothing. Disk 75 with mem 50 gives two entries: the disk
// error and the closing info entry.
Json findingsOf(const DemoServer& s) {
    Json out = Json::array();
    if (s.disk > 70) {
        out.push_back({{"level", "error"},
                       {"title", "磁盘使用率过高"},
                       {"category", "存储"},
                       {"detail", "/var 分区使用率超过 70%，日志持续增长。"},
                       {"suggestion", "清理 /var/log 下的历史日志并配置 logrotate。"},
                       {"evidence", "df -h /var → 73% used"}});
    }
    if (s.mem > 60) {
        out.push_back({{"level", "warning"},
                       {"title", "内存余量偏低"},
                       {"category", "内存"},
                       {"detail", "可用内存低于 20%，高峰期可能触发换页。"},
                       {"suggestion", "检查占用最高的进程，必要时扩容。"},
                       {"evidence", "free -m → available 2.9G / 16G"}});
    }
    // Added without a condition, so the array is never empty and the count in reportOf's summary
    // is at least 1 for an online server.
    out.push_back({{"level", "info"},
                   {"title", "系统更新可用"},
                   {"category", "安全"},
                   {"detail", "有 12 个安全更新待安装。"},
                   {"suggestion", "在维护窗口执行 apt upgrade。"}});
    return out;
}

// Disk weighs more than CPU: half of one and a third of the other come off 100. Disk 60 and cpu 30
// give 100 - 30 - 10 = 60. The clamp shows at both ends: an idle server with an empty disk would
// reach 100 but gets 98, and disk 100 with cpu 90 would fall to 20 but gets 35.
qint64 scoreOf(const DemoServer& s) {
    return std::clamp<qint64>(qint64(100 - s.disk / 2 - s.cpu / 3), 35, 98);
}

// The score is passed in rather than computed again, so the figure in the text equals the
// healthScore that reportOf sends. The text closes with an image link to a remote host, so
// whatever renders it has to deal with an image as well as headings and lists.
std::string markdownOf(const DemoServer& s, qint64 score) {
    return "# " + std::string(s.name) + " 巡检报告\n\n## 概览\n\n- 健康分：" +
           std::to_string(score) + "\n- 系统：" + s.os + "\n- 区域：" + s.region +
           "\n\n## 结论\n\n整体运行平稳，存储与内存需要关注。\n\n"
           "![拓扑图](http://198.51.100.7/topology.png)\n";
}

// One report, derived wholly from the server and index, so the list and the detail route describe
// the same report without storing it. With full unset, findings and markdown are left out for
// every index but 1, and a client must read their absence as "not sent" rather than "nothing
// found".
Json reportOf(const DemoServer& s, int index, bool full) {
    const qint64 score = scoreOf(s);
    // The id has to match the path that addInspectionRoutes builds for the same server and index.
    // The age grows by seven hours per index: 1, 2 and 3 give 9, 16 and 23 hours. Odd indexes
    // count as manual, even ones as scheduled.
    Json o = {{"id", std::string("rep-") + s.id + "-" + std::to_string(index)},
              {"serverId", s.id},
              {"title", std::string(s.name) + " 健康巡检 #" + std::to_string(index)},
              {"trigger", index % 2 ? "manual" : "schedule"},
              {"status", s.online ? "success" : "failed"},
              {"createdAt", isoAgo(3600 * (index * 7 + 2))}};
    // An offline server gets no healthScore key at all, not a zero, so a reader must treat the
    // score as optional.
    if (s.online) {
        o["healthScore"] = score;
        o["summary"] = "整体健康，发现 " + std::to_string(findingsOf(s).size()) + " 项需要关注。";
    } else {
        o["summary"] = "服务器离线，未能完成巡检。";
    }
    // The list carries summaries only for older reports; the dialog fetches the rest.
    if (full || index == 1) {
        // Offline reports still carry the key, with an empty array, so a client can loop over it
        // without a separate case.
        o["findings"] = s.online ? findingsOf(s) : Json::array();
        o["markdown"] = markdownOf(s, score);
    }
    return o;
}

// Progress of a workspace's one live run. The list, detail and stop handlers hold the same object,
// so a stop or a step seen through one of them shows in the others.
struct RunState {
    // Starts as "running" and becomes "failed" when the stop route is called; nothing here sets it
    // back.
    std::string status = "running";
    // Stays between 0 and 2. stepsFor receives 1 + polls, so the values 0, 1 and 2 show one, two
    // and three steps.
    int polls = 0;
};

// Returns the first count steps of a fixed script; a count above three gives all three, zero gives
// an empty array. The order matters: the first two steps are done and have an exit code, output
// and judgment, while the third is still running and has none of these. A finished run must
// therefore ask for no more than two.
Json stepsFor(int count) {
    const Json all = Json::array(
        {{{"index", 1},
          {"tool", "shell"},
          {"status", "done"},
          {"reason", "先看 nginx 的错误日志，确认 502 的直接原因"},
          {"exitCode", 0},
          {"command", "tail -n 50 /var/log/nginx/error.log"},
          {"stdout",
           "connect() failed (111: Connection refused) while connecting to upstream\n"
           "upstream: http://127.0.0.1:9000/"},
          {"judgment", "上游 php-fpm 拒绝连接"}},
         {{"index", 2},
          {"tool", "systemctl"},
          {"status", "done"},
          {"reason", "检查 php-fpm 服务状态"},
          {"exitCode", 3},
          {"command", "systemctl status php8.2-fpm"},
          {"stdout", "Active: failed (Result: oom-kill)"},
          {"stderr",
           "php8.2-fpm.service: A process of this unit has been killed by the OOM killer."},
          {"judgment", "php-fpm 因内存不足被杀"}},
         {{"index", 3},
          {"tool", "shell"},
          {"status", "running"},
          {"reason", "统计 php-fpm 子进程的内存占用"},
          {"command", "ps -o rss,cmd -C php-fpm8.2"}}});
    Json out = Json::array();
    // The size is cast to int so that both comparisons are signed.
    for (int i = 0; i < count && i < int(all.size()); ++i) out.push_back(all[i]);
    return out;
}

// Renders the live run from the state without changing it, so the list can call it freely and only
// the detail route moves the run on. The workspace must have at least one server, because first()
// may not be called on an empty list.
Json runningRun(const DemoWorkspace& ws, const RunState& state) {
    const DemoServer& s = ws.servers.first();
    // This id carries the workspace's id, not the server's. The POST route for diagnoses returns
    // the same string and liveId ends in it, so the three must change together.
    Json o = {{"id", std::string("diag-") + ws.id + "-live"},
              {"serverId", s.id},
              {"title", std::string(s.name) + " 网站 502 排查"},
              {"goal", "网站间歇性 502，帮我定位根因"},
              {"trigger", "manual"},
              {"status", state.status},
              {"phase", state.status == "running" ? "取证" : "结束"},
              {"steps", stepsFor(1 + state.polls)},
              {"createdAt", isoAgo(240)}};
    // The diagnosis appears in the same reply as the third step. It depends on polls alone: a run
    // stopped after that keeps its root cause, and one stopped earlier stays without it because
    // polls no longer grows.
    if (state.polls >= 2) {
        o["confidence"] = 72;
        o["rootCause"] = "php-fpm 子进程内存泄漏，被 OOM killer 终止后 nginx 上游不可用。";
        o["evidence"] = "dmesg: Out of memory: Killed process 2211 (php-fpm8.2)";
        o["suggestions"] =
            Json::array({{{"title", "重启 php-fpm 并限制单进程内存"},
                          {"detail", "设置 pm.max_requests = 500，让子进程定期回收。"}},
                         {{"title", "为 php-fpm 配置 systemd 自动重启"}}});
    }
    // The key is missing while the run is going on, unlike in finishedRun, where it is present but
    // null on success.
    if (state.status == "failed") o["error"] = "已被用户停止";
    return o;
}

// A completed run whose outcome follows from index: 1 and 2 succeed, 3 fails. Confidence rises by
// eight per index, giving 68, 76 and 84. The age is one day per index plus ten minutes per server
// in the workspace, so index 1 with four servers gives 86400 + 2400 = 88800.
Json finishedRun(const DemoWorkspace& ws, const DemoServer& s, int index) {
    // Both branches of the error choice are wrapped in Json on purpose: a bare string literal and
    // nullptr would share the type char pointer, and success would pass a null string instead of a
    // JSON null.
    return {{"id", std::string("diag-") + s.id + "-" + std::to_string(index)},
            {"serverId", s.id},
            {"title", std::string(s.name) + " CPU 飙高排查"},
            {"goal", "CPU 持续 90% 以上，找出原因"},
            {"trigger", index % 2 ? "alert" : "manual"},
            {"status", index == 3 ? "failed" : "success"},
            {"phase", "结束"},
            {"steps", stepsFor(2)},
            {"confidence", 60 + index * 8},
            {"conclusion", "定时任务与备份脚本同时运行导致 CPU 饱和。"},
            {"suggestions", Json::array({{{"title", "错开备份与定时任务的执行时间"}}})},
            {"error", index == 3 ? Json("agent 超时未响应") : Json(nullptr)},
            {"createdAt", isoAgo(86400 * index + 600 * ws.servers.size())}};
}

// Returns either the template options or the AI ones, not a mix. Keys beyond key, title, risk,
// source and command are optional: the cache option, for one, has no detail, rollback or target,
// so a client must cope with their absence.
Json repairOptions(bool ai, const DemoServer& s) {
    if (!ai) {
        return {{"options", Json::array({{{"key", "tpl-restart-fpm"},
                                          {"title", "重启 php-fpm"},
                                          {"risk", "low"},
                                          {"source", "template"},
                                          {"detail", "服务重启期间约 2 秒请求失败。"},
                                          {"command", "systemctl restart php8.2-fpm"},
                                          {"rollback", "systemctl stop php8.2-fpm"},
                                          {"target", "php8.2-fpm"}},
                                         {{"key", "tpl-clear-cache"},
                                          {"title", "清理 OPcache"},
                                          {"risk", "low"},
                                          {"source", "template"},
                                          {"command", "cachetool opcache:reset"}}})}};
    }
    // The reboot entry has a blocked key whose value is the reason to show; the other options lack
    // the key, so its presence is what marks an option as barred.
    return {{"options",
             Json::array({{{"key", "ai-limit-mem"},
                           {"title", "限制 php-fpm 子进程内存并定期回收"},
                           {"risk", "medium"},
                           {"source", "ai"},
                           {"detail", "修改 pm.max_requests 与 memory_limit，然后平滑重载。"},
                           {"command",
                            "sed -i 's/^pm.max_requests.*/pm.max_requests = 500/' "
                            "/etc/php/8.2/fpm/pool.d/www.conf && systemctl reload "
                            "php8.2-fpm"},
                           {"rollback", "git -C /etc/php checkout -- 8.2/fpm/pool.d/www.conf"},
                           {"target", s.name}},
                          {{"key", "ai-reboot"},
                           {"title", "重启服务器"},
                           {"risk", "high"},
                           {"source", "ai"},
                           {"command", "reboot"},
                           {"blocked", "生产环境禁止 AI 方案直接重启主机"},
                           {"target", s.name}}})}};
}

// The content is one line of UTF-8 text whatever the format, which appears only as a label in it.
// The callers send it as a plain byte stream for that reason.
QByteArray exportBody(const QString& what, const QString& format) {
    return (QStringLiteral("Corvane 演示导出：") + what + QStringLiteral(" (") + format +
            QStringLiteral(")\n"))
        .toUtf8();
}

// Registers the routes workspace by workspace. Replies given to onJson are built once, here, and
// suit data that does not change; handlers given to onAuthorised run per request and can read the
// query or the live run's state.
void addInspectionRoutes(StubBackend& backend) {
    for (const DemoWorkspace& ws : workspaces()) {
        const QString base = workspacePath(ws);
        // Shared ownership keeps the state alive after this function returns, since the handlers
        // that capture it run later.
        auto state = std::make_shared<RunState>();

        // The workspace is captured by copy because the handler outlives the loop variable. An
        // empty serverId means no filter; an unknown one yields an empty array, not an error.
        onAuthorised(backend, "GET", base + "/inspections", [ws](const StubRequest& r) {
            const QString filter = r.queryValue(QStringLiteral("serverId"));
            Json list = Json::array();
            // The index is the outer loop, so the list goes from the newest report of each server
            // to the oldest, not server by server.
            for (int index = 1; index <= 3; ++index) {
                for (const DemoServer& s : ws.servers) {
                    if (!filter.isEmpty() && filter != QString::fromUtf8(s.id)) continue;
                    list.push_back(reportOf(s, index, false));
                }
            }
            return StubReply::json(list);
        });
        for (const DemoServer& s : ws.servers) {
            for (int index = 1; index <= 3; ++index) {
                // Must spell the id exactly as reportOf does, or an entry from the list could not
                // be opened.
                const QString id = QStringLiteral("/inspections/rep-%1-%2")
                                       .arg(QString::fromUtf8(s.id))
                                       .arg(index);
                onJson(backend, "GET", base + id, reportOf(s, index, true));
                for (const char* format : {"pdf", "docx", "markdown", "html"}) {
                    const QString f = QString::fromLatin1(format);
                    onAuthorised(backend, "GET", base + id + u'/' + f, [s, f](const StubRequest&) {
                        return StubReply::text(exportBody(QString::fromUtf8(s.name), f), 200,
                                               "application/octet-stream");
                    });
                }
            }
            // An inspection on demand. The result is returned in full but stored nowhere, so the
            // list keeps its three reports per server.
            onAuthorised(
                backend, "POST", serverPath(ws, s) + "/inspections", [s](const StubRequest&) {
                    if (!s.online) {
                        return StubReply::json({{"message", "服务器离线，无法执行巡检"}}, 409);
                    }
                    // Index 0 lies outside the listed 1 to 3, so the id cannot clash with theirs.
                    // The title and time derived from it, "#0" and two hours ago, are replaced
                    // below.
                    Json report = reportOf(s, 0, true);
                    report["title"] = std::string(s.name) + " 即时巡检";
                    report["createdAt"] = isoAgo(0);
                    return StubReply::json(report).after(1200);
                });
            onAuthorised(
                backend, "POST", serverPath(ws, s) + "/diagnoses", [s, ws](const StubRequest&) {
                    if (!s.online)
                        return StubReply::json({{"message", "服务器离线，无法排查"}}, 409);
                    // The demo follows its one live run whatever was asked.
                    return StubReply::json({{"id", std::string("diag-") + ws.id + "-live"}});
                });
        }

        // Path of the live run below the workspace, leading slash included; the detail, stop,
        // verify, repair and export routes are all built on it.
        const QString liveId =
            QStringLiteral("/diagnoses/diag-") + QString::fromUtf8(ws.id) + QStringLiteral("-live");
        onAuthorised(backend, "GET", base + "/diagnoses", [ws, state](const StubRequest& r) {
            const QString filter = r.queryValue(QStringLiteral("serverId"));
            Json list = Json::array();
            // The live run belongs to the workspace's first server, so a filter for another server
            // hides it. It is added before the loop and so heads the list, and listing it does not
            // advance it.
            if (filter.isEmpty() || filter == QString::fromUtf8(ws.servers.first().id))
                list.push_back(runningRun(ws, *state));
            for (int index = 1; index <= 3; ++index) {
                for (const DemoServer& s : ws.servers) {
                    if (!filter.isEmpty() && filter != QString::fromUtf8(s.id)) continue;
                    // Offline servers have no finished runs in the list, although the detail
                    // routes below are registered for them too.
                    if (s.online) list.push_back(finishedRun(ws, s, index));
                }
            }
            return StubReply::json(list);
        });
        onJson(backend, "GET", base + "/diagnoses/queue", {{"depth", 1}, {"running", 1}});
        onAuthorised(backend, "GET", base + liveId, [ws, state](const StubRequest&) {
            // Each look at the live run finds one more step, up to all three.
            if (state->status == "running" && state->polls < 2) ++state->polls;
            // The count was raised before this reply is built, so the first detail read already
            // shows two steps, and the second shows three with the root cause.
            return StubReply::json(runningRun(ws, *state));
        });
        // Stopping also freezes the steps, because the detail route advances only a run that is
        // still "running".
        onAuthorised(backend, "POST", base + liveId + "/stop", [state](const StubRequest&) {
            state->status = "failed";
            return StubReply::json({{"ok", true}});
        });
        for (const DemoServer& s : ws.servers) {
            for (int index = 1; index <= 3; ++index) {
                const QString id =
                    QStringLiteral("/diagnoses/diag-%1-%2").arg(QString::fromUtf8(s.id)).arg(index);
                onJson(backend, "GET", base + id, finishedRun(ws, s, index));
            }
        }
        // Verification, repairs and exports answer for any run of the workspace.
        QStringList runIds{liveId};
        // Repeats the ids of the finished runs registered above; with the live one, four servers
        // make 4 * 3 + 1 = 13.
        for (const DemoServer& s : ws.servers)
            for (int index = 1; index <= 3; ++index)
                runIds << QStringLiteral("/diagnoses/diag-%1-%2")
                              .arg(QString::fromUtf8(s.id))
                              .arg(index);
        const DemoServer first = ws.servers.first();
        for (const QString& id : runIds) {
            onJson(backend, "POST", base + id + "/verify", {{"status", "ok"}});
            // GET gives the template options, and the plan route below gives the AI ones.
            onJson(backend, "GET", base + id + "/repairs", repairOptions(false, first));
            onJson(backend, "POST", base + id + "/repairs/plan", repairOptions(true, first));
            onJson(backend, "POST", base + id + "/repairs/execute",
                   {{"ok", true}, {"message", "已下发"}});
            for (const char* format : {"pdf", "docx"}) {
                const QString f = QString::fromLatin1(format);
                onAuthorised(backend, "GET", base + id + u'/' + f, [id, f](const StubRequest&) {
                    return StubReply::text(exportBody(id, f), 200, "application/octet-stream");
                });
            }
        }

        onAuthorised(backend, "GET", base + "/reports/weekly", [ws](const StubRequest& r) {
            // A missing or non-numeric value becomes 0, which makes the scaled counts 0 too.
            const int days = r.queryValue(QStringLiteral("days")).toInt();
            // Dividing by 7.0 keeps the fraction. For 30 days the scale is about 4.29, so 9
            // diagnoses become 38.57 and round to 39; integer division would give 36.
            const double scale = days / 7.0;
            Json stats = Json::object();
            stats["排查次数"] = qRound(9 * scale);
            stats["告警总数"] = qRound(37 * scale);
            stats["已解决告警"] = qRound(33 * scale);
            // The average score and the online rate are not totals, so they do not grow with the
            // window.
            stats["平均健康分"] = 86.5;
            stats["修复下发"] = qRound(4 * scale);
            stats["在线率"] = "99.2%";
            stats["离线事件"] = qRound(2 * scale);
            const std::string markdown =
                "# 运维周报（近 " + std::to_string(days) + " 天）\n\n## 摘要\n\n- 工作区：" +
                ws.name +
                "\n- 告警整体下降 12%，db-01 存储压力仍需关注。\n\n## 重点事件\n\n"
                "1. web-01 网站 502：php-fpm 内存泄漏，已下发限流修复。\n"
                "2. cache-01 离线 2 次，均在 5 分钟内恢复。\n\n## 下周建议\n\n"
                "- 为 db-01 扩容数据盘\n- 错开备份与定时任务\n";
            return StubReply::json({{"windowDays", days}, {"markdown", markdown}, {"stats", stats}})
                .after(600);
        });
        for (const char* format : {"md", "docx"}) {
            const QString f = QString::fromLatin1(format);
            // The days value goes into the text as it was sent, without being parsed.
            onAuthorised(backend, "GET", base + "/reports/weekly/" + f, [f](const StubRequest& r) {
                return StubReply::text(
                    exportBody(QStringLiteral("周报 ") + r.queryValue(QStringLiteral("days")) +
                                   QStringLiteral(" 天"),
                               f),
                    200, "application/octet-stream");
            });
        }
    }
}

// Constructing this object during static initialisation hands the function to DemoRoutes; nothing
// else in the file calls addInspectionRoutes. The unnamed namespace lets other demo files use the
// name routes as well.
const DemoRoutes routes(addInspectionRoutes);

}  // namespace
}  // namespace demo
