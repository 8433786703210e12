// Pictures of the server detail page and the dashboard in their states, for looking at:
// `detail_gallery <folder>` serves scripted answers from the stand-in backend, opens each
// screen in a window and saves a PNG per state into the folder.
#include <QAbstractButton>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>

#include "app/main_window.h"
#include "core/api_config.h"
#include "detail_fixtures.h"
#include "pages/dashboard/dashboard_page.h"
#include "pages/server/server_detail_page.h"
#include "support/stub_backend.h"
#include "theme/app_theme.h"
#include "widgets/telemetry_charts.h"

using namespace detail_fixtures;

namespace {

const QString kMetrics = QStringLiteral("/workspaces/w1/servers/s1/metrics");

// Finds the stack by object name and compares the name of its current view. A stack that is not
// there yet counts as not showing, which lets this serve as a wait condition.
bool shows(QWidget* page, const char* stackName, const char* viewName) {
    auto* stack = page->findChild<QStackedWidget*>(QString::fromLatin1(stackName));
    return stack && stack->currentWidget()->objectName() == QLatin1String(viewName);
}

void save(MainWindow& window, const QString& path) {
    // Lets pending layouts and the chart scenes settle before the picture is taken.
    QTest::qWait(600);
    window.grab().save(path);
    qInfo("%s", qPrintable(path));
}

// Times are set back from now, so the entries keep the same ages on every run: 20 seconds, 7
// minutes, 5 hours and 3 days. With `empty` the same members are sent with zeros and an empty
// list.
Json dashboardStats(bool empty) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Json activity = Json::array();
    if (!empty) {
        activity.push_back({{"serverName", "web-01"},
                            {"isOnline", true},
                            {"timestamp", isoUtc(now.addSecs(-20))}});
        activity.push_back({{"serverName", "db-primary"},
                            {"isOnline", false},
                            {"timestamp", isoUtc(now.addSecs(-60 * 7))}});
        activity.push_back({{"serverName", "cache-02"},
                            {"isOnline", true},
                            {"timestamp", isoUtc(now.addSecs(-3600 * 5))}});
        activity.push_back({{"serverName", "一个名字很长很长的备份服务器（上海二区）"},
                            {"isOnline", false},
                            {"timestamp", isoUtc(now.addDays(-3))}});
    }
    return {{"totalServers", empty ? 0 : 12},
            {"activeMonitors", empty ? 0 : 34},
            {"alertsTotal", empty ? 0 : 7},
            {"avgCpu", empty ? 0.0 : 27.456},
            {"recentActivity", activity}};
}

// Holds values outside 0 to 100 (a CPU of 120 and of -5) and a very long name, to show how the
// bars and labels cope with them.
Json comparison() {
    return Json::array({{{"name", "web-01"}, {"cpu", 37.4}, {"memory", 61.2}, {"disk", 44}},
                        {{"name", "db-primary"}, {"cpu", 120}, {"memory", 88.5}, {"disk", 71}},
                        {{"name", "cache-02"}, {"cpu", -5}, {"memory", 12}, {"disk", 9.6}},
                        {{"name", "一个名字很长很长的备份服务器（上海二区）"},
                         {"cpu", 3},
                         {"memory", 40},
                         {"disk", 97}}});
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    AppTheme::apply(app);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);

    StubBackend backend;
    backend.start();
    // Set before the first page is built, since the pages send their requests to this address.
    ApiConfig::baseUrl = backend.baseUrl();

    // Builds one window per picture, so that no scroll position, tab or hover carries over to the
    // next. The window is destroyed when the lambda returns.
    const auto detail = [&](const QString& name, const Server& s, const StubReply& reply,
                            const char* view, int tab = 0, QSize size = {1280, 900},
                            bool hoverAndScroll = false) {
        backend.on("GET", kMetrics, reply);
        MainWindow window(WindowSpec{"window_bounds", size, {600, 400}, "Corvane"});
        window.resize(size);
        auto* page = new ServerDetailPage(QStringLiteral("w1"), s);
        window.stack()->push(page, PageTransition::none());
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        (void)QTest::qWaitFor([&] { return shows(page, "telemetry", view); }, 5000);
        if (tab > 0) {
            // Tab 0 needs no click. The click comes after the wait, so the telemetry answer has
            // already been shown when the tab changes.
            for (QAbstractButton* b : page->findChildren<QAbstractButton*>()) {
                if (b->objectName() == QStringLiteral("tab-%1").arg(tab)) b->click();
            }
        }
        if (hoverAndScroll) {
            auto* charts = page->findChild<QScrollArea*>(QStringLiteral("telemetryCharts"));
            // The load chart is brought into view first; the short wait lets the scroll take
            // effect before positions are computed from it.
            charts->verticalScrollBar()->setValue(charts->verticalScrollBar()->maximum());
            QTest::qWait(100);
            ChartCard* card = page->findChild<ChartCard*>(QStringLiteral("chart-load"));
            QChart* c = card->chartView()->chart();
            // Takes the spot a third of the way along, index 120 of 360, and maps it from values
            // to chart, then scene, then viewport coordinates, which is what the mouse event
            // needs.
            const QPointF at =
                c->mapToPosition(card->spots()[card->spots().size() / 3], c->series().last());
            QTest::mouseMove(card->chartView()->viewport(),
                             card->chartView()->mapFromScene(c->mapToScene(at)));
        }
        save(window, out + "/" + name + ".png");
    };

    const QDateTime now = QDateTime::currentDateTime();
    // 360 samples 10 s apart cover an hour; the dense picture's 8640 cover a day, and the narrow
    // one's 120 at 30 s an hour again.
    detail("detail-1h", server(true), StubReply::json(history(360, now, 10)), "telemetryCharts");
    detail("detail-24h-dense", server(true), StubReply::json(history(8640, now, 10)),
           "telemetryCharts");
    detail("detail-narrow", server(true), StubReply::json(history(120, now, 30)), "telemetryCharts",
           0, {820, 760});
    detail("detail-hover-scrolled", server(true), StubReply::json(history(360, now, 10)),
           "telemetryCharts", 0, {1280, 900}, true);
    detail("detail-offline-one-sample", server(false, QStringLiteral("db-primary")),
           StubReply::json(history(1, now)), "telemetryCharts");
    detail("detail-empty", server(true), StubReply::json(Json::array()), "telemetryEmpty");
    detail("detail-error", server(true), StubReply::json({{"message", "采集代理未响应"}}, 503),
           "telemetryErrorHost");
    detail("detail-tab-files", server(true), StubReply::json(history(60, now, 60)),
           "telemetryCharts", 1);

    // The dashboard draws on two routes, and both are set before its page exists. The empty state
    // is awaited under the same view name as the filled one.
    const auto dashboard = [&](const QString& name, bool empty, const char* view) {
        backend.on("GET", "/workspaces/w1/dashboard", StubReply::json(dashboardStats(empty)));
        backend.on("GET", "/workspaces/w1/server-comparison",
                   empty ? StubReply::json(Json::array()) : StubReply::json(comparison()));
        MainWindow window(WindowSpec{"window_bounds", {1280, 820}, {600, 400}, "Corvane"});
        window.resize(1280, 820);
        auto* page = new DashboardPage(QStringLiteral("w1"));
        window.stack()->push(page, PageTransition::none());
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        (void)QTest::qWaitFor([&] { return page->findChild<QWidget*>(view)->isVisible(); }, 5000);
        save(window, out + "/" + name + ".png");
    };
    dashboard("dashboard", false, "dashboardContent");
    dashboard("dashboard-empty", true, "dashboardContent");
    return 0;
}
