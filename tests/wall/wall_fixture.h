#pragma once
// What the monitor-wall tests share: a profile, the stand-in backend with scripted servers and
// samples, and a window holding the wall the way the home page or a wall process does.
#include <QAbstractButton>
#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>
#include <algorithm>
#include <memory>

#include "app/main_window.h"
#include "core/api_client.h"
#include "core/api_config.h"
#include "core/snapshot_cache.h"
#include "models/json_readers.h"
#include "pages/wall/monitor_wall_page.h"
#include "pages/wall/wall_card.h"
#include "services/realtime_service.h"
#include "support/lazy_list_checks.h"
#include "support/stub_backend.h"
#include "support/test_helpers.h"
#include "theme/app_theme.h"

namespace wall_test {

inline const QString kWs = QStringLiteral("w1");

inline Json server(const char* id, const char* name, bool online = true,
                   std::optional<const char*> ip = std::nullopt) {
    Json s = Json::object();
    s["id"] = id;
    s["name"] = name;
    s["host"] = std::string(id) + ".hosts.example";
    s["ip"] = ip ? Json(*ip) : Json(nullptr);
    s["status"] = online ? "online" : "offline";
    s["online"] = online;
    return s;
}

// A backend sample `secsAgo` seconds old, in UTC as the backend writes it.
inline Json sample(double cpu, qint64 secsAgo = 5) {
    const QDateTime t = QDateTime::currentDateTimeUtc().addSecs(-secsAgo);
    return Json{{"time", toStd(t.toString(Qt::ISODateWithMs))},
                {"cpuPercent", cpu},
                {"memUsed", 512.0 * 1024 * 1024},
                {"memTotal", 2048.0 * 1024 * 1024},
                {"diskUsed", 10.0 * 1024 * 1024 * 1024},
                {"diskTotal", 40.0 * 1024 * 1024 * 1024},
                {"netInBytes", 1536},
                {"netOutBytes", 3 * 1024 * 1024},
                {"load1", 0.5}};
}

inline QString metricsPath(const QString& id) {
    return QStringLiteral("/workspaces/%1/servers/%2/metrics").arg(kWs, id);
}

inline QString serversPath() {
    return QStringLiteral("/workspaces/%1/servers").arg(kWs);
}

// What one card shows, compared whole.
struct CardView {
    QString name, address, load, traffic;
    bool noData = false;
    QColor dot;
    QList<WallMeterRow> meters;
    bool operator==(const CardView&) const = default;
};

inline CardView view(const WallCard* c) {
    return {c->nameText(),    c->addressText(), c->loadText(), c->trafficText(),
            c->showsNoData(), c->dotColor(),    c->meterRows()};
}

// The cards' ids as the eye reads them: rows top to bottom, each left to right.
inline QStringList shownOrder(const MonitorWallPage* page) {
    QList<WallCard*> cards = page->cards();
    std::stable_sort(cards.begin(), cards.end(), [](WallCard* a, WallCard* b) {
        const QRect ra = a->geometry(), rb = b->geometry();
        return ra.top() != rb.top() ? ra.top() < rb.top() : ra.left() < rb.left();
    });
    QStringList ids;
    for (WallCard* c : cards) {
        if (c->isVisible()) ids << c->serverId();
    }
    return ids;
}

// Counts the paint events of the widgets it watches, so a test can tell which cards a change
// repainted.
class PaintCounter : public QObject {
public:
    void watch(QWidget* w) { w->installEventFilter(this); }
    int count(QWidget* w) const { return _counts.value(w); }
    int total() const {
        int n = 0;
        for (int c : _counts) n += c;
        return n;
    }
    void reset() { _counts.clear(); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) _counts[o] += 1;
        return false;
    }

private:
    QHash<QObject*, int> _counts;
};

class WallFixture {
public:
    std::unique_ptr<TempProfile> profile;
    std::unique_ptr<StubBackend> backend;
    std::unique_ptr<MainWindow> window;
    QPointer<MonitorWallPage> page;
    std::unique_ptr<QSignalSpy> loads;

    void setUp() {
        profile = std::make_unique<TempProfile>();
        SnapshotCache::instance().close();
        backend = std::make_unique<StubBackend>();
        QVERIFY(backend->start());
        ApiConfig::baseUrl = backend->baseUrl();
        ApiConfig::wsUrl = backend->wsUrl();
        ApiClient::instance().accessToken = QStringLiteral("tok-wall");
        RealtimeService::pingIntervalMs = 3600000;
        RealtimeService::connectTimeoutMs = 5000;
        RealtimeService::retryBaseMs = 20;
        RealtimeService::retryCapMs = 200;
        MonitorWallPage::refreshIntervalMs = 3600000;
        MonitorWallPage::metricsInFlight = 8;
        MonitorWallPage::pushFrameMs = 16;
    }

    void tearDown() {
        closeWall();
        window.reset();
        RealtimeService::instance().reset();
        backend.reset();
        ApiClient::instance().accessToken.reset();
        MonitorWallPage::detailPageFactory = nullptr;
        SnapshotCache::instance().close();
        profile.reset();
    }

    // The backend lists `servers`; each gets `samples[id]` (an array or a reply) or none.
    void serve(const Json& servers, const QHash<QString, StubReply>& metrics = {}) {
        backend->on("GET", serversPath(), StubReply::json(servers));
        for (const Json& s : servers) {
            const QString id = toQString(s["id"].get<std::string>());
            backend->on("GET", metricsPath(id),
                        metrics.contains(id) ? metrics[id] : StubReply::json(Json::array()));
        }
    }

    void openWall(WallMode mode = WallMode::embedded, QSize size = {1280, 800}) {
        if (!window) {
            window = std::make_unique<MainWindow>(
                WindowSpec{"wall_test_bounds", {1280, 800}, {300, 300}, "wall"});
            window->resize(size);
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        }
        page = new MonitorWallPage(kWs, mode);
        loads = std::make_unique<QSignalSpy>(page.data(), &MonitorWallPage::loaded);
        window->stack()->replaceAll(page, PageTransition::none());
        QTRY_VERIFY(page->isVisible());
    }

    // The list that builds the wall's cards.
    LazyCardsBase* cardList() const { return page->findChild<LazyCardsBase*>(); }

    // Opens the wall and waits for its first load to be applied and its cards in view built.
    void openLoaded(WallMode mode = WallMode::embedded, QSize size = {1280, 800}) {
        openWall(mode, size);
        QVERIFY(loads->wait(5000) || loads->count() > 0);
        QVERIFY(waitUntilBuilt(cardList()));
    }

    void closeWall() {
        if (page) delete page.data();
    }

    // Clicks the refresh button and waits for the load to be applied.
    void refresh() {
        const int before = int(loads->count());
        QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(loads->count() > before, 5000);
        QVERIFY(waitUntilBuilt(cardList()));
    }

    // Where a widget's point lies in the window, for events sent through the window.
    QPoint inWindow(QWidget* w, QPoint p) const { return w->mapTo(window.get(), p); }
    QWindow* handle() const { return window->windowHandle(); }
};

}  // namespace wall_test
