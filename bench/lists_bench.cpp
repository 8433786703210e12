// Long lists of cards: each page whose list grows with the backend's data, opened on a list of
// 20,000 items from the stand-in backend in a shown 1440 x 900 window on the xcb platform.
// Process-level figures, one table over the pages, min / median / max over the rounds:
//
//   painted     from the page's list request reaching the stand-in until the first frame that
//               paints a card has ended (the transfer, decoding, building and painting)
//   stall       the longest time the UI thread did not get back to its event loop while the
//               page loads, while it reloads with one item changed, and while it is scrolled
//               (30 steps of a view from the top, then 30 jumps over the whole list)
//   UI CPU      the most CPU time the UI thread spent within one such gap: on a machine whose
//               cores are shared, a gap also holds the time the thread waited for a core
//   memory      the process's own resident memory after the load less before it, over the
//               size of the answer; pages of files mapped in meanwhile count apart (file pages)
//   in use      the allocator's memory in use after the load less before it, over the same:
//               what the page's records and cards hold. Resident growth beyond it is freed
//               memory the allocator kept; below it, memory an earlier page left resident
//
// The stand-in serves its answers from a thread of its own: writing them is the backend's
// cost, not the client's. A page with no reload of its list shows none.
//
// Run under X:  xvfb-run -a -s "-screen 0 1920x1080x24" lists_bench [items=20000] [rounds=5]
//               [page name…]
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <memory>
#include <vector>

#include "app/main_window.h"
#include "core/api_client.h"
#include "core/api_config.h"
#include "pages/alerts/alerts_page.h"
#include "pages/dashboard/dashboard_page.h"
#include "pages/ops/app_store_tab.h"
#include "pages/server/ai/agent_page.h"
#include "pages/server/panels/panel_binding_panel.h"
#include "pages/virtualization/virtualization_page.h"
#include "support/stub_backend.h"
#include "support/test_helpers.h"
#include "theme/app_theme.h"

#include "frame_watch.h"
#include "list_pages.h"
#include "page_bench.h"
#include "stand_in.h"

namespace {

using namespace bench;

constexpr int kScrollSteps = 60;

// Resident memory in kB, the process's own (anonymous and shared memory) apart from pages of
// files (libraries, fonts) mapped in: those are clean, the system can drop them at any time,
// and the first page to draw a text or run a routine pages them in whatever the list's length.
struct Resident {
    long ownKb = 0;
    long fileKb = 0;
};

Resident resident() {
    Resident r;
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return r;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::sscanf(line, "RssAnon: %ld", &kb) == 1 ||
            std::sscanf(line, "RssShmem: %ld", &kb) == 1)
            r.ownKb += kb;
        else if (std::sscanf(line, "RssFile: %ld", &kb) == 1)
            r.fileKb = kb;
    }
    std::fclose(f);
    return r;
}

// Bytes the allocator has handed out and not had back, in heaps and in mappings of their own.
double heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd);
}

// The longest gap between the turns of a 1 ms timer: how long the UI thread was away, and the
// most CPU time it spent in one gap.
class StallMeter : public QObject {
public:
    StallMeter() {
        _timer.setInterval(1);
        connect(&_timer, &QTimer::timeout, this, &StallMeter::_note);
    }
    void start() {
        longest = 0;
        longestCpu = 0;
        _last = Clock::now();
        _lastCpu = threadCpuMs();
        _timer.start();
    }
    double stop() {
        _timer.stop();
        _note();
        return longest;
    }
    double longest = 0;
    double longestCpu = 0;

private:
    void _note() {
        const auto now = Clock::now();
        const double cpu = threadCpuMs();
        longest = std::max(longest, ms(now - _last));
        longestCpu = std::max(longestCpu, cpu - _lastCpu);
        _last = now;
        _lastCpu = cpu;
    }

    QTimer _timer;
    Clock::time_point _last;
    double _lastCpu = 0;
};

QList<ListPage> pages() {
    return {
        {"alert events", QStringLiteral("/workspaces/b/alert-events"),
         [](int items, int generation) {
             Json events = Json::array();
             for (int i = 0; i < items; ++i) {
                 const std::string n = std::to_string(i);
                 events.push_back(
                     {{"id", "ev-" + n},
                      {"ruleId", "r" + std::to_string(i % 40)},
                      {"ruleName", "CPU 过高 " + std::to_string(i % 40)},
                      {"severity", i % 3 == 0 ? "critical" : (i % 3 == 1 ? "warning" : "info")},
                      {"message", "服务器 node-" + n + " 的 CPU 使用率 9" + std::to_string(i % 10) +
                                      "% 超过阈值 80%" + mark(i, generation)},
                      {"isResolved", i % 4 == 0},
                      {"createdAt", isoMinutesAgo(i % 500)}});
             }
             return events;
         },
         [](StubBackend& backend) {
             Json rules = Json::array();
             for (int i = 0; i < 40; ++i)
                 rules.push_back({{"id", "r" + std::to_string(i)},
                                  {"name", "CPU 过高 " + std::to_string(i)},
                                  {"metric", "cpu"},
                                  {"operator", ">"},
                                  {"threshold", 80},
                                  {"isEnabled", i % 5 != 0}});
             backend.on("GET", QStringLiteral("/workspaces/b/alerts"), StubReply::json(rules));
         },
         [] { return new AlertsPage(QStringLiteral("b")); },
         [](QObject* o) {
             return o->objectName() == u"openEvent" || o->objectName() == u"resolvedEvent";
         },
         [](QWidget* page) { return areaNamed(page, QStringLiteral("alertsContent")); },
         fireReloadTimer},
        {"panel bindings", QStringLiteral("/workspaces/b/servers/s1/panel-bindings"),
         [](int items, int generation) {
             Json list = Json::array();
             for (int i = 0; i < items; ++i)
                 list.push_back(
                     {{"id", numbered("pb-", i)},
                      {"adapter", i % 2 ? "bt" : "aapanel"},
                      {"name", numbered("面板 ", i) + mark(i, generation)},
                      {"panelUrl", "https://10.0." + std::to_string(i % 250) + ".5:8888"},
                      {"enabled", i % 7 != 0},
                      {"lastStatus", i % 3 ? "ok" : "error"},
                      {"lastCheckedAt", isoMinutesAgo(i % 500)},
                      {"apiKeyConfigured", i % 5 != 0},
                      {"apiKeyHint", "ab…yz"}});
             return list;
         },
         [](StubBackend&) {},
         [] { return new PanelBindingPanel(QStringLiteral("b"), QStringLiteral("s1")); },
         named(QStringLiteral("bindingCard")),
         [](QWidget* page) { return areaNamed(page, QStringLiteral("panelList")); },
         clickButton(QStringLiteral("panelRefresh"))},
        {"virtual bindings", QStringLiteral("/workspaces/b/virtualization/bindings"),
         [](int items, int generation) {
             Json list = Json::array();
             for (int i = 0; i < items; ++i)
                 list.push_back({{"id", numbered("vb-", i)},
                                 {"adapter", i % 2 ? "vcenter" : "proxmox"},
                                 {"name", numbered("集群 ", i) + mark(i, generation)},
                                 {"baseUrl", "https://10.1." + std::to_string(i % 250) + ".9"},
                                 {"username", "ops"},
                                 {"enabled", true},
                                 {"lastStatus", i % 3 ? "ok" : "error"},
                                 {"lastCheckedAt", isoMinutesAgo(i % 500)}});
             return list;
         },
         [](StubBackend& backend) {
             const QString first = QStringLiteral("/workspaces/b/virtualization/bindings/vb-0");
             backend.on("GET", first + QStringLiteral("/inventory"),
                        StubReply::json(Json::object()));
             backend.on("GET", first + QStringLiteral("/actions"), StubReply::json(Json::array()));
         },
         [] { return new VirtualizationPage(QStringLiteral("b")); },
         named(QStringLiteral("bindingCard")),
         [](QWidget* page) { return areaNamed(page, QStringLiteral("bindingCards")); },
         clickButton(QStringLiteral("bindingsRefresh"))},
        {"app centre", QStringLiteral("/workspaces/b/app-store"),
         [](int items, int generation) {
             Json list = Json::array();
             for (int i = 0; i < items; ++i)
                 list.push_back({{"name", numbered("app-", i) + mark(i, generation)},
                                 {"category", i % 3 ? "Web" : "DB"},
                                 {"composeYaml", "services: {}\n"},
                                 {"description", "一个常用的容器应用模板，开箱即用。"},
                                 {"version", "1." + std::to_string(i % 30)},
                                 {"author", "Corvane"}});
             return list;
         },
         [](StubBackend&) {}, [] { return new AppStoreTab(QStringLiteral("b")); },
         named(QStringLiteral("appCard")),
         [](QWidget* page) { return areaNamed(page, QStringLiteral("appGrid")); },
         clickButton(QStringLiteral("appCategoryButton"))},
        {"agents",
         QStringLiteral("/agents"),
         [](int items, int generation) {
             Json list = Json::array();
             for (int i = 0; i < items; ++i)
                 list.push_back({{"id", numbered("agent-", i)},
                                 {"name", numbered("智能体 ", i) + mark(i, generation)},
                                 {"desc", "排查这台服务器上的问题"},
                                 {"icon", i % 2 ? "Terminal" : "Sparkles"},
                                 {"color", "#2dd4bf"},
                                 {"kind", i % 4 ? "chat" : "tool"}});
             return list;
         },
         [](StubBackend&) {},
         [] {
             return new AgentPage(QStringLiteral("b"), QStringLiteral("s1"),
                                  QStringLiteral("node-1"));
         },
         named(QStringLiteral("agentRow")),
         [](QWidget* page) -> QAbstractScrollArea* {
             QWidget* row = page->findChild<QWidget*>(QStringLiteral("agentRow"));
             for (QWidget* w = row; w; w = w->parentWidget())
                 if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) return area;
             return nullptr;
         },
         {}},
    };
}

struct Figures {
    std::vector<double> painted, loadStall, reloadStall, scrollStall, memoryRatio, inUseRatio;
    std::vector<double> answerMb, filePagesMb;
    std::vector<double> loadCpu, reloadCpu, scrollCpu;
};

bool measureOnce(const ListPage& list, MainWindow& window, bench::StandIn& standIn, int items,
                 int round, Figures& out) {
    const QByteArray body = QByteArray::fromStdString(list.answer(items, 0).dump());
    standIn.on(list.listPath, body);
    standIn.run(list.otherRoutes);
    // Noted on the stand-in's thread as the request arrives.
    std::atomic<Clock::rep> asked{0};
    std::atomic<int> listRequests{0};
    auto seen = QObject::connect(
        standIn.backend, &StubBackend::requestReceived, standIn.backend,
        [&, path = list.listPath](const StubRequest& r) {
            if (!r.path.endsWith(path)) return;
            if (listRequests++ == 0) asked = Clock::now().time_since_epoch().count();
        },
        Qt::DirectConnection);
    FirstPaintWatch paint;
    paint.counts = list.isCard;
    qApp->installEventFilter(&paint);
    StallMeter stall;
    QCoreApplication::processEvents();
    const Resident before = resident();
    const double inUseBefore = heapInUse();

    paint.armed = true;
    stall.start();
    QWidget* page = list.open();
    window.stack()->replaceAll(page, PageTransition::none());
    if (!spin([&] { return paint.painted.has_value(); })) {
        std::fprintf(stderr, "%s: no card was painted\n", list.name);
        return false;
    }
    FrameWatch frames(&window);
    settle(frames, 150);
    out.loadStall.push_back(stall.stop());
    out.loadCpu.push_back(stall.longestCpu);
    out.painted.push_back(ms(*paint.painted - Clock::time_point(Clock::duration(asked.load()))));
    const Resident after = resident();
    out.memoryRatio.push_back(double(after.ownKb - before.ownKb) * 1024.0 / double(body.size()));
    out.filePagesMb.push_back(double(after.fileKb - before.fileKb) / 1024.0);
    out.inUseRatio.push_back((heapInUse() - inUseBefore) / double(body.size()));
    out.answerMb.push_back(double(body.size()) / (1024.0 * 1024.0));
    qApp->removeEventFilter(&paint);

    // A reload with one item changed.
    if (list.reload) {
        standIn.on(list.listPath, QByteArray::fromStdString(list.answer(items, round + 1).dump()));
        const int requestsBefore = listRequests;
        stall.start();
        if (!list.reload(page)) {
            std::fprintf(stderr, "%s: no way to reload\n", list.name);
            return false;
        }
        if (!spin([&] { return listRequests > requestsBefore; })) return false;
        settle(frames, 300);
        out.reloadStall.push_back(stall.stop());
        out.reloadCpu.push_back(stall.longestCpu);
    }

    // Scrolled through, a view at a time, as fast as frames come.
    QAbstractScrollArea* area = list.scrollArea(page);
    if (!area) {
        std::fprintf(stderr, "%s: no scroll area\n", list.name);
        return false;
    }
    QScrollBar* bar = area->verticalScrollBar();
    if (bar->maximum() <= 0) {
        std::fprintf(stderr, "%s: its list does not scroll\n", list.name);
        return false;
    }
    stall.start();
    // A view at a time near the top, then jumps over the whole list (as a dragged bar does).
    for (int step = 0; step < kScrollSteps; ++step) {
        const int target = step < kScrollSteps / 2 ? step * area->viewport()->height()
                                                   : bar->maximum() / (kScrollSteps / 2) *
                                                         (step - kScrollSteps / 2 + 1);
        bar->setValue(target);
        const int framesBefore = frames.frames;
        spin([&] { return frames.frames > framesBefore; }, 1000);
    }
    settle(frames, 100);
    out.scrollStall.push_back(stall.stop());
    out.scrollCpu.push_back(stall.longestCpu);
    QObject::disconnect(seen);
    window.stack()->replaceAll(new QWidget, PageTransition::none());
    // The event loop of a running client deletes the page; processEvents() alone never does.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settle(frames, 100);
    return true;
}

// A figure's row; one with no goal (0) only informs.
void printRow(const char* page, const char* what, const std::vector<double>& v, const char* unit,
              double goal = 0) {
    if (v.empty()) {
        std::printf("%-16s %-22s %9s %9s %9s\n", page, what, "-", "-", "-");
        return;
    }
    const Stats s = stats(v);
    std::printf("%-16s %-22s %9.1f %9.1f %9.1f  %-3s", page, what, s.min, s.median, s.max, unit);
    if (goal > 0) std::printf(" goal <= %-5g %s", goal, s.max <= goal ? "met" : "MISSED");
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    startAsTheClientDoes();
    useXcbUnlessSet();
    QApplication app(argc, argv);
    AppTheme::apply(app);
    const int items = argc > 1 ? std::max(1, atoi(argv[1])) : 20000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    // Only the pages named after the figures are measured (all when none is).
    QStringList only;
    for (int i = 3; i < argc; ++i) only << QString::fromLocal8Bit(argv[i]);
    AlertsPage::refreshIntervalMs = 3600000;
    DashboardPage::refreshIntervalMs = 3600000;

    TempProfile profile;
    bench::StandIn standIn;
    ApiConfig::baseUrl = standIn.backend->baseUrl();
    ApiClient::instance().accessToken = QStringLiteral("t");
    MainWindow window(windowSpec());
    showWindow(window);

    std::printf("%d items, %d rounds; min / median / max\n", items, rounds);
    std::printf("%-16s %-22s %9s %9s %9s\n", "page", "figure", "min", "median", "max");
    for (const ListPage& list : pages() + moreListPages()) {
        if (!only.isEmpty() && !only.contains(QString::fromUtf8(list.name))) continue;
        Figures figures;
        for (int round = 0; round < rounds; ++round)
            if (!measureOnce(list, window, standIn, items, round, figures)) return 1;
        printRow(list.name, "answer -> painted", figures.painted, "ms", 100);
        printRow(list.name, "longest stall, load", figures.loadStall, "ms", 50);
        printRow(list.name, "  UI CPU in a gap", figures.loadCpu, "ms");
        printRow(list.name, "longest stall, reload", figures.reloadStall, "ms", 50);
        printRow(list.name, "  UI CPU in a gap", figures.reloadCpu, "ms");
        printRow(list.name, "longest stall, scroll", figures.scrollStall, "ms", 50);
        printRow(list.name, "  UI CPU in a gap", figures.scrollCpu, "ms");
        printRow(list.name, "answer", figures.answerMb, "MB");
        printRow(list.name, "memory / answer", figures.memoryRatio, "x", 3);
        printRow(list.name, "  in use / answer", figures.inUseRatio, "x");
        printRow(list.name, "  file pages", figures.filePagesMb, "MB");
        std::fflush(stdout);
    }
    return 0;
}
