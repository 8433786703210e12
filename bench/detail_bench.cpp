// The server detail page with a full day of samples, one every 10 seconds (8,640): the time
// from the metrics answer to painted charts, its parts, and the repaint of one chart.
//
//   xvfb-run -a build/release/bench/detail_bench [Google Benchmark flags]
//
// Painted on the platform it runs on (X11 when there is a display, the offscreen platform
// only without one), in the time zone set up the way the client sets it up. Each benchmark
// runs 9 times and reports min / median / max.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

#include "detail/detail_fixtures.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "core/api_config.h"
#include "pages/server/server_detail_page.h"
#include "services/service_support.h"
#include "support/stub_backend.h"
#include "theme/app_theme.h"
#include "widgets/telemetry_charts.h"

#include "bench_stats.h"

using namespace detail_fixtures;

namespace {

const QString kMetrics = QStringLiteral("/workspaces/w1/servers/s1/metrics");

// Nine runs of each, reported as min / median / max.
void spread(benchmark::internal::Benchmark* b) {
    withMinMedianMax(b, 9)->ReportAggregatesOnly(true);
}

QByteArray dayAnswer(int count) {
    return dumpJson(history(count, QDateTime::currentDateTime(), 10));
}

QList<MetricPoint> dayPoints(int count) {
    QList<MetricPoint> points = decode::strictList<MetricPoint>(parseJson(dayAnswer(count)));
    std::reverse(points.begin(), points.end());
    return points;
}

void BM_DecodeAnswer(benchmark::State& state) {
    const QByteArray bytes = dayAnswer(int(state.range(0)));
    for (auto _ : state) {
        QList<MetricPoint> points = decode::strictList<MetricPoint>(parseJson(bytes));
        benchmark::DoNotOptimize(points.data());
    }
    state.SetLabel(std::to_string(bytes.size() / 1024) + " KiB");
}
BENCHMARK(BM_DecodeAnswer)->Arg(8640)->Unit(benchmark::kMillisecond)->Apply(spread);

// The same bytes as the client reads an answer: straight into records, a big list shared out
// among threads.
void BM_ReadAnswer(benchmark::State& state) {
    HttpAnswer answer;
    answer.status = 200;
    answer.contentType = "application/json";
    const QByteArray bytes = dayAnswer(int(state.range(0)));
    for (auto _ : state) {
        answer.body = bytes;
        QList<MetricPoint> points = decode::strictList<MetricPoint>(answer);
        benchmark::DoNotOptimize(points.data());
    }
    state.SetLabel(std::to_string(bytes.size() / 1024) + " KiB");
}
BENCHMARK(BM_ReadAnswer)->Arg(8640)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(spread);

void BM_FiveSeries(benchmark::State& state) {
    const QList<MetricPoint> points = dayPoints(int(state.range(0)));
    for (auto _ : state) {
        const QList<double> times = telemetry::sampleTimes(points);
        for (const Spots& s :
             {telemetry::cpuSpots(points, times), telemetry::memSpots(points, times),
              telemetry::diskSpots(points, times), telemetry::loadSpots(points, times),
              telemetry::netSpots(points, times)}) {
            benchmark::DoNotOptimize(s.data());
        }
    }
}
BENCHMARK(BM_FiveSeries)->Arg(8640)->Unit(benchmark::kMillisecond)->Apply(spread);

// The drawn geometry of one chart: reduced, smoothed, handed to the series.
void BM_ChartSetSpots(benchmark::State& state) {
    const Spots spots = telemetry::cpuSpots(dayPoints(int(state.range(0))));
    ChartCard card(QStringLiteral("CPU 使用率"), {}, AppTheme::teal(), QStringLiteral("%"));
    card.resize(600, ChartCard::cardHeight);
    for (auto _ : state) card.setSpots(spots);
}
BENCHMARK(BM_ChartSetSpots)->Arg(8640)->Unit(benchmark::kMillisecond)->Apply(spread);

// A page in a window against the stand-in backend: from the moment the backend has the
// refresh request (it answers at once) to the window painted with the new charts.
void BM_AnswerToPaintedCharts(benchmark::State& state) {
    StubBackend backend;
    backend.start();
    ApiConfig::baseUrl = backend.baseUrl();
    backend.on("GET", kMetrics,
               StubReply::text(dayAnswer(int(state.range(0))), 200, "application/json"));
    MainWindow window(WindowSpec{"window_bounds", {1280, 900}, {600, 400}, "bench"});
    window.resize(1280, 900);
    auto* page = new ServerDetailPage(QStringLiteral("w1"), server());
    window.stack()->push(page, PageTransition::none());
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    auto* telemetry = page->findChild<QStackedWidget*>(QStringLiteral("telemetry"));
    QWidget* charts = page->findChild<QWidget*>(QStringLiteral("telemetryCharts"));
    QAbstractButton* refresh = page->findChild<QAbstractButton*>(QStringLiteral("detailRefresh"));
    (void)QTest::qWaitFor([&] { return telemetry->currentWidget() == charts; }, 10000);

    QElapsedTimer clock;
    qint64 answered = 0;
    QObject::connect(&backend, &StubBackend::requestReceived,
                     [&](const StubRequest&) { answered = clock.nsecsElapsed(); });
    for (auto _ : state) {
        QEventLoop loop;
        auto shown = QObject::connect(telemetry, &QStackedWidget::currentChanged, &loop, [&] {
            if (telemetry->currentWidget() == charts) loop.quit();
        });
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        clock.start();
        refresh->click();
        loop.exec();
        QObject::disconnect(shown);
        window.repaint();  // paints now, not at the next turn of the event loop
        const qint64 painted = clock.nsecsElapsed();
        state.SetIterationTime(double(painted - answered) / 1e9);
    }
}
BENCHMARK(BM_AnswerToPaintedCharts)
    ->Arg(8640)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Apply(spread);

// The repaint of one chart card on screen (a hover, an expose).
void BM_RepaintOneChart(benchmark::State& state) {
    QWidget window;
    window.resize(640, ChartCard::cardHeight + 20);
    auto* card = new ChartCard(QStringLiteral("CPU 使用率"),
                               telemetry::cpuSpots(dayPoints(int(state.range(0)))),
                               AppTheme::teal(), QStringLiteral("%"), &window);
    card->setGeometry(10, 10, 620, ChartCard::cardHeight);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    QTest::qWait(50);
    for (auto _ : state) card->repaint();
}
BENCHMARK(BM_RepaintOneChart)->Arg(8640)->Unit(benchmark::kMillisecond)->Apply(spread);

// One chart taking a new day of samples and painting it: the part of a refresh each chart
// costs the window's thread (the picture under the line is made anew, the line drawn anew).
void BM_NewSpotsPainted(benchmark::State& state) {
    const QList<MetricPoint> points = dayPoints(int(state.range(0)));
    const Spots spots[2] = {telemetry::cpuSpots(points), telemetry::loadSpots(points)};
    QWidget window;
    window.resize(640, ChartCard::cardHeight + 20);
    auto* card = new ChartCard(QStringLiteral("CPU 使用率"), spots[0], AppTheme::teal(),
                               QStringLiteral("%"), &window);
    card->setGeometry(10, 10, 620, ChartCard::cardHeight);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    QTest::qWait(50);
    int turn = 0;
    for (auto _ : state) {
        card->setSpots(spots[++turn % 2]);
        card->repaint();
    }
}
BENCHMARK(BM_NewSpotsPainted)->Arg(8640)->Unit(benchmark::kMillisecond)->Apply(spread);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    useClientTimeZone();
    QApplication app(argc, argv);
    std::fprintf(stderr, "platform %s, TZ=%s\n", qPrintable(QGuiApplication::platformName()),
                 qgetenv("TZ").constData());
    AppTheme::apply(app);
    // Measured at rest: the 150 ms move to a new shape is a deliberate animation, not work.
    ChartCard::animationMs = 0;
    ServerDetailPage::refreshIntervalMs = 3'600'000;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
