// The monitor wall against a large or hostile workspace: how many requests each round sends,
// and how long the UI thread stalls and how much memory stays while it loads and reloads.
// Process-level figures, so a plain main:
//
//   wall_scale_bench --servers 84000 [--rounds 3]
//   wall_scale_bench --servers 20 --long-name 50000000 [--rounds 5]
//
// With --long-name, the first server's name has that many characters. Rounds after the first
// are silent reloads through the wall's own timer. After each round the wall is scrolled: jumps
// to places across the whole wall, then a run of wheel-sized steps, one per frame.
// Run under X:  xvfb-run -a -s "-screen 0 1920x1080x24" wall_scale_bench ...
#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <optional>
#include <atomic>
#include <cstdio>
#include <malloc.h>
#include <unistd.h>
#include <vector>

#include "app/main_window.h"
#include "core/api_client.h"
#include "core/api_config.h"
#include "pages/wall/monitor_wall_page.h"
#include "support/stub_backend.h"
#include "support/test_helpers.h"
#include "theme/app_theme.h"

#include "page_bench.h"
#include "process_memory.h"
#include "stall_watch.h"

namespace {

using bench::residentMb;

const QString kWs = QStringLiteral("bench");

Json sample(int generation) {
    return Json{{"time", toStd(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs))},
                {"cpuPercent", double(generation % 100)},
                {"memUsed", 512.0 * 1024 * 1024},
                {"memTotal", 2048.0 * 1024 * 1024},
                {"diskUsed", 10.0 * 1024 * 1024 * 1024},
                {"diskTotal", 40.0 * 1024 * 1024 * 1024},
                {"load1", 0.5}};
}

// The memory this benchmark reports held, run again as a child without a long name.
std::optional<double> heldWithOrdinaryNames(int count, int rounds) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--servers"), QString::number(count), QStringLiteral("--rounds"),
                 QString::number(rounds)});
    if (!child.waitForFinished(30 * 60 * 1000) || child.exitCode() != 0) return std::nullopt;
    static const QRegularExpression held(QStringLiteral("\\(held: ([0-9.]+) MB"));
    const QRegularExpressionMatch m = held.match(QString::fromUtf8(child.readAllStandardOutput()));
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1).toDouble();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace bench;
    startAsTheClientDoes();
    useXcbUnlessSet();
    QApplication app(argc, argv);
    AppTheme::apply(app);
    const QStringList args = app.arguments();
    const int count = qMax(1, option(args, "--servers", 84000));
    const int rounds = qMax(1, option(args, "--rounds", 3));
    const int longName = qMax(0, option(args, "--long-name", 0));

    TempProfile profile;
    // The stand-in serves from a thread of its own: encoding and writing a 50 MB answer on the
    // UI thread would count as the wall's stall.
    QThread standInThread;
    standInThread.start();
    QObject standInContext;
    standInContext.moveToThread(&standInThread);
    std::unique_ptr<StubBackend> backend;
    std::atomic<int> generation = 0, listAsked = 0, samplesAsked = 0;
    qint64 answerBytes = 0;
    QMetaObject::invokeMethod(
        &standInContext,
        [&] {
            backend = std::make_unique<StubBackend>();
            backend->start();
            Json servers = Json::array();
            for (int i = 0; i < count; ++i) {
                const std::string id = "srv-" + std::to_string(i);
                servers.push_back(
                    Json{{"id", id},
                         {"name", i == 0 && longName > 0 ? std::string(size_t(longName), 'n')
                                                         : "node-" + std::to_string(i)},
                         {"host", id + ".hosts.example"},
                         {"ip", "10.1.0." + std::to_string(i % 250)},
                         {"status", "online"},
                         {"online", true}});
                backend->onHandler(
                    "GET",
                    QStringLiteral("/workspaces/%1/servers/%2/metrics").arg(kWs, toQString(id)),
                    [&generation](const StubRequest&) {
                        return StubReply::json(Json::array({sample(generation)}));
                    });
            }
            const StubReply list = StubReply::json(servers);
            answerBytes = list.body.size();
            const QString listPath = QStringLiteral("/workspaces/%1/servers").arg(kWs);
            backend->on("GET", listPath, list);
            QObject::connect(backend.get(), &StubBackend::requestReceived, backend.get(),
                             [&, listPath](const StubRequest& r) {
                                 if (r.path == listPath) ++listAsked;
                                 if (r.path.endsWith(QStringLiteral("/metrics"))) ++samplesAsked;
                                 // A long run only needs the counts.
                                 backend->clearRequests();
                             });
        },
        Qt::BlockingQueuedConnection);
    ApiConfig::baseUrl = backend->baseUrl();
    ApiConfig::wsUrl = backend->wsUrl();
    ApiClient::instance().accessToken = QStringLiteral("t");
    MonitorWallPage::refreshIntervalMs = 3600000;

    MainWindow window(windowSpec());
    window.resize(1920, 1080);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 1;
    malloc_trim(0);
    const double residentBefore = residentMb();

    StallWatch stalls;
    std::vector<double> roundStall, roundCpu, scrollCpu, roundMs, roundRequests, roundResident,
        scrollStall, scrollCards;
    MonitorWallPage* page = nullptr;
    std::unique_ptr<QSignalSpy> loads;
    const auto measureRound = [&](const std::function<void()>& start) {
        const int before = loads ? int(loads->count()) : 0;
        const int requestsBefore = listAsked + samplesAsked;
        const auto t0 = Clock::now();
        stalls.reset();
        start();
        if (!spin([&] { return loads->count() > before; }, 30 * 60 * 1000)) return false;
        // The frame that shows the round comes after it is applied.
        spin([] { return false; }, 300);
        roundMs.push_back(ms(Clock::now() - t0));
        roundStall.push_back(stalls.longestMs);
        roundCpu.push_back(stalls.longestCpuMs);
        roundRequests.push_back(listAsked + samplesAsked - requestsBefore);
        malloc_trim(0);
        roundResident.push_back(residentMb());
        std::printf(
            "round %zu: %.0f requests, %.0f ms, longest stall %.1f ms (%.1f ms CPU), resident "
            "%.1f MB\n",
            roundMs.size(), roundRequests.back(), roundMs.back(), roundStall.back(),
            roundCpu.back(), roundResident.back());
        std::fflush(stdout);
        return true;
    };
    // The page sends its first request as it is made: it is made inside the first round.
    const auto open = [&] {
        page = new MonitorWallPage(kWs, WallMode::standalone);
        loads = std::make_unique<QSignalSpy>(page, &MonitorWallPage::loaded);
        window.stack()->replaceAll(page, PageTransition::none());
    };
    if (!measureRound(open)) {
        std::fprintf(stderr, "the first load never came\n");
        return 1;
    }
    // Scrolls once a frame, as a user does, and notes the longest stall and the most cards built.
    QRandomGenerator random(7);
    const auto scrollPass = [&] {
        QScrollBar* bar = page->scrollArea()->verticalScrollBar();
        constexpr int jumps = 20, steps = 60;
        int done = 0;
        double most = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (done < jumps) {
                bar->setValue(int(random.bounded(bar->maximum() + 1)));
            } else {
                bar->setValue(bar->value() + 120);
            }
            most = std::max(most, double(page->cards().size()));
            ++done;
        });
        stalls.reset();
        ticker.start(16);
        spin([&] { return done >= jumps + steps; }, 60000);
        ticker.stop();
        spin([] { return false; }, 100);
        scrollStall.push_back(stalls.longestMs);
        scrollCpu.push_back(stalls.longestCpuMs);
        scrollCards.push_back(most);
        std::printf("scroll: longest stall %.1f ms (%.1f ms CPU), at most %.0f cards built\n",
                    scrollStall.back(), scrollCpu.back(), most);
        std::fflush(stdout);
        bar->setValue(0);
        spin([] { return false; }, 50);
    };
    scrollPass();
    auto* timer = page->findChild<QTimer*>(QStringLiteral("wallRefreshTimer"));
    for (int round = 1; round < rounds; ++round) {
        ++generation;
        const bool ok = measureRound([timer] {
            auto once = std::make_shared<QMetaObject::Connection>();
            *once = QObject::connect(timer, &QTimer::timeout, [timer, once] {
                timer->setInterval(3600000);
                QObject::disconnect(*once);
            });
            timer->start(0);
        });
        if (!ok) return 1;
        scrollPass();
    }

    malloc_trim(0);
    const double residentAfter = residentMb();
    const auto line = [](const char* what, const std::vector<double>& v, const char* unit) {
        const Stats st = stats(v);
        std::printf("%-44s min %10.1f  median %10.1f  max %10.1f %s\n", what, st.min, st.median,
                    st.max, unit);
    };
    std::printf(
        "wall of %d servers%s, %d rounds (the first opens the wall)\n", count,
        longName ? qPrintable(QStringLiteral(", one name of %1 characters").arg(longName)) : "",
        rounds);
    std::printf("cards built: %lld\n", qlonglong(page->cards().size()));
    line("requests per round (servers + 1 expected)", roundRequests, "");
    line("round, open to shown", roundMs, "ms");
    line("longest UI stall in a round", roundStall, "ms");
    line("longest UI thread CPU time in a gap, round", roundCpu, "ms");
    std::vector<double> reloads(roundStall.begin() + 1, roundStall.end());
    if (!reloads.empty()) line("longest UI stall in a silent reload", reloads, "ms");
    line("longest UI stall while scrolling", scrollStall, "ms");
    line("longest UI thread CPU time in a gap, scroll", scrollCpu, "ms");
    line("cards built at once while scrolling", scrollCards, "");
    std::printf("answer of the server list: %.1f MB\n", answerBytes / (1024.0 * 1024.0));
    std::printf(
        "resident before opening %.1f MB, after the last round and its scrolling %.1f MB (held: "
        "%.1f MB, %.2fx the answer)\n",
        residentBefore, residentAfter, residentAfter - residentBefore,
        (residentAfter - residentBefore) / (answerBytes / (1024.0 * 1024.0)));
    std::vector<double> held;
    for (double r : roundResident) held.push_back(r - residentBefore);
    line("held after each round", held, "MB");
    if (longName > 0) {
        // What the name itself costs: the same wall with ordinary names, in a run of its own so
        // that neither leaves anything to the other.
        const std::optional<double> ordinary = heldWithOrdinaryNames(count, rounds);
        if (ordinary) {
            const double cost = residentAfter - residentBefore - *ordinary;
            std::printf(
                "held by the same wall with ordinary names %.1f MB: the long name costs %.1f MB, "
                "%.2fx the answer\n",
                *ordinary, cost, cost / (answerBytes / (1024.0 * 1024.0)));
        }
    }
    delete page;
    QMetaObject::invokeMethod(
        &standInContext, [&] { backend.reset(); }, Qt::BlockingQueuedConnection);
    standInThread.quit();
    standInThread.wait();
    return 0;
}
