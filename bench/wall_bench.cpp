// The monitor wall at scale: 500 servers from the stand-in backend in a shown 1920 x 1080 window
// on the xcb platform, with pushes over its real WebSocket server. Process-level figures, so a
// plain main:
//
//   reload      a silent reload (the 30-second one) of 500 servers whose samples all changed:
//               the whole exchange; the UI thread's time after the last answer until the wall
//               has applied it (decoding, applying, the snapshot saves' UI-thread part); and
//               until the real frame that shows it has painted
//   burst       1,000 metric pushes sent at once, until the last frame that shows them has
//               painted (the cards repainted are counted)
//   steady      CPU while pushes arrive at 50 per second for 10 s (and while idle, to compare)
//   memory      peak resident set size
//
// Run under X:  xvfb-run -a -s "-screen 0 1920x1080x24" wall_bench [servers=500] [rounds=10]
#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/resource.h>

#include "app/main_window.h"
#include "core/api_client.h"
#include "core/api_config.h"
#include "core/snapshot_cache.h"
#include "pages/wall/monitor_wall_page.h"
#include "pages/wall/wall_card.h"
#include "services/realtime_service.h"
#include "support/stub_backend.h"
#include "support/test_helpers.h"
#include "theme/app_theme.h"

#include "frame_watch.h"

namespace {

const QString kWs = QStringLiteral("bench");

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long peakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

Json sampleAt(int generation, int index) {
    const QDateTime t = QDateTime::currentDateTimeUtc();
    return Json{{"time", toStd(t.toString(Qt::ISODateWithMs))},
                {"cpuPercent", double((index * 7 + generation * 13) % 100)},
                {"memUsed", 1024.0 * 1024 * (512 + generation)},
                {"memTotal", 2048.0 * 1024 * 1024},
                {"diskUsed", 10.0 * 1024 * 1024 * 1024},
                {"diskTotal", 40.0 * 1024 * 1024 * 1024},
                {"netInBytes", 1000.0 * generation},
                {"netOutBytes", 2000.0 * generation},
                {"load1", 0.01 * (generation % 300)}};
}

}  // namespace

int main(int argc, char** argv) {
    using namespace bench;
    startAsTheClientDoes();
    useXcbUnlessSet();
    QApplication app(argc, argv);
    AppTheme::apply(app);
    const int count = argc > 1 ? qMax(1, atoi(argv[1])) : 500;
    const int rounds = argc > 2 ? qMax(1, atoi(argv[2])) : 10;
    const long rssAtStart = peakRssKb();

    TempProfile profile;
    StubBackend backend;
    if (!backend.start()) return 1;
    ApiConfig::baseUrl = backend.baseUrl();
    ApiConfig::wsUrl = backend.wsUrl();
    ApiClient::instance().accessToken = QStringLiteral("bench-token");
    MonitorWallPage::refreshIntervalMs = 3600000;

    int generation = 0;
    Json servers = Json::array();
    for (int i = 0; i < count; ++i) {
        const std::string id = "srv-" + std::to_string(i);
        servers.push_back(Json{{"id", id},
                               {"name", "node-" + std::to_string(i) + ".prod"},
                               {"host", id + ".hosts.example"},
                               {"ip", "10.1.0." + std::to_string(i % 250)},
                               {"status", "online"},
                               {"online", i % 17 != 0}});
        const int index = i;
        backend.onHandler(
            "GET", QStringLiteral("/workspaces/%1/servers/%2/metrics").arg(kWs, toQString(id)),
            [&generation, index](const StubRequest&) {
                return StubReply::json(Json::array({sampleAt(generation, index)}));
            });
    }
    backend.on("GET", QStringLiteral("/workspaces/%1/servers").arg(kWs), StubReply::json(servers));
    int metricAnswers = 0;
    Clock::time_point lastAnswerAt;
    double lastAnswerCpu = 0;
    QObject::connect(&backend, &StubBackend::requestReceived, [&](const StubRequest& r) {
        if (r.path.endsWith(QStringLiteral("/metrics")) && ++metricAnswers % count == 0) {
            lastAnswerAt = Clock::now();
            lastAnswerCpu = threadCpuMs();
        }
    });

    MainWindow window(WindowSpec{"bench_wall_bounds", {1920, 1080}, {300, 300}, "wall"});
    window.resize(1920, 1080);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "the window was never exposed\n");
        return 1;
    }
    FrameWatch frames(&window, [](QObject* o) { return qobject_cast<WallCard*>(o) != nullptr; });

    QElapsedTimer firstLoad;
    firstLoad.start();
    auto* page = new MonitorWallPage(kWs, WallMode::standalone);
    QSignalSpy loads(page, &MonitorWallPage::loaded);
    window.stack()->replaceAll(page, PageTransition::none());
    if (!spin([&] { return loads.count() >= 1 && page->isLive(); })) {
        std::fprintf(stderr, "first load or channel did not come\n");
        return 1;
    }
    const double firstLoadMs = firstLoad.nsecsElapsed() / 1e6;
    if (page->cards().size() != count) return 1;

    // Silent reloads through the page's own timer, each with every sample changed.
    auto* timer = page->findChild<QTimer*>(QStringLiteral("wallRefreshTimer"));
    if (!timer) timer = page->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    settle(frames, 200);
    std::vector<double> reloadMs, applyMs, applyCpu, paintedMs, paintedCpu, repaintedCards;
    int loadedAfter = 0;
    // The moment the wall has applied an answer, in time and UI-thread CPU.
    Clock::time_point loadedAt;
    double loadedCpu = 0;
    QObject::connect(page, &MonitorWallPage::loaded, [&] {
        loadedAt = Clock::now();
        loadedCpu = threadCpuMs();
        ++loadedAfter;
    });
    for (int round = 0; round < rounds; ++round) {
        ++generation;
        const int before = loadedAfter;
        // One tick now, then back to the long period (the wall's own handler runs first).
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = QObject::connect(timer, &QTimer::timeout, [timer, once] {
            timer->setInterval(3600000);
            QObject::disconnect(*once);
        });
        frames.reset();
        const auto t0 = Clock::now();
        timer->start(0);
        if (!spin([&] { return loadedAfter > before; })) return 1;
        reloadMs.push_back(ms(loadedAt - t0));
        applyMs.push_back(ms(loadedAt - lastAnswerAt));
        applyCpu.push_back(loadedCpu - lastAnswerCpu);
        // Then the frame that shows it (every sample changed, so cards in view repaint). The
        // load ends when its snapshots are written, on another thread: that frame may come first.
        if (!spin([&] { return frames.painted > 0 && frames.lastCountedFrameEnd > lastAnswerAt; },
                  5000)) {
            std::fprintf(stderr, "no frame painted the reloaded cards\n");
            return 1;
        }
        paintedMs.push_back(ms(frames.lastCountedFrameEnd - lastAnswerAt));
        paintedCpu.push_back(frames.lastFrameEndCpu - lastAnswerCpu);
        settle(frames);
        repaintedCards.push_back(frames.painted);
    }
    const WallCard* probe = page->cardFor(QStringLiteral("srv-1"));
    if (!probe ||
        probe->meterRows()[0].valueText != QStringLiteral("%1%").arg((7 + generation * 13) % 100))
        return 1;

    // Pushes: the test listens after the wall, so its count says the wall has had them.
    int delivered = 0;
    auto off = RealtimeService::instance().on(
        QStringLiteral("metrics:update"), [&delivered](const RealtimeMessage&) { ++delivered; });
    auto sendPush = [&backend, count](int n) {
        const int i = int(QRandomGenerator::global()->bounded(count));
        backend.wsSendJson(Json{{"type", "metrics:update"},
                                {"payload",
                                 {{"serverId", "srv-" + std::to_string(i)},
                                  {"cpuPercent", double(n % 100)},
                                  {"memUsed", 1000.0 + n},
                                  {"memTotal", 4000.0},
                                  {"diskUsed", 10.0},
                                  {"diskTotal", 100.0},
                                  {"load1", 0.5}}}});
    };
    std::vector<double> burstMs, burstAfterSendMs, burstCpu, burstCards, burstFrames;
    for (int round = 0; round < rounds; ++round) {
        settle(frames);
        frames.reset();
        const int target = delivered + 1000;
        const auto t0 = Clock::now();
        const double c0 = threadCpuMs();
        for (int n = 0; n < 1000; ++n) sendPush(n);
        const auto sent = Clock::now();
        if (!spin([&] { return delivered >= target; })) return 1;
        // Every push is in; the frames that show them follow (a wall may hold them a moment).
        settle(frames, 100);
        if (frames.painted == 0) {
            std::fprintf(stderr, "no frame painted the pushed cards\n");
            return 1;
        }
        burstMs.push_back(ms(frames.lastCountedFrameEnd - t0));
        burstAfterSendMs.push_back(ms(frames.lastCountedFrameEnd - sent));
        burstCpu.push_back(threadCpuMs() - c0);
        burstCards.push_back(frames.painted);
        burstFrames.push_back(frames.frames);
    }
    // Idle for comparison, then 50 pushes a second for 10 s.
    auto measure = [&](int seconds, bool pushing) {
        QTimer pusher;
        pusher.setTimerType(Qt::PreciseTimer);
        int n = 0;
        QObject::connect(&pusher, &QTimer::timeout, [&] { sendPush(n++); });
        if (pushing) pusher.start(20);
        const double cpu0 = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        // A real event loop that sleeps between events, as the wall's own process does.
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        pusher.stop();
        return 100.0 * (cpuSeconds() - cpu0) / (wall.nsecsElapsed() / 1e9);
    };
    const double idleCpu = measure(5, false);
    const int beforeSteady = delivered;
    const double steadyCpu = measure(10, true);
    const int steadyPushes = delivered - beforeSteady;
    off();

    std::printf("wall of %d servers, window 1920x1080, %s\n", count,
                qPrintable(qEnvironmentVariable("QT_QPA_PLATFORM")));
    std::printf("first load (list + %d metric requests, cards built): %.1f ms\n", count,
                firstLoadMs);
    const auto line = [](const char* what, const std::vector<double>& v, const char* unit) {
        const Stats st = stats(v);
        std::printf("%-62s min %8.2f  median %8.2f  max %8.2f %s\n", what, st.min, st.median,
                    st.max, unit);
    };
    std::printf("silent reload (%d rounds, every sample changed):\n", rounds);
    line("  whole exchange", reloadMs, "ms");
    line("  last answer -> applied (decode, apply, saves)", applyMs, "ms");
    line("  last answer -> applied, UI-thread CPU", applyCpu, "ms");
    line("  last answer -> frame painted", paintedMs, "ms");
    line("  last answer -> frame painted, UI-thread CPU", paintedCpu, "ms");
    line("  cards repainted", repaintedCards, "");
    std::printf("burst of 1000 metric pushes (%d rounds, the stand-in sends in this process):\n",
                rounds);
    line("  first send -> last frame painted", burstMs, "ms");
    line("  last send -> last frame painted", burstAfterSendMs, "ms");
    line("  UI-thread CPU (sending included)", burstCpu, "ms");
    line("  frames", burstFrames, "");
    line("  cards repainted", burstCards, "");
    std::printf("CPU idle (5 s): %.1f %% of one core\n", idleCpu);
    std::printf(
        "CPU with 50 pushes/s (10 s, %d pushes, stand-in server in the same process): %.1f %% of "
        "one core\n",
        steadyPushes, steadyCpu);
    std::printf("peak RSS: %.1f MB (%.1f MB at start)\n", peakRssKb() / 1024.0,
                rssAtStart / 1024.0);
    delete page;
    return 0;
}
