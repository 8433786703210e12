// The file manager over a folder of 10,000 entries from the stand-in backend, in a shown
// window:
//
//   answer -> painted table   from the moment the stand-in hands over the listing to the end
//                             of the first paint of the table after it (transfer, decoding,
//                             records, sorting, rows in view built, layout and paint included)
//   filter keystroke          one key typed into the name filter until the real frame it asks
//                             for has painted (xcb, incremental)
//
// A plain program rather than a Google Benchmark: the figures are end-to-end latencies of a
// page in an event loop. Run it from a Release build under X:
//   xvfb-run -a -s "-screen 0 1920x1080x24" files_bench [--entries N] [--loads N]
#include <QApplication>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <optional>

#include <time.h>

#include "app/main_window.h"
#include "core/api_client.h"
#include "core/api_config.h"
#include "pages/server/files/files_page.h"
#include "support/stub_backend.h"
#include "support/test_helpers.h"
#include "theme/app_theme.h"
#include "widgets/kit.h"

#include "page_bench.h"

namespace {

using bench::Clock;
using bench::ms;
using bench::threadCpuMs;

// A folder as a busy server holds one: subfolders and files mixed, in no particular order.
// `minutesLater` moves every modification time on, as a later look at the same folder finds.
Json listing(int n, int minutesLater) {
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), *QRandomGenerator::global());
    Json list = Json::array();
    for (int i : order) {
        const bool dir = i % 9 == 0;
        const std::string name = dir ? "Dir-" + std::to_string(i)
                                     : (i % 2 ? "access-" : "Error-") + std::to_string(i) + ".log";
        list.push_back({{"name", name},
                        {"size", dir ? 4096 : 1000 + i * 37},
                        {"is_dir", dir},
                        {"mod_time", 1700000000 + (i + minutesLater) * 60},
                        {"permissions", dir ? "rwxr-xr-x" : "rw-r--r--"}});
    }
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    bench::startAsTheClientDoes();
    bench::useXcbUnlessSet();
    QApplication app(argc, argv);
    AppTheme::apply(app);
    const QStringList args = app.arguments();
    const int count = bench::option(args, "--entries", 10000);
    const int loads = bench::option(args, "--loads", 15);

    TempProfile profile;
    StubBackend backend;
    bench::useStandIn(backend);

    // Every reload finds the folder changed: rows that show just what they showed before are
    // not painted again, so an unchanged answer would leave nothing to time.
    const StubReply answers[] = {StubReply::json(listing(count, 0)),
                                 StubReply::json(listing(count, 1))};
    int served = 0;
    Clock::time_point answeredAt;
    bench::FirstPaintWatch watch;
    backend.onHandler("GET", "/workspaces/w1/servers/s1/files/list", [&](const StubRequest&) {
        answeredAt = Clock::now();
        watch.armed = true;
        return answers[served++ % 2];
    });

    MainWindow window(bench::windowSpec());
    bench::showWindow(window);

    auto* page = new FilesPage(QStringLiteral("w1"), QStringLiteral("s1"), QStringLiteral("Linux"));
    window.stack()->replaceAll(page, PageTransition::none());
    QWidget* const filesTable = page->findChild<QWidget*>(QStringLiteral("filesTable"));
    // The first paint inside the table after a listing has been applied.
    watch.counts = [page = QPointer<FilesPage>(page), filesTable](QObject* watched) {
        auto* widget = qobject_cast<QWidget*>(watched);
        return page && !page->isLoading() && widget && filesTable &&
               (widget == filesTable || filesTable->isAncestorOf(widget));
    };
    app.installEventFilter(&watch);
    std::vector<double> loadTimes;
    auto* refresh = page->findChild<KitButton*>(QStringLiteral("filesRefresh"));
    for (int run = 0; run <= loads; ++run) {
        watch.painted.reset();
        if (run > 0) QTest::mouseClick(refresh, Qt::LeftButton);
        if (!bench::spin([&] { return watch.painted.has_value(); })) {
            std::fprintf(stderr, "the table never painted\n");
            return 1;
        }
        if (page->entries().size() != count) {
            std::fprintf(stderr, "expected %d entries, got %lld\n", count,
                         qlonglong(page->entries().size()));
            return 1;
        }
        if (run > 0) loadTimes.push_back(ms(*watch.painted - answeredAt));  // run 0 warms up
    }
    app.removeEventFilter(&watch);

    // Keystrokes: narrowing step by step to one entry and widening back to all.
    auto* filter = page->findChild<KitSearch*>(QStringLiteral("filesFilter"));
    filter->setFocus();
    const QString typed = QStringLiteral("error-4242");
    std::vector<double> keyTimes, keyCpu;
    bench::FrameWatch frames(&window);
    bench::settle(frames, 200);
    const auto press = [&](auto key) {
        frames.reset();
        const auto t0 = Clock::now();
        const double c0 = threadCpuMs();
        QTest::keyClick(filter, key);
        // Until the frame the keystroke asks for has painted (the field itself always repaints).
        if (!bench::spin([&] { return frames.frames > 0; }, 5000)) {
            std::fprintf(stderr, "the keystroke painted no frame\n");
            std::exit(1);
        }
        // Then every frame it caused: the last one ends the keystroke.
        bench::settle(frames, 30);
        keyTimes.push_back(ms(frames.lastFrameEnd - t0));
        keyCpu.push_back(frames.lastFrameEndCpu - c0);
    };
    for (int round = 0; round < 6; ++round) {
        for (const QChar c : typed) press(c.toLatin1());
        for (int i = 0; i < typed.size(); ++i) press(Qt::Key_Backspace);
    }

    // The parts of a keystroke: narrowing the listing, and the table taking the new rows.
    std::vector<double> filterTimes, rowsTimes;
    files_paths::SortedListing sorted(page->entries());
    auto* table = static_cast<KitTable<FileEntry>*>(filesTable);
    for (int i = 0; i < 50; ++i) {
        const auto t0 = Clock::now();
        QList<FileEntry> shown = sorted.shown(i % 2 ? QStringLiteral("e") : QString());
        const auto t1 = Clock::now();
        table->setRows(std::move(shown));
        const auto t2 = Clock::now();
        filterTimes.push_back(ms(t1 - t0));
        rowsTimes.push_back(ms(t2 - t1));
    }

    const bench::Stats load = bench::stats(loadTimes);
    const bench::Stats key = bench::stats(keyTimes);
    std::printf("entries: %d, window 1440x900, %s\n", count,
                qPrintable(QGuiApplication::platformName()));
    std::printf("answer -> painted table (%d loads): min %.1f ms, median %.1f ms, max %.1f ms\n",
                loads, load.min, load.median, load.max);
    std::printf(
        "filter keystroke (%zu keys): min %.2f ms, median %.2f ms, p95 %.2f ms, max %.2f ms\n",
        keyTimes.size(), key.min, key.median, key.p95, key.max);
    const bench::Stats cpu = bench::stats(keyCpu);
    std::printf(
        "filter keystroke UI-thread CPU: min %.2f ms, median %.2f ms, p95 %.2f ms, max %.2f ms\n",
        cpu.min, cpu.median, cpu.p95, cpu.max);
    std::printf("  of which filtering %d names: median %.2f ms; new rows in view: median %.2f ms\n",
                count, bench::stats(filterTimes).median, bench::stats(rowsTimes).median);
    return 0;
}
