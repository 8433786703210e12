/*
 * Builds the table of list pages that a benchmark opens, fills and reloads against the stub
 * backend. Each ListPage joins a label, the request path whose answer varies in size, a function
 * making that answer from an item count and a generation, a function registering the fixed answers
 * beside it, an opener, a test for the row widgets, a finder for the scroll area and a reload
 * action. Ids and paths are tied together across these parts: a list that refers to server s3 or
 * binding vb-0 needs the side answer that defines it. Answers of two generations carry the same
 * ids, and mark sets them apart in the text of one item. Everything is captured by value, because
 * the functions run long after the ListPage has been built.
 */
#include "list_pages.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include "pages/alerts/alerts_page.h"
#include "pages/alerts/monitor_results_dialog.h"
#include "pages/alerts/monitors_page.h"
#include "pages/dashboard/dashboard_page.h"
#include "pages/inspection/diagnoses_tab.h"
#include "pages/inspection/reports_tab.h"
#include "pages/ops/cron_tab.h"
#include "pages/ops/mirror_tab.h"
#include "pages/ops/notification_tab.h"
#include "pages/ops/status_page_tab.h"
#include "pages/server/services/services_panel.h"
#include "pages/virtualization/virtualization_page.h"
#include "pages/workflows/workflows_page.h"
#include "support/test_helpers.h"

namespace bench {

// Reads the clock at each call, so an item has the intended age when its answer is built, and
// answers built at different times carry different stamps for it. The time is UTC, which
// Qt::ISODate writes with a trailing Z, so a reader cannot take it for local time.
std::string isoMinutesAgo(int minutes) {
    return toStd(QDateTime::currentDateTimeUtc().addSecs(-60 * minutes).toString(Qt::ISODate));
}

// Joins prefix and index without padding: numbered("s", 3) gives "s3". The same call builds an id
// and the references to it, so the two sides have to use the same prefix.
std::string numbered(const char* prefix, int i) {
    return prefix + std::to_string(i);
}

// Makes one generation of an answer differ from the next: item kChanged gets the generation as a
// suffix, such as " #2", and the others get nothing. A list of kChanged items or fewer never
// reaches that index and reads the same in each generation.
std::string mark(int i, int generation) {
    return i == kChanged ? " #" + std::to_string(generation) : std::string();
}

// Takes the first match whether it is shown or hidden, and null if there is none. For pages that
// keep a hidden old body for a while, shownArea is the one to use.
QAbstractScrollArea* areaNamed(QWidget* page, const QString& name) {
    return page->findChild<QAbstractScrollArea*>(name);
}

// Compares the whole object name, case included. The name is copied into the function, which
// outlives this call. The result has the form of the predicate FrameWatch takes to choose the
// widgets whose paints it counts.
std::function<bool(QObject*)> named(QString name) {
    return [name](QObject* o) { return o->objectName() == name; };
}

// Brings about a reload by making the page's own timer fire at the next turn of the event loop, so
// the page takes its usual timer path and no button is needed. Returns false if the page has no
// timer as a direct child; true means that the timer was started, not that a reload has ended.
bool fireReloadTimer(QWidget* page) {
    // Limited to direct children so that a timer inside a nested widget is not taken by mistake.
    // With several direct timers the first in child order wins, so adding one to a page ahead of
    // its reload timer would change what fires here.
    auto* timer = page->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    if (!timer) return false;
    // start(0) below also overwrites the interval, and a repeating timer left at 0 would fire at
    // each turn of the loop. The first timeout therefore sets it to an hour, which keeps further
    // reloads out of the way. The connection drops itself after that one call, so calling this
    // function again connects afresh instead of piling up handlers.
    QObject::connect(
        timer, &QTimer::timeout, timer, [timer] { timer->setInterval(3600000); },
        Qt::SingleShotConnection);
    timer->start(0);
    return true;
}

namespace {

// Clicks the first visible button that `matches`.
bool clickFirst(QWidget* page, const std::function<bool(QAbstractButton*)>& matches) {
    // The search covers the whole tree below the page. isVisible is false as well for a button
    // whose parent is hidden, so buttons on a tab that is not showing are passed over.
    for (auto* b : page->findChildren<QAbstractButton*>()) {
        if (!b->isVisible() || !matches(b)) continue;
        // The function returns straight after the click and does not go on with the loop: the
        // click may make the page delete widgets, and the pointers collected above could then be
        // dangling.
        QTest::mouseClick(b, Qt::LeftButton);
        return true;
    }
    return false;
}

}  // namespace

// Returns false while no visible button has that name, which lets openThenClick use it as a test
// to repeat until the page is ready.
std::function<bool(QWidget*)> clickButton(QString name) {
    return [name](QWidget* page) {
        return clickFirst(page, [&](QAbstractButton* b) { return b->objectName() == name; });
    };
}

namespace {

// The finer form of isoMinutesAgo, for lists whose items lie less than a minute apart or off the
// whole minute.
std::string isoSecondsAgo(int seconds) {
    return toStd(QDateTime::currentDateTimeUtc().addSecs(-seconds).toString(Qt::ISODate));
}

// Clicks the visible button that reads `label` (the ops centre's "刷新" has no name).
std::function<bool(QWidget*)> clickLabelled(QString label) {
    // Compares the complete text as the button stores it, so a changed label or an added mnemonic
    // ampersand would leave nothing to click and the result would be false.
    return [label](QWidget* page) {
        return clickFirst(page, [&](QAbstractButton* b) { return b->text() == label; });
    };
}

// The scroll area around the first shown card of that name (a list whose area has no name).
std::function<QAbstractScrollArea*(QWidget*)> areaAround(QString cardName) {
    // Gives null as long as no card of that name is visible, so it has an answer only once the
    // list has been filled and shown.
    return [cardName](QWidget* page) -> QAbstractScrollArea* {
        for (QWidget* card : page->findChildren<QWidget*>(cardName)) {
            if (!card->isVisible()) continue;
            // Climbs from the card through its parents, the area's viewport among them, and stops
            // at the innermost scroll area. A card with no area around it does not end the search;
            // the next visible card is tried.
            for (QWidget* w = card; w; w = w->parentWidget())
                if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) return area;
        }
        return nullptr;
    };
}

// The shown scroll area of that name: a page that rebuilds its body leaves the old one hidden
// until it is deleted.
std::function<QAbstractScrollArea*(QWidget*)> shownArea(QString name) {
    // Looks the area up at each call instead of remembering it, since a reload may replace the
    // widget. The result is null while none of that name is visible, for example before the page's
    // first content.
    return [name](QWidget* page) -> QAbstractScrollArea* {
        const QList<QAbstractScrollArea*> areas = page->findChildren<QAbstractScrollArea*>(name);
        for (QAbstractScrollArea* area : areas)
            if (area->isVisible()) return area;
        return nullptr;
    };
}

// A row of the kit's table, the cards of the table pages.
bool isTableRow(QObject* o) {
    // Goes by the class name in the meta-object, so subclasses match too and the row's header is
    // not needed here. Renaming the class would still compile, but no row would be recognised any
    // more.
    return o->inherits("KitTableRowView");
}

// The scrolling body of the shown table of that name.
std::function<QAbstractScrollArea*(QWidget*)> tableBody(QString tableName) {
    // Finds the table first and the area inside it second, because the area itself is not looked
    // up by name. The first visible table decides: if it holds no scroll area the result is null,
    // and later tables are not tried.
    return [tableName](QWidget* page) -> QAbstractScrollArea* {
        for (QWidget* table : page->findChildren<QWidget*>(tableName))
            if (table->isVisible()) return table->findChild<QAbstractScrollArea*>();
        return nullptr;
    };
}

// Opens the page, then clicks the button of that name as soon as the page shows it.
std::function<QWidget*()> openThenClick(std::function<QWidget*()> open, QString button) {
    // The page is returned before the click has happened, so the caller has to keep the event loop
    // running until the clicked view appears.
    return [open = std::move(open), button] {
        QWidget* page = open();
        auto* poll = new QTimer;
        // The poll goes on while the page lives and the button is not yet visible. It ends after
        // the first click, or when the page is gone, which the QPointer turns into null instead of
        // a dangling pointer. The timer has no parent, so it has to delete itself; deleteLater is
        // used because this code runs from its own signal.
        QObject::connect(poll, &QTimer::timeout, poll,
                         [poll, page = QPointer<QWidget>(page), button] {
                             if (page && !clickButton(button)(page)) return;
                             poll->stop();
                             poll->deleteLater();
                         });
        poll->start(1);
        return page;
    };
}

const QString kServers = QStringLiteral("/workspaces/b/servers");

// Registers servers s0 to s5. Lists that refer to a server use i % 6, so each reference finds its
// entry here; a smaller count would leave some without one.
void serveServers(StubBackend& backend) {
    Json list = Json::array();
    // status and isOnline come from the same test and so agree: s0 and s4 are offline, the other
    // four online.
    for (int i = 0; i < 6; ++i)
        list.push_back({{"id", numbered("s", i)},
                        {"name", numbered("node-", i)},
                        {"host", "10.0.0." + std::to_string(10 + i)},
                        {"status", i % 4 ? "online" : "offline"},
                        {"isOnline", i % 4 != 0}});
    backend.on("GET", kServers, StubReply::json(list));
}

// Cycles through the words: with four of them, index 5 gives the second. The list must not be
// empty, since the modulo would divide by zero, and i must not be negative. The returned pointer
// stays valid after the call because the callers pass string literals.
const char* pick(int i, std::initializer_list<const char*> words) {
    return words.begin()[i % int(words.size())];
}

// ---- alerts and monitors ---------------------------------------------------------------------

ListPage alertRules() {
    // The reload goes through the page's own timer rather than a button, so this entry depends on
    // AlertsPage having its reload timer as a direct child.
    return {
        "alert rules",
        QStringLiteral("/workspaces/b/alerts"),
        [](int items, int generation) {
            Json rules = Json::array();
            // Both branches of the threshold become double, so it alternates between 90.5 and
            // 85.0. Rules 0, 5, 10 and so on are disabled, which gives the list both switch
            // states.
            for (int i = 0; i < items; ++i)
                rules.push_back({{"id", numbered("rule-", i)},
                                 {"name", std::string(pick(i, {"CPU 持续过高", "内存告急",
                                                               "磁盘将满", "网络延迟偏高"})) +
                                              " · node-" + std::to_string(i) + mark(i, generation)},
                                 {"metric", pick(i, {"cpu", "memory", "disk", "ping"})},
                                 {"operator", pick(i, {">", ">=", ">", "<"})},
                                 {"threshold", i % 2 ? 85 : 90.5},
                                 {"isEnabled", i % 5 != 0}});
            return rules;
        },
        [](StubBackend& backend) {
            // Two unresolved events, 4 and 5 minutes old, that point at rule-0 and rule-1. Their
            // number stays the same however many rules are asked for.
            Json events = Json::array();
            for (int i = 0; i < 2; ++i)
                events.push_back({{"id", numbered("ev-", i)},
                                  {"ruleId", numbered("rule-", i)},
                                  {"ruleName", "CPU 持续过高"},
                                  {"severity", "warning"},
                                  {"message", "node-1 CPU 使用率 97.3%，已持续 5 分钟"},
                                  {"isResolved", false},
                                  {"createdAt", isoMinutesAgo(4 + i)}});
            backend.on("GET", QStringLiteral("/workspaces/b/alert-events"),
                       StubReply::json(events));
        },
        [] { return new AlertsPage(QStringLiteral("b")); },
        named(QStringLiteral("ruleRow")),
        shownArea(QStringLiteral("alertsContent")),
        fireReloadTimer};
}

ListPage monitors() {
    return {"monitors", QStringLiteral("/workspaces/b/monitors"),
            [](int items, int generation) {
                Json list = Json::array();
                for (int i = 0; i < items; ++i) {
                    const std::string type = pick(i, {"http", "tcp", "ping", "dns"});
                    const std::string n = std::to_string(i);
                    const std::string target =
                        type == "http"   ? "https://shop-" + n + ".example.com/health"
                        : type == "tcp"  ? "10.0." + std::to_string(i % 250) + ".21:5432"
                        : type == "ping" ? "10.0." + std::to_string(i % 250) + ".1"
                                         : "api-" + n + ".example.com";
                    // The interval runs from 30 to 300 seconds in steps of 30 and then starts
                    // again. Monitor 0 is among the disabled ones, since 0 % 6 is 0.
                    list.push_back({{"id", numbered("mon-", i)},
                                    {"name", std::string(pick(i, {"官网可用性", "数据库端口",
                                                                  "网关连通性", "域名解析"})) +
                                                 " " + n + mark(i, generation)},
                                    {"type", type},
                                    {"target", target},
                                    {"intervalSec", 30 * (1 + i % 10)},
                                    {"timeoutMs", 5000},
                                    {"isEnabled", i % 6 != 0}});
                }
                return list;
            },
            // The reload a user brings about: a monitor switched, then the list asked again.
            [](StubBackend& backend) {
                // The PATCH is answered for mon-0 alone, while the reload clicks the first visible
                // monitorSwitch. The two fit together as long as mon-0 is the first card shown, so
                // the order of the generated list matters.
                backend.on("PATCH", QStringLiteral("/workspaces/b/monitors/mon-0"),
                           StubReply::json(Json::object()));
            },
            [] { return new MonitorsPage(QStringLiteral("b")); },
            named(QStringLiteral("monitorCard")), shownArea(QStringLiteral("monitorsContent")),
            clickButton(QStringLiteral("monitorSwitch"))};
}

ListPage monitorResults() {
    return {"monitor results",
            QStringLiteral("/workspaces/b/monitors/mon-1/results"),
            [](int items, int generation) {
                Json list = Json::array();
                for (int i = 0; i < items; ++i) {
                    // Each fifth result fails, starting with the first. Only failed results carry
                    // a text that mark can change, so kChanged has to be a multiple of 5 for two
                    // generations of this list to differ in it.
                    const bool ok = i % 5 != 0;
                    Json r = {{"time", isoSecondsAgo(60 * i + 7)}, {"isSuccess", ok}};
                    if (ok) {
                        // Spreads the response times between 40 and 939 ms: result 1 gets 77, and
                        // result 25 gets 40 + 925 % 900 = 65.
                        r["responseMs"] = 40 + (i * 37) % 900;
                        r["statusCode"] = 200;
                    } else {
                        r["errorMsg"] = std::string(i % 2 ? "连接超时（5000 ms 内无响应）"
                                                          : "HTTP 504 Gateway Timeout") +
                                        mark(i, generation);
                        r["statusCode"] = 504;
                    }
                    list.push_back(r);
                }
                return list;
            },
            [](StubBackend&) {},
            [] {
                // The task's id has to be the mon-1 of the request path above, or the dialog would
                // ask for results at a path that has no answer.
                return new MonitorResultsDialog(
                    QStringLiteral("b"),
                    MonitorTask(QStringLiteral("mon-1"), QStringLiteral("官网可用性"),
                                QStringLiteral("http"), QStringLiteral("https://www.example.com"),
                                60, 5000, true));
            },
            named(QStringLiteral("resultRow")),
            shownArea(QStringLiteral("resultsList")),
            clickButton(QStringLiteral("resultsRefresh"))};
}

// ---- inspection ------------------------------------------------------------------------------

ListPage inspectionReports() {
    return {"inspections",
            QStringLiteral("/workspaces/b/inspections"),
            [](int items, int generation) {
                Json list = Json::array();
                for (int i = 0; i < items; ++i) {
                    // Reports 4, 13, 22 and so on are failed ones. The flag sets the status and
                    // also decides below whether a score is present.
                    const bool failed = i % 9 == 4;
                    Json o = {{"id", numbered("insp-", i)},
                              {"serverId", numbered("s", i % 6)},
                              {"title", "node-" + std::to_string(i % 6) + " 健康巡检 #" +
                                            std::to_string(i) + mark(i, generation)},
                              {"trigger", i % 2 ? "manual" : "schedule"},
                              {"status", failed ? "failed" : "success"},
                              {"summary", "磁盘使用率偏高，建议清理 /var/log 下的旧归档"},
                              {"findings", Json::array()},
                              {"createdAt", isoMinutesAgo(37 * i)}};
                    // A failed report has no healthScore key at all, rather than a zero. The
                    // others get 55 to 99: report 5 has 55 + 65 % 45 = 75.
                    if (!failed) o["healthScore"] = 55 + (i * 13) % 45;
                    list.push_back(o);
                }
                return list;
            },
            serveServers,
            [] { return new inspection::ReportsTab(QStringLiteral("b")); },
            isTableRow,
            tableBody(QStringLiteral("reportsTable")),
            clickButton(QStringLiteral("refreshReports"))};
}

ListPage diagnoses() {
    return {
        "diagnoses",
        QStringLiteral("/workspaces/b/diagnoses"),
        [](int items, int generation) {
            Json list = Json::array();
            for (int i = 0; i < items; ++i) {
                // Marks diagnoses 3, 10, 17 and so on as failed. The error key is present in each
                // item and holds null for the successful ones, which is why both branches are
                // wrapped in Json: the conditional needs one common type.
                const bool failed = i % 7 == 3;
                list.push_back(
                    {{"id", numbered("diag-", i)},
                     {"serverId", numbered("s", i % 6)},
                     {"title", "node-" + std::to_string(i % 6) +
                                   pick(i, {" CPU 飙高排查", " 网站 502 排查", " 磁盘写满排查"}) +
                                   mark(i, generation)},
                     {"goal", pick(i, {"CPU 持续 90% 以上，找出原因",
                                       "网站间歇性 502，帮我定位根因", "/data 分区一夜写满"})},
                     {"trigger", i % 2 ? "alert" : "manual"},
                     {"status", failed ? "failed" : "success"},
                     {"phase", "结束"},
                     {"steps", Json::array()},
                     {"confidence", 60 + i % 40},
                     {"conclusion", "定时任务与备份脚本同时运行导致 CPU 饱和。"},
                     {"suggestions", Json::array({{{"title", "错开备份与定时任务的执行时间"}}})},
                     {"error", failed ? Json("agent 超时未响应") : Json(nullptr)},
                     {"createdAt", isoMinutesAgo(53 * i)}});
            }
            return list;
        },
        [](StubBackend& backend) {
            // The rows name their servers by id, so the server list is served as well. The queue
            // is reported empty, whatever the number of diagnoses.
            serveServers(backend);
            backend.on("GET", QStringLiteral("/workspaces/b/diagnoses/queue"),
                       StubReply::json({{"depth", 0}, {"running", 0}}));
        },
        [] { return new inspection::DiagnosesTab(QStringLiteral("b")); },
        isTableRow,
        tableBody(QStringLiteral("diagnosesTable")),
        clickButton(QStringLiteral("refreshDiagnoses"))};
}

// ---- the ops centre --------------------------------------------------------------------------

ListPage cronJobs() {
    return {"cron jobs",
            QStringLiteral("/workspaces/b/cronjobs"),
            [](int items, int generation) {
                Json list = Json::array();
                for (int i = 0; i < items; ++i) {
                    // Gives jobs no, one or two targets in turn: job 3 has none, job 4 has s4, job
                    // 5 has s5 and s0. The remainder by 6 keeps the second target within the
                    // servers that serveServers defines.
                    Json targets = Json::array();
                    if (i % 3) targets.push_back(numbered("s", i % 6));
                    if (i % 3 == 2) targets.push_back(numbered("s", (i + 1) % 6));
                    // The last run lies less than 900 minutes back and the creation at least
                    // 10,000, so no job appears to have run before it was created.
                    list.push_back(
                        {{"id", numbered("cron-", i)},
                         {"name",
                          std::string(pick(i, {"清理日志", "数据库备份", "证书续期", "同步时间"})) +
                              " " + std::to_string(i) + mark(i, generation)},
                         {"cronExpr",
                          pick(i, {"0 3 * * *", "*/15 * * * *", "30 2 * * 1", "0 */6 * * *"})},
                         {"command", pick(i, {"find /var/log -name '*.gz' -mtime +7 -delete",
                                              "pg_dump -Fc app > /backup/app.dump",
                                              "certbot renew --quiet", "chronyc makestep"})},
                         {"targetServers", targets},
                         {"isEnabled", i % 4 != 0},
                         {"lastRunAt", isoMinutesAgo(i % 900)},
                         {"createdAt", isoMinutesAgo(10000 + i)}});
                }
                return list;
            },
            serveServers,
            [] { return new CronTab(QStringLiteral("b")); },
            isTableRow,
            tableBody(QStringLiteral("cronTable")),
            clickButton(QStringLiteral("cronRefresh"))};
}

ListPage mirrorSources() {
    return {"mirror sources",
            QStringLiteral("/workspaces/b/mirror-sources"),
            [](int items, int generation) {
                Json list = Json::array();
                for (int i = 0; i < items; ++i) {
                    Json o = {{"id", numbered("mirror-", i)},
                              {"kind", pick(i, {"package", "docker", "pypi", "npm"})},
                              {"name", std::string(pick(
                                           i, {"清华 TUNA", "阿里云", "中科大 USTC", "腾讯云"})) +
                                           " " + std::to_string(i) + mark(i, generation)},
                              {"urlTemplate", "https://mirrors-" + std::to_string(i) +
                                                  ".example.cn/{distro}/{release}"},
                              {"priority", i % 10},
                              {"enabled", i % 5 != 0},
                              {"builtin", i % 8 == 0}};
                    // Covers three probe states: source 0 was never probed and lacks these keys,
                    // source 1 succeeded, source 2 failed and has an error text as well. The time
                    // taken lies between 30 and 629 ms; source 2 gets 30 + 34 = 64.
                    if (i % 3) {
                        o["lastProbeOk"] = i % 3 == 1;
                        o["lastProbeMs"] = 30 + (i * 17) % 600;
                        o["lastProbeAt"] = isoMinutesAgo(i % 300);
                        if (i % 3 == 2) o["lastProbeError"] = "连接超时：10 秒内没有响应";
                    }
                    list.push_back(o);
                }
                return list;
            },
            [](StubBackend&) {},
            [] { return new MirrorTab(QStringLiteral("b")); },
            named(QStringLiteral("mirrorCard")),
            shownArea(QStringLiteral("mirrorList")),
            clickLabelled(QStringLiteral("刷新"))};
}

ListPage statusPages() {
    return {"status pages",
            QStringLiteral("/workspaces/b/status-pages"),
            [](int items, int generation) {
                Json list = Json::array();
                for (int i = 0; i < items; ++i) {
                    Json o = {{"id", numbered("sp-", i)},
                              {"name", std::string(pick(i, {"官网服务状态", "支付网关", "开放 API",
                                                            "内部工具"})) +
                                           " " + std::to_string(i) + mark(i, generation)},
                              {"slug", numbered("status-", i)},
                              {"isPublished", i % 3 != 0},
                              {"createdAt", isoMinutesAgo(i)}};
                    // Pages 1, 5, 9 and so on have a domain of their own; for the rest the key is
                    // left out rather than sent empty.
                    if (i % 4 == 1)
                        o["customDomain"] = "status" + std::to_string(i) + ".example.com";
                    list.push_back(o);
                }
                return list;
            },
            [](StubBackend&) {},
            [] { return new StatusPageTab(QStringLiteral("b")); },
            named(QStringLiteral("statusCard")),
            shownArea(QStringLiteral("statusList")),
            clickLabelled(QStringLiteral("刷新"))};
}

ListPage notificationChannels() {
    return {"notify channels",
            QStringLiteral("/workspaces/b/notifications"),
            [](int items, int generation) {
                Json list = Json::array();
                for (int i = 0; i < items; ++i) {
                    const std::string type = pick(i, {"webhook", "email", "dingtalk", "feishu"});
                    const std::string n = std::to_string(i);
                    // The key depends on the type: an email channel has "to", the other three have
                    // "url". Channel 5 is an email one, and the address of channel 6 ends in
                    // dingtalk/6.
                    Json config =
                        type == "email"
                            ? Json{{"to", "ops" + n + "@example.com"}}
                            : Json{{"url", "https://hooks.example.com/" + type + "/" + n}};
                    list.push_back({{"id", numbered("nc-", i)},
                                    {"name", std::string(pick(i, {"值班群机器人", "运维邮箱",
                                                                  "钉钉告警群", "飞书通知"})) +
                                                 " " + n + mark(i, generation)},
                                    {"type", type},
                                    {"config", config},
                                    {"isEnabled", i % 5 != 0},
                                    {"createdAt", isoMinutesAgo(i)}});
                }
                return list;
            },
            [](StubBackend&) {},
            [] { return new NotificationTab(QStringLiteral("b")); },
            named(QStringLiteral("notifyCard")),
            shownArea(QStringLiteral("notifyList")),
            clickLabelled(QStringLiteral("刷新"))};
}

// ---- virtualization --------------------------------------------------------------------------

const QString kBinding = QStringLiteral("/workspaces/b/virtualization/bindings/vb-0");

// The one binding the inventory and audit pages show, selected as the page opens.
void serveBinding(StubBackend& backend) {
    // The id has to match the end of kBinding, because the inventory and action answers are
    // registered below that path. A different id would send the page's requests to paths without
    // an answer.
    const Json binding = {{"id", "vb-0"},
                          {"adapter", "vcenter"},
                          {"name", "生产 vCenter"},
                          {"baseUrl", "https://vcenter.prod.example.local"},
                          {"username", "administrator@vsphere.local"},
                          {"region", "华东 1"},
                          {"enabled", true},
                          {"allowPower", true},
                          {"power",
                           {{"hostLayer", true},
                            {"actions",
                             {{"start", true},
                              {"gracefulStop", true},
                              {"stop", true},
                              {"reboot", true},
                              {"suspend", false}}}}},
                          {"metrics", {{"source", "native"}, {"latencySec", 60}}},
                          {"lastStatus", "ok"},
                          {"lastCheckedAt", isoMinutesAgo(30)}};
    backend.on("GET", QStringLiteral("/workspaces/b/virtualization/bindings"),
               StubReply::json(Json::array({binding})));
}

Json nodeList(int items, int generation) {
    Json list = Json::array();
    // Nodes 0, 50, 100 and so on are clusters, with the name prefix and the kind following the
    // same test. Nodes 3, 20, 37 and so on do not respond, and their power state is then unknown,
    // so the two fields do not contradict each other.
    for (int i = 0; i < items; ++i)
        list.push_back({{"id", numbered("host-", i)},
                        {"name", (i % 50 == 0 ? "prod-cluster-" : "esxi-") + std::to_string(i) +
                                     ".prod" + mark(i, generation)},
                        {"kind", i % 50 == 0 ? "cluster" : "host"},
                        {"connectionState", i % 17 == 3 ? "not_responding" : "connected"},
                        {"powerState", i % 17 == 3 ? "unknown" : "on"}});
    return list;
}

Json guestList(int items, int generation) {
    Json list = Json::array();
    for (int i = 0; i < items; ++i) {
        const std::string n = std::to_string(i);
        // Sizes go round in fours: 2, 4, 8, 16 CPUs with 4, 8, 16, 32 GiB. The cast to qint64
        // comes before the multiplications because even 4 GiB, 2^32 bytes, does not fit an int. In
        // the address, guest 251 becomes 10.0.1.1.
        Json o = {{"platformId", "vm-" + n},
                  {"name", std::string(pick(i, {"web-", "db-", "build-runner-", "win-jump-"})) + n +
                               mark(i, generation)},
                  {"powerState", pick(i, {"on", "on", "off", "suspended"})},
                  {"vcpu", 2 << (i % 4)},
                  {"memBytes", qint64(4 << (i % 4)) * 1024 * 1024 * 1024},
                  {"osName", pick(i, {"Ubuntu 22.04 LTS", "Debian 12", "Rocky Linux 9",
                                      "Microsoft Windows Server 2022"})},
                  {"addresses", Json::array({"10.0." + std::to_string(i / 250 % 250) + "." +
                                             std::to_string(i % 250)})},
                  {"agentManaged", i % 7 == 1}};
        // Together with agentManaged this yields three kinds of guest: 1, 8, 15 are managed, 2, 9,
        // 16 are linked to a server id, and the rest are neither.
        if (i % 7 == 2) o["agentServerId"] = "srv-" + n;
        list.push_back(o);
    }
    return list;
}

Json inventory(Json nodes, Json guests) {
    // The order of the entries matters: a braced list is evaluated from left to right, so the
    // summary reads both sizes before the lists are moved into their sections. With the summary
    // placed last, the counts would be taken from moved-from values.
    return {{"summary",
             {{"ok", true},
              {"data",
               {{"name", "VMware vCenter Server"},
                {"version", "8.0.2"},
                {"build", "22617221"},
                {"hostCount", nodes.size()},
                {"clusterCount", 1},
                {"datastoreCount", 4},
                {"vmCount", guests.size()}}}}},
            {"nodes", {{"ok", true}, {"data", std::move(nodes)}}},
            {"guests", {{"ok", true}, {"data", std::move(guests)}}},
            {"checkedAt", isoMinutesAgo(1)}};
}

Json auditList(int items, int generation) {
    Json list = Json::array();
    for (int i = 0; i < items; ++i) {
        // Durations stay between 2,000 and 61,999 ms: entry 200 gets 2000 + 62200 % 60000 = 4200.
        // Machine names repeat after 300 entries, while id and vmId remain unique.
        Json o = {{"id", numbered("act-", i)},
                  {"action", pick(i, {"reboot", "stop", "start", "gracefulStop"})},
                  {"outcome", i % 6 == 1 ? "denied" : "ok"},
                  {"vmId", numbered("vm-", i)},
                  {"vmName", numbered("web-", i % 300) + mark(i, generation)},
                  {"actorEmail", i % 2 ? "ops@example.com" : "admin@example.com"},
                  {"durationMs", 2000 + (i * 311) % 60000},
                  {"createdAt", isoMinutesAgo(11 * i)}};
        // The same test as for the "denied" outcome, so a reason is given for refused actions and
        // left out for the others.
        if (i % 6 == 1) o["detail"] = "该虚拟机在保护名单中，平台拒绝强制关机";
        list.push_back(o);
    }
    return list;
}

QWidget* openVirtualization() {
    return new VirtualizationPage(QStringLiteral("b"));
}

ListPage virtualHosts() {
    return {"virtual hosts",
            kBinding + QStringLiteral("/inventory"),
            [](int items, int generation) {
                // Only the nodes follow the requested size and generation. The three guests stay
                // at generation 0, so a reload brings no new guest text and the difference lies in
                // the list under test.
                return inventory(nodeList(items, generation), guestList(3, 0));
            },
            [](StubBackend& backend) {
                serveBinding(backend);
                backend.on("GET", kBinding + QStringLiteral("/actions"),
                           StubReply::json(auditList(2, 0)));
            },
            openVirtualization,
            named(QStringLiteral("nodeRow")),
            shownArea(QStringLiteral("inventoryView")),
            clickButton(QStringLiteral("detailRefresh"))};
}

ListPage virtualMachines() {
    return {"virtual machines",
            kBinding + QStringLiteral("/inventory"),
            [](int items, int generation) {
                // The reverse of the hosts entry on the same path: the guests vary and the nodes
                // stay at three, which keeps their share of the page's work small and constant.
                return inventory(nodeList(3, 0), guestList(items, generation));
            },
            [](StubBackend& backend) {
                serveBinding(backend);
                backend.on("GET", kBinding + QStringLiteral("/actions"),
                           StubReply::json(auditList(2, 0)));
            },
            openVirtualization,
            named(QStringLiteral("guestRow")),
            shownArea(QStringLiteral("inventoryView")),
            clickButton(QStringLiteral("detailRefresh"))};
}

ListPage virtualAudit() {
    return {"virtual audit",
            kBinding + QStringLiteral("/actions"),
            auditList,
            [](StubBackend& backend) {
                // Here the actions are the varying answer and the inventory is the fixed one. The
                // audit list sits behind a tab, so the opener also has to click tabAudit before
                // any auditCard can be visible, and until then areaAround returns null.
                serveBinding(backend);
                backend.on("GET", kBinding + QStringLiteral("/inventory"),
                           StubReply::json(inventory(nodeList(3, 0), guestList(3, 0))));
            },
            openThenClick(openVirtualization, QStringLiteral("tabAudit")),
            named(QStringLiteral("auditCard")),
            areaAround(QStringLiteral("auditCard")),
            clickButton(QStringLiteral("detailRefresh"))};
}

// ---- dashboard -------------------------------------------------------------------------------

const QString kDashboard = QStringLiteral("/workspaces/b/dashboard");
// The dashboard page draws on two answers. Each of the two dashboard entries varies one of them
// and serves the other at a fixed six items.
const QString kComparison = QStringLiteral("/workspaces/b/server-comparison");

std::string serverNamed(int i) {
    // Names repeat in full after 2,000: the prefix cycle of four divides 2,000 evenly, so 5 and
    // 2005 both give prod-db-5. The result matches the totalServers figure of the dashboard
    // answer.
    return std::string(pick(i, {"prod-web-", "prod-db-", "edge-cache-", "batch-"})) +
           std::to_string(i % 2000);
}

Json dashboardAnswer(int activities, int generation) {
    Json activity = Json::array();
    // At seven seconds a step, the ages pass an hour at row 515 (3,605 s) and a day at row 12,343
    // (86,401 s), so short lists do not reach the longer time forms.
    for (int i = 0; i < activities; ++i) {
        const bool online = i % 3 != 0;
        // Seconds, minutes, hours and days ago: every form of the rows' time.
        activity.push_back({{"serverName", serverNamed(i) + mark(i, generation)},
                            {"isOnline", online},
                            {"timestamp", isoSecondsAgo(7 * i)},
                            {"type", online ? "server_online" : "server_offline"}});
    }
    return {{"totalServers", 2000},
            {"activeMonitors", 120},
            {"alertsTotal", 36},
            {"avgCpu", 41.27},
            {"recentActivity", activity}};
}

Json comparisonAnswer(int servers, int generation) {
    Json list = Json::array();
    // The factors 37, 53 and 71 share no divisor with 100, so each column runs through 100
    // different values before it repeats, and neighbouring rows differ clearly. Row 3 gets 11.5,
    // 59.25 and 13, and no value reaches 100.
    for (int i = 0; i < servers; ++i)
        list.push_back({{"name", serverNamed(i) + mark(i, generation)},
                        {"cpu", (i * 37) % 100 + 0.5},
                        {"memory", (i * 53) % 100 + 0.25},
                        {"disk", (i * 71) % 100}});
    return list;
}

ListPage dashboardActivity() {
    return {"dashboard",
            kDashboard,
            dashboardAnswer,
            [](StubBackend& backend) {
                // The comparison part keeps six rows of generation 0, and its rows have another
                // object name than activityRow, so their paints are not counted with the
                // activity's.
                backend.on("GET", kComparison, StubReply::json(comparisonAnswer(6, 0)));
            },
            [] { return new DashboardPage(QStringLiteral("b")); },
            named(QStringLiteral("activityRow")),
            [](QWidget* page) { return areaNamed(page, QStringLiteral("dashboardContent")); },
            fireReloadTimer};
}

ListPage serverComparison() {
    return {"server compare",
            kComparison,
            comparisonAnswer,
            [](StubBackend& backend) {
                // The counterpart of the entry above: six fixed activity rows, with the comparison
                // growing. Both open the same page and scroll the same area, so the row name alone
                // decides which part is counted.
                backend.on("GET", kDashboard, StubReply::json(dashboardAnswer(6, 0)));
            },
            [] { return new DashboardPage(QStringLiteral("b")); },
            named(QStringLiteral("compareRow")),
            [](QWidget* page) { return areaNamed(page, QStringLiteral("dashboardContent")); },
            fireReloadTimer};
}

// ---- workflows and services ------------------------------------------------------------------

ListPage workflows() {
    return {
        "workflows",
        QStringLiteral("/workspaces/b/workflows"),
        [](int items, int generation) {
            Json list = Json::array();
            for (int i = 0; i < items; ++i) {
                // The two steps use disk_usage and run_command, the ids that the workflow-tools
                // answer below offers. A tool renamed in one place has to be renamed in the other.
                Json o = {
                    {"id", numbered("wf-", i)},
                    {"name", std::string(pick(
                                 i, {"发布前巡检", "日志清理", "数据库切换演练", "证书轮换"})) +
                                 " " + std::to_string(i) + mark(i, generation)},
                    {"description",
                     pick(i, {"发布前确认磁盘、端口与关键服务都正常", "压缩七天前的日志并释放空间",
                              "演练主从切换", "续期并分发 TLS 证书"})},
                    {"enabled", i % 6 != 2},
                    {"steps",
                     Json::array(
                         {{{"kind", "tool"}, {"tool", "disk_usage"}, {"name", "检查磁盘余量"}},
                          {{"kind", "shell"}, {"tool", "run_command"}, {"name", "压缩旧日志"}}})},
                    {"createdAt", isoMinutesAgo(i)}};
                // Even-numbered workflows have no trigger key, 1, 5, 9 are manual, and 3, 7, 11
                // run on a schedule.
                if (i % 2) o["trigger"] = i % 4 == 1 ? "manual" : "cron 0 3 * * *";
                list.push_back(o);
            }
            return list;
        },
        [](StubBackend& backend) {
            serveServers(backend);
            backend.on(
                "GET", QStringLiteral("/workspaces/b/workflow-tools"),
                StubReply::json(
                    {{"builtin", Json::array({{{"id", "disk_usage"}, {"name", "磁盘用量"}},
                                              {{"id", "run_command"}, {"name", "执行命令"}}})},
                     {"mcp", Json::array()}}));
        },
        [] { return new WorkflowsPage(QStringLiteral("b")); },
        named(QStringLiteral("workflowRow")),
        areaAround(QStringLiteral("workflowRow")),
        clickButton(QStringLiteral("workflowsRefresh"))};
}

ListPage services() {
    return {
        "services",
        QStringLiteral("/workspaces/b/servers/s1/tools/services"),
        [](int items, int generation) {
            Json list = Json::array();
            for (int i = 0; i < items; ++i) {
                // subState is derived from this value, so an active unit is running, and both
                // inactive and failed ones are dead.
                const std::string state = pick(i, {"active", "active", "inactive", "failed"});
                // Units carry no id, so the index in the name keeps them distinct. The generation
                // mark goes into the description instead, which leaves a unit's name the same
                // across reloads. The path above and the panel's constructor below both have to
                // name server s1.
                list.push_back(
                    {{"name",
                      std::string(pick(i, {"nginx", "postgresql", "redis-server", "app-worker"})) +
                          "@" + std::to_string(i) + ".service"},
                     {"loadState", "loaded"},
                     {"activeState", state},
                     {"subState", state == "active" ? "running" : "dead"},
                     {"description",
                      std::string(pick(i, {"A high performance web server", "PostgreSQL 数据库服务",
                                           "Redis 缓存", "业务队列消费者"})) +
                          mark(i, generation)}});
            }
            return list;
        },
        [](StubBackend&) {},
        [] { return new ServicesPanel(QStringLiteral("b"), QStringLiteral("s1")); },
        named(QStringLiteral("unitRow")),
        shownArea(QStringLiteral("servicesList")),
        clickButton(QStringLiteral("servicesRefresh"))};
}

}  // namespace

// Building the list creates no page and registers no answer; it only collects the functions that
// do so later. A new entry function has to be added here as well, since the functions above are
// local to this file.
QList<ListPage> moreListPages() {
    return {alertRules(),        monitors(),        monitorResults(),
            inspectionReports(), diagnoses(),       cronJobs(),
            mirrorSources(),     statusPages(),     notificationChannels(),
            virtualHosts(),      virtualMachines(), virtualAudit(),
            workflows(),         services(),        dashboardActivity(),
            serverComparison()};
}

}  // namespace bench
