// The firewall page in a shown window against the stand-in backend:
//
//   rules answer -> painted   5,000 rules in one chain: from the moment the backend has the
//                             rules request (it answers at once) to the window painted with
//                             the new table (transfer, decoding, records, the status request
//                             that follows, the table and the paint included)
//   traffic refresh           one refresh of the traffic tab with 2,000 connections, from the
//                             request to the painted window (tiles, chart, tables, filter)
//   connection filter         the search over 2,000 connections that runs at every keystroke
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>
#include <functional>

#include "app/main_window.h"
#include "core/api_config.h"
#include "firewall/firewall_fixtures.h"
#include "pages/server/firewall/firewall_page.h"
#include "pages/server/firewall/firewall_rules_tab.h"
#include "pages/server/firewall/firewall_traffic_tab.h"
#include "pages/server/firewall/traffic_chart.h"
#include "models/json.h"
#include "models/json_readers.h"
#include "services/service_support.h"
#include "support/stub_backend.h"
#include "theme/app_theme.h"

#include "bench_stats.h"

namespace fx = firewall_fixtures;

namespace {

const QString kRules = QStringLiteral("/workspaces/w1/servers/s1/firewall/rules");
const QString kStatus = QStringLiteral("/workspaces/w1/servers/s1/firewall/status");
const QString kTraffic = QStringLiteral("/workspaces/w1/servers/s1/firewall/traffic");

// Runs the event loop until `done` holds (checked after every turn), at most 10 s.
void runUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start(0);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Bench {
    StubBackend backend;
    std::unique_ptr<MainWindow> window;
    FirewallPage* page = nullptr;

    Bench() {
        backend.start();
        ApiConfig::baseUrl = backend.baseUrl();
        window = std::make_unique<MainWindow>(
            WindowSpec{"window_bounds", {1440, 900}, {600, 400}, "bench"});
        window->resize(1440, 900);
    }
    void open() {
        page = new FirewallPage(QStringLiteral("w1"), QStringLiteral("s1"));
        window->stack()->push(page, PageTransition::none());
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
    }
    QAbstractButton* button(const char* name) const {
        return page->findChild<QAbstractButton*>(QString::fromLatin1(name));
    }
};

void BM_RulesAnswerToPainted(benchmark::State& state) {
    Bench b;
    const Json chains =
        Json::array({fx::chain("filter", "INPUT", "DROP", fx::manyRules(int(state.range(0)))),
                     fx::chain("filter", "OUTPUT", "ACCEPT")});
    b.backend.on("GET", kRules,
                 StubReply::text(dumpJson(fx::rulesAnswer(chains)), 200, "application/json"));
    b.backend.on("GET", kStatus, StubReply::json(fx::status()));
    b.open();
    FirewallRulesTab* rules = b.page->rulesTab();
    runUntil([&] { return !rules->isLoading(); });

    QElapsedTimer clock;
    qint64 answered = 0;
    QObject::connect(&b.backend, &StubBackend::requestReceived, [&](const StubRequest& r) {
        if (r.path == kRules) answered = clock.nsecsElapsed();
    });
    QAbstractButton* refresh = b.button("rulesRefresh");
    for (auto _ : state) {
        clock.start();
        refresh->click();
        runUntil([&] { return !rules->isLoading(); });
        b.window->repaint();
        state.SetIterationTime(double(clock.nsecsElapsed() - answered) / 1e9);
    }
    state.SetLabel(std::to_string(rules->activeChain()->rules.size()) + " rules");
}
BENCHMARK(BM_RulesAnswerToPainted)
    ->Arg(5000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Apply(minMedianMax);

// The decoding part of the rules answer: bytes to records.
void BM_DecodeRules(benchmark::State& state) {
    const QByteArray bytes = dumpJson(fx::rulesAnswer(
        Json::array({fx::chain("filter", "INPUT", "DROP", fx::manyRules(int(state.range(0))))})));
    for (auto _ : state) {
        // As FirewallService::rules reads it.
        ParsedJson document;
        if (!document.parse(bytes)) state.SkipWithError("not parsed");
        const JsonView answer = document.root();
        decode::requireObject(answer);
        QList<FirewallChain> chains =
            decode::lenientList<FirewallChain>(models::member(answer, "chains"));
        benchmark::DoNotOptimize(chains.data());
    }
    state.SetLabel(std::to_string(bytes.size() / 1024) + " KiB");
}
BENCHMARK(BM_DecodeRules)->Arg(5000)->Unit(benchmark::kMillisecond)->Apply(minMedianMax);

// The tree parser alone on the same bytes, as the answers were read before.
void BM_ParseRulesOnly(benchmark::State& state) {
    const QByteArray bytes = dumpJson(fx::rulesAnswer(
        Json::array({fx::chain("filter", "INPUT", "DROP", fx::manyRules(int(state.range(0))))})));
    for (auto _ : state) {
        const Json answer = parseJson(bytes);
        benchmark::DoNotOptimize(&answer);
    }
}
BENCHMARK(BM_ParseRulesOnly)->Arg(5000)->Unit(benchmark::kMillisecond)->Apply(minMedianMax);

void BM_TrafficRefresh(benchmark::State& state) {
    Bench b;
    b.backend.on("GET", kRules, StubReply::json(fx::rulesAnswer(Json::array())));
    b.backend.on("GET", kStatus, StubReply::json(fx::status()));
    const Json answer = fx::traffic(fx::series(60), fx::manyConnections(int(state.range(0))),
                                    fx::manyConnections(200), 300);
    b.backend.on("GET", kTraffic, StubReply::text(dumpJson(answer), 200, "application/json"));
    b.open();
    b.button("firewallTab-1")->click();
    FirewallTrafficTab* traffic = b.page->trafficTab();
    runUntil([&] { return traffic->result().has_value() && !traffic->loadInFlight(); });

    QElapsedTimer clock;
    qint64 answered = 0;
    QObject::connect(&b.backend, &StubBackend::requestReceived, [&](const StubRequest& r) {
        if (r.path == kTraffic) answered = clock.nsecsElapsed();
    });
    QAbstractButton* refresh = b.button("trafficRefresh");
    for (auto _ : state) {
        clock.start();
        refresh->click();
        runUntil([&] { return !traffic->loadInFlight(); });
        b.window->repaint();
        state.SetIterationTime(double(clock.nsecsElapsed() - answered) / 1e9);
    }
    state.SetLabel(std::to_string(traffic->result()->connections.size()) + " connections");
}
BENCHMARK(BM_TrafficRefresh)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ConnectionFilter(benchmark::State& state) {
    const TrafficResult result = TrafficResult::fromJson(
        fx::traffic(fx::series(2), fx::manyConnections(int(state.range(0)))));
    for (auto _ : state) {
        auto shown = FirewallTrafficTab::filterConnections(result.connections,
                                                           QStringLiteral(" Nginx "), true);
        benchmark::DoNotOptimize(shown.data());
    }
}
BENCHMARK(BM_ConnectionFilter)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    AppTheme::apply(app);
    // Measured at rest: the 150 ms move of the lines is a deliberate animation, not work.
    TrafficChartCard::animationMs = 0;
    FirewallTrafficTab::refreshIntervalMs = 3'600'000;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
