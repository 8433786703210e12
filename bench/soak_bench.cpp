// A working day in minutes: the client signed in to the demo stand-in (every area's sample
// data), on the monitor wall, with 20 metric pushes a second and an alert every 20 s over the
// stand-in's WebSocket, while the operator walks the rail every 5 s: every rail page opened and
// closed, and a server's detail page with each of its tabs. Process-level figures, so a plain
// main:
//
//   soak_bench [--minutes 30]   resident memory and heap in use each minute, and the growth
//                               after the first five minutes (per hour)
//   soak_bench --cycles 200     each page opened and closed that many times in a row: the
//                               heap and resident growth each page leaves behind
//
// Run under X:  xvfb-run -a -s "-screen 0 1920x1080x24" soak_bench --minutes 30
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QtTest>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <memory>
#include <unistd.h>
#include <vector>

#include "app/main_window.h"
#include "core/api_client.h"
#include "core/api_config.h"
#include "core/credential_store.h"
#include "core/session_store.h"
#include "models/workspace_records.h"
#include "pages/home/home_page.h"
#include "pages/server/server_detail_page.h"
#include "services/realtime_service.h"
#include "support/qtest_coro.h"
#include "support/stub_backend.h"
#include "support/test_helpers.h"
#include "theme/app_theme.h"

#include "../tests/demo/demo_data.h"
#include "page_bench.h"
#include "process_memory.h"

namespace {

using bench::residentMb;

const QStringList kDetailTabs{QStringLiteral("遥测图表"),   QStringLiteral("文件"),
                              QStringLiteral("进程与容器"), QStringLiteral("防火墙"),
                              QStringLiteral("系统服务"),   QStringLiteral("AI 运维台"),
                              QStringLiteral("面板集成")};
constexpr int kRailEntries = 10;  // rail_0 .. rail_9
constexpr int kRailWall = 5;

double heapMb() {
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// Runs the event loop for `ms`, sleeping between events as the client's own loop does.
void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QAbstractButton* buttonNamed(QWidget* root, const QString& objectName) {
    return root->findChild<QAbstractButton*>(objectName);
}

QAbstractButton* buttonWithText(QWidget* root, const QString& text) {
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
        if (b->isVisible() && b->text() == text) return b;
    return nullptr;
}

Server demoServer() {
    const demo::DemoWorkspace& ws = demo::workspaces().first();
    const demo::DemoServer& s = ws.servers.first();
    return Server::fromJson(Json{{"id", s.id},
                                 {"name", s.name},
                                 {"host", s.host},
                                 {"ip", s.ip},
                                 {"status", s.online ? "online" : "offline"},
                                 {"online", s.online}});
}

class Client {
public:
    Client(StubBackend& backend) : _backend(backend) {}

    bool start() {
        _window = std::make_unique<MainWindow>(bench::windowSpec());
        bench::showWindow(*_window);
        _home = new HomePage;
        _window->stack()->replaceAll(_home, PageTransition::none());
        return bench::spin([&] { return buttonNamed(_home, QStringLiteral("rail_0")); });
    }

    void select(int entry, int dwellMs) {
        if (QAbstractButton* b = buttonNamed(_home, QStringLiteral("rail_%1").arg(entry)))
            QTest::mouseClick(b, Qt::LeftButton);
        runFor(dwellMs);
    }

    // The detail page of a server, each of its tabs in turn, then back.
    void visitDetail(int dwellMs) {
        const QString ws = QString::fromUtf8(demo::workspaces().first().id);
        QPointer<QWidget> page = new ServerDetailPage(ws, demoServer());
        _window->stack()->push(page, PageTransition::none());
        runFor(dwellMs);
        for (const QString& tab : kDetailTabs) {
            if (!page) break;
            QAbstractButton* b = buttonWithText(page, tab);
            if (b) QTest::mouseClick(b, Qt::LeftButton);
            runFor(dwellMs);
            // A tab switch asks the shown tool first; a walk that stays put measures less.
            if (!b || !b->isChecked()) ++tabsMissed;
        }
        _window->stack()->pop();
        _window->stack()->finishTransition();
        // The popped page goes by deleteLater, which a bare processEvents() leaves queued.
        const bool gone = bench::spin(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return page.isNull();
            },
            5000);
        if (!gone) std::fprintf(stderr, "the detail page outlived its close\n");
    }

    // Every rail page opened and closed, the detail page with its tabs, back on the wall.
    void walk(int dwellMs) {
        for (int entry = 0; entry < kRailEntries; ++entry) {
            if (entry != kRailWall) select(entry, dwellMs);
        }
        visitDetail(dwellMs);
        select(kRailWall, dwellMs);
    }

    int tabsMissed = 0;

private:
    StubBackend& _backend;
    std::unique_ptr<MainWindow> _window;
    QPointer<HomePage> _home;
};

// Pushes at 20 a second and an alert every 20 s, for as long as it lives.
class Pushes {
public:
    explicit Pushes(StubBackend& backend) : _backend(backend) {
        _metrics.setTimerType(Qt::PreciseTimer);
        QObject::connect(&_metrics, &QTimer::timeout, [this] { _pushMetric(); });
        QObject::connect(&_alerts, &QTimer::timeout, [this] { _pushAlert(); });
        _metrics.start(50);
        _alerts.start(20000);
        // What reached the client's channel, so a run that lost it does not pass for quiet.
        RealtimeService& rt = RealtimeService::instance();
        _unlisten = {rt.on(QStringLiteral("metrics:update"), [this](auto&) { ++metricsSeen; }),
                     rt.on(QStringLiteral("alert:event"), [this](auto&) { ++alertsSeen; })};
    }
    ~Pushes() {
        for (const auto& unlisten : _unlisten) unlisten();
    }

    qint64 sent() const { return _n; }
    int alertsSent() const { return _alertsSent; }
    qint64 metricsSeen = 0;
    int alertsSeen = 0;

private:
    void _pushMetric() {
        const demo::DemoWorkspace& ws = demo::workspaces().first();
        const demo::DemoServer& s = ws.servers[_n % ws.servers.size()];
        ++_n;
        _backend.wsSendJson(Json{{"type", "metrics:update"},
                                 {"payload",
                                  {{"serverId", s.id},
                                   {"cpuPercent", double(_n % 100)},
                                   {"memUsed", 1000.0 + _n % 500},
                                   {"memTotal", 4000.0},
                                   {"diskUsed", 10.0},
                                   {"diskTotal", 100.0},
                                   {"load1", 0.01 * (_n % 300)}}}});
    }

    void _pushAlert() {
        const demo::DemoServer& s = demo::workspaces().first().servers.first();
        ++_alertsSent;
        _backend.wsSendJson(Json{{"type", "alert:event"},
                                 {"payload",
                                  {{"id", "soak-" + std::to_string(_alertsSent)},
                                   {"serverId", s.id},
                                   {"severity", "critical"},
                                   {"message", "CPU 使用率过高 #" + std::to_string(_alertsSent)},
                                   {"isResolved", false},
                                   {"createdAt", demo::isoAgo(0)}}}});
    }

    StubBackend& _backend;
    QTimer _metrics;
    QTimer _alerts;
    qint64 _n = 0;
    int _alertsSent = 0;
    std::vector<std::function<void()>> _unlisten;
};

int soak(Client& client, StubBackend& backend, int minutes) {
    Pushes pushes(backend);
    client.select(kRailWall, 1000);
    std::printf("minute  resident MB  heap MB\n");
    std::vector<double> resident{residentMb()}, heap{heapMb()};
    std::printf("%6d  %11.1f  %7.1f\n", 0, resident.back(), heap.back());
    std::fflush(stdout);
    QElapsedTimer clock;
    clock.start();
    for (int minute = 1; minute <= minutes; ++minute) {
        while (clock.elapsed() < qint64(minute) * 60000) {
            const qint64 walkStart = clock.elapsed();
            client.walk(200);
            const qint64 rest = 5000 - (clock.elapsed() - walkStart);
            if (rest > 0) runFor(int(rest));
        }
        resident.push_back(residentMb());
        heap.push_back(heapMb());
        std::printf("%6d  %11.1f  %7.1f\n", minute, resident.back(), heap.back());
        std::fflush(stdout);
    }
    std::printf("pushes received %lld of %lld, alerts %d of %d, detail tabs not reached %d\n",
                pushes.metricsSeen, pushes.sent(), pushes.alertsSeen, pushes.alertsSent(),
                client.tabsMissed);
    if (minutes > 5) {
        const double hours = (minutes - 5) / 60.0;
        std::printf(
            "after minute 5: resident %+.1f MB (%+.2f MB an hour), heap %+.1f MB (%+.2f MB "
            "an hour)\n",
            resident.back() - resident[5], (resident.back() - resident[5]) / hours,
            heap.back() - heap[5], (heap.back() - heap[5]) / hours);
    }
    return 0;
}

int cycles(Client& client, int count) {
    std::printf("%-28s %14s %14s\n", "page", "heap growth MB", "resident MB");
    const auto measure = [](const char* name, const std::function<void()>& once, int count) {
        // The first visits fill caches that stay for the run; the growth is counted after them.
        for (int i = 0; i < 3; ++i) once();
        malloc_trim(0);
        const double heap0 = heapMb(), resident0 = residentMb();
        for (int i = 0; i < count; ++i) once();
        malloc_trim(0);
        std::printf("%-28s %+14.2f %+14.2f\n", name, heapMb() - heap0, residentMb() - resident0);
        std::fflush(stdout);
    };
    for (int entry = 0; entry < kRailEntries; ++entry) {
        if (entry == kRailWall) continue;
        const QString name = QStringLiteral("rail_%1").arg(entry);
        measure(
            qPrintable(name),
            [&] {
                client.select(entry, 60);
                client.select(kRailWall, 60);
            },
            count);
    }
    measure(
        "server detail, every tab", [&] { client.visitDetail(40); }, count);
    if (client.tabsMissed > 0) std::printf("detail tabs not reached: %d\n", client.tabsMissed);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bench::startAsTheClientDoes();
    bench::useXcbUnlessSet();
    QApplication app(argc, argv);
    AppTheme::apply(app);
    const QStringList args = app.arguments();
    const int minutes = bench::option(args, "--minutes", 30);
    const int cycleCount = bench::option(args, "--cycles", 0);

    TempProfile profile;
    auto ready = runTask(SessionStore::instance().init(std::make_unique<MemoryCredentialStore>()));
    bench::spin([&] { return ready->done; });
    StubBackend backend;
    bench::useStandIn(backend);
    demo::addAllRoutes(backend);
    // The stand-in keeps every request it serves and every frame the client sends (each visit
    // of the wall subscribes again) for tests to read; in a day-long run that record would be
    // the growth measured, not the client's.
    QObject::connect(&backend, &StubBackend::requestReceived, &backend,
                     [&backend] { backend.clearRequests(); });
    QObject::connect(&backend, &StubBackend::wsMessageReceived, &backend,
                     [&backend] { backend.clearWsReceived(); });
    ApiClient::instance().accessToken = QString::fromLatin1(demo::kToken);
    ApiConfig::wsUrl = backend.wsUrl();
    ApiConfig::updateBaseUrl = backend.origin() + QStringLiteral("/updates");
    HomePage::autoUpdateDelayMs = 3600000;

    Client client(backend);
    if (!client.start()) {
        std::fprintf(stderr, "the home page never showed its rail\n");
        return 1;
    }
    return cycleCount > 0 ? cycles(client, cycleCount) : soak(client, backend, minutes);
}
