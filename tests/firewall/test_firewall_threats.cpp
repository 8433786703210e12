// The threats sub-tab of the firewall page against the stand-in backend: an empty and a full
// analysis, the caps on attackers and events, the toolbar while loading, and failures.
#include <QPointer>
#include <QPushButton>

#include "firewall_fixture.h"
#include "models/json_readers.h"
#include "pages/server/firewall/firewall_section.h"
#include "pages/server/firewall/firewall_threats_tab.h"

// Opens the firewall page in a real window with canned HTTP replies and checks what its third tab
// displays. Control runs the same way in each test: openThreats() registers the replies, opens the
// page, clicks the tab and, unless told otherwise, waits until the tab stops loading. The small
// static helpers then find sections, tables and tiles by object name and turn them into plain
// strings for comparison. Tests that look at the loading state or a pending answer pass wait =
// false and use a delayed or held reply. A reply registered later replaces the earlier one for the
// next request.
class TestFirewallThreats : public FirewallFixture {
    Q_OBJECT

    FirewallPage* openThreats(const StubReply& reply, bool wait = true) {
        // All replies are registered before open(), so a request sent as soon as the page or its
        // tab appears already finds its answer.
        _backend->on("GET", kRules, StubReply::json(fx::rulesAnswer(Json::array())));
        _backend->on("GET", kStatus, StubReply::json(fx::status()));
        _backend->on("GET", kThreats, reply);
        FirewallPage* page = open();
        clickTab(page, 2);
        // QTRY_VERIFY returns without a value when it fails, which does not compile in a function
        // returning a pointer, so it sits in a void lambda. After a timeout the failure is
        // recorded, but the page is still returned and the test goes on.
        if (wait) [&] { QTRY_VERIFY(!page->threatsTab()->isLoading()); }();
        return page;
    }

    static FirewallSection* section(FirewallPage* page, const char* name) {
        return child<FirewallSection>(page, name);
    }
    // Gives an empty string when the section's content is not a label, for example when it holds a
    // table, so a comparison with a hint text then fails cleanly.
    static QString hint(FirewallSection* s) {
        auto* label = qobject_cast<QLabel*>(s->content());
        return label ? label->text() : QString();
    }
    // Null while the section shows a hint label in place of rows; the tests call it only where
    // their reply contains rows.
    static KitTableBase* table(FirewallSection* s) {
        return qobject_cast<KitTableBase*>(s->content());
    }
    static KitTile* tile(FirewallPage* page, int i) {
        return page->findChild<KitTile*>(QStringLiteral("threatTile-%1").arg(i));
    }
    static QStringList tileLine(KitTile* t) {
        return {t->label(), t->value(), t->sub().value_or(QStringLiteral("<none>"))};
    }

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }
    // Runs before every test function and every data row, so replies and request counts are set up
    // anew for each case.
    void init() { QVERIFY(start()); }
    void cleanup() { stopWindow(); }

    void anEmptyAnalysisShowsZerosAndHints() {
        // The lists and totals are left out altogether, so this also checks that absent fields
        // read as zero or empty and are no load error.
        Json empty = {{"supported", true},
                      {"collected_at", 1'700'000'000'000},
                      {"duration_ms", 12},
                      {"blocked", {{"counters_known", false}}}};
        FirewallPage* page = openThreats(StubReply::json(empty));
        QVERIFY(shown(page, "threatsData"));
        QCOMPARE(tileLine(tile(page, 0)), (QStringList{"攻击次数", "0", "窗口 0 天"}));
        // With counters_known false the subtitle says that the host reports no counters; the full
        // analysis below shows a packet count in the same place.
        QCOMPARE(tileLine(tile(page, 4)), (QStringList{"已拦截 IP", "0", "该主机不上报计数"}));
        QCOMPARE(hint(section(page, "trendSection")), QStringLiteral("没有趋势数据"));
        QCOMPARE(hint(section(page, "countrySection")), QStringLiteral("没有地理信息"));
        QCOMPARE(hint(section(page, "attackerSection")), QStringLiteral("没有识别到攻击源"));
        QCOMPARE(hint(section(page, "eventSection")), QStringLiteral("没有事件"));
        QCOMPARE(child<QLabel>(page, "threatsCollected")->text(),
                 QStringLiteral("采集于 ") + formatStamp(1.7e12) + QStringLiteral(" · 耗时 12 ms"));
    }

    void aFullAnalysisFillsTilesAndTables() {
        FirewallPage* page = openThreats(StubReply::json(fx::threats(5, 6)));
        QCOMPARE(tileLine(tile(page, 0)), (QStringList{"攻击次数", "5120", "窗口 7 天"}));
        // This tile has no subtitle at all, hence the marker from tileLine().
        QCOMPARE(tileLine(tile(page, 1)), (QStringList{"今日攻击", "380", "<none>"}));
        QCOMPARE(tileLine(tile(page, 2)), (QStringList{"攻击源 IP", "212", "今日 41"}));
        QCOMPARE(tileLine(tile(page, 3)), (QStringList{"请求总数", "120000", "独立 IP 3400"}));
        QCOMPARE(tileLine(tile(page, 4)), (QStringList{"已拦截 IP", "57", "命中 99120 包"}));
        QCOMPARE(tile(page, 0)->color(), AppTheme::rose());
        QCOMPARE(tile(page, 4)->color(), AppTheme::green());

        KitTableBase* trend = table(section(page, "trendSection"));
        // Only the first five columns are compared as text; column 5 holds a meter widget and is
        // read separately.
        QCOMPARE(rowTexts(trend, 0).mid(0, 5),
                 (QStringList{"2026-12-14", "5000", "20000", "900", "80"}));
        auto* meter = trend->cellView(0, 5)->findChild<KitMeter*>();
        // 5000 out of 20000 makes 25 percent.
        QCOMPARE(meter->value(), 25.0);
        QCOMPARE(trend->cellView(1, 5)->findChild<KitMeter*>()->value(), 0.0);  // no requests

        KitTableBase* countries = table(section(page, "countrySection"));
        QCOMPARE(rowTexts(countries, 0), (QStringList{"美国", "洛杉矶", "2100", "3000", "120"}));
        // A country entry without names falls back to "未知" for the country and a dash for the
        // city, and its numbers are still listed.
        QCOMPARE(rowTexts(countries, 1), (QStringList{"未知", "—", "12", "40", "3"}));

        KitTableBase* attackers = table(section(page, "attackerSection"));
        QCOMPARE(attackers->rowCount(), 5);
        // Country and city, country alone, neither; no categories reads "—".
        QCOMPARE(cellText(attackers, 0, 1), QStringLiteral("美国 / 洛杉矶"));
        QCOMPARE(cellText(attackers, 2, 1), QStringLiteral("美国"));
        // With no location known the cell stays empty, unlike the categories column, which shows a
        // dash.
        QCOMPARE(cellText(attackers, 1, 1), QString());
        QCOMPARE(cellText(attackers, 0, 4), QStringLiteral("—"));
        QCOMPARE(cellText(attackers, 1, 4), QStringLiteral("sqli, scanner"));
        QCOMPARE(cellText(attackers, 0, 5), formatStamp(1.7e12));
        // An attacker not yet blocked stands out twice, by an amber pill and by a warning tint on
        // the whole row; a blocked one, as in row 1, has no tint.
        QCOMPARE(cellText(attackers, 0, 6), QStringLiteral("未拦截"));
        QCOMPARE(pillColors(attackers, 0, 6), QList<QColor>{AppTheme::amber()});
        QCOMPARE(attackers->rowTint(0), kitToneColor(QStringLiteral("warn")));
        QCOMPARE(cellText(attackers, 1, 6), QStringLiteral("已拦截"));
        QVERIFY(!attackers->rowTint(1));

        KitTableBase* events = table(section(page, "eventSection"));
        // Event 0 comes without a request method, so column 2 shows a dash; event 1 has one and
        // shows "GET".
        QCOMPARE(rowTexts(events, 0), (QStringList{formatStamp(1.7e12), "198.51.100.0", "—",
                                                   "/wp-login.php?try=0", "404", "scanner", "是"}));
        QCOMPARE(cellText(events, 1, 2), QStringLiteral("GET"));
        QCOMPARE(pillColors(events, 1, 6), QList<QColor>{AppTheme::textSecondary()});
        // Every table as tall as its rows: the tab scrolls as one list.
        QCOMPARE(events->height(), firewallTableHeight(6));
    }

    void attackersAndEventsAreCapped_data() {
        QTest::addColumn<int>("attackers");
        QTest::addColumn<int>("events");
        QTest::addColumn<int>("shownAttackers");
        QTest::addColumn<int>("shownEvents");
        // The caps are 60 attackers and 80 events; lists of exactly that length are shown whole.
        QTest::newRow("at the caps") << 60 << 80 << 60 << 80;
        // One entry more in each list, 61 and 81, must leave the row counts at 60 and 80.
        QTest::newRow("one over") << 61 << 81 << 60 << 80;
    }

    void attackersAndEventsAreCapped() {
        QFETCH(int, attackers);
        QFETCH(int, events);
        QFETCH(int, shownAttackers);
        QFETCH(int, shownEvents);
        FirewallPage* page = openThreats(StubReply::json(fx::threats(attackers, events)));
        KitTableBase* a = table(section(page, "attackerSection"));
        KitTableBase* e = table(section(page, "eventSection"));
        QCOMPARE(a->rowCount(), shownAttackers);
        QCOMPARE(e->rowCount(), shownEvents);
        // The height follows the rows shown, not the entries received, so a capped table leaves no
        // blank space below its last row.
        QCOMPARE(a->height(), firewallTableHeight(shownAttackers));
        a->scrollToRow(shownAttackers - 1);
        QCOMPARE(cellText(a, shownAttackers - 1, 0),
                 QStringLiteral("203.0.113.%1").arg(shownAttackers - 1));  // the first ones
    }

    void theToolbarFollowsTheLoad() {
        // The 300 ms delay leaves time to check the loading state, which is why this call does not
        // wait for the load.
        FirewallPage* page = openThreats(StubReply::json(fx::threats(1, 1)).after(300), false);
        auto* reload = child<KitButton>(page, "threatsReload");
        QVERIFY(shown(page, "threatsLoading"));
        QCOMPARE(child<KitLoading>(page, "threatsLoading")->message(),
                 QStringLiteral("正在解析 Web 日志（约一分钟内缓存）…"));
        QVERIFY(!reload->isEnabled());
        QVERIFY(shown(page, "threatsBusy"));
        QVERIFY(!shown(page, "threatsCollected"));
        QTRY_VERIFY(shown(page, "threatsData"));
        QVERIFY(reload->isEnabled());
        QVERIFY(!shown(page, "threatsBusy"));
        // A reload keeps the analysis and its time on screen.
        click(reload);
        // The button is disabled at once by the click, so a second click cannot start another load
        // while this one is out.
        QVERIFY(!reload->isEnabled());
        QVERIFY(shown(page, "threatsData"));
        QVERIFY(shown(page, "threatsCollected"));
        QTRY_VERIFY(reload->isEnabled());
        // One request came from opening the tab and one from the reload.
        QCOMPARE(_backend->count("GET", kThreats), 2);
    }

    void failuresAndUnsupportedHosts_data() {
        QTest::addColumn<StubReply>("reply");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("text");
        QTest::newRow("backend error")
            << StubReply::json({{"message", "日志目录不可读"}}, 500) << "threatsError"
            << "日志目录不可读";
        // A JSON string is valid JSON but no object, so reading it fails. Only the start of the
        // message is compared, because detail may follow the prefix.
        QTest::newRow("not an object") << StubReply::json("text") << "threatsError"
                                       << "加载失败：";
        QTest::newRow("unsupported with reason")
            << StubReply::json({{"supported", false}, {"reason", "未找到日志"}})
            << "threatsUnsupported"
            << "未找到日志";
        // Without a reason from the backend the view falls back to a fixed subtitle.
        QTest::newRow("unsupported without reason")
            << StubReply::json({{"supported", false}}) << "threatsUnsupported"
            << "需要 nginx / apache 访问日志";
    }

    void failuresAndUnsupportedHosts() {
        QFETCH(StubReply, reply);
        QFETCH(QString, view);
        QFETCH(QString, text);
        FirewallPage* page = openThreats(reply);
        QTRY_VERIFY(shown(page, qPrintable(view)));
        // shown() yields null when that view is not on screen, so the view itself decides which
        // branch checks the row.
        if (auto* error = shown<KitError>(page, "threatsError")) {
            QVERIFY2(error->message().startsWith(text), qPrintable(error->message()));
            // The good reply has to be registered before the retry click, or the retry would get
            // the failure again.
            _backend->on("GET", kThreats, StubReply::json(fx::threats(1, 1)));
            QTest::mouseClick(error->retryButton(), Qt::LeftButton);
            QTRY_VERIFY(shown(page, "threatsData"));
        } else {
            auto* empty = shown<KitEmpty>(page, "threatsUnsupported");
            QCOMPARE(empty->title(), QStringLiteral("这台主机没有可解析的 Web 日志"));
            QCOMPARE(empty->subtitle().value_or(QString()), text);
        }
    }

    void aFailedReloadKeepsTheAnalysis() {
        FirewallPage* page = openThreats(StubReply::json(fx::threats(2, 2)));
        _backend->on("GET", kThreats, StubReply::json({{"message", "忙"}}, 503));
        click(child(page, "threatsReload"));
        // The error is stored on the tab even though no error view appears, so it serves as the
        // sign that the reload has finished.
        QTRY_VERIFY(page->threatsTab()->error());
        QVERIFY(shown(page, "threatsData"));
        QVERIFY(!shown(page, "threatsError"));
        QVERIFY(child<KitButton>(page, "threatsReload")->isEnabled());
    }

    // Leaving the tab while its first, slow analysis still loads and coming back waits for
    // that analysis: the backend is not asked a second time, and the answer still lands.
    void returningWhileTheFirstAnalysisLoadsAsksOnce() {
        // The analysis is answered when the test releases it.
        FirewallPage* page = openThreats(StubReply::json(fx::threats(2, 2)).heldBack(), false);
        // The request must have reached the backend before the tab is left, so that the analysis
        // is really pending during the switches.
        QTRY_COMPARE(_backend->count("GET", kThreats), 1);
        clickTab(page, 0);
        clickTab(page, 2);
        clickTab(page, 1);
        clickTab(page, 2);
        QVERIFY(page->threatsTab()->isLoading());
        _backend->releaseHeld();
        QTRY_VERIFY_WITH_TIMEOUT(!page->threatsTab()->isLoading(), 10000);
        QVERIFY(shown(page, "threatsData"));
        // A second request might be sent late, so the count is taken again only after some more
        // time.
        letAnswersArrive(300);
        QCOMPARE(_backend->count("GET", kThreats), 1);
    }

    void anAnswerAfterThePageClosedIsDropped() {
        QPointer<FirewallPage> page =
            openThreats(StubReply::json(fx::threats(3, 3)).after(200), false);
        // Deleting the page before its request is out would leave no answer to drop.
        QTRY_COMPARE(_backend->count("GET", kThreats), 1);
        delete page.data();
        // 400 ms is longer than the reply's 200 ms delay, so the answer comes in while the page is
        // already gone; the test must get through this wait without a crash.
        letAnswersArrive(400);
        QVERIFY(!page);
    }
};

// Generates this program's own main(). The .moc include below is needed because the Q_OBJECT class
// is declared in a .cpp file.
QTEST_MAIN(TestFirewallThreats)
#include "test_firewall_threats.moc"
