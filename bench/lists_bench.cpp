// Long lists of cards: each page whose list grows with the backend's data, opened on a list of
// 20,000 items from the stand-in backend in a shown 1440 x 900 window on the xcb platform.
// Process-level figures, one table over the pages, min / median / max over the rounds:
//
//   painted     from the page's list request reaching the stand-in until the first frame that
//               paints a card has ended (the transfer, decoding, building and painting)
//   stall       the longest time the UI thread did not get back to its event loop while the
//               page loads, while it reloads with one item changed, and while it is scrolled
//               (30 steps of a view from the top, then 30 jumps over the whole list)
//   memory      resident memory after the load less before it, over the size of the answer
//
// The stand-in serves its answers from the same UI thread: its writing is part of the stall.
//
// Run under X:  xvfb-run -a -s "-screen 0 1920x1080x24" lists_bench [items=20000] [rounds=5]
#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

#include "app/main_window.h"
#include "core/api_client.h"
#include "core/api_config.h"
#include "pages/alerts/alerts_page.h"
#include "support/stub_backend.h"
#include "support/test_helpers.h"
#include "theme/app_theme.h"

#include "frame_watch.h"
#include "page_bench.h"

namespace {

using namespace bench;

constexpr int kScrollSteps = 60;

long residentKb() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    long size = 0, resident = 0;
    const int read = std::fscanf(f, "%ld %ld", &size, &resident);
    std::fclose(f);
    return read == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// The longest gap between the turns of a 1 ms timer: how long the UI thread was away.
class StallMeter : public QObject {
public:
    StallMeter() {
        _timer.setInterval(1);
        connect(&_timer, &QTimer::timeout, this, [this] {
            const auto now = Clock::now();
            longest = std::max(longest, ms(now - _last));
            _last = now;
        });
    }
    void start() {
        longest = 0;
        _last = Clock::now();
        _timer.start();
    }
    double stop() {
        _timer.stop();
        longest = std::max(longest, ms(Clock::now() - _last));
        return longest;
    }
    double longest = 0;

private:
    QTimer _timer;
    Clock::time_point _last;
};

// One page with a long list: what the stand-in serves, how the page is made, which path is
// its list's request, which widgets are its cards and which object is its scrolling content.
struct ListPage {
    const char* name;
    QString listPath;
    std::function<Json(int items, int generation)> answer;
    std::function<void(StubBackend&)> otherRoutes;
    std::function<QWidget*()> open;
    std::function<bool(QObject*)> isCard;
    QString scrollName;
};

std::string isoMinutesAgo(int minutes) {
    return toStd(QDateTime::currentDateTimeUtc().addSecs(-60 * minutes).toString(Qt::ISODate));
}

QList<ListPage> pages() {
    return {
        {"alert events", QStringLiteral("/workspaces/b/alert-events"),
         [](int items, int generation) {
             Json events = Json::array();
             for (int i = 0; i < items; ++i) {
                 const std::string n = std::to_string(i);
                 events.push_back(
                     {{"id", "ev-" + n},
                      {"ruleId", "r" + std::to_string(i % 40)},
                      {"ruleName", "CPU 过高 " + std::to_string(i % 40)},
                      {"severity", i % 3 == 0 ? "critical" : (i % 3 == 1 ? "warning" : "info")},
                      {"message", "服务器 node-" + n + " 的 CPU 使用率 9" + std::to_string(i % 10) +
                                      "% 超过阈值 80%" +
                                      (i == 5 ? " #" + std::to_string(generation) : "")},
                      {"isResolved", i % 4 == 0},
                      {"createdAt", isoMinutesAgo(i % 500)}});
             }
             return events;
         },
         [](StubBackend& backend) {
             Json rules = Json::array();
             for (int i = 0; i < 40; ++i)
                 rules.push_back({{"id", "r" + std::to_string(i)},
                                  {"name", "CPU 过高 " + std::to_string(i)},
                                  {"metric", "cpu"},
                                  {"operator", ">"},
                                  {"threshold", 80},
                                  {"isEnabled", i % 5 != 0}});
             backend.on("GET", QStringLiteral("/workspaces/b/alerts"), StubReply::json(rules));
         },
         [] { return new AlertsPage(QStringLiteral("b")); },
         [](QObject* o) {
             return o->objectName() == u"openEvent" || o->objectName() == u"resolvedEvent";
         },
         QStringLiteral("alertsContent")},
    };
}

struct Figures {
    std::vector<double> painted, loadStall, reloadStall, scrollStall, memoryRatio;
};

// The page's quiet reload timer: the only timer the page itself owns.
QTimer* reloadTimer(QWidget* page) {
    return page->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
}

bool measureOnce(const ListPage& list, MainWindow& window, StubBackend& backend, int items,
                 int round, Figures& out) {
    const Json answer = list.answer(items, 0);
    const QByteArray body = QByteArray::fromStdString(answer.dump());
    backend.on("GET", list.listPath, StubReply::text(body, 200, "application/json"));
    list.otherRoutes(backend);
    Clock::time_point asked;
    int listRequests = 0;
    auto seen =
        QObject::connect(&backend, &StubBackend::requestReceived, [&](const StubRequest& r) {
            if (r.path.endsWith(list.listPath)) {
                if (listRequests++ == 0) asked = Clock::now();
            }
        });
    FirstPaintWatch paint;
    paint.counts = list.isCard;
    qApp->installEventFilter(&paint);
    StallMeter stall;
    QCoreApplication::processEvents();
    const long before = residentKb();

    paint.armed = true;
    stall.start();
    QWidget* page = list.open();
    window.stack()->replaceAll(page, PageTransition::none());
    if (!spin([&] { return paint.painted.has_value(); })) {
        std::fprintf(stderr, "%s: no card was painted\n", list.name);
        return false;
    }
    FrameWatch frames(&window);
    settle(frames, 150);
    out.loadStall.push_back(stall.stop());
    out.painted.push_back(ms(*paint.painted - asked));
    const long after = residentKb();
    out.memoryRatio.push_back(double(after - before) * 1024.0 / double(body.size()));
    qApp->removeEventFilter(&paint);

    // A quiet reload with one item changed.
    backend.on("GET", list.listPath,
               StubReply::text(QByteArray::fromStdString(list.answer(items, round + 1).dump()), 200,
                               "application/json"));
    QTimer* timer = reloadTimer(page);
    if (!timer) {
        std::fprintf(stderr, "%s: no reload timer\n", list.name);
        return false;
    }
    const int requestsBefore = listRequests;
    stall.start();
    timer->start(0);
    if (!spin([&] { return listRequests > requestsBefore; })) return false;
    timer->setInterval(3600000);
    settle(frames, 300);
    out.reloadStall.push_back(stall.stop());

    // Scrolled through, a view at a time, as fast as frames come.
    auto* area = page->findChild<QAbstractScrollArea*>(list.scrollName);
    if (!area) {
        std::fprintf(stderr, "%s: no scroll area %s\n", list.name, qPrintable(list.scrollName));
        return false;
    }
    QScrollBar* bar = area->verticalScrollBar();
    stall.start();
    // A view at a time near the top, then jumps over the whole list (as a dragged bar does).
    for (int step = 0; step < kScrollSteps; ++step) {
        const int target = step < kScrollSteps / 2 ? step * area->viewport()->height()
                                                   : bar->maximum() / (kScrollSteps / 2) *
                                                         (step - kScrollSteps / 2 + 1);
        bar->setValue(target);
        const int framesBefore = frames.frames;
        spin([&] { return frames.frames > framesBefore; }, 1000);
    }
    out.scrollStall.push_back(stall.stop());
    QObject::disconnect(seen);
    window.stack()->replaceAll(new QWidget, PageTransition::none());
    settle(frames, 100);
    return true;
}

void printRow(const char* page, const char* what, const std::vector<double>& v, const char* unit,
              double goal) {
    const Stats s = stats(v);
    std::printf("%-14s %-22s %9.1f %9.1f %9.1f  %-3s goal <= %-5g %s\n", page, what, s.min,
                s.median, s.max, unit, goal, s.max <= goal ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    setClientTimeZone();
    useXcbUnlessSet();
    QApplication app(argc, argv);
    AppTheme::apply(app);
    const int items = argc > 1 ? std::max(1, atoi(argv[1])) : 20000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    AlertsPage::refreshIntervalMs = 3600000;

    TempProfile profile;
    StubBackend backend;
    useStandIn(backend);
    MainWindow window(windowSpec());
    showWindow(window);

    std::printf("%d items, %d rounds; min / median / max\n", items, rounds);
    std::printf("%-14s %-22s %9s %9s %9s\n", "page", "figure", "min", "median", "max");
    for (const ListPage& list : pages()) {
        Figures figures;
        for (int round = 0; round < rounds; ++round)
            if (!measureOnce(list, window, backend, items, round, figures)) return 1;
        printRow(list.name, "answer -> painted", figures.painted, "ms", 100);
        printRow(list.name, "longest stall, load", figures.loadStall, "ms", 50);
        printRow(list.name, "longest stall, reload", figures.reloadStall, "ms", 50);
        printRow(list.name, "longest stall, scroll", figures.scrollStall, "ms", 50);
        printRow(list.name, "memory / answer", figures.memoryRatio, "x", 3);
        std::fflush(stdout);
    }
    return 0;
}
