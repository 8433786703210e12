// The monitor wall at scale: 500 servers from the stand-in backend in a 1920 x 1080 window,
// with pushes over its real WebSocket server. Process-level figures, so a plain main:
//
//   reload      a silent reload (the 30-second one) of 500 servers whose samples all changed:
//               the whole exchange, the part after the last answer, and a full repaint
//   burst       1,000 metric pushes sent at once, until the wall has applied the last one
//   steady      CPU while pushes arrive at 50 per second for 10 s (and while idle, to compare)
//   memory      peak resident set size
//
// Run: wall_bench [servers=500] (QT_QPA_PLATFORM defaults to offscreen).
#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTimer>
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

// Runs the event loop until `done` holds or `ms` pass; false on time-out.
template <class F>
bool spin(F done, int ms = 60000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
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

double median(QList<double> v) {
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppTheme::apply(app);
    const int count = argc > 1 ? qMax(1, atoi(argv[1])) : 500;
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
    QElapsedTimer sinceLastAnswer;
    QObject::connect(&backend, &StubBackend::requestReceived, [&](const StubRequest& r) {
        if (r.path.endsWith(QStringLiteral("/metrics")) && ++metricAnswers % count == 0)
            sinceLastAnswer.start();
    });

    MainWindow window(WindowSpec{"bench_wall_bounds", {1920, 1080}, {300, 300}, "wall"});
    window.resize(1920, 1080);
    window.show();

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
    auto* timer = page->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    QList<double> reloadMs, applyMs, repaintMs;
    for (int round = 0; round < 10; ++round) {
        ++generation;
        const int before = int(loads.count());
        QElapsedTimer whole;
        // One tick now, then back to the long period (the wall's own handler runs first).
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = QObject::connect(timer, &QTimer::timeout, [timer, once] {
            timer->setInterval(3600000);
            QObject::disconnect(*once);
        });
        timer->start(0);
        whole.start();
        if (!spin([&] { return loads.count() > before; })) return 1;
        reloadMs << whole.nsecsElapsed() / 1e6;
        applyMs << sinceLastAnswer.nsecsElapsed() / 1e6;
        QElapsedTimer paint;
        paint.start();
        const QPixmap frame = window.grab();
        repaintMs << paint.nsecsElapsed() / 1e6;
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
    QElapsedTimer burst;
    burst.start();
    for (int n = 0; n < 1000; ++n) sendPush(n);
    const double sentMs = burst.nsecsElapsed() / 1e6;
    if (!spin([&] { return delivered >= 1000; })) return 1;
    const double burstMs = burst.nsecsElapsed() / 1e6;
    QElapsedTimer burstPaint;
    burstPaint.start();
    const QPixmap afterBurst = window.grab();
    const double burstPaintMs = burstPaint.nsecsElapsed() / 1e6;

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
    std::printf("silent reload, whole exchange      median %.1f ms (min %.1f, max %.1f)\n",
                median(reloadMs), *std::min_element(reloadMs.begin(), reloadMs.end()),
                *std::max_element(reloadMs.begin(), reloadMs.end()));
    std::printf("  after the last answer (decode + apply + save): median %.2f ms\n",
                median(applyMs));
    std::printf("  full repaint of the window after it:          median %.2f ms\n",
                median(repaintMs));
    std::printf(
        "burst of 1000 metric pushes: sent in %.1f ms, all applied after %.1f ms (%.1f us each)\n",
        sentMs, burstMs, burstMs * 1000 / 1000);
    std::printf("  full repaint after the burst: %.2f ms\n", burstPaintMs);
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
