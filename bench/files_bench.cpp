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
#include <QDeadlineTimer>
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
#include "pages/server/files_page.h"
#include "support/stub_backend.h"
#include "support/test_helpers.h"
#include "theme/app_theme.h"
#include "widgets/kit.h"

#include "frame_watch.h"

namespace {

using Clock = std::chrono::steady_clock;

// CPU time of the UI thread: on a busy machine wall time also counts other processes' turns.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// A folder as a busy server holds one: subfolders and files mixed, in no particular order.
Json listing(int n) {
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
                        {"mod_time", 1700000000 + i * 60},
                        {"permissions", dir ? "rwxr-xr-x" : "rw-r--r--"}});
    }
    return list;
}

template <class Done>
bool spinUntil(Done done, int timeoutMs = 60000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Notes when the first frame that paints inside the table after a listing has been applied
// has painted.
class PaintWatch : public QObject {
public:
    bool armed = false;
    QPointer<FilesPage> page;
    QWidget* table = nullptr;
    std::optional<Clock::time_point> painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (_inFrame) {
            _last = Clock::now();
        } else if (armed && !painted && page && !page->isLoading() && widget && table &&
                   (widget == table || table->isAncestorOf(widget))) {
            armed = false;
            _inFrame = true;
            _last = Clock::now();
            QTimer::singleShot(0, this, [this] {
                _inFrame = false;
                painted = _last;
            });
        }
        return false;
    }

private:
    bool _inFrame = false;
    Clock::time_point _last;
};

struct Stats {
    double min, median, max;
};

Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
    bench::setClientTimeZone();
    bench::useXcbUnlessSet();
    QApplication app(argc, argv);
    AppTheme::apply(app);
    const QStringList args = app.arguments();
    const auto option = [&](const char* name, int fallback) {
        const int at = int(args.indexOf(QString::fromLatin1(name)));
        return at >= 0 ? args.value(at + 1).toInt() : fallback;
    };
    const int count = option("--entries", 10000);
    const int loads = option("--loads", 15);

    TempProfile profile;
    StubBackend backend;
    backend.start();
    ApiConfig::baseUrl = backend.baseUrl();
    ApiClient::instance().accessToken = QStringLiteral("t");

    const StubReply answer = StubReply::json(listing(count));
    Clock::time_point answeredAt;
    PaintWatch watch;
    backend.onHandler("GET", "/workspaces/w1/servers/s1/files/list", [&](const StubRequest&) {
        answeredAt = Clock::now();
        watch.armed = true;
        return answer;
    });

    MainWindow window(WindowSpec{"window_bounds", {1440, 900}, {1080, 680}, QStringLiteral("b")});
    window.resize(1440, 900);
    window.show();
    QTest::qWaitForWindowExposed(&window);

    auto* page = new FilesPage(QStringLiteral("w1"), QStringLiteral("s1"), QStringLiteral("Linux"));
    window.stack()->replaceAll(page, PageTransition::none());
    watch.page = page;
    watch.table = page->findChild<QWidget*>(QStringLiteral("filesTable"));
    app.installEventFilter(&watch);
    std::vector<double> loadTimes;
    auto* refresh = page->findChild<KitButton*>(QStringLiteral("filesRefresh"));
    for (int run = 0; run <= loads; ++run) {
        watch.painted.reset();
        if (run > 0) QTest::mouseClick(refresh, Qt::LeftButton);
        if (!spinUntil([&] { return watch.painted.has_value(); })) {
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
        if (!spinUntil([&] { return frames.frames > 0; }, 5000)) {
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
    auto* table = static_cast<KitTable<FileEntry>*>(watch.table);
    for (int i = 0; i < 50; ++i) {
        const auto t0 = Clock::now();
        QList<FileEntry> shown = sorted.shown(i % 2 ? QStringLiteral("e") : QString());
        const auto t1 = Clock::now();
        table->setRows(std::move(shown));
        const auto t2 = Clock::now();
        filterTimes.push_back(ms(t1 - t0));
        rowsTimes.push_back(ms(t2 - t1));
    }

    const Stats load = stats(loadTimes);
    const Stats key = stats(keyTimes);
    std::printf("entries: %d, window 1440x900, %s\n", count,
                qPrintable(QGuiApplication::platformName()));
    std::printf("answer -> painted table (%d loads): min %.1f ms, median %.1f ms, max %.1f ms\n",
                loads, load.min, load.median, load.max);
    std::printf("filter keystroke (%zu keys): min %.2f ms, median %.2f ms, max %.2f ms\n",
                keyTimes.size(), key.min, key.median, key.max);
    std::printf("filter keystroke UI-thread CPU: min %.2f ms, median %.2f ms, max %.2f ms\n",
                stats(keyCpu).min, stats(keyCpu).median, stats(keyCpu).max);
    std::printf(
        "  of which filtering 10,000 names: median %.2f ms; new rows in view: median %.2f ms\n",
        stats(filterTimes).median, stats(rowsTimes).median);
    return 0;
}
