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
#include <QDeadlineTimer>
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
#include "pages/server/processes_page.h"
#include "support/stub_backend.h"
#include "support/test_helpers.h"
#include "theme/app_theme.h"
#include "widgets/kit.h"

namespace {

using Clock = std::chrono::steady_clock;

// CPU time of the UI thread alone: on a busy machine the wall clock also counts waiting.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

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

template <class Done>
bool spinUntil(Done done, int timeoutMs = 60000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Notes when the first frame that paints a row of the table after it is armed has painted.
class PaintWatch : public QObject {
public:
    QWidget* table = nullptr;
    bool armed = false;
    std::optional<Clock::time_point> painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (_inFrame) {
            _last = Clock::now();
        } else if (armed && !painted && table && widget && table->isAncestorOf(widget)) {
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
    const auto option = [&](const char* name, int fallback) {
        const int at = int(args.indexOf(QString::fromLatin1(name)));
        return at >= 0 ? args.value(at + 1).toInt() : fallback;
    };
    const int count = option("--processes", 2000);
    const int loads = option("--loads", 20);

    TempProfile profile;
    StubBackend backend;
    backend.start();
    ApiConfig::baseUrl = backend.baseUrl();
    ApiClient::instance().accessToken = QStringLiteral("t");
    ProcessesPage::processPeriodMs = 3600000;

    const StubReply answer = StubReply::json(processes(count));
    Clock::time_point answeredAt;
    PaintWatch watch;
    backend.onHandler("GET", "/workspaces/w1/servers/s1/processes", [&](const StubRequest&) {
        answeredAt = Clock::now();
        watch.armed = true;
        return answer;
    });

    MainWindow window(WindowSpec{"window_bounds", {1440, 900}, {1080, 680}, QStringLiteral("b")});
    window.resize(1440, 900);
    window.show();
    QTest::qWaitForWindowExposed(&window);

    auto* page = new ProcessesPage(QStringLiteral("w1"), QStringLiteral("s1"));
    watch.table = page->findChild<KitTableBase*>(QStringLiteral("processTable"));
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
        if (!spinUntil([&] { return watch.painted.has_value(); })) {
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
