// The home page over a workspace of 2,000 servers from the stand-in backend, in a shown window:
//
//   answer -> painted grid   from the moment the stand-in hands over its answer to the end of
//                            the first paint that shows cards (transfer, decoding, records,
//                            snapshot write, layout and paint included)
//   + snapshot save          the same, until the list's snapshot has been handed to the store
//                            (the save's UI-thread time included)
//   search keystroke         one key typed into the search field until the real frame it asks
//                            for has painted (xcb, incremental; the cards repainted are counted)
//   peak memory              the process's maximum resident set (getrusage ru_maxrss)
//
// A plain program rather than a Google Benchmark: the figures are end-to-end latencies of a
// page in an event loop. Run it from a Release build under X:
//   xvfb-run -a -s "-screen 0 1920x1080x24" home_bench [--servers N] [--loads N] [--long-name N]
// --long-name gives the third server a name of N characters (a backend text far longer than
// anything a card can show).
#include <QApplication>
#include <atomic>
#include <pthread.h>
#include <ctime>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>

#include <time.h>

#include <sys/resource.h>

#include "app/main_window.h"
#include "core/api_client.h"
#include "core/api_config.h"
#include "core/credential_store.h"
#include "core/session_store.h"
#include "pages/home/home_page.h"
#include "pages/home/server_card.h"
#include "support/qtest_coro.h"
#include "support/stub_backend.h"
#include "support/test_helpers.h"
#include "theme/app_theme.h"
#include "widgets/kit_controls.h"

#include "page_bench.h"
#include "stand_in.h"

namespace {

using bench::Clock;
using bench::ms;
using bench::threadCpuMs;

// CPU time of the whole process (the raster engine fills large areas on worker threads).
double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto msOf = [](const timeval& t) {
        return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
    };
    return msOf(usage.ru_utime) + msOf(usage.ru_stime);
}

long maxRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

Json servers(int n, int longName) {
    Json list = Json::array();
    for (int i = 0; i < n; ++i) {
        const std::string id = "srv-" + std::to_string(i);
        list.push_back({{"id", id},
                        {"name", "node-" + std::to_string(i) + (i % 3 ? "-web" : "-db")},
                        {"host", id + ".dc" + std::to_string(i % 7) + ".corvane.example"},
                        {"ip", "10." + std::to_string(i / 65536 % 256) + "." +
                                   std::to_string(i / 256 % 256) + "." + std::to_string(i % 256)},
                        {"region", i % 2 ? "华东 · 上海" : "华北 · 北京"},
                        {"isOnline", i % 5 != 0},
                        {"status", i % 5 ? "online" : "offline"},
                        {"agentToken", "tok-" + id},
                        {"hostInfo",
                         {{"platform", "Ubuntu 22.04"},
                          {"os", "linux"},
                          {"hostname", id},
                          {"kernel", "6.1.0-18-amd64"},
                          {"cpus", 8}}},
                        {"expiresAt", "2027-0" + std::to_string(1 + i % 9) + "-15"}});
    }
    if (longName > 0 && n > 2) list[2]["name"] = std::string(longName, 'x');
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    bench::startAsTheClientDoes();
    bench::useXcbUnlessSet();
    QApplication app(argc, argv);
    AppTheme::apply(app);
    const QStringList args = app.arguments();
    const int count = bench::option(args, "--servers", 2000);
    const int loads = bench::option(args, "--loads", 15);
    const int longName = bench::option(args, "--long-name", 0);

    TempProfile profile;
    auto ready = runTask(SessionStore::instance().init(std::make_unique<MemoryCredentialStore>()));
    bench::spin([&] { return ready->done; });
    // The stand-in answers from a thread of its own: writing the 4 MB answer is its work, not
    // the client's.
    bench::StandIn standIn;
    StubBackend& backend = *standIn.backend;
    ApiConfig::baseUrl = backend.baseUrl();
    ApiClient::instance().accessToken = QStringLiteral("t");
    ApiConfig::wsUrl = backend.wsUrl();
    ApiConfig::updateBaseUrl = backend.origin() + QStringLiteral("/updates");
    HomePage::autoUpdateDelayMs = 3600000;

    const StubReply answer = StubReply::json(servers(count, longName));
    // Noted on the stand-in's thread when it hands the answer over: the time, and the window
    // thread's CPU time by that thread's clock.
    std::atomic<Clock::rep> answeredTicks{0};
    std::atomic<double> answeredCpu{0};
    clockid_t uiClock{};
    pthread_getcpuclockid(pthread_self(), &uiClock);
    // The first frame that paints a server card (a card's part takes some tens of microseconds);
    // the snapshot write queued behind it is not counted.
    bench::FirstPaintWatch watch;
    watch.counts = [](QObject* o) { return qobject_cast<ServerCard*>(o) != nullptr; };
    standIn.run([&](StubBackend& b) {
        b.on("GET", "/workspaces",
             StubReply::json(Json::array({{{"id", "ws1"}, {"name", "生产环境"}}})));
        b.on("GET", "/workspaces/ws1/alert-events", StubReply::json(Json::array()));
        b.onHandler("GET", "/workspaces/ws1/servers", [&](const StubRequest&) {
            answeredTicks = Clock::now().time_since_epoch().count();
            timespec t{};
            clock_gettime(uiClock, &t);
            answeredCpu = double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
            // Only paints after the answer count: the old grid may still paint before it. Armed
            // on the window's thread, ahead of the answer's bytes.
            QMetaObject::invokeMethod(&watch, [&watch] { watch.armed = true; });
            return answer;
        });
    });
    const auto answeredAt = [&] {
        return Clock::time_point(Clock::duration(answeredTicks.load()));
    };

    MainWindow window(bench::windowSpec());
    bench::showWindow(window);
    const long rssBefore = maxRssKb();

    app.installEventFilter(&watch);
    std::vector<double> loadTimes, savedTimes, savedCpu;
    QPointer<HomePage> page;
    for (int run = 0; run < loads; ++run) {
        watch.painted.reset();
        watch.armed = false;
        if (!page) {
            page = new HomePage;
            window.stack()->replaceAll(page, PageTransition::none());
        } else {
            QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
        }
        if (!bench::spin([&] { return watch.painted.has_value(); })) {
            std::fprintf(stderr, "the grid never painted\n");
            return 1;
        }
        if (page->servers().size() != count) {
            std::fprintf(stderr, "expected %d servers, got %lld\n", count,
                         qlonglong(page->servers().size()));
            return 1;
        }
        loadTimes.push_back(ms(*watch.painted - answeredAt()));
        // The snapshot of the list is written from a timer once the grid has painted.
        const QList<QTimer*> timers =
            page->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
        if (!bench::spin([&] {
                return std::none_of(timers.begin(), timers.end(), [](QTimer* t) {
                    return t->isActive() && t->isSingleShot() && t->interval() <= 500;
                });
            })) {
            std::fprintf(stderr, "the snapshot was never saved\n");
            return 1;
        }
        savedTimes.push_back(ms(Clock::now() - answeredAt()));
        savedCpu.push_back(bench::threadCpuMs() - answeredCpu);
    }
    app.removeEventFilter(&watch);

    // Keystrokes: narrowing to a few, widening back to all, and a query matching every card.
    KitSearch* field = page->searchField();
    field->setFocus();
    const QString typed = QStringLiteral("node-19-web");
    std::vector<double> keyTimes;
    std::vector<double> keyThreadCpu;
    std::vector<double> keyProcessCpu;
    std::vector<double> keyCards;
    std::vector<double> changedTimes, changedCpu;  // keystrokes that changed the cards shown
    bench::FrameWatch frames(&window,
                             [](QObject* o) { return qobject_cast<ServerCard*>(o) != nullptr; });
    bench::settle(frames, 200);
    const auto shownNow = [&] {
        QStringList ids;
        for (ServerCard* card : page->grid()->visibleCards()) ids << card->server().id;
        return std::make_pair(page->grid()->count(), ids);
    };
    const auto press = [&](auto key) {
        const auto shownBefore = shownNow();
        frames.reset();
        const auto t0 = Clock::now();
        const double c0 = threadCpuMs();
        const double p0 = processCpuMs();
        QTest::keyClick(field, key);
        // Until the frame the keystroke asks for has painted (the field itself always repaints).
        if (!bench::spin([&] { return frames.frames > 0; }, 5000)) {
            std::fprintf(stderr, "the keystroke painted no frame\n");
            std::exit(1);
        }
        const double p1 = processCpuMs();
        // Then every frame it caused: the last one ends the keystroke.
        bench::settle(frames, 30);
        keyTimes.push_back(ms(frames.lastFrameEnd - t0));
        keyThreadCpu.push_back(frames.lastFrameEndCpu - c0);
        keyProcessCpu.push_back(p1 - p0);
        keyCards.push_back(frames.painted);
        if (shownNow() != shownBefore) {
            changedTimes.push_back(keyTimes.back());
            changedCpu.push_back(keyThreadCpu.back());
        }
    };
    for (int round = 0; round < 6; ++round) {
        for (const QChar c : typed) press(c.toLatin1());
        for (int i = 0; i < typed.size(); ++i) press(Qt::Key_Backspace);
    }

    const auto line = [](const char* what, const std::vector<double>& v, const char* unit) {
        const bench::Stats st = bench::stats(v);
        std::printf("%-56s min %8.2f  median %8.2f  max %8.2f %s\n", what, st.min, st.median,
                    st.max, unit);
    };
    std::printf("servers: %d, window 1440x900, %s (%d columns, %d cards built)\n", count,
                qPrintable(QGuiApplication::platformName()), page->grid()->columns(),
                page->grid()->cardPoolSize());
    std::printf("loads: %d\n", loads);
    line("answer -> painted grid", loadTimes, "ms");
    line("answer -> painted grid + snapshot saved", savedTimes, "ms");
    line("answer -> painted grid + snapshot saved, UI-thread CPU", savedCpu, "ms");
    std::printf("search keystrokes: %zu\n", keyTimes.size());
    line("keystroke -> its last frame painted", keyTimes, "ms");
    line("keystroke, UI-thread CPU", keyThreadCpu, "ms");
    line("keystroke, whole-process CPU to the first frame", keyProcessCpu, "ms");
    line("keystroke, server cards repainted", keyCards, "");
    std::printf("of which changed the cards shown: %zu\n", changedTimes.size());
    line("  keystroke -> its last frame painted", changedTimes, "ms");
    line("  keystroke, UI-thread CPU", changedCpu, "ms");
    std::printf("peak memory: %ld KB (window alone: %ld KB, +%ld KB)\n", maxRssKb(), rssBefore,
                maxRssKb() - rssBefore);
    return 0;
}
