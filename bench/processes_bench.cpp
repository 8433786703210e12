// The processes tab over a server of 2,000 processes from the stand-in backend, in a shown
// window:
//
//   answer -> painted table   from the moment the stand-in hands over its answer to the end of
//                             the first paint that shows table rows (transfer, decoding,
//                             records, filter, sort, sums, tiles, layout and paint included)
//   filter keystroke          one key typed into the search field until the page has repainted
//
// A plain program rather than a Google Benchmark: the figures are end-to-end latencies of a
// page in an event loop. Run it from a Release build:  processes_bench [--processes N] [--loads N]
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>

#include <time.h>

#include "app/main_window.h"
#include "core/api_client.h"
#include "core/api_config.h"
#include "pages/server/processes/processes_page.h"
#include "support/stub_backend.h"
#include "support/test_helpers.h"
#include "theme/app_theme.h"
#include "widgets/kit.h"

#include "page_bench.h"

namespace {

using bench::Clock;
using bench::ms;
using bench::threadCpuMs;

Json processes(int n) {
    static const char* names[] = {"nginx",        "postgres", "java", "python3", "node",
                                  "redis-server", "php-fpm",  "sshd", "bash",    "kworker"};
    Json list = Json::array();
    for (int i = 0; i < n; ++i) {
        list.push_back({{"pid", 100 + i * 7},
                        {"name", std::string(names[i % 10]) + "-" + std::to_string(i)},
                        {"cpu_percent", double((i * 7919) % 10000) / 100.0},
                        {"mem_mb", double((i * 104729) % 400000) / 100.0}});
    }
    return list;
}

struct Stats {
    double min, median, mean, p95, max;
};

Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const double mean = std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
    return {v.front(), v[v.size() / 2], mean,
            v[std::min(v.size() - 1, size_t(double(v.size()) * 0.95))], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppTheme::apply(app);
    const QStringList args = app.arguments();
    const int count = bench::option(args, "--processes", 2000);
    const int loads = bench::option(args, "--loads", 20);

    TempProfile profile;
    StubBackend backend;
    bench::useStandIn(backend);
    ProcessesPage::processPeriodMs = 3600000;

    const StubReply answer = StubReply::json(processes(count));
    Clock::time_point answeredAt;
    bench::FirstPaintWatch watch;
    backend.onHandler("GET", "/workspaces/w1/servers/s1/processes", [&](const StubRequest&) {
        answeredAt = Clock::now();
        watch.armed = true;
        return answer;
    });

    MainWindow window(bench::windowSpec());
    bench::showWindow(window);

    auto* page = new ProcessesPage(QStringLiteral("w1"), QStringLiteral("s1"));
    // The first paint of a row of the table.
    watch.counts =
        [table = page->findChild<KitTableBase*>(QStringLiteral("processTable"))](QObject* watched) {
            auto* widget = qobject_cast<QWidget*>(watched);
            return table && widget && table->isAncestorOf(widget);
        };
    app.installEventFilter(&watch);
    window.stack()->replaceAll(page, PageTransition::none());
    auto* refresh = page->findChild<KitButton*>(QStringLiteral("processesRefresh"));
    std::vector<double> loadTimes;
    for (int run = 0; run < loads; ++run) {
        if (run > 0) {
            watch.painted.reset();
            watch.armed = false;
            QTest::mouseClick(refresh, Qt::LeftButton);
        }
        if (!bench::spin([&] { return watch.painted.has_value(); })) {
            std::fprintf(stderr, "the table never painted\n");
            return 1;
        }
        if (page->processes().size() != count) {
            std::fprintf(stderr, "expected %d processes, got %lld\n", count,
                         qlonglong(page->processes().size()));
            return 1;
        }
        loadTimes.push_back(ms(*watch.painted - answeredAt));
    }
    app.removeEventFilter(&watch);

    // Keystrokes: narrowing to a few, then widening back to all 2,000.
    auto* field = page->findChild<KitSearch*>(QStringLiteral("processesSearch"));
    field->setFocus();
    const QString typed = QStringLiteral("nginx-19");
    std::vector<double> keyTimes;
    std::vector<double> keyCpu;
    const auto press = [&](auto key) {
        const auto t0 = Clock::now();
        const double c0 = threadCpuMs();
        QTest::keyClick(field, key);
        // What the keystroke posted (layouts of the new rows, their showing, the rows that
        // went), then the frame it asks for, painted now rather than at the next update.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The frame: the window's pending update, painting what the keystroke changed.
        QCoreApplication::sendPostedEvents(window.windowHandle(), QEvent::UpdateRequest);
        window.repaint(page->geometry().translated(page->mapTo(&window, QPoint())) & window.rect());
        keyCpu.push_back(threadCpuMs() - c0);
        keyTimes.push_back(ms(Clock::now() - t0));
    };
    for (int round = 0; round < 8; ++round) {
        for (const QChar c : typed) press(c.toLatin1());
        for (int i = 0; i < typed.size(); ++i) press(Qt::Key_Backspace);
    }

    const Stats load = stats(loadTimes);
    const Stats key = stats(keyTimes);
    std::printf("processes: %d, window 1440x900\n", count);
    std::printf(
        "answer -> painted table (%d loads): min %.1f ms, median %.1f ms, mean %.1f ms, "
        "p95 %.1f ms, max %.1f ms\n",
        loads, load.min, load.median, load.mean, load.p95, load.max);
    std::printf(
        "filter keystroke (%zu keys): min %.2f ms, median %.2f ms, mean %.2f ms, p95 %.2f ms, "
        "max %.2f ms\n",
        keyTimes.size(), key.min, key.median, key.mean, key.p95, key.max);
    const Stats cpu = stats(keyCpu);
    std::printf("filter keystroke UI-thread CPU: min %.2f ms, median %.2f ms, max %.2f ms\n",
                cpu.min, cpu.median, cpu.max);
    return 0;
}
