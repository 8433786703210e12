// Not a test: the home page over the stand-in backend with sample servers, for looking at.
//
//   home_gallery                 a window to click through
//   home_gallery --shots <dir>   saves one picture per state into <dir> and quits
#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QEnterEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "app/main_window.h"
#include "core/api_client.h"
#include "core/api_config.h"
#include "core/credential_store.h"
#include "core/session_store.h"
#include "core/snapshot_cache.h"
#include "pages/home/home_page.h"
#include "pages/home/quick_connect_dialog.h"
#include "pages/home/server_card.h"
#include "widgets/kit_controls.h"
#include "support/qtest_coro.h"
#include "support/stub_backend.h"
#include "support/test_helpers.h"
#include "theme/app_theme.h"

namespace {

// Shows the home page of a real main window over a stub backend filled with made-up servers.
// main() prepares the profile, the session, the backend and the configured addresses before it
// creates the page, because the page starts loading once it is open. Without a picture folder the
// window then simply stays open. With one, a list of steps runs from the event loop, and each step
// either changes the page (by input events or by swapping a backend reply) or saves a picture. The
// steps build on the state left by the ones before them, so their order matters.
Json sampleServers() {
    const QDate today = QDate::currentDate();
    // Expiry dates are counted from today, so the cards keep the same distance to expiry on
    // whatever day the gallery runs. On 1 May, day(5) is 6 May and day(-3) is 28 April.
    const auto day = [&](int n) { return toStd(fmtDate(today.addDays(n))); };
    // The entries differ on purpose in what they carry: ip, region, hostInfo and expiresAt are
    // each missing somewhere. s6 has a full UTC time instead of a plain date, s7 has text that is
    // no date, and s5 has a name and host long enough to test the card's layout.
    return Json::array({
        {{"id", "s1"},
         {"name", "web-prod-01"},
         {"host", "web01.corvane.example"},
         {"ip", "10.20.1.11"},
         {"region", "华东 · 上海"},
         {"isOnline", true},
         {"hostInfo", {{"platform", "Ubuntu 22.04"}}},
         {"expiresAt", day(42)}},
        {{"id", "s2"},
         {"name", "web-prod-02"},
         {"host", "web02.corvane.example"},
         {"ip", "10.20.1.12"},
         {"region", "华东 · 上海"},
         {"isOnline", true},
         {"hostInfo", {{"platform", "Ubuntu 22.04"}}},
         {"expiresAt", day(5)}},
        {{"id", "s3"},
         {"name", "数据库主节点"},
         {"host", "db-master.internal"},
         {"isOnline", false},
         {"os", "Debian 12"},
         {"expiresAt", day(-3)}},
        {{"id", "s4"},
         {"name", "cache-redis"},
         {"host", "cache.corvane.example"},
         {"ip", "10.20.3.7"},
         {"region", "华北 · 北京"},
         {"isOnline", true},
         {"hostInfo", {{"os", "Rocky Linux 9"}}},
         {"expiresAt", day(0)}},
        {{"id", "s5"},
         {"name", "一个名字特别长的日志收集与分析服务器节点"},
         {"host", "log-collector-with-a-very-long-host-name.corvane.example"},
         {"ip", "192.168.100.254"},
         {"region", "西南 · 成都"},
         {"isOnline", true},
         {"hostInfo", {{"platform", "CentOS Stream 9"}}}},
        {{"id", "s6"},
         {"name", "gateway-edge"},
         {"host", "edge.corvane.example"},
         {"isOnline", true},
         {"expiresAt", "2025-03-01T16:00:00Z"}},
        {{"id", "s7"},
         {"name", "ci-runner"},
         {"host", "ci.internal"},
         {"isOnline", false},
         {"expiresAt", "下个月"}},
        {{"id", "s8"},
         {"name", "backup-nas"},
         {"host", "nas.internal"},
         {"ip", "10.20.9.2"},
         {"isOnline", true},
         {"hostInfo", {{"platform", "TrueNAS"}}},
         {"expiresAt", day(400)}},
        {{"id", "s9"},
         {"name", "monitor-probe"},
         {"host", "probe.corvane.example"},
         {"region", "海外 · 新加坡"},
         {"isOnline", true}},
    });
}

// Called at the start and again before picture 14, where it puts back the replies that earlier
// steps replaced. The second workspace has an empty server list.
void serve(StubBackend& backend) {
    backend.on("GET", "/workspaces",
               StubReply::json(Json::array({{{"id", "ws1"}, {"name", "生产环境"}},
                                            {{"id", "ws2"}, {"name", "测试环境"}}})));
    backend.on("GET", "/workspaces/ws1/servers", StubReply::json(sampleServers()));
    backend.on("GET", "/workspaces/ws2/servers", StubReply::json(Json::array()));
    backend.on("GET", "/workspaces/ws1/alert-events", StubReply::json(Json::array()));
    backend.onHandler("PATCH", "/workspaces/ws1/servers/s1", [](const StubRequest&) {
        return StubReply::json({{"ok", true}});
    });
}

// Runs `steps` one after the other, each after the event loop has settled a while.
void chain(QList<std::function<void()>> steps, int gapMs = 450) {
    // An empty list ends the chain.
    if (steps.isEmpty()) return;
    // The list is a parameter taken by value, so taking its first step shortens this call's copy.
    auto step = steps.takeFirst();
    // Step and remaining list are copied into the timer's callback, since this call has returned
    // long before it fires. The next timer starts after the step is done: with a gap of 700 ms,
    // three quick steps run at about 700, 1400 and 2100 ms.
    QTimer::singleShot(gapMs, [step, steps, gapMs] {
        step();
        chain(steps, gapMs);
    });
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    AppTheme::apply(app);
    const QStringList args = app.arguments();
    // indexOf() gives -1 without the flag, and value() gives an empty string past the end. So
    // "--shots" as the last argument, with no folder after it, opens the window as if the flag
    // were missing.
    const int at = int(args.indexOf(QStringLiteral("--shots")));
    const QString shots = at >= 0 ? args.value(at + 1) : QString();

    TempProfile profile;
    auto store = std::make_unique<MemoryCredentialStore>();
    store->entries.insert(QStringLiteral("access_token"), QStringLiteral("t"));
    // app.exec() has not started yet, so the loop below turns the event loop by hand until the
    // session is ready.
    auto ready = runTask(SessionStore::instance().init(std::move(store)));
    while (!ready->done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    StubBackend backend;
    backend.start();
    serve(backend);
    // The addresses come from the started backend and must be set before the page exists, or its
    // first requests would go elsewhere.
    ApiConfig::baseUrl = backend.baseUrl();
    ApiConfig::wsUrl = backend.wsUrl();
    ApiConfig::updateBaseUrl = backend.origin() + QStringLiteral("/updates");
    ApiClient::instance().accessToken = QStringLiteral("t");
    // One hour (60 * 60 * 1000 ms), which keeps the silent update check from starting during the
    // pictures.
    HomePage::autoUpdateDelayMs = 3600000;

    MainWindow window(WindowSpec{
        "window_bounds", {1440, 900}, {1080, 680}, QStringLiteral("Corvane 桌面客户端")});
    window.resize(1440, 900);
    auto* page = new HomePage;
    window.stack()->replaceAll(page, PageTransition::none());
    window.show();
    // Everything below is the picture run.
    if (shots.isEmpty()) return app.exec();

    QDir().mkpath(shots);
    // Draws the main window with the widgets inside it. Dialogs that are windows of their own are
    // not part of this picture, so the two expiry steps grab theirs separately.
    const auto shot = [&window, shots](const QString& name) {
        window.grab().save(shots + QLatin1Char('/') + name + QStringLiteral(".png"));
    };
    // Sends the enter event directly, as no real pointer is over the card. The page is captured by
    // value, so this helper keeps to the first page even after a later step assigns a new one; it
    // is used in the first step alone.
    const auto hover = [page](int index) {
        if (ServerCard* card = page->grid()->cardAt(index)) {
            QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
            QCoreApplication::sendEvent(card, &enter);
        }
    };
    // The steps capture main()'s locals by reference. That holds because main() waits in
    // app.exec() until the last step quits. Forty steps at 700 ms take about 28 seconds.
    chain({
              [&] { hover(1); },
              [&] { shot("01-servers"); },
              [&] { QTest::keyClicks(page->searchField(), QStringLiteral("web")); },
              [&] { shot("02-search"); },
              [&] { QTest::keyClicks(page->searchField(), QStringLiteral("zzz")); },
              [&] { shot("03-search-empty"); },
              [&] {
                  // The field holds "webzzz" by now, because the second typing was added to the
                  // first. Emptying it brings back the full list, which the later click on card 0
                  // needs.
                  page->searchField()->selectAll();
                  QTest::keyClick(page->searchField(), Qt::Key_Delete);
              },
              [&] { spawn(showQuickConnectDialog(page, QStringLiteral("ws1"))); },
              [&] {
                  if (auto* d = window.findChild<QuickConnectDialog*>()) {
                      QTest::keyClick(d->queryField(), Qt::Key_Down);
                      QTest::keyClick(d->queryField(), Qt::Key_Down);
                  }
              },
              [&] { shot("04-quick-connect"); },
              [&] {
                  // The ips of s1, s2, s4 and s8 begin with this text.
                  if (auto* d = window.findChild<QuickConnectDialog*>())
                      QTest::keyClicks(d->queryField(), QStringLiteral("10.20"));
              },
              [&] { shot("05-quick-connect-query"); },
              [&] {
                  if (auto* d = window.findChild<QuickConnectDialog*>()) d->reject();
              },
              [&] { QTest::mouseClick(page->grid()->cardAt(0)->expiryButton(), Qt::LeftButton); },
              [&] {
                  for (QWidget* w : QApplication::topLevelWidgets())
                      if (w->objectName() == "expiryDialog" && w->isVisible())
                          w->grab().save(shots + "/06-expiry-dialog.png");
              },
              [&] {
                  for (QWidget* w : QApplication::topLevelWidgets())
                      if (auto* d = qobject_cast<ExpiryDialog*>(w); d && d->isVisible())
                          d->pickButton()->click();
              },
              [&] {
                  for (QWidget* w : QApplication::topLevelWidgets())
                      if (w->objectName() == "expiryDatePicker" && w->isVisible())
                          w->grab().save(shots + "/07-date-picker.png");
              },
              [&] {
                  // Rejects the date picker and the expiry dialog; the next step does the same
                  // again for a dialog that is still visible after this one.
                  for (QWidget* w : QApplication::topLevelWidgets())
                      if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
              },
              [&] {
                  for (QWidget* w : QApplication::topLevelWidgets())
                      if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
              },
              [&] { page->railButton(5)->click(); },
              [&] { shot("08-rail-wall"); },
              [&] { page->railButton(9)->click(); },
              [&] { shot("09-rail-settings"); },
              [&] { page->railButton(0)->click(); },
              [&] {
                  // The list was loaded before, so with the connection dropped the page falls back
                  // to its stored copy.
                  backend.on("GET", "/workspaces/ws1/servers", StubReply::dropped());
                  page->refreshButton()->click();
              },
              [&] { shot("10-offline-snapshot"); },
              [&] {
                  // The reply takes 3000 ms and the picture follows after about 700, while the
                  // page still waits. The page is replaced about 2100 ms after the click, before
                  // this reply is due.
                  backend.on("GET", "/workspaces/ws1/servers",
                             StubReply::json(sampleServers()).after(3000));
                  page->refreshButton()->click();
              },
              [&] { shot("11-connecting"); },
              [&] {
                  backend.on("GET", "/workspaces",
                             StubReply::json({{"message", "服务器维护中，请稍后再试"}}, 503));
                  SnapshotCache::instance().close();
                  page->grid()->setServers({}, "ws1");
              },
              [&] {
                  // A new page is needed here because the list of workspaces is requested when a
                  // page opens.
                  auto* fresh = new HomePage;
                  window.stack()->replaceAll(fresh, PageTransition::none());
              },
              [&] { shot("12-error"); },
              [&] {
                  backend.on("GET", "/workspaces", StubReply::json(Json::array()));
                  window.stack()->replaceAll(new HomePage, PageTransition::none());
              },
              [&] { shot("13-no-workspace"); },
              [&] {
                  serve(backend);
                  auto* fresh = new HomePage;
                  window.stack()->replaceAll(fresh, PageTransition::none());
                  // The steps above replaced the page in the stack, so the variable has to follow:
                  // the focus step near the end goes through it.
                  page = fresh;
              },
              [&] { window.resize(1080, 760); },
              [&] { shot("14-narrow"); },
              [&] { window.resize(1700, 1000); },
              [&] { shot("15-wide"); },
              [&] { page->grid()->cardAt(2)->findChild<QWidget*>("expiryButton")->setFocus(); },
              [&] { QCoreApplication::quit(); },
          },
          700);
    return app.exec();
}
