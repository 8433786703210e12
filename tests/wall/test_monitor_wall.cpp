// The monitor wall against the stand-in backend: loading, the cards and their meters, the
// grid, the card order with drag and drop, and the offline copy. Driven through the window as
// a user would, reading back what the wall paints.
#include "wall_fixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScrollArea>

#include "core/preferences.h"
#include "support/mark_checks.h"
#include "support/qtest_coro.h"
#include "widgets/shown_text.h"

using namespace wall_test;

// Lets a StubReply travel through addColumn and QFETCH as a test data column, as
// failureWithoutACopy does with the reply to the server list.
Q_DECLARE_METATYPE(StubReply)

namespace {

// The colour painted in the middle of meter `index` at `share` (0..1) of its track.
QColor meterPixel(WallCard* card, int index, qreal share) {
    // The track rectangle is used directly as image coordinates, which holds at a device pixel
    // ratio of 1; on a scaled screen the two would have to be converted.
    const QImage image = card->grab().toImage();
    const QRectF track = card->meterTrackRect(index);
    // The probe stays 2 px inside both ends of the track: on a track 200 wide, share 0 reads x = 2
    // and share 1 reads x = 198.
    const qreal x = track.left() + qBound<qreal>(2, track.width() * share, track.width() - 2);
    return image.pixelColor(QPointF(x, track.center().y()).toPoint());
}

// The parsed time is dereferenced unchecked, so the request must carry a readable "from"
// parameter.
QDateTime fromQuery(const StubRequest& r) {
    return *parseIsoDateTime(r.queryValue(QStringLiteral("from")));
}

}  // namespace

// Each test follows one path: it scripts the backend with f.serve or f.backend->on, opens the
// wall, acts through the window or f.refresh, then reads the cards, the page or the snapshot
// files. Several tests also set static members of MonitorWallPage (the detail page factory, the
// refresh interval, the request bound), and they do so before the step that uses them, since those
// are not tied to one window.
class TestMonitorWall : public QObject {
    Q_OBJECT

    WallFixture f;

    // The grid icon's message under an empty wall.
    QString emptyMessage() const {
        // A hidden message reads as an empty string, so a test that expects some text fails both
        // when the text is wrong and when it is not shown.
        return f.page->emptyText()->isVisible() ? f.page->emptyText()->text() : QString();
    }

    // Presses card `from` and moves it in steps to `to` (a point in the window), holding the
    // button; released there when `release`.
    void drag(WallCard* from, QPoint to, bool release = true) {
        // All positions are in window coordinates because the events go to the window's handle,
        // which passes them on to whatever lies under the point.
        const QPoint start = f.inWindow(from, from->rect().center());
        QTest::mousePress(f.handle(), Qt::LeftButton, {}, start);
        constexpr int steps = 6;
        // Multiplying before dividing makes the last step land exactly on `to`: for an offset of
        // 300 the moves reach 50, 100 and so on up to 300. The hover state is thus already that of
        // the release point before any release.
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(f.handle(), start + (to - start) * i / steps);
        // With `release` false the button stays down so the caller can look at the running drag,
        // and the caller must then send the release itself.
        if (release) QTest::mouseRelease(f.handle(), Qt::LeftButton, {}, to);
    }

    // Worked out anew at each call, since a swap or a resize moves cards. The card must exist, as
    // its pointer is used unchecked.
    QPoint centreOf(const QString& id) {
        WallCard* c = f.page->cardFor(id);
        return f.inWindow(c, c->rect().center());
    }

private Q_SLOTS:
    // Runs once before all the tests, so the colours read from the theme later are compared
    // against windows made under the same theme.
    void initTestCase() { AppTheme::apply(*qApp); }
    void init() {
        // Qt Test calls init and cleanup around each data row as well as each plain test, so every
        // row starts from its own setUp. The handshake pause has to be in place before a test
        // opens the wall.
        f.setUp();
        // The channel never finishes its handshake here, so the header stays on polling.
        f.backend->wsPauseHandshakes(true);
    }
    void cleanup() { f.tearDown(); }

    void loadsServersThenTheNewestSampleOfEach() {
        // The second argument sets how far back a sample lies, so 20 is newer than 100 and 300.
        // The samples are served out of time order on purpose.
        const Json older = sample(10, 300), newest = sample(30, 20), tie = sample(99, 20),
                   middle = sample(20, 100);
        // The copy shares the newest sample's exact time, leaving the position in the array to
        // decide between 30 and 99. Served as 10, 30, 99, 20, the wall must show 30%: taking the
        // first element would give 10, the last 20, and the last of the equally new ones 99.
        Json tied = newest;
        tied["cpuPercent"] = 99;
        tied["time"] = newest["time"];
        f.serve(Json::array({server("a", "alpha", true, "10.0.0.1"), server("b", "beta"),
                             server("c", "gamma", false)}),
                {{"a", StubReply::json(Json::array({older, newest, tied, middle}))},
                 {"b", StubReply::json({{"message", "boom"}}, 500)},
                 {"c", StubReply::json(Json::array())}});
        // Taken on both sides of the load, so the moment the wall used for its "from" must lie
        // between the two readings.
        const QDateTime before = QDateTime::currentDateTime();
        // openWall returns while the load is still running, which the isLoading check right after
        // it relies on; openLoaded is for tests that need the finished wall.
        f.openWall();
        QVERIFY(f.page->isLoading());
        QTRY_COMPARE(f.loads->count(), 1);
        const QDateTime after = QDateTime::currentDateTime();

        // The list first, then one request per server, all from one moment 600 s back.
        const QList<StubRequest> requests = f.backend->requests();
        // One request for the list plus one for each of the three servers.
        QCOMPARE(requests.size(), 4);
        QCOMPARE(requests[0].path, serversPath());
        QStringList metricPaths;
        for (int i = 1; i < 4; ++i) metricPaths << requests[i].path;
        // The sample requests may arrive in any order, so the paths are sorted before they are
        // compared.
        metricPaths.sort();
        QCOMPARE(metricPaths, QStringList({metricsPath("a"), metricsPath("b"), metricsPath("c")}));
        const QDateTime from = fromQuery(requests[1]);
        // Exact equality shows that the start time is worked out once per load and not per
        // request.
        for (int i = 2; i < 4; ++i) QCOMPARE(fromQuery(requests[i]), from);
        // One second of slack on either side of the 600 allows for a time that was rounded on its
        // way into the query.
        QVERIFY(from >= before.addSecs(-601) && from <= after.addSecs(-599));

        QCOMPARE(shownOrder(f.page), QStringList({"a", "b", "c"}));
        QCOMPARE(f.page->headerText()->text(),
                 QStringLiteral("共 3 台 · 拖拽卡片换位 · 每 30 秒刷新"));
        // The badge reads "polling", which follows from the handshakes that init holds back.
        QCOMPARE(f.page->liveBadge()->text(), QStringLiteral("轮询"));
        QVERIFY(!f.page->offlinePill()->isVisible());

        // Of the latest time the first sample counts.
        WallCard* a = f.page->cardFor("a");
        // 30% comes from the third oldest-to-newest candidate's twin that was listed first, not
        // from the 99 that shares its time.
        QCOMPARE(a->meterRows()[0].valueText, QStringLiteral("30%"));
        QVERIFY(!a->showsNoData());
        QCOMPARE(a->addressText(), QStringLiteral("10.0.0.1"));
        QCOMPARE(a->dotColor(), AppTheme::green());
        QCOMPARE(a->loadText(), QStringLiteral("负载 0.50"));
        QCOMPARE(a->trafficText(), QStringLiteral("↓ 1.50 KB  ↑ 3.00 MB"));
        QVERIFY(a->accessibleName().contains(QStringLiteral("alpha")));

        // A failed request and an empty one both leave the card without data.
        for (const char* id : {"b", "c"}) {
            // Server b answers with a 500 and server c with an empty array. Neither may stop the
            // load or take the card away, so both cards are there and look the same.
            WallCard* card = f.page->cardFor(id);
            QVERIFY(card->showsNoData());
            for (const WallMeterRow& row : card->meterRows()) {
                QCOMPARE(row.valueText, QStringLiteral("—"));
                QVERIFY(!row.percent);
            }
            // A missing load is a dash, while missing traffic counts as 0 B; the two are not
            // treated alike.
            QCOMPARE(card->loadText(), QStringLiteral("负载 —"));
            QCOMPARE(card->trafficText(), QStringLiteral("↓ 0 B  ↑ 0 B"));
            // The divider colour is that of the bare track, so finding it 5% in means nothing was
            // filled.
            QCOMPARE(meterPixel(card, 0, 0.05), AppTheme::divider());
        }
        // Without an ip the host stands in.
        QCOMPARE(f.page->cardFor("c")->addressText(), QStringLiteral("c.hosts.example"));
        // Server c was built with false where a has true, which turns its dot from green to rose.
        QCOMPARE(f.page->cardFor("c")->dotColor(), AppTheme::rose());
    }

    // Meter 0 is the processor, 1 the memory and 2 the disk. The rows pin the colour bounds: rose
    // from 90, amber from 70 up to 90, teal below that. `share` is the part of the track that must
    // be filled.
    void metersFillAndColour_data() {
        QTest::addColumn<QByteArray>("metric");
        QTest::addColumn<int>("meter");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");  // invalid: nothing filled
        QTest::addColumn<double>("share");
        const QColor none;
        QTest::newRow("cpu 90 is rose")
            << QByteArray(R"({"cpuPercent":90})") << 0 << "90%" << AppTheme::rose() << 0.9;
        // The text is rounded but the colour is chosen from the exact value: 89.9 reads as 90% and
        // is still amber, just as 69.9 below reads as 70% and is still teal.
        QTest::newRow("cpu 89.9 is amber")
            << QByteArray(R"({"cpuPercent":89.9})") << 0 << "90%" << AppTheme::amber() << 0.899;
        QTest::newRow("cpu 70 is amber")
            << QByteArray(R"({"cpuPercent":70})") << 0 << "70%" << AppTheme::amber() << 0.7;
        QTest::newRow("cpu 69.9 is teal")
            << QByteArray(R"({"cpuPercent":69.9})") << 0 << "70%" << AppTheme::teal() << 0.699;
        // The bar stops at its full width while the text goes on to show what was sent.
        QTest::newRow("cpu 120 fills the bar, text unclamped")
            << QByteArray(R"({"cpuPercent":120})") << 0 << "120%" << AppTheme::rose() << 1.0;
        // A real zero and a missing value both leave the track bare, and the text alone tells them
        // apart: 0% here, a dash in the next row.
        QTest::newRow("cpu 0") << QByteArray(R"({"cpuPercent":0})") << 0 << "0%" << none << 0.0;
        QTest::newRow("cpu missing") << QByteArray(R"({"memUsed":1})") << 0 << "—" << none << 0.0;
        // 805306368 / 1073741824 is exactly 0.75, which falls in the amber range. Sizes step by
        // 1024, so the used part reads 768 MB.
        QTest::newRow("memory three quarters")
            << QByteArray(R"({"memUsed":805306368,"memTotal":1073741824})") << 1
            << "768 MB / 1.00 GB" << AppTheme::amber() << 0.75;
        // A total of 0 must not be divided by. Both sizes were sent, so the text still names them,
        // unlike the disk row below, where a missing total gives a dash.
        QTest::newRow("memory total 0 fills nothing")
            << QByteArray(R"({"memUsed":512,"memTotal":0})") << 1 << "512 B / 0 B" << none << 0.0;
        // 3000 / 1000 is a share of 3, held to 1 for the bar. In the text 3000 / 1024 gives 2.93
        // KB, while 1000 stays in bytes because it is under 1024.
        QTest::newRow("memory used over total is clamped")
            << QByteArray(R"({"memUsed":3000,"memTotal":1000})") << 1 << "2.93 KB / 1000 B"
            << AppTheme::rose() << 1.0;
        QTest::newRow("disk without total")
            << QByteArray(R"({"diskUsed":100})") << 2 << "—" << none << 0.0;
        QTest::newRow("disk a tenth") << QByteArray(R"({"diskUsed":1024,"diskTotal":10240})") << 2
                                      << "1.00 KB / 10.0 KB" << AppTheme::teal() << 0.1;
    }

    void metersFillAndColour() {
        QFETCH(QByteArray, metric);
        QFETCH(int, meter);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        QFETCH(double, share);
        Json m = parseJson(metric);
        // The rows hold just the members under test, so the time is added here; set to now, it
        // lies within the span the wall asks for.
        m["time"] = toStd(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
        f.serve(Json::array({server("a", "alpha")}), {{"a", StubReply::json(Json::array({m}))}});
        f.openLoaded();
        WallCard* card = f.page->cardFor("a");
        QVERIFY(card);
        QCOMPARE(card->meterRows()[meter].valueText, text);
        // An invalid colour marks the rows where nothing may be filled. The track is probed near
        // its start and in its middle.
        if (!colour.isValid()) {
            QCOMPARE(meterPixel(card, meter, 0.05), AppTheme::divider());
            QCOMPARE(meterPixel(card, meter, 0.5), AppTheme::divider());
            return;
        }
        // Share 0 is read 2 px into the track, so it must already have the fill colour for any row
        // that fills something.
        QCOMPARE(meterPixel(card, meter, 0), colour);
        // Filled to its share and no further.
        const qreal width = card->meterTrackRect(meter).width();
        // 4 / width turns four pixels into a share. On a track 200 wide filled to 0.75, the probes
        // read x = 146, which must be filled, and x = 154, which must be bare; the four pixels
        // keep both clear of the edge itself.
        QCOMPARE(meterPixel(card, meter, share - 4 / width), colour);
        // Skipped near the full width: for a share of 1 the probe would be pulled back to 2 px
        // before the end, which is inside the fill.
        if (share < 0.95) QCOMPARE(meterPixel(card, meter, share + 4 / width), AppTheme::divider());
    }

    void loadAndTrafficOnTheLastRow() {
        Json m = sample(10);
        m["load1"] = 1.2345;
        // The member is removed, not set to 0 or null, so this covers a backend that leaves it
        // out. The incoming traffic is still sent and keeps its value.
        m.erase("netOutBytes");
        f.serve(Json::array({server("a", "alpha")}), {{"a", StubReply::json(Json::array({m}))}});
        f.openLoaded();
        QCOMPARE(f.page->cardFor("a")->loadText(), QStringLiteral("负载 1.23"));
        QCOMPARE(f.page->cardFor("a")->trafficText(), QStringLiteral("↓ 1.50 KB  ↑ 0 B"));
    }

    // A direction control in a server's name shows as its escape on its card and in what the
    // card tells a screen reader, so the name reads in its stored order.
    void directionControlsInTheNameShowAsEscapes() {
        // The compiler turns this escape into the single character U+202E, the right-to-left
        // override. The expected texts below double the backslash and so hold the six visible
        // characters instead.
        f.serve(Json::array({server("a", "web\u202E10-bd")}),
                {{"a", StubReply::json(Json::array({sample(10)}))}});
        f.openLoaded();
        WallCard* card = f.page->cardFor("a");
        QCOMPARE(card->nameText(), QStringLiteral("web\\u202E10-bd"));
        QVERIFY(card->accessibleName().startsWith(QStringLiteral("web\\u202E10-bd · ")));
        // The escape is for showing only: the server that the card keeps still has the raw
        // character in its name.
        QCOMPARE(card->server().name, QStringLiteral("web\u202E10-bd"));
    }

    // A card's address line (the host of a server without an ip) shows a control as its escape
    // in the mark style; the same characters typed are text. The card opens the server as the
    // backend gave it.
    void aHostShowsItsControlAsAMark_data() {
        // The rows come from the shared helper, which has to provide the `control` and `escape`
        // columns fetched below.
        mark_checks::addControlColumns();
        mark_checks::addControlRows();
    }
    void aHostShowsItsControlAsAMark() {
        QFETCH(QString, control);
        QFETCH(QString, escape);
        Json a = server("a", "alpha");
        a["host"] = toStd(QStringLiteral("h515-") + control + QStringLiteral("gnp.exe"));
        Json b = server("b", "beta");
        // Here the backslash is doubled, so the host holds the escape as typed text. Both cards
        // can then show the same characters, and the mark style is what tells a real control from
        // a typed one.
        b["host"] = "h515-\\u202Egnp.exe";
        f.serve(Json::array({a, b}), {{"a", StubReply::json(Json::array({sample(10)}))},
                                      {"b", StubReply::json(Json::array({sample(10)}))}});
        QString openedHost;
        // Stands in for the detail page and notes the host it was opened with. It refers to a
        // local of this test, so it must not be called after the test has returned.
        MonitorWallPage::detailPageFactory = [&](const QString&, const Server& s) {
            openedHost = s.host;
            return new QWidget;
        };
        f.openLoaded();
        WallCard* marked = f.page->cardFor("a");
        WallCard* typed = f.page->cardFor("b");
        // Polled until the card has its marks; the plain comparisons after it count on that having
        // happened.
        QTRY_VERIFY(marked->paintedAddress().hasMarks());
        QCOMPARE(marked->paintedAddress().text(),
                 QStringLiteral("h515-") + escape + QStringLiteral("gnp.exe"));
        QVERIFY(marked->accessibleName().contains(QStringLiteral("h515-") + escape));
        // Looks at the painted pixels as well as at the text object, so a mark that is known to
        // the card but never drawn would fail. The typed host must have none at all.
        QVERIFY(mark_checks::markPixels(marked) > 0);
        QCOMPARE(typed->paintedAddress().text(), QStringLiteral("h515-\\u202Egnp.exe"));
        QVERIFY(!typed->paintedAddress().hasMarks());
        QCOMPARE(mark_checks::markPixels(typed), 0);

        QTest::mouseClick(f.handle(), Qt::LeftButton, {}, centreOf("a"));
        QTRY_COMPARE(f.window->stack()->depth(), 2);
        // The raw control arrives here: the escape shown on the card must not leak into what the
        // detail page is given.
        QCOMPARE(openedHost, QStringLiteral("h515-") + control + QStringLiteral("gnp.exe"));
        f.window->stack()->pop();
        QTRY_COMPARE(f.window->stack()->depth(), 1);
    }

    // A name longer than a card can show: the card shows it as before, the wall holds only
    // what shows of it as text, and the whole name still goes to the snapshots and the detail
    // page. A change past the shown part is a change of the list.
    void aLongNameIsShownCutAndPassedOnWhole() {
        // The head alone is 100 characters over the limit, so whatever is appended to it lies past
        // the shown part. "-tail" and "-other" therefore give two different names that look the
        // same on the card.
        const QString head(kMaxLineChars + 100, u'n');
        const QString name = head + QStringLiteral("-tail");
        Json a = server("a", "");
        a["name"] = toStd(name);
        f.serve(Json::array({a, server("b", "beta")}));
        QString opened;
        MonitorWallPage::detailPageFactory = [&](const QString&, const Server& s) {
            opened = s.name;
            return new QWidget;
        };
        SnapshotCache& cache = SnapshotCache::instance();
        f.openLoaded();
        WallCard* card = f.page->cardFor("a");
        QCOMPARE(card->nameText(), shownName(name));
        QVERIFY(card->accessibleName().startsWith(shownName(name) + QStringLiteral(" · ")));
        // The wall's own list holds the cut name, of at most one character more than
        // kMaxLineChars. The whole name has to come from elsewhere, which the next checks on the
        // snapshots cover.
        QVERIFY(f.page->servers()[0].name.size() <= kMaxLineChars + 1);
        QCOMPARE(cache.loadServers(kWs)->value[0].name, name);
        QCOMPARE(toQString(cache.loadWall(kWs)->value[0]["server"]["name"].get<std::string>()),
                 name);

        QTest::mouseClick(f.handle(), Qt::LeftButton, {}, centreOf("a"));
        QTRY_COMPARE(f.window->stack()->depth(), 2);
        // The page is handed the whole name although the card that was clicked holds the cut one.
        QCOMPARE(opened, name);
        f.window->stack()->pop();
        QTRY_COMPARE(f.window->stack()->depth(), 1);
        // The detail page covers the wall while it fades out: a click then would land on it.
        QTRY_VERIFY(!f.window->stack()->isAnimating());

        // Save counts are compared with this starting value, not with fixed numbers, since the
        // load above has already written.
        const quint64 saves = cache.savesOf("servers", kWs);
        f.refresh();
        // An unchanged list is not written again, so cutting the name for the wall must not make
        // the list look different from the one in the file.
        QCOMPARE(cache.savesOf("servers", kWs), saves);
        const QString renamed = head + QStringLiteral("-other");
        a["name"] = toStd(renamed);
        f.serve(Json::array({a, server("b", "beta")}));
        f.refresh();
        // The two names differ past the shown part alone. A comparison of the cut names would see
        // no change here and leave the old name in the file and on the detail page.
        QCOMPARE(cache.savesOf("servers", kWs), saves + 1);
        QCOMPARE(cache.loadServers(kWs)->value[0].name, renamed);
        QCOMPARE(f.page->cardFor("a")->nameText(), shownName(renamed));
        QTest::mouseClick(f.handle(), Qt::LeftButton, {}, centreOf("a"));
        QTRY_COMPARE(f.window->stack()->depth(), 2);
        QCOMPARE(opened, renamed);
    }

    // A card draws its name and address fitted to its width as it is now, after the width or
    // the texts changed: what it paints is what a card made anew for it paints.
    void aCardPaintsItsTextsForItsCurrentWidth_data() {
        // An empty newName or newIp leaves that text as it was, and a windowWidth of 1280 stands
        // for a card that keeps its width.
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QString>("newIp");
        const QString longName = QString(kMaxLineChars * 2, u'w');
        QTest::newRow("narrower") << 900 << QString() << QString();
        QTest::newRow("renamed") << 1280 << QStringLiteral("another rather longer name here")
                                 << QString();
        QTest::newRow("a long name, narrower") << 700 << longName << QString();
        QTest::newRow("another address") << 1280 << QString() << QStringLiteral("192.168.77.1");
    }

    void aCardPaintsItsTextsForItsCurrentWidth() {
        QFETCH(int, windowWidth);
        QFETCH(QString, newName);
        QFETCH(QString, newIp);
        Json a = server("a", "a fairly long server name that is cut", true, "10.0.0.1");
        f.serve(Json::array({a}));
        f.openLoaded();
        const auto painted = [](WallCard* card) {
            // Only the card and its children are rendered, onto a transparent image. Without the
            // window background, a card inside the wall and one without a parent can be compared
            // pixel by pixel.
            QImage image(card->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            card->render(&image, {}, {}, QWidget::DrawChildren);
            return image;
        };
        WallCard* card = f.page->cardFor("a");
        // Kept to tell later that the resize has reached the card. The painting that follows makes
        // the card fit its texts to the old width first, so a fit that was kept too long would
        // show up in the final comparison.
        const int width = card->width();
        (void)painted(card);
        if (!newName.isEmpty()) a["name"] = toStd(newName);
        if (!newIp.isEmpty()) a["ip"] = toStd(newIp);
        f.serve(Json::array({a}));
        f.window->resize(windowWidth, 800);
        f.refresh();
        // The card must be the same object as before. Were it rebuilt on refresh, the test would
        // compare two new cards and prove nothing about updating one.
        QCOMPARE(f.page->cardFor("a"), card);
        // The new width arrives through the layout, possibly after refresh has returned, so it is
        // waited for; at 1280 there is no change to wait for.
        if (windowWidth != 1280) QTRY_VERIFY(card->width() != width);
        // Built from the same server and sample, and given the size by hand because no layout does
        // it. It lives on the stack and goes with the test.
        WallCard fresh(card->server(), card->metric());
        fresh.resize(card->size());
        QCOMPARE(painted(card), painted(&fresh));
    }

    // The wall takes the fewest columns that keep a card at 400 or less, with gaps of 14. A window
    // of 850 leaves 814 = 400 + 14 + 400, so two still fit exactly; 852 leaves 816, which would
    // make two cards wider than 400, so there are three.
    void columnsFollowTheWidth_data() {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("columns");
        // The available width is the window's less 18 on either side.
        QTest::newRow("narrow: one column") << 380 << 1;
        QTest::newRow("exactly 400 available") << 436 << 1;
        QTest::newRow("just past 400 splits") << 440 << 2;
        QTest::newRow("two of 400") << 850 << 2;
        QTest::newRow("past two of 400") << 852 << 3;
        QTest::newRow("wide") << 1600 << 4;
    }

    void columnsFollowTheWidth() {
        QFETCH(int, windowWidth);
        QFETCH(int, columns);
        Json servers = Json::array();
        for (int i = 0; i < 4; ++i)
            servers.push_back(server(("s" + std::to_string(i)).c_str(), "n"));
        f.serve(servers);
        f.openLoaded(WallMode::embedded, {windowWidth, 1000});
        const QList<WallCard*> cards = f.page->cards();
        QCOMPARE(cards.size(), 4);
        // Where the cards lie in the scrolled area.
        QWidget* area = f.page->scrollArea()->widget();
        // Positions are taken within the scrolled widget and not the window, so neither the header
        // above nor a scroll offset enters into them.
        const auto placed = [area](WallCard* c) {
            return QRect(c->mapTo(area, QPoint(0, 0)), c->size());
        };
        const int top = placed(cards[0]).top();
        int inFirstRow = 0;
        for (WallCard* c : cards) {
            QVERIFY2(c->width() <= 400, qPrintable(QString::number(c->width())));
            // The height stays at 196 whatever the width; the columns change the width alone.
            QCOMPARE(c->height(), 196);
            // Cards whose top equals that of the first one make up the first row, which gives the
            // column count without asking the layout.
            if (placed(c).top() == top) ++inFirstRow;
        }
        QCOMPARE(inFirstRow, qMin(columns, 4));
        QCOMPARE(placed(cards[0]).left(), 18);
        QCOMPARE(top, 0);
        // QRect::right() is the last pixel inside, hence the extra 1. In a window of 440 each card
        // is (404 - 14) / 2 = 195 wide: the first spans 18 to 212, the second starts at 227, and
        // 227 - 212 - 1 = 14.
        if (columns > 1) QCOMPARE(placed(cards[1]).left() - placed(cards[0]).right() - 1, 14);
        // The card at index `columns` is the first of the second row. With four columns the four
        // cards fill one row and there is no such card.
        if (columns < 4) QCOMPARE(placed(cards[columns]).top() - placed(cards[0]).bottom() - 1, 14);
        // The last column ends 18 before the edge of the scrolled area.
        const int viewport = f.page->scrollArea()->viewport()->width();
        QCOMPARE(area->width(), viewport);
        // One pixel either way is allowed because the width does not always divide evenly: 816
        // less two gaps leaves 788 for three cards.
        QVERIFY(qAbs(placed(cards[qMin(columns, 4) - 1]).right() + 1 - (viewport - 18)) <= 1 ||
                columns > 4);
    }

    // Saved ids that the backend still lists come first, then the remaining servers in the
    // backend's order. So "gone", "c" drops the first id, puts c in front and lets a and b follow.
    void orderRules_data() {
        QTest::addColumn<QStringList>("saved");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("nothing saved keeps the backend's order")
            << QStringList{} << QStringList{"a", "b", "c"};
        QTest::newRow("saved ids first, the rest after")
            << QStringList{"b", "a"} << QStringList{"b", "a", "c"};
        // The first a is dropped and the second one counts, which leaves c, a; b is not in the
        // saved order and comes last.
        QTest::newRow("an id listed twice takes its last place")
            << QStringList{"a", "c", "a"} << QStringList{"c", "a", "b"};
        QTest::newRow("ids the backend no longer lists are ignored")
            << QStringList{"gone", "c"} << QStringList{"c", "a", "b"};
        QTest::newRow("only unknown ids") << QStringList{"x", "y"} << QStringList{"a", "b", "c"};
    }

    void orderRules() {
        QFETCH(QStringList, saved);
        QFETCH(QStringList, shown);
        // Saved before the wall opens, so that its first load finds it. An empty row saves nothing
        // at all, which covers the case of no stored order.
        if (!saved.isEmpty()) SnapshotCache::instance().saveOrder(kWs, saved);
        f.serve(Json::array({server("a", "A"), server("b", "B"), server("c", "C")}));
        f.openLoaded();
        QCOMPARE(shownOrder(f.page), shown);
    }

    // Dropping exchanges the two cards and leaves the ones between them alone; it does not move
    // one card in front of the other.
    void dragOntoAnotherCardSwaps_data() {
        QTest::addColumn<QStringList>("saved");
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("after");
        // With b, a saved the wall shows b, a, c, so c takes part although no saved order names
        // it. Exchanging c and b gives c, a, b, where inserting c before b would give c, b, a.
        QTest::newRow("saved b, a: c onto b") << QStringList{"b", "a"} << "c"
                                              << "b" << QStringList{"c", "a", "b"};
        // Exchanging a and c in a, b, c gives c, b, a; inserting would give b, c, a instead.
        QTest::newRow("no saved order: first onto third") << QStringList{} << "a"
                                                          << "c" << QStringList{"c", "b", "a"};
        QTest::newRow("backwards: third onto first") << QStringList{} << "c"
                                                     << "a" << QStringList{"c", "b", "a"};
    }

    void dragOntoAnotherCardSwaps() {
        QFETCH(QStringList, saved);
        QFETCH(QString, dragged);
        QFETCH(QString, target);
        QFETCH(QStringList, after);
        if (!saved.isEmpty()) SnapshotCache::instance().saveOrder(kWs, saved);
        f.serve(Json::array({server("a", "A"), server("b", "B"), server("c", "C")}));
        int opened = 0;
        // Counts how often a detail page is asked for, to show later that the press and release of
        // a drag do not also act as a click.
        MonitorWallPage::detailPageFactory = [&opened](const QString&, const Server&) {
            ++opened;
            return new QWidget;
        };
        f.openLoaded();
        WallCard* source = f.page->cardFor(dragged);
        WallCard* over = f.page->cardFor(target);

        drag(source, centreOf(target), false);
        // While it moves: the card stays put faded, a copy follows the pointer, the target glows.
        QVERIFY(source->isDragSource());
        QWidget* image = f.page->dragImage();
        QVERIFY(image && image->isVisible());
        // The copy has a size of its own, 320 by 180, whatever size the card in the grid has.
        QCOMPARE(image->size(), QSize(320, 180));
        // The image's geometry is relative to the page, so the pointer's place in the window is
        // mapped there before it is looked up.
        QVERIFY(image->geometry().contains(f.page->mapFrom(f.window.get(), centreOf(target))));
        QVERIFY(over->highlighted());
        QCOMPARE(over->borderColor(), AppTheme::teal());
        // The highlighted flag is set at once, while the level runs up to 1 over time and so has
        // to be polled.
        QTRY_COMPARE(over->highlightLevel(), 1.0);
        // The target says "can be dropped here" in its accessible name too, so the state is not
        // carried by the glow alone.
        QVERIFY(over->accessibleName().contains(QStringLiteral("可放下")));
        for (WallCard* c : f.page->cards()) {
            if (c != over) QVERIFY(!c->highlighted());
        }
        QTest::mouseRelease(f.handle(), Qt::LeftButton, {}, centreOf(target));

        QCOMPARE(shownOrder(f.page), after);
        // The whole shown order is saved, not just the ids that were saved before: b, a becomes c,
        // a, b.
        QCOMPARE(SnapshotCache::instance().loadOrder(kWs), after);
        QVERIFY(!source->isDragSource());
        QVERIFY(!over->highlighted());
        QTRY_COMPARE(over->highlightLevel(), 0.0);  // the glow goes with it
        QVERIFY(!f.page->dragImage());
        // The cards kept their identity, and a drag is no click.
        QCOMPARE(f.page->cardFor(dragged), source);
        QCOMPARE(opened, 0);
        QCOMPARE(f.window->stack()->depth(), 1);

        // The order survives a restart.
        f.closeWall();
        f.openLoaded();
        QCOMPARE(shownOrder(f.page), after);
    }

    void dragThatLandsNowhereChangesNothing_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("onto itself") << "self";
        QTest::newRow("into a gap between cards") << "gap";
        QTest::newRow("onto the header") << "header";
    }

    void dragThatLandsNowhereChangesNothing() {
        QFETCH(QString, where);
        SnapshotCache::instance().saveOrder(kWs, {"b", "a"});
        f.serve(Json::array({server("a", "A"), server("b", "B"), server("c", "C")}));
        f.openLoaded();
        WallCard* a = f.page->cardFor("a");
        const QRect g = a->geometry();
        QPoint to;
        if (where == "self") {
            // Far enough from the centre to move the pointer, yet still inside the card that is
            // being dragged.
            to = f.inWindow(a, a->rect().center() + QPoint(30, 10));
        } else if (where == "gap") {
            // The gap is 14 wide and starts one pixel past right(), so 8 puts the pointer about in
            // its middle. With b, a saved, a is the second of three cards and has c after it.
            to = f.inWindow(a->parentWidget(), QPoint(g.right() + 8, g.center().y()));
        } else {
            to = f.inWindow(f.page->headerText(), f.page->headerText()->rect().center());
        }
        drag(a, to);
        QCOMPARE(shownOrder(f.page), QStringList({"b", "a", "c"}));
        // The stored order is still b, a, without the c that the wall shows after them. Had the
        // drop been saved as a new order, c would be in it.
        QCOMPARE(SnapshotCache::instance().loadOrder(kWs), QStringList({"b", "a"}));
        // A drop that does nothing must still end the drag, so no card may stay faded or glowing.
        for (WallCard* c : f.page->cards()) QVERIFY(!c->highlighted() && !c->isDragSource());
        QVERIFY(!f.page->dragImage());
    }

    void escapeCancelsADrag() {
        f.serve(Json::array({server("a", "A"), server("b", "B")}));
        f.openLoaded();
        // The button is left down, so Escape reaches the wall in the middle of the drag, with b
        // already lit as its target.
        drag(f.page->cardFor("a"), centreOf("b"), false);
        QVERIFY(f.page->cardFor("b")->highlighted());
        QTest::keyClick(f.handle(), Qt::Key_Escape);
        QVERIFY(!f.page->dragImage());
        // The release comes after the cancel and right over the former target; it must not finish
        // the swap that Escape called off.
        QTest::mouseRelease(f.handle(), Qt::LeftButton, {}, centreOf("b"));
        QCOMPARE(shownOrder(f.page), QStringList({"a", "b"}));
    }

    void clickOpensTheDetailPage() {
        f.serve(Json::array({server("a", "A"), server("b", "B")}));
        QString ws, id;
        // Records the workspace and the server the wall passes on, and names the page so that it
        // can be recognised on the stack.
        MonitorWallPage::detailPageFactory = [&](const QString& w, const Server& s) {
            ws = w;
            id = s.id;
            auto* detail = new QWidget;
            detail->setObjectName("detail");
            return detail;
        };
        f.openLoaded();
        WallCard* b = f.page->cardFor("b");
        QCOMPARE(b->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(f.handle(), Qt::LeftButton, {}, centreOf("b"));
        QCOMPARE(ws, kWs);
        QCOMPARE(id, QStringLiteral("b"));
        // Read without waiting: the new page is on the stack as soon as the click has been
        // handled.
        QCOMPARE(f.window->stack()->depth(), 2);
        QCOMPARE(f.window->stack()->current()->objectName(), QStringLiteral("detail"));
    }

    void rowsSavedAfterALoadHoldExactlyTheListedMembers() {
        Json a = server("a", "alpha", true, "10.0.0.1");
        // A member the wall has no use for and must not write to disk. The port next to it is on
        // the list of saved members and is kept.
        a["agentToken"] = "secret-agent";
        a["agentPort"] = 22;
        a["hostInfo"] = {{"os", "linux"}};
        const Json sent = sample(42);
        f.serve(Json::array({a, server("b", "beta")}),
                {{"a", StubReply::json(Json::array({sent}))}});
        f.openLoaded();
        const auto rows = SnapshotCache::instance().loadWall(kWs);
        QVERIFY(rows);
        QCOMPARE(rows->value.size(), 2);
        // The keys come out in the order they were put in, not sorted, and the comparisons below
        // check that order along with the names.
        const auto keys = [](const Json& o) {
            QStringList out;
            for (auto it = o.begin(); it != o.end(); ++it) out << toQString(it.key());
            return out;
        };
        const Json& row = rows->value[0];
        QCOMPARE(keys(row), QStringList({"server", "metric"}));
        QCOMPARE(keys(row["server"]),
                 QStringList({"id", "name", "host", "ip", "region", "os", "status", "online",
                              "agentHost", "agentPort", "hostInfo", "expiresAt"}));
        // Searches the whole row as text, so the token would also be found if it had been copied
        // into a nested object.
        QVERIFY(row.dump().find("secret-agent") == std::string::npos);
        QVERIFY(row["server"]["agentPort"] == 22);
        QCOMPARE(keys(row["metric"]),
                 QStringList({"time", "cpuPercent", "memUsed", "memTotal", "diskUsed", "diskTotal",
                              "netInBytes", "netOutBytes", "load1"}));
        // Milliseconds, and the very instant the backend sent.
        const QString time = toQString(row["metric"]["time"].get<std::string>());
        // Exactly three digits of milliseconds, with the Z optional because a local time is
        // written without one.
        QVERIFY2(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z?$)")
                     .match(time)
                     .hasMatch(),
                 qPrintable(time));
        // Compared as instants and not as text, since the same moment may be written in another
        // form than the backend used.
        QCOMPARE(parseIsoDateTime(time)->toMSecsSinceEpoch(),
                 parseIsoDateTime(toQString(sent["time"].get<std::string>()))->toMSecsSinceEpoch());
        QVERIFY(row["metric"]["cpuPercent"] == 42.0);
        // b was served no samples. Its row still has the metric member, set to null, so the server
        // survives in the copy without any values.
        QVERIFY(rows->value[1]["metric"].is_null());
        // The server list the home page falls back on is written too.
        QCOMPARE(SnapshotCache::instance().loadServers(kWs)->value.size(), 2);
    }

    // A reload whose server list the file already holds does not write it again; a changed
    // list, or one someone else wrote over since, is written.
    void anUnchangedServerListIsNotWrittenAgain() {
        const Json list = Json::array({server("a", "alpha"), server("b", "beta")});
        f.serve(list);
        SnapshotCache& cache = SnapshotCache::instance();
        // Counted for the process: earlier tests saved too.
        const quint64 servers = cache.savesOf("servers", kWs), rows = cache.savesOf("wall", kWs);
        f.openLoaded();
        // The first load finds no such list in the file and writes it once.
        QCOMPARE(cache.savesOf("servers", kWs), servers + 1);
        f.refresh();
        QCOMPARE(cache.savesOf("servers", kWs), servers + 1);
        // The rows are not held back like the server list: two loads have written them twice.
        QCOMPARE(cache.savesOf("wall", kWs), rows + 2);

        f.serve(Json::array({server("a", "alpha"), server("b", "beta-2")}));
        f.refresh();
        QCOMPARE(cache.savesOf("servers", kWs), servers + 2);
        QCOMPARE(cache.loadServers(kWs)->value[1].name, QStringLiteral("beta-2"));

        // Another writer's list in between: the wall's own is written back.
        cache.saveServers(kWs, {});
        f.refresh();
        // Two of the four were counted before, the third is the foreign save just above and the
        // fourth the wall's own. The wall therefore compares with what the file holds now and not
        // with what it last wrote itself.
        QCOMPARE(cache.savesOf("servers", kWs), servers + 4);
        QCOMPARE(cache.loadServers(kWs)->value.size(), 2);
    }

    void aLoadEndsOnceItsSnapshotsAreWritten_data() {
        QTest::addColumn<bool>("writable");
        QTest::newRow("written") << true;
        QTest::newRow("the folder cannot be made") << false;
    }

    void aLoadEndsOnceItsSnapshotsAreWritten() {
        QFETCH(bool, writable);
        const QDir folder(SnapshotCache::folder());
        if (!writable) {
            // A plain file in the folder's place keeps the folder from being created, so each save
            // fails without any need to change permissions.
            QFile blocker(folder.path());
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        f.serve(Json::array({server("a", "alpha"), server("b", "beta")}));
        f.openLoaded();
        // The files are there when the load reports its end, without asking the cache.
        const auto parsed = [&](const QString& kind) {
            // Reads the file straight from disk, so a save that was still waiting in the cache
            // would not pass for a written one. A file that cannot be opened counts as no
            // snapshot.
            QFile file(folder.filePath(SnapshotCache::fileNameFor(kind, kWs)));
            return file.open(QIODevice::ReadOnly) ? SnapshotCache::decode(file.readAll())
                                                  : std::nullopt;
        };
        // Read right after the load has ended and without polling, since the point is that the end
        // is not reported before the files are written.
        const auto servers = parsed("servers");
        const auto rows = parsed("wall");
        QCOMPARE(bool(servers), writable);
        QCOMPARE(bool(rows), writable);
        if (writable) {
            QCOMPARE(servers->value.size(), size_t(2));
            QCOMPARE(rows->value.size(), size_t(2));
        }
        // A refused write costs the wall nothing.
        QCOMPARE(shownOrder(f.page), QStringList({"a", "b"}));
        QVERIFY(!f.page->error());
        QVERIFY(!f.page->offlinePill()->isVisible());
    }

    // A local time is written without a zone, a UTC time with a Z, and one with a fixed offset is
    // turned into UTC first. Milliseconds always take three digits, so 42 becomes .042.
    void sampleTimesKeepTheirZone_data() {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("text");
        const QDate day(2024, 3, 9);
        QTest::newRow("local, as pushed")
            << QDateTime(day, QTime(8, 5, 7, 42), Qt::LocalTime) << "2024-03-09T08:05:07.042";
        QTest::newRow("UTC") << QDateTime(day, QTime(8, 5, 7, 0), Qt::UTC)
                             << "2024-03-09T08:05:07.000Z";
        // 7200 seconds are two hours, so 10:05:07.005 at that offset is 08:05:07.005 in UTC.
        QTest::newRow("an offset is written as UTC")
            << QDateTime(day, QTime(10, 5, 7, 5), Qt::OffsetFromUTC, 7200)
            << "2024-03-09T08:05:07.005Z";
    }

    void sampleTimesKeepTheirZone() {
        QFETCH(QDateTime, time);
        QFETCH(QString, text);
        const MetricPoint m(time, 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                            std::nullopt, std::nullopt, std::nullopt);
        const Json o = wallMetricToMap(m);
        QCOMPARE(toQString(o["time"].get<std::string>()), text);
        // A value the sample does not have is written as null and the member stays, so a saved
        // sample has the same members whatever was missing.
        QVERIFY(o["memUsed"].is_null());
        // Reading the text back has to give the same instant for all three forms, including the
        // local one that names no zone.
        QCOMPARE(MetricPoint::fromJson(o).time.toMSecsSinceEpoch(), time.toMSecsSinceEpoch());
    }

    void failedLoadShowsTheSavedCopy() {
        f.serve(Json::array({server("a", "alpha", true, "10.0.0.1"), server("b", "beta", false)}),
                {{"a", StubReply::json(Json::array({sample(77)}))}});
        f.openLoaded();
        // The views are values taken from the cards, so they can still be compared after the
        // cards, or the whole wall, are gone.
        QList<CardView> before;
        for (WallCard* c : f.page->cards()) before << view(c);
        // Taken before the failure, because the pill has to show when the copy was saved and not
        // when the load failed.
        const QDateTime savedAt = SnapshotCache::instance().loadWall(kWs)->at;

        // Failing the server list is enough to fail the load: without it there are no servers to
        // ask samples for.
        f.backend->on("GET", serversPath(), StubReply::json({{"message", "网关错误"}}, 502));
        f.refresh();
        QVERIFY(f.page->isOffline());
        QVERIFY(f.page->offlinePill()->isVisible());
        QCOMPARE(f.page->offlinePill()->text(),
                 QStringLiteral("离线快照 · ") + formatStamp(double(savedAt.toMSecsSinceEpoch())));
        QCOMPARE(f.page->offlinePill()->color(), AppTheme::amber());
        QList<CardView> after;
        for (WallCard* c : f.page->cards()) after << view(c);
        QCOMPARE(after, before);

        // A fresh wall with the backend still down starts from the same copy.
        f.closeWall();
        f.openLoaded();
        // This wall never had a good load, so both its cards and the time on its pill can come
        // from the file alone.
        QVERIFY(f.page->offlinePill()->isVisible());
        after.clear();
        for (WallCard* c : f.page->cards()) after << view(c);
        QCOMPARE(after, before);

        // The first good load clears the pill.
        f.serve(Json::array({server("a", "alpha", true, "10.0.0.1")}));
        f.refresh();
        QVERIFY(!f.page->isOffline());
        QVERIFY(!f.page->offlinePill()->isVisible());
        QCOMPARE(shownOrder(f.page), QStringList({"a"}));
    }

    void savedRowsThatCannotBeReadAreSkipped() {
        // Four rows, two of them usable. An empty server object and a server that is no object at
        // all are left out, even where the sample beside them is good; a null sample merely makes
        // a card without data.
        SnapshotCache::instance().saveWall(
            kWs, Json::array({Json{{"server", Json::object()}, {"metric", sample(5)}},
                              Json{{"server", server("b", "beta")}, {"metric", nullptr}},
                              Json{{"server", "not an object"}},
                              Json{{"server", server("c", "gamma")}, {"metric", sample(95)}}}));
        // The connection is dropped without an answer, so the wall has to fall back on the rows
        // saved above.
        f.backend->on("GET", serversPath(), StubReply::dropped());
        f.openLoaded();
        QCOMPARE(shownOrder(f.page), QStringList({"b", "c"}));
        QVERIFY(f.page->cardFor("b")->showsNoData());
        QCOMPARE(f.page->cardFor("c")->meterRows()[0].valueText, QStringLiteral("95%"));
        // A copy with unreadable rows still counts as a copy, so no error is reported.
        QVERIFY(!f.page->error());
    }

    // A message from the backend is shown as it is, an answer without one is described by its HTTP
    // status, and a request that got no answer has "load failed" put in front of the reason.
    void failureWithoutACopy_data() {
        QTest::addColumn<StubReply>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("backend message, no prefix")
            << StubReply::json({{"message", "网关错误"}}, 502) << "网关错误";
        QTest::newRow("502 without a message")
            << StubReply::text("<html>bad gateway</html>", 502, "text/html")
            << "请求失败 (HTTP 502)";
        QTest::newRow("no answer at all gets the prefix") << StubReply::dropped() << "加载失败：";
    }

    void failureWithoutACopy() {
        QFETCH(StubReply, reply);
        QFETCH(QString, message);
        f.backend->on("GET", serversPath(), reply);
        f.openLoaded();
        QVERIFY(f.page->isOffline());
        QVERIFY(emptyMessage().startsWith(message));
        // The expected text ends in a colon just for the row with the prefix, and there something
        // must follow it; a bare prefix would tell the user nothing.
        if (message.endsWith(u'：')) QVERIFY(emptyMessage().size() > message.size());
        // The page counts as offline, yet there is no pill, because the pill names the time of a
        // saved copy and there is none.
        QVERIFY(!f.page->offlinePill()->isVisible());
        QCOMPARE(f.page->headerText()->text(),
                 QStringLiteral("共 0 台 · 拖拽卡片换位 · 每 30 秒刷新"));

        // Cards shown before stay when a later load fails without a copy to fall back on.
        f.serve(Json::array({server("a", "alpha")}));
        f.refresh();
        {
            // The copy just written is damaged behind the wall's back.
            SnapshotCache::instance().close();
            QFile file(
                QDir(SnapshotCache::folder()).filePath(SnapshotCache::fileNameFor("wall", kWs)));
            // The text written here is no snapshot, so the next load finds the file but cannot use
            // it. That is what sets this apart from failedLoadShowsTheSavedCopy, where the copy is
            // sound.
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("damaged");
        }
        f.backend->on("GET", serversPath(), reply);
        f.refresh();
        QCOMPARE(shownOrder(f.page), QStringList({"a"}));
        // With cards on the wall the message is found in the page's error and no longer in the
        // text under an empty wall.
        QVERIFY(f.page->error()->startsWith(message));
        QVERIFY(!f.page->offlinePill()->isVisible());
    }

    void emptyWorkspace() {
        // An empty list is a good answer, so the wall says that there are no servers instead of
        // reporting a failure.
        f.serve(Json::array());
        f.openLoaded();
        QCOMPARE(emptyMessage(), QStringLiteral("暂无服务器"));
        QCOMPARE(f.page->headerText()->text(),
                 QStringLiteral("共 0 台 · 拖拽卡片换位 · 每 30 秒刷新"));
    }

    void refreshShowsTheSpinnerTheTimerDoesNot() {
        f.serve(Json::array({server("a", "alpha")}),
                {{"a", StubReply::json(Json::array({sample(10)}))}});
        f.openLoaded();
        // A QPointer turns null when its card is deleted, so the later comparison cannot be fooled
        // by a new card at the same address.
        QPointer<WallCard> card = f.page->cardFor("a");

        // The answer is held up for 150 ms so that the loading state lasts long enough to be
        // looked at.
        f.backend->on("GET", serversPath(),
                      StubReply::json(Json::array({server("a", "alpha")})).after(150));
        QTest::mouseClick(f.page->refreshButton(), Qt::LeftButton);
        QVERIFY(f.page->isLoading());
        // A refresh asked for by the user hides the grid while it runs; the cards themselves are
        // kept and come back as the same objects.
        QVERIFY(!f.page->scrollArea()->isVisible());
        QTRY_VERIFY(!f.page->isLoading());
        QVERIFY(f.page->scrollArea()->isVisible());
        QCOMPARE(f.page->cardFor("a"), card.data());

        // The timer's reloads run quietly and replace the values with the backend's.
        f.closeWall();
        // Set while no wall is open, so the next one starts its timer with the short interval.
        MonitorWallPage::refreshIntervalMs = 50;
        f.serve(Json::array({server("a", "alpha")}),
                {{"a", StubReply::json(Json::array({sample(10)}))}});
        f.openLoaded();
        // Only the sample changes and nobody presses refresh, so 55% can reach the card through
        // the timer alone.
        f.backend->on("GET", metricsPath("a"), StubReply::json(Json::array({sample(55)})));
        QTRY_COMPARE(f.page->cardFor("a")->meterRows()[0].valueText, QStringLiteral("55%"));
        const int before = f.backend->count("GET", serversPath());
        // Two more requests for the list show that the timer goes on firing and does not stop
        // after one reload.
        QTRY_VERIFY(f.backend->count("GET", serversPath()) >= before + 2);
        QVERIFY(!f.page->isLoading());
    }

    // Each sample answer waits until the test releases it: a wall with `inFlight` requests out
    // at once sends the next one only when one before it has been answered.
    void metricRequestsGoOutInBoundedBatches_data() {
        QTest::addColumn<int>("servers");
        QTest::addColumn<int>("inFlight");
        QTest::newRow("12 servers, 3 at a time") << 12 << 3;
        QTest::newRow("7 servers, one at a time") << 7 << 1;
        QTest::newRow("fewer servers than the bound") << 4 << 8;
    }

    void metricRequestsGoOutInBoundedBatches() {
        QFETCH(int, servers);
        QFETCH(int, inFlight);
        // Set before the wall opens, as its first load already has to keep to this bound.
        MonitorWallPage::metricsInFlight = inFlight;
        Json list = Json::array();
        QHash<QString, StubReply> replies;
        for (int i = 0; i < servers; ++i) {
            const std::string id = "s" + std::to_string(i);
            list.push_back(server(id.c_str(), ("node-" + std::to_string(i)).c_str()));
            // Each server gets a sample of its own, 10% for s0, 11% for s1 and so on, so an answer
            // given to the wrong card would be noticed.
            replies.insert(toQString(id),
                           StubReply::json(Json::array({sample(10 + i)})).heldBack());
        }
        f.serve(list, replies);
        QStringList asked;
        QObject scope;  // the listener ends with this test
        // Notes the sample requests as they come in. Passing `scope` as the context cuts the
        // connection when it is destroyed, before the references to the locals become invalid.
        connect(f.backend.get(), &StubBackend::requestReceived, &scope, [&](const StubRequest& r) {
            if (r.path.endsWith(QStringLiteral("/metrics"))) asked << r.path;
        });
        f.openWall();

        // Up to the bound go out together, and each answer lets one more go.
        for (int answered = 0; answered < servers; ++answered) {
            // After n answers, n plus the bound have been asked for, but never more than there are
            // servers. With 12 servers and 3 at a time, 3 are out at first; after 10 answers all
            // 12 have been asked and 2 are still waiting.
            const int out = qMin(servers, answered + inFlight);
            QTRY_COMPARE(asked.size(), out);
            QCOMPARE(f.backend->heldCount(), out - answered);
            // Lets exactly one answer go, so the next round can see that it made room for one
            // request and not for a whole new batch.
            f.backend->releaseHeld(1);
        }
        // wait() notices only a load that ends while it is waiting; one that had already ended is
        // found by the count.
        QVERIFY(f.loads->wait(5000) || f.loads->count() > 0);
        // The end of the load does not mean that all the cards exist yet, so the list is given
        // time to build them before they are counted.
        QVERIFY(waitUntilBuilt(f.cardList()));

        // Every server asked once, and every card shows its own sample.
        QCOMPARE(asked.size(), servers);
        // As many different paths as requests means that no server was asked twice.
        QCOMPARE(QSet<QString>(asked.begin(), asked.end()).size(), servers);
        QCOMPARE(f.page->cards().size(), servers);
        for (int i = 0; i < servers; ++i) {
            const WallCard* card = f.page->cardFor(QStringLiteral("s%1").arg(i));
            QVERIFY(card && !card->showsNoData());
            QCOMPARE(card->meterRows()[0].valueText, QStringLiteral("%1%").arg(10 + i));
        }
    }

    void aReloadSupersedesTheRunningBatches() {
        MonitorWallPage::metricsInFlight = 2;
        Json list = Json::array();
        for (int i = 0; i < 8; ++i) {
            const std::string id = "s" + std::to_string(i);
            list.push_back(server(id.c_str(), id.c_str()));
        }
        QHash<QString, StubReply> slow, fresh;
        for (int i = 0; i < 8; ++i) {
            const QString id = QStringLiteral("s%1").arg(i);
            // Slow enough for the refresh below to come while these are still on their way. The
            // values 10 and 77 tell which load a card got its sample from.
            slow.insert(id, StubReply::json(Json::array({sample(10)})).after(400));
            fresh.insert(id, StubReply::json(Json::array({sample(77)})));
        }
        f.serve(list, slow);
        f.openWall();
        // Waits until the first load has its two requests out, which is all the bound lets through
        // before an answer comes.
        QTRY_COMPARE(f.backend->requestsTo("GET", metricsPath("s0")).size() +
                         f.backend->requestsTo("GET", metricsPath("s1")).size(),
                     2);
        f.serve(list, fresh);
        QTest::mouseClick(f.page->refreshButton(), Qt::LeftButton);
        // One end is reported for two loads: the one that was replaced must not report its own.
        QTRY_COMPARE_WITH_TIMEOUT(f.loads->count(), 1, 5000);
        for (WallCard* card : f.page->cards())
            QCOMPARE(card->meterRows()[0].valueText, QStringLiteral("77%"));

        // Well after the first load's answers: it applied nothing and asked for nothing more.
        f.backend->on("GET", "/later", StubReply::json(Json::object()).after(700));
        // This answer takes 700 ms against 400 for the old samples, and waiting for it keeps the
        // event loop running, so the late answers do arrive before the checks.
        auto later = runTask(ApiClient::instance().get("/later"));
        QTRY_VERIFY_WITH_TIMEOUT(later->done, 5000);
        int asked = 0;
        for (const StubRequest& r : f.backend->requests())
            asked += r.path.endsWith(QStringLiteral("/metrics")) ? 1 : 0;
        // Eight from the second load and the two that the first had already sent. Had the first
        // load gone on after its answers, there would be more.
        QCOMPARE(asked, 8 + 2);
        QCOMPARE(f.loads->count(), 1);
        for (WallCard* card : f.page->cards())
            QCOMPARE(card->meterRows()[0].valueText, QStringLiteral("77%"));
    }

    void aClosedWallAsksForNoMoreSamples() {
        MonitorWallPage::metricsInFlight = 2;
        Json list = Json::array();
        QHash<QString, StubReply> slow;
        for (int i = 0; i < 8; ++i) {
            const std::string id = "s" + std::to_string(i);
            list.push_back(server(id.c_str(), id.c_str()));
            slow.insert(toQString(id), StubReply::json(Json::array({sample(10)})).after(200));
        }
        f.serve(list, slow);
        f.openWall();
        const auto asked = [&] {
            int n = 0;
            for (const StubRequest& r : f.backend->requests())
                n += r.path.endsWith(QStringLiteral("/metrics")) ? 1 : 0;
            return n;
        };
        // The wall is closed with two requests out and six servers not yet asked, so there is work
        // left that it has to drop.
        QTRY_COMPARE(asked(), 2);
        f.closeWall();
        f.backend->on("GET", "/later", StubReply::json(Json::object()).after(600));
        // Waits out the two late answers, due after 200 ms, with a request of 600 ms. Those
        // answers are what would set off the next requests.
        auto later = runTask(ApiClient::instance().get("/later"));
        QTRY_VERIFY_WITH_TIMEOUT(later->done, 5000);
        QCOMPARE(asked(), 2);
        // A load that was cut short must not leave a copy, which would hold servers whose samples
        // were never fetched.
        QVERIFY(!SnapshotCache::instance().loadWall(kWs));
    }

    void closingWithALoadInFlightIsHarmless() {
        f.serve(Json::array({server("a", "alpha")}),
                {{"a", StubReply::json(Json::array({sample(10)})).after(100)}});
        f.openWall();
        // Makes sure the sample request has been sent, so that the wall closes in the middle of
        // the load and not before it.
        QTRY_COMPARE(f.backend->count("GET", metricsPath("a")), 1);
        f.closeWall();
        // A later, slower request: when it is answered, the wall's has long been.
        f.backend->on("GET", "/later", StubReply::json(Json::object()).after(250));
        auto later = runTask(ApiClient::instance().get("/later"));
        QTRY_VERIFY(later->done);
        // The answer came after the wall was gone, so nothing may have been saved from it.
        QVERIFY(!SnapshotCache::instance().loadWall(kWs));
    }

    void lookOfTheWall() {
        Json servers = Json::array();
        QHash<QString, StubReply> metrics;
        // Spread over the teal, amber and rose ranges so that the pictures show all three colours.
        const double cpus[] = {12, 45, 72, 91, 30, 68, 88, 5};
        for (int i = 0; i < 8; ++i) {
            const std::string id = "s" + std::to_string(i);
            // Server s3 is offline, and s0, s3 and s6, whose index divides by 3, have no ip and so
            // show their host.
            servers.push_back(
                server(id.c_str(), ("web-" + std::to_string(i + 1) + ".prod").c_str(), i != 3,
                       i % 3 ? std::optional<const char*>("10.0.1.20") : std::nullopt));
            // s5 gets no samples, which puts a card without data among the others.
            if (i != 5)
                metrics.insert(toQString(id), StubReply::json(Json::array({sample(cpus[i])})));
        }
        f.serve(servers, metrics);
        f.openLoaded(WallMode::embedded, {1280, 760});
        // The pictures are written when this variable names a folder; otherwise the test runs the
        // same steps and just makes its checks.
        const QString dir = qEnvironmentVariable("WALL_SHOTS");
        if (!dir.isEmpty()) f.window->grab().save(dir + "/wall_embedded.png");
        drag(f.page->cardFor("s0"), centreOf("s2"), false);
        // The picture is taken once the glow has reached its full level, so it does not depend on
        // how far the animation had come.
        QTRY_COMPARE(f.page->cardFor("s2")->highlightLevel(), 1.0);
        if (!dir.isEmpty()) {
            // The drag image is drawn by the page over the cards.
            f.window->grab().save(dir + "/wall_dragging.png");
        }
        QTest::mouseRelease(f.handle(), Qt::LeftButton, {}, centreOf("s2"));
        QTRY_COMPARE(f.page->cardFor("s2")->highlightLevel(), 0.0);
        // The load above has left a copy, so this failure brings up the offline pill for the last
        // picture.
        f.backend->on("GET", serversPath(), StubReply::json({{"message", "x"}}, 503));
        f.refresh();
        if (!dir.isEmpty()) f.window->grab().save(dir + "/wall_offline.png");
        QVERIFY(f.page->offlinePill()->isVisible());
    }
};

// Makes the application object and runs the tests. The moc file is included after it because the
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestMonitorWall)
#include "test_monitor_wall.moc"
