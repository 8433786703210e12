// The traffic sub-tab of the firewall page against the stand-in backend: tiles, the throughput
// chart and its shared drawing helpers, the tables, the connection filter, and the 8-second
// refresh that never piles up and stops with its tab.
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QPointer>
#include <QScrollArea>

#include "firewall_fixture.h"
#include "pages/server/firewall/firewall_section.h"
#include "pages/server/firewall/firewall_traffic_tab.h"
#include "pages/server/firewall/traffic_chart.h"
#include "widgets/chart_helpers.h"

namespace {

// Drives the firewall page's second tab with canned readings and checks what it draws, lists and
// requests. reading() assembles one complete answer from defaults that a test can override piece
// by piece, and openTraffic() registers it, opens the page and switches to the tab. From there the
// tests read widgets by object name, or count the requests the backend has seen to judge the
// refresh timer. The refresh period is a static setting shared by all tests: init() makes it too
// long to fire, and a test that needs ticks shortens it before opening the page.
Json someConnections() {
    // Each entry stands for one case: a cross-subnet connection, a listening UDP socket with no
    // peer or process, a peer with port 0, and a loopback connection whose kind is unknown to the
    // page. Tests refer to them by position, so the order matters.
    return Json::array(
        {fx::connection("tcp", "10.0.0.5", 443, "10.0.3.8", 40110, "nginx", "routed", true),
         fx::connection("udp", "10.0.0.5", 53, nullptr, nullptr, nullptr, "listen", false,
                        "UNCONN"),
         fx::connection("tcp", "10.0.0.5", 22, "192.168.1.4", 0, "sshd", "lan", false),
         fx::connection("tcp", "127.0.0.1", 8080, "127.0.0.1", 50443, nullptr, "weird", false)});
}

// The cross-subnet count is passed separately and is not worked out from the connections, so a
// test may give a number that differs from the list.
Json reading(Json series = fx::series(12), Json connections = someConnections(),
             Json forwarded = Json::array(), int crossSubnet = 1) {
    return fx::traffic(std::move(series), std::move(connections), std::move(forwarded),
                       crossSubnet);
}

}  // namespace

class TestFirewallTraffic : public FirewallFixture {
    Q_OBJECT

    // Opens the page and its traffic tab; waits for the first reading when one is answered.
    FirewallPage* openTraffic(const std::optional<StubReply>& reply, bool wait = true) {
        // The rules and status replies are needed too, since the page opens on another tab before
        // the traffic tab is clicked.
        _backend->on("GET", kRules, StubReply::json(fx::rulesAnswer(Json::array())));
        _backend->on("GET", kStatus, StubReply::json(fx::status()));
        // Without a reply the traffic answers stay as the test registered them, for example as a
        // sequence.
        if (reply) _backend->on("GET", kTraffic, *reply);
        FirewallPage* page = open();
        clickTab(page, 1);
        // The lambda takes the bare return that QTRY_VERIFY makes on failure; the page is returned
        // in either case.
        if (wait) [&] { QTRY_VERIFY(!page->trafficTab()->isLoading()); }();
        return page;
    }

    static FirewallTrafficTab* tab(FirewallPage* page) { return page->trafficTab(); }
    static TrafficChartCard* chart(FirewallPage* page) {
        return page->findChild<TrafficChartCard*>(QStringLiteral("trafficChart"));
    }
    static FirewallSection* section(FirewallPage* page, const char* name) {
        return child<FirewallSection>(page, name);
    }
    static QString hint(FirewallSection* s) {
        auto* label = qobject_cast<QLabel*>(s->content());
        // Checks the object name as well, so that some other label used as content does not pass
        // for a hint.
        return label && label->objectName() == u"sectionHint" ? label->text() : QString();
    }
    static KitTableBase* sectionTable(FirewallSection* s) {
        return qobject_cast<KitTableBase*>(s->content());
    }
    // The text of one column for every row of a section's table.
    static QStringList column(FirewallSection* s, int c) {
        QStringList out;
        KitTableBase* t = sectionTable(s);
        // A section that shows its hint has no table and gives an empty list, so a search without
        // matches can be compared with an empty QStringList.
        if (!t) return out;
        for (int r = 0; r < t->rowCount(); ++r) {
            // Each row is brought into view before it is read, since a long table may extend
            // beyond its visible part.
            t->scrollToRow(r);
            out << cellText(t, r, c);
        }
        return out;
    }
    static KitTile* tile(FirewallPage* page, int i) {
        return page->findChild<KitTile*>(QStringLiteral("trafficTile-%1").arg(i));
    }

private Q_SLOTS:
    void initTestCase() {
        AppTheme::apply(*qApp);
        // The chart tests compare line points as soon as a reading is in, so the lines must not
        // still be moving towards them.
        TrafficChartCard::animationMs = 0;
    }
    void init() {
        // An hour, far longer than a test runs, so no tick adds a request and the counts stay
        // exact. Tests of the timer set a short period themselves after this.
        FirewallTrafficTab::refreshIntervalMs = 3'600'000;
        QVERIFY(start());
    }
    void cleanup() {
        stopWindow();
        // The setting is static and would otherwise carry a test's short period over to whatever
        // runs next.
        FirewallTrafficTab::refreshIntervalMs = 8000;
    }

    void chartDrawsTheLastFortySamples_data() {
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("charted");  // 0: no chart
        QTest::newRow("none") << 0 << 0;
        // A single sample gives no line, so the chart stays hidden; two are the fewest that are
        // drawn.
        QTest::newRow("one") << 1 << 0;
        QTest::newRow("two") << 2 << 2;
        // One sample more than the limit, so the oldest must be left out.
        QTest::newRow("forty-one") << 41 << 40;
    }

    void chartDrawsTheLastFortySamples() {
        QFETCH(int, samples);
        QFETCH(int, charted);
        const qint64 last = 1'700'000'000'000;
        FirewallPage* page = openTraffic(StubReply::json(reading(fx::series(samples, last))));
        QVERIFY(shown(page, "trafficData"));
        TrafficChartCard* card = chart(page);
        // The card exists in both cases and is only hidden when there is too little to draw.
        QCOMPARE(card->isVisible(), charted > 0);
        if (charted == 0) {
            // The list then begins with the interfaces.
            auto* interfaces = section(page, "interfacesSection");
            QVERIFY(interfaces->isVisible());
            // The hidden chart must take up no room: the interfaces start right at the layout's
            // top margin, with no gap or leftover spacing above them.
            QCOMPARE(interfaces->y(), card->parentWidget()->layout()->contentsMargins().top());
            return;
        }
        QCOMPARE(card->received().size(), charted);
        QCOMPARE(card->sent().size(), charted);
        // The newest samples, in order: sample i received (i + 1) KB/s and sent half that.
        const int skipped = samples - charted;
        // Samples lie 5 seconds apart and end at last. With 41 samples, one is skipped, so the
        // first point drawn has the value 2 and lies 39 * 5000 = 195000 ms before the newest,
        // whose value is 41.
        QCOMPARE(card->received().first(),
                 QPointF(double(last - qint64(charted - 1) * 5000), skipped + 1.0));
        QCOMPARE(card->received().last(), QPointF(double(last), double(samples)));
        QCOMPARE(card->sent().last().y(), samples / 2.0);
        // The time axis runs exactly from the first charted sample to the last, not from the
        // samples that were skipped.
        QCOMPARE(double(card->timeAxis()->min().toMSecsSinceEpoch()), card->received().first().x());
        QCOMPARE(double(card->timeAxis()->max().toMSecsSinceEpoch()), double(last));
        // The top leaves a fifth of headroom above the highest rate: 41 samples give 41 * 1.2 =
        // 49.2, two give 2.4.
        QCOMPARE(card->axisTop(), std::max(1.0, double(samples)) * 1.2);
    }

    void chartIsDrawnThroughTheSharedHelpers() {
        FirewallPage* page = openTraffic(StubReply::json(reading(fx::series(41))));
        TrafficChartCard* card = chart(page);
        // Both lines: the shared smoothing into a dense line, the shared gradient fill.
        QCOMPARE(card->receivedLine()->line()->points(),
                 smoothCurve(card->received(), 0.25, 2 * chartDisplayBuckets));
        QCOMPARE(card->sentLine()->line()->points(),
                 smoothCurve(card->sent(), 0.25, 2 * chartDisplayBuckets));
        QCOMPARE(card->receivedLine()->line()->pen().color(), AppTheme::green());
        QCOMPARE(card->sentLine()->line()->pen().color(), AppTheme::blue());
        QCOMPARE(card->receivedLine()->line()->pen().widthF(), 2.0);
        // The axes as the detail page's chart card draws them.
        QCategoryAxis* y = card->valueAxis();
        QStringList labels = y->categoriesLabels();
        // Blanks around a label do not count in the comparison.
        for (QString& l : labels) l = l.trimmed();
        QStringList expected = valueAxisLabels(card->axisTop());
        QCOMPARE(labels, expected);
        QCOMPARE(y->min(), 0.0);
        QCOMPARE(y->max(), card->axisTop());
        QCOMPARE(y->gridLinePen(), chartGridLine());
        QCOMPARE(y->labelsFont(), chartLabelStyle().font);
        QCOMPARE(card->timeAxis()->format(), QStringLiteral("HH:mm"));
        QCOMPARE(card->timeAxis()->tickCount(), 5);
        QVERIFY(!card->timeAxis()->isGridLineVisible());
        // Mouse events pass through the chart view to the widgets beneath it, as if it were not
        // there.
        QVERIFY(card->chartView()->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(child<KitPill>(card, "legendSent")->text(), QStringLiteral("上行"));
        // The legend pills must have the colours of their lines: blue for sent, green for
        // received.
        QCOMPARE(child<KitPill>(card, "legendSent")->color(), AppTheme::blue());
        QCOMPARE(child<KitPill>(card, "legendReceived")->text(), QStringLiteral("下行"));
        QCOMPARE(child<KitPill>(card, "legendReceived")->color(), AppTheme::green());
    }

    void lowRatesGiveAnAxisUpTo1point2() {
        // The highest rate is 1000 bytes, about 0.98 KB/s. That is below the floor of 1, so the
        // axis ends at 1 * 1.2 = 1.2 and tiny rates do not fill the whole chart.
        Json low = Json::array({{{"ts", 1000}, {"rx_bps", 100}, {"tx_bps", 900}},
                                {{"ts", 6000}, {"rx_bps", 0}, {"tx_bps", 1000}}});
        FirewallPage* page = openTraffic(StubReply::json(reading(low)));
        QCOMPARE(chart(page)->axisTop(), 1.2);
        // Samples at one instant still give a valid time axis.
        Json same = Json::array({{{"ts", 5000}, {"rx_bps", 2048}, {"tx_bps", 0}},
                                 {{"ts", 5000}, {"rx_bps", 4096}, {"tx_bps", 0}}});
        _backend->on("GET", kTraffic, StubReply::json(reading(same)));
        click(child(page, "trafficRefresh"));
        QTRY_COMPARE(chart(page)->received().size(), 2);
        // The earlier reading had two samples as well, so only the value tells that the new one is
        // drawn: 4096 / 1024 = 4.
        QTRY_COMPARE(chart(page)->received().last().y(), 4.0);
        // Both samples share the timestamp 5000, which would give an axis of zero length; the card
        // has to widen it.
        QVERIFY(chart(page)->timeAxis()->max() > chart(page)->timeAxis()->min());
    }

    void tilesSumUpTheReading_data() {
        QTest::addColumn<int>("crossSubnet");
        QTest::addColumn<bool>("forwarding");
        QTest::addColumn<QColor>("crossColor");
        // Zero cross-subnet connections is the good case and is green; a single one already turns
        // the tile amber.
        QTest::newRow("no cross-subnet, no forwarding") << 0 << false << AppTheme::green();
        QTest::newRow("one cross-subnet, forwarding") << 1 << true << AppTheme::amber();
    }

    void tilesSumUpTheReading() {
        QFETCH(int, crossSubnet);
        QFETCH(bool, forwarding);
        QFETCH(QColor, crossColor);
        Json forwarded = forwarding
                             ? Json::array({fx::connection("tcp", "172.17.0.2", 80, "10.0.0.9",
                                                           5000, nullptr, "lan", false)})
                             : Json::array();
        FirewallPage* page = openTraffic(
            StubReply::json(reading(fx::series(3), someConnections(), forwarded, crossSubnet)));
        QCOMPARE(tile(page, 0)->label(), QStringLiteral("连接总数"));
        // Stays 4 in both rows: the forwarded flow of the second row is not added to the total.
        QCOMPARE(tile(page, 0)->value(), QStringLiteral("4"));
        QCOMPARE(tile(page, 0)->sub().value_or(QString()), QStringLiteral("建立 4"));
        QCOMPARE(tile(page, 1)->value(), QStringLiteral("2"));
        QVERIFY(!tile(page, 1)->sub());
        // Follows the count in the reading. In the first row it is 0 although the connection list
        // still contains a cross-subnet entry.
        QCOMPARE(tile(page, 2)->value(), QString::number(crossSubnet));
        QCOMPARE(tile(page, 2)->color(), crossColor);
        QCOMPARE(tile(page, 3)->value(), forwarding ? QStringLiteral("1") : QStringLiteral("0"));
        QCOMPARE(tile(page, 3)->sub().value_or(QString()),
                 forwarding ? QStringLiteral("已开启内核转发") : QStringLiteral("未开启内核转发"));
        // Without forwarded flows the whole section disappears; it does not show an empty hint as
        // the other sections do.
        QCOMPARE(section(page, "forwardedSection")->isVisible(), forwarding);
    }

    void tablesShowInterfacesPortsAndConnections() {
        FirewallPage* page = openTraffic(StubReply::json(reading()));
        FirewallSection* interfaces = section(page, "interfacesSection");
        QCOMPARE(column(interfaces, 0), (QStringList{"eth0", "docker0"}));
        QCOMPARE(column(interfaces, 1), (QStringList{"up", "down"}));
        QCOMPARE(pillColors(sectionTable(interfaces), 0, 1), QList<QColor>{AppTheme::green()});
        QCOMPARE(pillColors(sectionTable(interfaces), 1, 1),
                 QList<QColor>{AppTheme::textSecondary()});
        // Several addresses are joined by a comma, and an interface without any shows a dash.
        QCOMPARE(column(interfaces, 2), (QStringList{"10.0.0.5/24, fe80::1", "—"}));
        QCOMPARE(column(interfaces, 3), (QStringList{"2.00 KB/s", "0 B/s"}));
        QCOMPARE(column(interfaces, 5), (QStringList{"5.00 GB / 1.00 GB", "5.00 GB / 1.00 GB"}));
        // Tall enough for every row: the tab scrolls as one list.
        QCOMPARE(sectionTable(interfaces)->height(), firewallTableHeight(2));

        FirewallSection* ports = section(page, "portsSection");
        // Port 443 has a process and is being listened on; port 22 has neither and shows dashes in
        // both columns.
        QCOMPARE(column(ports, 0), (QStringList{"443", "22"}));
        QCOMPARE(column(ports, 2), (QStringList{"nginx", "—"}));
        QCOMPARE(column(ports, 4), (QStringList{"监听中", "—"}));

        FirewallSection* connections = section(page, "connectionsSection");
        QCOMPARE(connections->title(), QStringLiteral("连接（4 条）"));
        KitTableBase* t = sectionTable(connections);
        // Unlike the interfaces table, this one keeps a fixed height and scrolls by itself,
        // because the number of connections can be large.
        QCOMPARE(t->height(), 320);
        // The last cell holds two pills with the same text, one for the kind of route and one for
        // the cross-subnet mark; rowTexts() joins them with a plus sign.
        QCOMPARE(rowTexts(t, 0), (QStringList{"TCP", "ESTABLISHED", "10.0.0.5:443",
                                              "10.0.3.8:40110", "nginx", "跨网段+跨网段"}));
        QCOMPARE(pillColors(t, 0, 5), (QList<QColor>{AppTheme::amber(), AppTheme::amber()}));
        QCOMPARE(t->rowTint(0), std::optional<QColor>(kitToneColor(QStringLiteral("warn"))));
        // A listening socket has no other end, so the peer and the process show dashes and the row
        // is not tinted.
        QCOMPARE(rowTexts(t, 1), (QStringList{"UDP", "UNCONN", "10.0.0.5:53", "—", "—", "监听"}));
        QVERIFY(!t->rowTint(1));
        QCOMPARE(cellText(t, 2, 3), QStringLiteral("192.168.1.4"));  // port 0: bare address
        // A kind the page does not know is shown as received, in a muted colour, and is not
        // hidden.
        QCOMPARE(cellText(t, 3, 5), QStringLiteral("weird"));
        QCOMPARE(pillColors(t, 3, 5), QList<QColor>{AppTheme::muted()});
    }

    void emptyListsShowTheirHints() {
        Json answer = reading(fx::series(0), Json::array());
        // The finished reading has filled interface and port lists, so both are overwritten here.
        answer["interfaces"] = Json::array();
        answer["top_ports"] = Json::array();
        FirewallPage* page = openTraffic(StubReply::json(answer));
        QCOMPARE(hint(section(page, "interfacesSection")), QStringLiteral("没有读到网络接口"));
        QCOMPARE(hint(section(page, "portsSection")), QStringLiteral("没有监听端口"));
        QCOMPARE(hint(section(page, "connectionsSection")), QStringLiteral("没有匹配的连接"));
        QCOMPARE(section(page, "connectionsSection")->title(), QStringLiteral("连接（0 条）"));
        QVERIFY(!section(page, "forwardedSection")->isVisible());
    }

    void searchAndSwitchFilterTheConnections_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("crossOnly");
        QTest::addColumn<QStringList>("locals");  // the local addresses listed
        QTest::addColumn<QString>("emptyHint");
        // The protocol is stored as "udp", so this finds it only when case is ignored.
        QTest::newRow("capitals find a lower-case protocol")
            << "UDP" << false << QStringList{"10.0.0.5:53"} << QString();
        // The blanks are trimmed and ports match on a part of the number: 443 is the local port of
        // the first connection and is contained in the peer port 50443 of the last.
        QTest::newRow("port with blanks, local or peer")
            << "  443 " << false << QStringList{"10.0.0.5:443", "127.0.0.1:8080"} << QString();
        // Two of the connections have no process name; they must simply not match.
        QTest::newRow("a process skips connections without one")
            << "ngin" << false << QStringList{"10.0.0.5:443"} << QString();
        QTest::newRow("peer address")
            << "192.168" << false << QStringList{"10.0.0.5:22"} << QString();
        QTest::newRow("cross-subnet only")
            << "" << true << QStringList{"10.0.0.5:443"} << QString();
        // "ssh" does find the sshd connection, but that one is not cross-subnet, so both
        // conditions together leave nothing. With the switch on, the hint names the missing
        // cross-subnet connections.
        QTest::newRow("cross-subnet only, none left")
            << "ssh" << true << QStringList{} << QStringLiteral("没有跨网段连接");
        QTest::newRow("nothing matches")
            << "zzz" << false << QStringList{} << QStringLiteral("没有匹配的连接");
    }

    void searchAndSwitchFilterTheConnections() {
        QFETCH(QString, search);
        QFETCH(bool, crossOnly);
        QFETCH(QStringList, locals);
        QFETCH(QString, emptyHint);
        // One forwarded flow that none of the searches is aimed at, to show that its table is left
        // alone by the filter.
        Json forwarded = Json::array(
            {fx::connection("tcp", "172.17.0.2", 80, "10.0.0.9", 5000, nullptr, "lan", false)});
        FirewallPage* page =
            openTraffic(StubReply::json(reading(fx::series(3), someConnections(), forwarded)));
        if (crossOnly) click(child(page, "trafficCrossOnly"));
        QCOMPARE(child<KitButton>(page, "trafficCrossOnly")->active(), crossOnly);
        if (!search.isEmpty()) QTest::keyClicks(child(page, "trafficSearch"), search);
        FirewallSection* connections = section(page, "connectionsSection");
        // The title counts the connections that pass the filter, not those received. It is waited
        // for, so the list is read only after the filter has been applied.
        QTRY_COMPARE(connections->title(), QStringLiteral("连接（%1 条）").arg(locals.size()));
        QCOMPARE(column(connections, 2), locals);
        QCOMPARE(hint(connections), emptyHint);
        // The forwarded flows are listed whole, whatever the filter says.
        QCOMPARE(column(section(page, "forwardedSection"), 2), QStringList{"172.17.0.2:80"});
        QCOMPARE(_backend->count("GET", kTraffic), 1);  // filtering asks nothing
    }

    void filterIsPlainTextMatching() {
        // A search is compared as text: characters that mean something to a pattern match
        // only themselves.
        QList<TrafficConnection> all;
        // One connection that is not cross-subnet, with characters in its peer and process that
        // would be special in a regular expression.
        all << TrafficConnection(QStringLiteral("tcp"), QStringLiteral("x"),
                                 QStringLiteral("10.0.0.1"), 80, QStringLiteral("a.b"),
                                 std::nullopt, QStringLiteral("p(1)"), QStringLiteral("lan"),
                                 false);
        // As a regular expression "p(1)" would look for "p1" and miss this process; as text it
        // matches.
        QCOMPARE(FirewallTrafficTab::filterConnections(all, QStringLiteral("p(1)"), false).size(),
                 1);
        QCOMPARE(
            FirewallTrafficTab::filterConnections(all, QStringLiteral("10.0.0.*"), false).size(),
            0);
        // The text does occur in the peer "a.b", but the cross-subnet switch excludes the
        // connection, so the search alone is not enough.
        QCOMPARE(FirewallTrafficTab::filterConnections(all, QStringLiteral(".b"), true).size(), 0);
    }

    void refreshSkipsTicksWhileALoadIsUnderWay() {
        FirewallTrafficTab::refreshIntervalMs = 60;
        // The first reading takes many periods to arrive: it comes when the test releases it.
        StubReply first = StubReply::json(reading());
        // The first request stays open until releaseHeld(); the later ones are answered without
        // delay.
        _backend->onSequence("GET", kTraffic, {first.heldBack(), StubReply::json(reading())});
        // No reply is passed, because registering one here would interfere with the sequence.
        FirewallPage* page = openTraffic(std::nullopt, false);
        // The timer already runs during the first load, so the ticks do come and have to be
        // skipped.
        QVERIFY(tab(page)->timerRunning());
        QTRY_COMPARE(_backend->count("GET", kTraffic), 1);
        QVERIFY(shown(page, "trafficLoading"));
        letAnswersArrive(300);  // about five ticks, all while the first load is out
        QCOMPARE(_backend->count("GET", kTraffic), 1);
        _backend->releaseHeld();
        QTRY_VERIFY(tab(page)->result());
        // Once it is in, the ticks load again.
        QTRY_VERIFY(_backend->count("GET", kTraffic) >= 3);
    }

    void refreshStopsWithTheTabAndThePage() {
        FirewallTrafficTab::refreshIntervalMs = 40;
        QPointer<FirewallPage> page = openTraffic(StubReply::json(reading()));
        // Waits for a second request, so the timer is known to have fired before the tab is left.
        QTRY_VERIFY(_backend->count("GET", kTraffic) >= 2);
        clickTab(page, 0);
        QVERIFY(!tab(page)->timerRunning());
        // A request sent just before the switch may still be on its way; it gets time to be
        // counted before the count is taken as the baseline.
        letAnswersArrive(50);
        int count = _backend->count("GET", kTraffic);
        // Five periods of 40 ms, enough for a timer still running to show up in the count.
        letAnswersArrive(200);
        QCOMPARE(_backend->count("GET", kTraffic), count);

        // Back on the tab: the reading held shows at once, the next tick a period later.
        clickTab(page, 1);
        QVERIFY(tab(page)->timerRunning());
        // Checked without waiting: the data must be on screen straight after the click, before a
        // new answer could come in.
        QVERIFY(shown(page, "trafficData"));
        QTRY_VERIFY(_backend->count("GET", kTraffic) > count);

        // Deleted while its tab is open and the timer is running, so this covers the other way for
        // the refresh to end.
        delete page.data();
        letAnswersArrive(50);
        count = _backend->count("GET", kTraffic);
        letAnswersArrive(200);
        QCOMPARE(_backend->count("GET", kTraffic), count);
    }

    void autoRefreshCanBePaused() {
        FirewallTrafficTab::refreshIntervalMs = 40;
        FirewallPage* page = openTraffic(StubReply::json(reading()));
        auto* toggle = child<KitButton>(page, "trafficAuto");
        // The label names 8 seconds although the period here is 40 ms: the text does not follow
        // the setting.
        QCOMPARE(toggle->label(), QStringLiteral("自动刷新 8s"));
        QVERIFY(toggle->active());
        click(toggle);
        QCOMPARE(toggle->label(), QStringLiteral("已暂停"));
        QVERIFY(!toggle->active());
        QVERIFY(!tab(page)->timerRunning());
        // Lets a load begun before the pause finish, so that it is not mistaken for a tick
        // afterwards.
        letAnswersArrive(50);
        const int count = _backend->count("GET", kTraffic);
        letAnswersArrive(200);
        QCOMPARE(_backend->count("GET", kTraffic), count);
        click(child(page, "trafficRefresh"));  // only by hand
        // Exactly one more request: refreshing by hand works while paused and does not start the
        // timer again.
        QTRY_COMPARE(_backend->count("GET", kTraffic), count + 1);
        // Leaving and coming back keeps it paused.
        clickTab(page, 2);
        clickTab(page, 1);
        // Returning to the tab normally restarts the timer, so the pause has to be remembered
        // across the switch.
        QVERIFY(!tab(page)->timerRunning());
        click(toggle);
        QVERIFY(tab(page)->timerRunning());
        QCOMPARE(_backend->count("GET", kTraffic), count + 1);  // switching on loads nothing
    }

    void anAnswerOfAReplacedLoadIsDropped() {
        // The three readings differ in their number of connections, 4, then 1 for the slow one and
        // 2 for the newest, so the total in the first tile tells which of them is displayed.
        Json old = reading(fx::series(3), Json::array({someConnections()[0]}));
        FirewallPage* page = openTraffic(StubReply::json(reading()));
        QCOMPARE(tile(page, 0)->value(), QStringLiteral("4"));
        _backend->on("GET", kTraffic, StubReply::json(old).after(400));
        click(child(page, "trafficRefresh"));
        // The slow request has to reach the backend before the reply is replaced below, or it
        // would be answered with the newer reading.
        QTRY_COMPARE(_backend->count("GET", kTraffic), 2);
        Json newer =
            reading(fx::series(3), Json::array({someConnections()[1], someConnections()[2]}));
        _backend->on("GET", kTraffic, StubReply::json(newer));
        // A click during a load starts a new one that takes its place, whereas a timer tick in the
        // same situation is skipped.
        click(child(page, "trafficRefresh"));
        QTRY_COMPARE(tile(page, 0)->value(), QStringLiteral("2"));
        // Longer than the 400 ms delay, so the old answer has arrived by now; if it were used, the
        // tile would drop to 1.
        letAnswersArrive(600);
        QCOMPARE(tile(page, 0)->value(), QStringLiteral("2"));
        // The dropped answer must not leave the tab in its loading state either.
        QVERIFY(!tab(page)->isLoading());
    }

    void failuresAndUnsupportedHosts_data() {
        QTest::addColumn<StubReply>("reply");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("text");
        QTest::newRow("backend error")
            << StubReply::json({{"message", "agent 不在线"}}, 503) << "trafficError"
            << "agent 不在线";
        // An array is valid JSON but not the object a reading has to be, so the page reports a
        // load failure.
        QTest::newRow("not an object") << StubReply::json(Json::array()) << "trafficError"
                                       << "加载失败：";
        QTest::newRow("unsupported with reason")
            << StubReply::json({{"supported", false}, {"reason", "Windows 暂不支持"}})
            << "trafficUnsupported"
            << "Windows 暂不支持";
        // With no reason given, a fixed text says what the host would need.
        QTest::newRow("unsupported without reason")
            << StubReply::json({{"supported", false}}) << "trafficUnsupported"
            << "需要 agent 具备流量采集能力";
    }

    void failuresAndUnsupportedHosts() {
        QFETCH(StubReply, reply);
        QFETCH(QString, view);
        QFETCH(QString, text);
        // Opened without waiting, so that the loading view can be seen before the answer replaces
        // it.
        FirewallPage* page = openTraffic(reply, false);
        QVERIFY(shown(page, "trafficLoading"));
        QTRY_VERIFY(shown(page, qPrintable(view)));
        if (auto* error = shown<KitError>(page, "trafficError")) {
            QVERIFY2(error->message().startsWith(text), qPrintable(error->message()));
            // From here on the backend answers properly, so the retry button must lead from the
            // error to the data.
            _backend->on("GET", kTraffic, StubReply::json(reading()));
            QTest::mouseClick(error->retryButton(), Qt::LeftButton);
            QTRY_VERIFY(shown(page, "trafficData"));
        } else {
            auto* empty = shown<KitEmpty>(page, "trafficUnsupported");
            QCOMPARE(empty->title(), QStringLiteral("这台主机不支持流量采集"));
            QCOMPARE(empty->subtitle().value_or(QString()), text);
            QVERIFY(!shown(page, "trafficData"));
        }
    }

    void aFailedRefreshKeepsTheReading() {
        FirewallPage* page = openTraffic(StubReply::json(reading()));
        _backend->on("GET", kTraffic, StubReply::json({{"message", "超时"}}, 504));
        click(child(page, "trafficRefresh"));
        // The stored error marks the end of the failed refresh; after that the old reading must
        // still be in place.
        QTRY_VERIFY(tab(page)->error());
        QVERIFY(shown(page, "trafficData"));
        QVERIFY(!shown(page, "trafficError"));
        QCOMPARE(tile(page, 0)->value(), QStringLiteral("4"));
    }

    void aRefreshKeepsTheConnectionListScrolled() {
        // 200 rows are far more than fit into the table's fixed height, so it has something to
        // scroll.
        FirewallPage* page =
            openTraffic(StubReply::json(reading(fx::series(3), fx::manyConnections(200))));
        KitTableBase* t = sectionTable(section(page, "connectionsSection"));
        t->scrollToRow(150);
        const int scrolled = t->scrollBar()->value();
        // Makes sure the table really moved; otherwise the comparison at the end would hold for a
        // list that was reset to the top.
        QVERIFY(scrolled > 0);
        click(child(page, "trafficRefresh"));
        // The request is awaited first, so that the loading check below cannot pass on the state
        // from before the click.
        QTRY_COMPARE(_backend->count("GET", kTraffic), 2);
        QTRY_VERIFY(!tab(page)->isLoading());
        // The same table object must be filled again; a newly built one would start at the top and
        // leave t dangling.
        QCOMPARE(sectionTable(section(page, "connectionsSection")), t);
        QCOMPARE(t->scrollBar()->value(), scrolled);
    }

    void anAnswerAfterThePageClosedIsDropped() {
        QPointer<FirewallPage> page = openTraffic(StubReply::json(reading()).after(200), false);
        // The page may be deleted only once its request is out, so that there is an answer left to
        // arrive.
        QTRY_COMPARE(_backend->count("GET", kTraffic), 1);
        delete page.data();
        // Twice the reply's delay, so the answer comes in after the page is destroyed and must
        // find nothing to update.
        letAnswersArrive(400);
        QVERIFY(!page);
    }
};

// This file gets a main() of its own as well, so it is built as a separate test program.
QTEST_MAIN(TestFirewallTraffic)
#include "test_firewall_traffic.moc"
