// The monitor wall's live side against the stand-in backend's real WebSocket server: pushed
// samples and status changes, the live badge, full screen, the separate wall window and the
// standalone wall's close button.
#include "wall_fixture.h"

#include "core/wall_launcher.h"
#include "platform/process_runner.h"
#include "support/qtest_coro.h"
#include "widgets/snack_bar.h"

using namespace wall_test;

namespace {

// Records what the wall asks to start instead of starting it.
class RecordingRunner : public ProcessRunner {
public:
    explicit RecordingRunner(bool starts) : _starts(starts) {}

    QCoro::Task<ProcessResult> run(QString, QStringList) override { co_return ProcessResult{}; }
    std::optional<qint64> startDetached(QString program, QStringList args, QString) override {
        started << QPair<QString, QStringList>(program, args);
        if (!_starts) return std::nullopt;
        return 4000 + started.size();
    }
    bool kill(qint64) override { return true; }

    QList<QPair<QString, QStringList>> started;

private:
    bool _starts;
};

Json push(const char* type, Json payload) {
    return Json{{"type", type}, {"payload", std::move(payload)}};
}

}  // namespace

class TestWallLive : public QObject {
    Q_OBJECT

    WallFixture f;
    QList<std::function<void()>> offs;
    int seen = 0;  // pushes delivered to the test's own listener, which runs after the wall's

    // Sends a push and waits until the wall has had it.
    void send(const Json& message) {
        const int before = seen;
        f.backend->wsSendJson(message);
        QTRY_VERIFY(seen > before);
    }

    void openLive() {
        f.openLoaded();
        QTRY_VERIFY(f.page->isLive());
        for (const char* type : {"metrics:update", "server:status"})
            offs << RealtimeService::instance().on(type,
                                                   [this](const RealtimeMessage&) { ++seen; });
    }

    // Has every watched card painted once more, so that anything still due is behind us and
    // what the counter sees next is caused by the test.
    void settlePaints(PaintCounter& paints, const QList<WallCard*>& cards) {
        paints.reset();
        for (WallCard* c : cards) c->update();
        QTRY_VERIFY(std::all_of(cards.begin(), cards.end(),
                                [&](WallCard* c) { return paints.count(c) > 0; }));
        paints.reset();
    }

    QList<Json> framesOfType(const char* type) const {
        QList<Json> out;
        for (const QString& text : f.backend->wsReceived()) {
            const Json frame = parseJson(text.toUtf8());
            if (frame["type"] == type) out << frame;
        }
        return out;
    }

    void threeServers() {
        Json withTraffic = sample(20);
        f.serve(Json::array({server("a", "alpha"), server("b", "beta"), server("c", "gamma")}),
                {{"a", StubReply::json(Json::array({withTraffic}))},
                 {"b", StubReply::json(Json::array({withTraffic}))}});
    }

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }
    void init() {
        f.setUp();
        seen = 0;
    }
    void cleanup() {
        for (const auto& off : std::as_const(offs)) off();
        offs.clear();
        f.tearDown();
    }

    void metricPushMovesOnlyThatCardsMeters() {
        threeServers();
        openLive();
        PaintCounter paints;
        for (WallCard* c : f.page->cards()) paints.watch(c);
        settlePaints(paints, f.page->cards());
        QPointer<WallCard> b = f.page->cardFor("b");
        const QString traffic = b->trafficText();

        send(push("metrics:update", {{"serverId", "b"},
                                     {"cpuPercent", 93},
                                     {"memUsed", 900},
                                     {"memTotal", 1000},
                                     {"diskUsed", 1},
                                     {"diskTotal", 4},
                                     {"load1", 3.14159}}));
        // Shown with the next frame, by the same card, not a rebuilt grid.
        QTRY_COMPARE(b->meterRows()[0].valueText, QStringLiteral("93%"));
        QCOMPARE(f.page->cardFor("b"), b.data());
        const QList<WallMeterRow> rows = b->meterRows();
        QCOMPARE(rows[0].valueText, QStringLiteral("93%"));
        QCOMPARE(rows[1].percent, std::optional<double>(90));
        QCOMPARE(rows[2].percent, std::optional<double>(25));
        QCOMPARE(b->loadText(), QStringLiteral("负载 3.14"));
        QCOMPARE(b->trafficText(), traffic);  // a push carries no counters; the old ones stay
        QTRY_VERIFY(paints.count(b) > 0);
        QCOMPARE(paints.count(f.page->cardFor("a")), 0);
        QCOMPARE(paints.count(f.page->cardFor("c")), 0);

        // A card without a sample gets its meters and no counters.
        WallCard* c = f.page->cardFor("c");
        QVERIFY(c->showsNoData());
        send(push("metrics:update", {{"serverId", "c"}, {"cpuPercent", 12}}));
        QTRY_VERIFY(!c->showsNoData());
        QCOMPARE(c->meterRows()[0].valueText, QStringLiteral("12%"));
        QCOMPARE(c->trafficText(), QStringLiteral("↓ 0 B  ↑ 0 B"));

        // Pushes the wall cannot place change no card.
        QList<CardView> before;
        for (WallCard* card : f.page->cards()) before << view(card);
        send(push("metrics:update", {{"cpuPercent", 99}}));
        send(push("metrics:update", {{"serverId", ""}, {"cpuPercent", 99}}));
        send(push("metrics:update", {{"serverId", "zz"}, {"cpuPercent", 99}}));
        // Once a later push is shown, the ones before it have had their frame too.
        send(push("metrics:update", {{"serverId", "c"}, {"cpuPercent", 12}, {"load1", 7}}));
        QTRY_COMPARE(c->loadText(), QStringLiteral("负载 7.00"));
        before[2].load = c->loadText();
        QList<CardView> after;
        for (WallCard* card : f.page->cards()) after << view(card);
        QCOMPARE(after, before);
        QCOMPARE(f.page->cards().size(), 3);
        QVERIFY(f.page->metricFor("zz").has_value());

        // The next reload puts the backend's newest sample back.
        f.refresh();
        QCOMPARE(f.page->cardFor("b")->meterRows()[0].valueText, QStringLiteral("20%"));
        QVERIFY(f.page->cardFor("c")->showsNoData());
    }

    void aBurstOfPushesShowsTheLatestOfEach() {
        threeServers();
        openLive();
        PaintCounter paints;
        for (WallCard* c : f.page->cards()) paints.watch(c);
        settlePaints(paints, f.page->cards());
        WallCard* a = f.page->cardFor("a");
        WallCard* b = f.page->cardFor("b");
        WallCard* c = f.page->cardFor("c");
        const CardView untouched = view(c);

        // Sent at once: the wall gets them within a frame or two and must end on the last.
        const int before = seen;
        for (int n = 1; n <= 40; ++n) {
            f.backend->wsSendJson(push("metrics:update", {{"serverId", n % 2 ? "a" : "b"},
                                                          {"cpuPercent", n},
                                                          {"memUsed", n},
                                                          {"memTotal", 100},
                                                          {"load1", n / 100.0}}));
        }
        QTRY_COMPARE(seen, before + 40);
        QTRY_COMPARE(a->meterRows()[0].valueText, QStringLiteral("39%"));
        QTRY_COMPARE(b->meterRows()[0].valueText, QStringLiteral("40%"));
        QCOMPARE(a->meterRows()[1].percent, std::optional<double>(39));
        QCOMPARE(b->meterRows()[1].percent, std::optional<double>(40));
        QCOMPARE(a->loadText(), QStringLiteral("负载 0.39"));
        QCOMPARE(f.page->metricFor("a")->cpuPercent, std::optional<double>(39));
        QTRY_VERIFY(paints.count(a) > 0 && paints.count(b) > 0);
        QCOMPARE(paints.count(c), 0);
        QCOMPARE(view(c), untouched);
    }

    void aPushThatReadsTheSameRepaintsNothing() {
        threeServers();
        openLive();
        PaintCounter paints;
        for (WallCard* c : f.page->cards()) paints.watch(c);
        settlePaints(paints, f.page->cards());
        WallCard* b = f.page->cardFor("b");
        WallCard* c = f.page->cardFor("c");
        const CardView shown = view(b);

        // A later sample with the figures b already shows, then one that changes c: once c has
        // painted, b's frame (the same or an earlier one) is behind us.
        f.backend->wsSendJson(push("metrics:update", {{"serverId", "b"},
                                                      {"cpuPercent", 20},
                                                      {"memUsed", 512.0 * 1024 * 1024},
                                                      {"memTotal", 2048.0 * 1024 * 1024},
                                                      {"diskUsed", 10.0 * 1024 * 1024 * 1024},
                                                      {"diskTotal", 40.0 * 1024 * 1024 * 1024},
                                                      {"load1", 0.5}}));
        send(push("metrics:update", {{"serverId", "c"}, {"cpuPercent", 61}}));
        QTRY_COMPARE(c->meterRows()[0].valueText, QStringLiteral("61%"));
        QTRY_VERIFY(paints.count(c) > 0);
        QCOMPARE(paints.count(b), 0);
        QCOMPARE(view(b), shown);
    }

    void pushesHeldWhenTheWallClosesGoNowhere() {
        MonitorWallPage::pushFrameMs = 400;  // long enough to close the wall in between
        threeServers();
        openLive();
        WallCard* a = f.page->cardFor("a");
        send(push("metrics:update", {{"serverId", "a"}, {"cpuPercent", 77}}));
        QCOMPARE(a->meterRows()[0].valueText, QStringLiteral("20%"));  // held for its frame
        f.closeWall();
        // The frame that would have shown it, and pushes after closing: no trace of the wall
        // (a timer or listener left behind would touch freed memory here).
        send(push("metrics:update", {{"serverId", "a"}, {"cpuPercent", 78}}));
        f.backend->on("GET", "/later", StubReply::json(Json::object()).after(600));
        auto later = runTask(ApiClient::instance().get("/later"));
        QTRY_VERIFY_WITH_TIMEOUT(later->done, 5000);
        QVERIFY(!f.page);
    }

    void statusPushTurnsTheCardOffline() {
        threeServers();
        openLive();
        WallCard* a = f.page->cardFor("a");
        QCOMPARE(a->dotColor(), AppTheme::green());

        send(push("server:status", {{"serverId", "a"}, {"online", false}}));
        QCOMPARE(a->dotColor(), AppTheme::rose());
        QCOMPARE(a->borderColor(), AppTheme::alpha(AppTheme::rose(), 0.45));
        QCOMPARE(f.page->servers()[0].status, QStringLiteral("offline"));
        QTRY_COMPARE(a->offlineLevel(), 1.0);  // the border eased over to rose
        QCOMPARE(a->grab().toImage().pixelColor(a->dotRect().center().toPoint()), AppTheme::rose());

        // The same push again changes nothing and repaints nothing.
        PaintCounter paints;
        WallCard* sentinel = f.page->cardFor("c");
        paints.watch(a);
        paints.watch(sentinel);
        settlePaints(paints, {a, sentinel});
        send(push("server:status", {{"serverId", "a"}, {"online", false}}));
        // A paint asked of another card comes with the next frame, and so would a's.
        sentinel->update();
        QTRY_VERIFY(paints.count(sentinel) > 0);
        QCOMPARE(paints.count(a), 0);

        // Only the JSON true is online; the text "true" is not.
        send(push("server:status", {{"serverId", "a"}, {"online", "true"}}));
        QCOMPARE(a->dotColor(), AppTheme::rose());
        send(push("server:status", {{"serverId", "a"}, {"online", true}}));
        QCOMPARE(a->dotColor(), AppTheme::green());
        QCOMPARE(a->borderColor(), AppTheme::outline());
        QCOMPARE(f.page->servers()[0].status, QStringLiteral("online"));
        // No id, or one the wall does not list: nothing.
        send(push("server:status", {{"online", false}}));
        send(push("server:status", {{"serverId", "zz"}, {"online", false}}));
        for (WallCard* c : f.page->cards()) QCOMPARE(c->dotColor(), AppTheme::green());
    }

    void badgeFollowsTheChannel() {
        threeServers();
        openLive();
        QCOMPARE(f.page->liveBadge()->text(), QStringLiteral("实时"));
        QCOMPARE(f.page->liveBadge()->color(), AppTheme::green());
        QCOMPARE(f.page->headerText()->text(),
                 QStringLiteral("共 3 台 · 拖拽卡片换位 · 实时推送中"));
        QTRY_VERIFY(!framesOfType("subscribe").isEmpty());

        f.backend->clearWsReceived();
        f.backend->wsPauseHandshakes(true);
        f.backend->wsCloseAll();
        QTRY_COMPARE(f.page->liveBadge()->text(), QStringLiteral("轮询"));
        QCOMPARE(f.page->liveBadge()->color(), AppTheme::muted());
        QCOMPARE(f.page->headerText()->text(),
                 QStringLiteral("共 3 台 · 拖拽卡片换位 · 每 30 秒刷新"));
        QVERIFY(!f.page->isLive());

        // Back up: the channel subscribes the wall's channels again by itself.
        f.backend->wsPauseHandshakes(false);
        QTRY_VERIFY_WITH_TIMEOUT(f.page->isLive(), 5000);
        QCOMPARE(f.page->liveBadge()->text(), QStringLiteral("实时"));
        QTRY_VERIFY(!framesOfType("subscribe").isEmpty());
        QStringList channels;
        for (const Json& frame : framesOfType("subscribe"))
            for (const Json& c : frame["payload"]["channels"])
                channels << toQString(c.get<std::string>());
        QVERIFY(channels.contains("metrics:update") && channels.contains("server:status"));

        // Closing the wall gives both channels back and stops listening.
        f.backend->clearWsReceived();
        f.closeWall();
        QTRY_COMPARE(framesOfType("unsubscribe").size(), 2);
        QCOMPARE(RealtimeService::instance().channelRefCount("metrics:update"), 0);
        QCOMPARE(RealtimeService::instance().channelRefCount("server:status"), 0);
        // A push after closing reaches the test's listener and no trace of the wall (a listener
        // left behind would touch freed memory here).
        f.backend->wsSendJson(push("metrics:update", {{"serverId", "a"}, {"cpuPercent", 1}}));
        QTRY_VERIFY(seen > 0);
    }

    void badgeIsLiveFromTheStartWhenAlreadyConnected() {
        threeServers();
        RealtimeService::instance().start(kWs);
        QTRY_COMPARE(RealtimeService::instance().state(), RealtimeState::connected);
        f.openWall();
        QVERIFY(f.page->isLive());
        QCOMPARE(f.page->liveBadge()->text(), QStringLiteral("实时"));
    }

    void escapeLeavesFullScreenOnly() {
        threeServers();
        f.openLoaded();
        QTRY_VERIFY(f.page->hasFocus());
        WallIconButton* button = f.page->fullScreenButton();
        QCOMPARE(button->toolTip(), QStringLiteral("全屏铺满这块屏"));

        QTest::keyClick(f.handle(), Qt::Key_Escape);
        QVERIFY(!f.page->isFullScreen());
        QVERIFY(!(f.window->windowState() & Qt::WindowFullScreen));
        QCOMPARE(button->toolTip(), QStringLiteral("全屏铺满这块屏"));

        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(f.page->isFullScreen());
        QVERIFY(f.window->windowState() & Qt::WindowFullScreen);
        QCOMPARE(button->toolTip(), QStringLiteral("退出全屏（Esc）"));
        QCOMPARE(button->glyph(), WallGlyph::FullScreenExit);

        // The focus stays on the wall after a click on its button, so Escape reaches it.
        QTest::keyClick(f.handle(), Qt::Key_Escape);
        QVERIFY(!f.page->isFullScreen());
        QVERIFY(!(f.window->windowState() & Qt::WindowFullScreen));
        QCOMPARE(button->toolTip(), QStringLiteral("全屏铺满这块屏"));
        QCOMPARE(button->glyph(), WallGlyph::FullScreen);

        // The button toggles back and forth; a repeated Escape only leaves once.
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClick(f.handle(), Qt::Key_Escape);
        QTest::keyClick(f.handle(), Qt::Key_Escape);
        QVERIFY(!(f.window->windowState() & Qt::WindowFullScreen));
    }

    void separateWindowStartsAWallProcess_data() {
        QTest::addColumn<bool>("starts");
        QTest::addColumn<QString>("snack");
        QTest::newRow("started") << true << "已打开独立监控墙窗口";
        QTest::newRow("failed") << false << "打开独立窗口失败";
    }

    void separateWindowStartsAWallProcess() {
        QFETCH(bool, starts);
        QFETCH(QString, snack);
        auto owned = std::make_unique<RecordingRunner>(starts);
        RecordingRunner* runner = owned.get();
        auto previous = ProcessRunner::setInstance(std::move(owned));
        threeServers();
        f.openLoaded();
        QVERIFY(!f.page->closeButton());
        WallIconButton* button = f.page->separateWindowButton();
        QVERIFY(button && button->isVisible());
        QCOMPARE(button->toolTip(), QStringLiteral("在独立窗口中打开（可以丢到副屏）"));

        // Every press starts one more; nothing checks for one already open.
        for (int press = 1; press <= 2; ++press) {
            f.window->snackBar()->dismiss();
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(runner->started.size(), press);
            QCOMPARE(runner->started.last().second, QStringList({"--wall", kWs}));
            QVERIFY(f.window->snackBar()->isShowing());
            QCOMPARE(f.window->snackBar()->text(), snack);
        }
        closeWallWindows();
        ProcessRunner::setInstance(std::move(previous));
    }

    void standaloneWallClosesItsWindow() {
        threeServers();
        f.openLoaded(WallMode::standalone);
        QVERIFY(!f.page->separateWindowButton());
        WallIconButton* close = f.page->closeButton();
        QVERIFY(close && close->isVisible());
        QCOMPARE(close->toolTip(), QStringLiteral("关闭这个窗口"));
        QCOMPARE(f.page->cards().size(), 3);

        // A window that refuses to close still ends the process.
        int exits = 0;
        const auto previousExit = MonitorWallPage::exitAfterFailedClose;
        MonitorWallPage::exitAfterFailedClose = [&exits] { ++exits; };
        f.window->setCloseInterceptor([] { return false; });
        QTest::mouseClick(close, Qt::LeftButton);
        QCOMPARE(exits, 1);
        QVERIFY(f.window->isVisible());

        f.window->setCloseInterceptor(nullptr);
        QTest::mouseClick(close, Qt::LeftButton);
        QTRY_VERIFY(!f.window->isVisible());
        QCOMPARE(exits, 1);
        MonitorWallPage::exitAfterFailedClose = previousExit;

        const QString dir = qEnvironmentVariable("WALL_SHOTS");
        if (!dir.isEmpty()) {
            f.window->show();
            QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
            f.window->grab().save(dir + "/wall_standalone.png");
        }
    }
};

QTEST_MAIN(TestWallLive)
#include "test_wall_live.moc"
