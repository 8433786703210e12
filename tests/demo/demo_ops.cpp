// The demo's ops centre: cron jobs with their runs and previews, the app centre, mirror
// sources, status pages and notification channels, per workspace and changeable while the
// demo runs (nothing is kept between runs).
#include <QDateTime>
#include <QHash>
#include <memory>

#include "demo_data.h"

namespace demo {
namespace {

// One workspace's ops data; every list keeps the order in which items were added.
struct OpsState {
    // Starts as an array, not null, so that a workspace without entries answers with [] when
    // listed. The same holds for the four lists below.
    Json cron = Json::array();
    // Unlike the other lists this one is filled as a whole and its items have no id, so no routes
    // exist for single apps.
    Json apps = Json::array();
    Json mirrors = Json::array();
    Json pages = Json::array();
    Json channels = Json::array();
    // Set once the app list has been filled, so that seeding a second time inserts nothing.
    bool seeded = false;
    // One counter for cron jobs, mirrors, pages and channels together. It only goes up, so an id
    // is not reused after a delete: a new job followed by a new mirror gives cj-new-1 and
    // mr-new-2.
    int serial = 0;
};

// Returns a pointer into the list, or null if the id is absent. The pointer holds only until the
// list gains or loses an item, so callers look the item up in each request and do not keep it.
// Items must be objects, as value() throws on other JSON types.
Json* findById(Json& list, const std::string& id) {
    for (Json& item : list)
        if (item.value("id", "") == id) return &item;
    return nullptr;
}

// Removes the first match and returns at once, because erasing invalidates the iterator. An
// unknown id changes nothing.
void removeById(Json& list, const std::string& id) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->value("id", "") == id) {
            list.erase(it);
            return;
        }
    }
}

// The shared 404 reply. Item routes stay registered after their item is deleted, so a later PATCH,
// run or probe ends here.
StubReply notFound() {
    return StubReply::json({{"message", "记录不存在"}}, 404);
}

// The next run times of the few expressions the demo understands.
StubReply preview(const StubRequest& r) {
    // A body without cronExpr yields an empty string, which matches none of the expressions and
    // ends in the 400 reply.
    const std::string expr = r.json().value("cronExpr", "");
    QDateTime next = QDateTime::currentDateTime();
    // Cuts the time to the whole minute: 10:07:42 becomes 10:07, and the first run of the
    // every-minute expression is then 10:08.
    next.setTime(QTime(next.time().hour(), next.time().minute()));
    qint64 step = 0;
    QString human;
    if (expr == "* * * * *") {
        step = 60, human = QStringLiteral("每分钟");
    } else if (expr == "*/5 * * * *") {
        step = 300, human = QStringLiteral("每 5 分钟");
    } else if (expr == "0 * * * *") {
        step = 3600, human = QStringLiteral("每小时整点");
    } else if (expr == "0 3 * * *" || expr == "0 4 * * *" || expr == "30 2 * * *") {
        step = 86400;
        // Reads the hour and minute by character position, which works only for the three
        // expressions tested above. In "0 4 * * *" position 2 is '4', giving 04:00. In "30 2 * *
        // *" position 2 is a blank, so the hour falls through to 2, and the leading '3' means
        // minute 30. A further daily expression needs its own case here.
        const int hour = expr[2] == '3' ? 3 : expr[2] == '4' ? 4 : 2;
        const int minute = expr[0] == '3' ? 30 : 0;
        next = QDateTime(next.date().addDays(1), QTime(hour, minute));
        // Both numbers are padded to two digits, so 2 and 30 read as 02:30.
        human = QStringLiteral("每天 %1:%2")
                    .arg(hour, 2, 10, QLatin1Char('0'))
                    .arg(minute, 2, 10, QLatin1Char('0'));
    } else {
        return StubReply::json({{"message", "无法解析表达式：" + expr}}, 400);
    }
    Json runs = Json::array();
    for (int i = 0; i < 5; ++i) {
        // For daily jobs next is already the first run, so counting starts at 0; for the others it
        // is the current minute, so the first run is one step later. addDays keeps the local clock
        // time across a daylight saving change, where adding 86400 seconds would shift it by an
        // hour.
        const QDateTime at = step >= 86400 ? next.addDays(i) : next.addSecs(step * (i + 1));
        // Run times go out in UTC, while the readable text above names the local hour.
        runs.push_back(at.toUTC().toString(Qt::ISODate).toStdString());
    }
    return StubReply::json({{"nextRuns", runs}, {"humanReadable", human.toStdString()}});
}

// The same history for every job, one entry per status. The fields differ with the status: running
// has no output yet, and queued has a createdAt instead of a startedAt. Built on each request, so
// the ages stay relative to the time of asking.
Json executions() {
    return Json::array({{{"status", "success"},
                         {"startedAt", isoAgo(600)},
                         {"output",
                          "Reading package lists... Done\nBuilding dependency tree... Done\n0 "
                          "upgraded, 0 newly installed."}},
                        {{"status", "running"}, {"startedAt", isoAgo(60)}},
                        {{"status", "failed"},
                         {"startedAt", isoAgo(86400)},
                         {"output",
                          "tar: /var/backups/db: Cannot open: No such file or directory\ntar: "
                          "Exiting with failure status due to previous errors"}},
                        {{"status", "queued"}, {"createdAt", isoAgo(5)}}});
}

// The six apps offered in the app centre. Only name, category and composeYaml are in every entry;
// MinIO has no description and Portainer no version, for example, so readers need defaults, as the
// search handler has.
Json builtinApps() {
    return Json::array(
        {{{"name", "Nginx"},
          {"category", "Web"},
          {"version", "1.25"},
          {"author", "F5"},
          {"description", "高性能的 HTTP 与反向代理服务器。"},
          {"composeYaml",
           "services:\n  nginx:\n    image: nginx:1.25\n    ports:\n      - \"80:80\"\n    "
           "restart: unless-stopped\n"}},
         {{"name", "Redis"},
          {"category", "Database"},
          {"version", "7.2"},
          {"homepage", "https://redis.io"},
          {"description", "内存键值数据库，常用作缓存与消息队列。"},
          {"composeYaml",
           "services:\n  redis:\n    image: redis:7.2\n    command: redis-server --appendonly "
           "yes\n"}},
         {{"name", "PostgreSQL"},
          {"category", "Database"},
          {"version", "16"},
          {"description", "功能完备的开源关系型数据库。"},
          {"composeYaml",
           "services:\n  db:\n    image: postgres:16\n    environment:\n      POSTGRES_PASSWORD: "
           "change-me\n"}},
         {{"name", "MinIO"},
          {"category", "Storage"},
          {"version", "2024"},
          {"author", "minio"},
          {"composeYaml",
           "services:\n  minio:\n    image: minio/minio\n    command: server /data\n    ports:\n   "
           "   - "
           "\"9000:9000\"\n"}},
         {{"name", "Gitea"},
          {"category", "DevOps"},
          {"version", "1.21"},
          {"description", "轻量的自托管 Git 服务，带代码评审、工单与 CI。"},
          {"composeYaml",
           "services:\n  gitea:\n    image: gitea/gitea:1.21\n    ports:\n      - "
           "\"3000:3000\"\n"}},
         {{"name", "Portainer"},
          {"category", "DevOps"},
          {"description", "容器管理界面，管理 Docker 与 Kubernetes 环境。"},
          {"composeYaml", "services:\n  portainer:\n    image: portainer/portainer-ce\n"}}});
}

// Builds a workspace's starting data. Mirrors are given to every workspace, while jobs, apps,
// pages and channels go to ws-prod alone, so the other workspaces show those lists empty and can
// try out seeding the app centre.
std::shared_ptr<OpsState> seedState(const DemoWorkspace& ws) {
    auto state = std::make_shared<OpsState>();
    // Wrapping the id compares its text; == between two character pointers would compare
    // addresses.
    const bool prod = QByteArray(ws.id) == "ws-prod";
    if (prod) {
        // Each expression used here is one that preview understands. An empty targetServers list,
        // as in cj-3, stands for all online servers, which is how the run route reports it.
        state->cron = Json::array(
            {{{"id", "cj-1"},
              {"name", "系统更新"},
              {"cronExpr", "0 3 * * *"},
              {"command", "apt-get update && apt-get -y upgrade"},
              {"targetServers", Json::array({"srv-web-01", "srv-web-02"})},
              {"isEnabled", true}},
             {{"id", "cj-2"},
              {"name", "数据库备份"},
              {"cronExpr", "30 2 * * *"},
              {"command", "pg_dump -U postgres app | gzip > /var/backups/app-$(date +%F).sql.gz"},
              {"targetServers", Json::array({"srv-db-01"})},
              {"isEnabled", true}},
             {{"id", "cj-3"},
              {"name", "清理临时文件"},
              {"cronExpr", "0 * * * *"},
              {"command", "find /tmp -type f -mtime +7 -delete"},
              {"targetServers", Json::array()},
              {"isEnabled", false}},
             {{"id", "cj-4"},
              {"name", "健康检查"},
              {"cronExpr", "*/5 * * * *"},
              {"command", "curl -fsS http://127.0.0.1/healthz"},
              {"targetServers", Json::array({"srv-web-01", "srv-gone-0042"})},
              {"isEnabled", true}}});
        state->apps = builtinApps();
        // The apps are already in place, so the seed route answers with 0 inserted for this
        // workspace.
        state->seeded = true;
    }
    // The entries cover the states a mirror can show: a good probe, a failed one with its error
    // text, and mr-3, which has no probe fields because it has not been probed. mr-2 also fails
    // when probed again, because its address matches the rule in probed.
    state->mirrors = Json::array(
        {{{"id", "mr-1"},
          {"kind", "package"},
          {"name", "清华大学 TUNA"},
          {"urlTemplate", "https://mirrors.tuna.tsinghua.edu.cn"},
          {"enabled", true},
          {"builtin", true},
          {"lastProbeOk", true},
          {"lastProbeMs", 38},
          {"lastProbeAt", isoAgo(1800)}},
         {{"id", "mr-2"},
          {"kind", "docker"},
          {"name", "DaoCloud"},
          {"urlTemplate", "https://docker.m.daocloud.io"},
          {"enabled", true},
          {"builtin", true},
          {"lastProbeOk", false},
          {"lastProbeMs", 5000},
          {"lastProbeError", "连接超时"},
          {"lastProbeAt", isoAgo(1800)}},
         {{"id", "mr-3"},
          {"kind", "github"},
          {"name", "GitHub 代理"},
          {"urlTemplate", "https://ghproxy.example.com/https://github.com/{owner}/{repo}"},
          {"enabled", false},
          {"builtin", false}},
         {{"id", "mr-4"},
          {"kind", "llm"},
          {"name", "团队 LLM 中转"},
          {"urlTemplate", "https://llm-relay.internal/v1"},
          {"enabled", true},
          {"builtin", false},
          {"lastProbeOk", true},
          {"lastProbeMs", 112},
          {"lastProbeAt", isoAgo(7200)}}});
    if (prod) {
        state->pages = Json::array({{{"id", "sp-1"},
                                     {"name", "官网服务状态"},
                                     {"slug", "www"},
                                     {"customDomain", "status.corvane.example"},
                                     {"isPublished", true}},
                                    {{"id", "sp-2"},
                                     {"name", "内部 API"},
                                     {"slug", "internal-api"},
                                     {"isPublished", false}}});
        // The key inside config depends on the channel type: url for feishu, to for email and
        // address for telegram.
        state->channels = Json::array(
            {{{"id", "nc-1"},
              {"name", "运维值班群"},
              {"type", "feishu"},
              {"config", {{"url", "https://open.feishu.cn/open-apis/bot/v2/hook/demo"}}},
              {"isEnabled", true}},
             {{"id", "nc-2"},
              {"name", "值班邮箱"},
              {"type", "email"},
              {"config", {{"to", "oncall@corvane.example"}}},
              {"isEnabled", true}},
             {{"id", "nc-3"},
              {"name", "Telegram 告警"},
              {"type", "telegram"},
              {"config", {{"address", "@corvane_alerts"}}},
              {"isEnabled", false}}});
    }
    return state;
}

using Handler = std::function<StubReply(const StubRequest&)>;

// The routes of one item: PATCH and DELETE on it, and the extra ones of its kind.
void addCronItem(StubBackend& b, const QString& base, std::shared_ptr<OpsState> s,
                 const std::string& id) {
    // The handlers below capture the id and the shared state, not a pointer to the job, since
    // adding or deleting jobs can move the items in memory.
    const QString path = base + "/cronjobs/" + QString::fromStdString(id);
    onAuthorised(b, "PATCH", path, [s, id](const StubRequest& r) {
        Json* job = findById(s->cron, id);
        if (!job) return notFound();
        const Json body = r.json();
        // A shallow merge: keys in the body replace the job's values whole, and keys not sent stay
        // as they are. Sending targetServers with one server therefore replaces the list rather
        // than adding to it.
        for (auto it = body.begin(); it != body.end(); ++it) (*job)[it.key()] = it.value();
        return StubReply::json(*job);
    });
    // Answers 204 even if the job is already gone, so repeating a delete does no harm.
    onAuthorised(b, "DELETE", path, [s, id](const StubRequest&) {
        removeById(s->cron, id);
        return StubReply::empty(204);
    });
    onAuthorised(b, "POST", path + "/run", [s, id](const StubRequest&) {
        Json* job = findById(s->cron, id);
        if (!job) return notFound();
        // A job created without targetServers yields null here, whose size is 0, so it is treated
        // like an empty list: the message speaks of all online servers. Two targets give the
        // message with the number 2.
        const qsizetype targets = (*job)["targetServers"].size();
        return StubReply::json(
            {{"message",
              targets ? QStringLiteral("已在 %1 台服务器上触发执行").arg(targets).toStdString()
                      : std::string("已在全部在线服务器上触发执行")}});
    });
    // The history does not depend on the job, so no lookup is made and nothing is captured.
    onAuthorised(b, "GET", path + "/executions",
                 [](const StubRequest&) { return StubReply::json(executions()); });
}

// PATCH and DELETE for the kinds that need no special treatment. The pointer to member says which
// list of OpsState the item lives in, so mirrors, pages and channels share this code. The caller
// passes the item's full path, and its id must be the one stored in that list.
void addSimpleItem(StubBackend& b, const QString& path, Json OpsState::*list,
                   std::shared_ptr<OpsState> s, const std::string& id) {
    onAuthorised(b, "PATCH", path, [s, id, list](const StubRequest& r) {
        Json* item = findById((*s).*list, id);
        if (!item) return notFound();
        const Json body = r.json();
        for (auto it = body.begin(); it != body.end(); ++it) (*item)[it.key()] = it.value();
        return StubReply::json(*item);
    });
    // Like the cron delete, this gives 204 whether or not the item was still there.
    onAuthorised(b, "DELETE", path, [s, id, list](const StubRequest&) {
        removeById((*s).*list, id);
        return StubReply::empty(204);
    });
}

// Simulates a probe without touching the network. It works on its own copy and returns it, so the
// caller must store the result for it to last.
Json probed(Json source) {
    const std::string url = source.value("urlTemplate", "");
    // The outcome depends only on the address: one containing "daocloud" fails, the others
    // succeed, which makes repeated probes give the same answer.
    const bool ok = url.find("daocloud") == std::string::npos;
    source["lastProbeOk"] = ok;
    // The remainder is taken before the sum, so a successful time lies between 20 and 99 ms: an
    // address of 36 characters gives 56, one of 90 gives 20 + 10 = 30. A failure reports 5000.
    source["lastProbeMs"] = ok ? int(20 + url.size() % 80) : 5000;
    source["lastProbeAt"] = isoAgo(0);
    // Success writes null over the error left by an earlier failed probe. Both branches are Json
    // so that the null stays a JSON null rather than becoming a null character pointer.
    source["lastProbeError"] = ok ? Json(nullptr) : Json("连接超时");
    return source;
}

// The common item routes plus a probe, whose result is written back into the list so that later
// reads show it.
void addMirrorItem(StubBackend& b, const QString& base, std::shared_ptr<OpsState> s,
                   const std::string& id) {
    const QString path = base + "/mirror-sources/" + QString::fromStdString(id);
    addSimpleItem(b, path, &OpsState::mirrors, s, id);
    onAuthorised(b, "POST", path + "/probe", [s, id](const StubRequest&) {
        Json* source = findById(s->mirrors, id);
        if (!source) return notFound();
        *source = probed(*source);
        return StubReply::json(*source).after(600);
    });
}

// Sets up each workspace with its own state, which its handlers share through the pointer. Seeding
// has to come first, because the loops over the lists register a route for each item found there.
// Items created later get theirs from the POST handlers.
void addOpsRoutes(StubBackend& b) {
    for (const DemoWorkspace& ws : workspaces()) {
        const QString base = workspacePath(ws);
        const std::shared_ptr<OpsState> s = seedState(ws);

        // Cron jobs.
        onAuthorised(b, "GET", base + "/cronjobs",
                     [s](const StubRequest&) { return StubReply::json(s->cron); });
        // The backend is captured by reference, so it must outlive the handler, while base and the
        // state are copies. The handler adds routes to the backend in the middle of a request, so
        // registering must be possible at that time.
        onAuthorised(b, "POST", base + "/cronjobs", [&b, base, s](const StubRequest& r) {
            Json job = r.json();
            const std::string id = "cj-new-" + std::to_string(++s->serial);
            // Set after the body is read, so an id or isEnabled sent by the client is overwritten.
            job["id"] = id;
            job["isEnabled"] = true;
            s->cron.push_back(job);
            addCronItem(b, base, s, id);
            return StubReply::json(job, 201);
        });
        onAuthorised(b, "POST", base + "/cronjobs/preview",
                     [](const StubRequest& r) { return preview(r); });
        // Seeded jobs need their routes too; for a workspace without jobs the loop does nothing.
        for (const Json& job : s->cron) addCronItem(b, base, s, job.value("id", ""));

        // App centre: the backend filters by category and search.
        onAuthorised(b, "GET", base + "/app-store", [s](const StubRequest& r) {
            // The category must match exactly, including case, while the search ignores case and
            // looks in name and description only. An empty value switches its filter off, and with
            // both given an app must pass both: category DevOps with search "Docker" leaves
            // Portainer, since Gitea's texts do not contain the word.
            const QString category = r.queryValue("category");
            const QString search = r.queryValue("search").toLower();
            Json out = Json::array();
            for (const Json& a : s->apps) {
                const QString name = QString::fromStdString(a.value("name", "")).toLower();
                const QString description =
                    QString::fromStdString(a.value("description", "")).toLower();
                if (!category.isEmpty() &&
                    QString::fromStdString(a.value("category", "")) != category)
                    continue;
                if (!search.isEmpty() && !name.contains(search) && !description.contains(search))
                    continue;
                out.push_back(a);
            }
            return StubReply::json(out);
        });
        onAuthorised(b, "POST", base + "/app-store/seed", [s](const StubRequest&) {
            // Must be read before seeded is set below. The first call fills the list and reports 6
            // inserted of 6; later calls leave it alone and report 0 of 6.
            const bool fresh = !s->seeded;
            if (fresh) s->apps = builtinApps();
            s->seeded = true;
            return StubReply::json(
                       {{"inserted", fresh ? s->apps.size() : 0}, {"total", s->apps.size()}})
                .after(500);
        });

        // Mirror sources.
        onAuthorised(b, "GET", base + "/mirror-sources",
                     [s](const StubRequest&) { return StubReply::json(s->mirrors); });
        onAuthorised(b, "POST", base + "/mirror-sources", [&b, base, s](const StubRequest& r) {
            Json source = r.json();
            const std::string id = "mr-new-" + std::to_string(++s->serial);
            source["id"] = id;
            // Forced after reading the body, so a mirror added here does not count as builtin
            // whatever the client sent.
            source["builtin"] = false;
            s->mirrors.push_back(source);
            addMirrorItem(b, base, s, id);
            return StubReply::json(source, 201);
        });
        onAuthorised(b, "POST", base + "/mirror-sources/probe-all", [s](const StubRequest&) {
            // Replaces each entry in place, so the order is kept, and disabled mirrors are probed
            // as well.
            for (Json& source : s->mirrors) source = probed(source);
            return StubReply::json(s->mirrors).after(900);
        });
        for (const Json& m : s->mirrors) addMirrorItem(b, base, s, m.value("id", ""));

        // Status pages.
        onAuthorised(b, "GET", base + "/status-pages",
                     [s](const StubRequest&) { return StubReply::json(s->pages); });
        onAuthorised(b, "POST", base + "/status-pages", [&b, base, s](const StubRequest& r) {
            const Json body = r.json();
            const std::string slug = body.value("slug", "");
            // Accepts lowercase ASCII letters, digits and hyphens, at least one character:
            // "internal-api" passes, "My Page" fails on its capitals and the space.
            const bool valid =
                !slug.empty() && slug.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") ==
                                     std::string::npos;
            if (body.value("name", "").empty() || !valid)
                return StubReply::json(
                    {{"message", "名称不能为空，slug 只允许小写字母、数字与连字符"}}, 400);
            // Reached only by valid requests, so a rejected one uses up no number.
            const std::string id = "sp-new-" + std::to_string(++s->serial);
            // Only name and slug are taken from the body, unlike cron jobs, where the whole body
            // is kept. Reading body["name"] relies on the check above: body is const, and [] on a
            // const object requires the key to exist. New pages start unpublished.
            Json page = {
                {"id", id}, {"name", body["name"]}, {"slug", slug}, {"isPublished", false}};
            s->pages.push_back(page);
            addSimpleItem(b, base + "/status-pages/" + QString::fromStdString(id), &OpsState::pages,
                          s, id);
            return StubReply::json(page, 201);
        });
        for (const Json& p : s->pages) {
            const std::string id = p.value("id", "");
            addSimpleItem(b, base + "/status-pages/" + QString::fromStdString(id), &OpsState::pages,
                          s, id);
        }

        // Notification channels.
        onAuthorised(b, "GET", base + "/notifications",
                     [s](const StubRequest&) { return StubReply::json(s->channels); });
        // Keeps the body as sent, config included, then sets the id and switches the channel on,
        // so a new channel is enabled even if the client asked otherwise.
        onAuthorised(b, "POST", base + "/notifications", [&b, base, s](const StubRequest& r) {
            Json channel = r.json();
            const std::string id = "nc-new-" + std::to_string(++s->serial);
            channel["id"] = id;
            channel["isEnabled"] = true;
            s->channels.push_back(channel);
            addSimpleItem(b, base + "/notifications/" + QString::fromStdString(id),
                          &OpsState::channels, s, id);
            return StubReply::json(channel, 201);
        });
        // Gives the seeded channels the same item routes that the POST handler sets up for new
        // ones.
        for (const Json& c : s->channels) {
            const std::string id = c.value("id", "");
            addSimpleItem(b, base + "/notifications/" + QString::fromStdString(id),
                          &OpsState::channels, s, id);
        }
    }
}

// Passes addOpsRoutes to DemoRoutes during static initialisation, the only use of the function
// here. Removing this line would leave the ops centre without routes, with no error from the
// compiler beyond an unused-function warning.
const DemoRoutes routes(addOpsRoutes);

}  // namespace
}  // namespace demo
