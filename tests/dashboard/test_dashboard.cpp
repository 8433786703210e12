// The dashboard page against the stand-in backend, in a real window: what its figures and
// panels read, what it shows while loading and after failures, the relative times of its
// activity rows, and long panels that build only the rows in view.
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QtTest>

#include "pages/dashboard/dashboard_page.h"
#include "support/lazy_list_checks.h"
#include "support/page_fixture.h"
#include "theme/app_theme.h"
#include "widgets/kit_display.h"
#include "widgets/kit_states.h"
#include "widgets/section_card.h"

// Drives a dashboard page in a window while scripted backend replies stand in for the server. The
// page tests register replies for the figures and the comparison first, then push the page and
// poll until the wanted view or text appears, reading widgets by object name. The refresh interval
// is a static of the page class: it is set to an hour before each test, lowered before the page
// opens where reloads matter, and reset afterwards. The relative-time test calls the formatter
// directly and needs no replies. The two metatype declarations let Json and StubReply values
// travel through the data columns.
Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(StubReply)

namespace {

// The "w1" in both paths is the workspace id that open() gives the page, so the three must change
// together.
const QString kStats = QStringLiteral("/workspaces/w1/dashboard");
const QString kCompare = QStringLiteral("/workspaces/w1/server-comparison");

// The Z in the pattern is a quoted literal, not a conversion, so the time has to be turned into
// UTC first; otherwise a local time would be labelled as UTC.
std::string isoUtc(const QDateTime& t) {
    return t.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'")).toStdString();
}

// The parameters are Json rather than numbers so that a test can put a value of the wrong type in
// a field, as stats(Json("many")) does. The key avgCpu is always written, so a reply without it
// has to be built by hand.
Json stats(Json totalServers = 4, Json activeMonitors = 9, Json alertsTotal = 2,
           Json avgCpu = 31.25, Json activity = Json::array()) {
    return {{"totalServers", totalServers},
            {"activeMonitors", activeMonitors},
            {"alertsTotal", alertsTotal},
            {"avgCpu", avgCpu},
            {"recentActivity", activity}};
}

// `count` entries of a panel, the i-th for the server "srv-<i>".
Json numberedActivity(int count) {
    // Starting from an explicit array makes a count of 0 serialise as an empty list; a default
    // Json would be null.
    Json list = Json::array();
    for (int i = 0; i < count; ++i)
        list.push_back({{"serverName", "srv-" + std::to_string(i)},
                        {"isOnline", i % 2 == 0},
                        {"timestamp", "2024-05-01T12:00:00Z"}});
    return list;
}

Json numberedComparison(int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i)
        list.push_back(
            {{"name", "srv-" + std::to_string(i)}, {"cpu", i % 100}, {"memory", 40}, {"disk", 60}});
    return list;
}

// The number n of the first of `names` when they read "srv-<n>", "srv-<n+1>", … without a gap;
// -1 otherwise.
int firstOfARun(const QStringList& names) {
    // A name whose tail is no number needs no check of its own: toInt() gives 0 for "srv-x", and
    // the loop then rejects it because it is not "srv-0". So "srv-7", "srv-8" gives 7, and
    // "srv-7", "srv-9" gives -1.
    if (names.isEmpty() || !names.first().startsWith(u"srv-")) return -1;
    const int first = names.first().mid(4).toInt();
    for (int i = 0; i < names.size(); ++i)
        if (names[i] != QStringLiteral("srv-%1").arg(first + i)) return -1;
    return first;
}

// Compares channel by channel with a tolerance of 9 steps, since grabbed pixels can differ
// slightly from the theme colour. Alpha is ignored.
bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) < 10 && std::abs(a.green() - b.green()) < 10 &&
           std::abs(a.blue() - b.blue()) < 10;
}

}  // namespace

// Qt Test runs the private slots as tests, with init() and cleanup() around each one and around
// each of its data rows; a slot ending in _data supplies the rows of the slot it is named after.
// Helpers must therefore stay outside the slots section. The fixture provides _backend and
// _window.
class TestDashboard : public PageFixture {
    Q_OBJECT

    DashboardPage* open() {
        // Replies must be registered before this call, as the page may start loading as soon as it
        // is opened. The push has no transition, so callers can look at the page straight away.
        // The page goes away with the window, which closingDuringALoadLeavesNothing() checks.
        auto* page = new DashboardPage(QStringLiteral("w1"));
        _window->stack()->push(page, PageTransition::none());
        return page;
    }

    // Which of the three views is on screen.
    static QString shown(DashboardPage* page) {
        // isVisible() is true only when all the parents are visible too, so a view inside a hidden
        // one is not reported.
        for (const char* name : {"dashboardLoading", "dashboardErrorHost", "dashboardContent"}) {
            auto* view = page->findChild<QWidget*>(QString::fromLatin1(name));
            if (view && view->isVisible()) return QString::fromLatin1(name);
        }
        return QStringLiteral("none");
    }

    static QStringList figures(DashboardPage* page) {
        QStringList out;
        // The cards are read whether or not they are on screen. Some tests poll this right after
        // open(), so all four cards must exist before the first answer arrives.
        for (int i = 0; i < 4; ++i) {
            auto* card = page->findChild<QWidget*>(QStringLiteral("figure-%1").arg(i));
            out << card->findChild<QLabel*>(QStringLiteral("figureValue"))->text();
        }
        return out;
    }

    // Looks for plain widgets because the text may sit in a QLabel or a KitText. Hidden widgets
    // are skipped, but rows merely scrolled out of view still count. The result follows the order
    // of the child widgets, so comparing it with a list also checks that order.
    static QStringList texts(QWidget* within, const QString& name) {
        QStringList out;
        for (QWidget* w : within->findChildren<QWidget*>(name)) {
            if (!w->isVisible()) continue;
            if (auto* l = qobject_cast<QLabel*>(w)) out << l->text();
            if (auto* t = qobject_cast<KitText*>(w)) out << t->text();
        }
        return out;
    }

    // The texts of the widgets of that name a user sees: inside the view, and not cut off by
    // what holds them.
    static QStringList shownTexts(QWidget* within, const QString& name) {
        // isVisible() stays true for a row scrolled out of the area; only its visible region
        // becomes empty, because the parents clip it. Both conditions are needed to get what is
        // really on screen.
        QStringList out;
        for (auto* t : within->findChildren<KitText*>(name))
            if (t->isVisible() && !t->visibleRegion().isEmpty()) out << t->text();
        return out;
    }

    static SectionCard* panel(DashboardPage* page, const char* name) {
        return page->findChild<SectionCard*>(QString::fromLatin1(name));
    }

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }

    void init() {
        // An hour, so that no timer load interferes with a test that does not ask for one. Tests
        // of reloads overwrite this before they open the page.
        DashboardPage::refreshIntervalMs = 3'600'000;
        // When a check in init() fails, Qt Test skips the test body, so the tests can use _window
        // without checking it.
        QVERIFY(startWindow({1200, 820}));
        QVERIFY(showWindow());
    }

    void cleanup() {
        stopWindow();
        DashboardPage::refreshIntervalMs = 30'000;
    }

    void figuresAreFormatted_data() {
        QTest::addColumn<Json>("reply");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("counts and one decimal")
            << stats(12, 34, 7, 12.345) << QStringList{"12", "34", "7", "12.3%"};
        QTest::newRow("zeros") << stats(0, 0, 0, 0) << QStringList{"0", "0", "0", "0.0%"};
        QTest::newRow("whole cpu gets its decimal")
            << stats(1, 1, 1, 100) << QStringList{"1", "1", "1", "100.0%"};
        // Built without stats() because the key itself must be absent, which differs from a value
        // of 0.
        QTest::newRow("cpu missing reads 0.0%")
            << Json{{"totalServers", 3}, {"activeMonitors", 2}, {"alertsTotal", 1}}
            << QStringList{"3", "2", "1", "0.0%"};
    }

    void figuresAreFormatted() {
        QFETCH(Json, reply);
        QFETCH(QStringList, expected);
        _backend->on("GET", kStats, StubReply::json(reply));
        _backend->on("GET", kCompare, StubReply::json(Json::array()));
        auto* page = open();
        QTRY_COMPARE(shown(page), QStringLiteral("dashboardContent"));
        // Compared without waiting: once the content view is visible, all four figures must
        // already be filled in.
        QCOMPARE(figures(page), expected);
        QStringList labels;
        for (int i = 0; i < 4; ++i) {
            labels << page->findChild<QWidget*>(QStringLiteral("figure-%1").arg(i))
                          ->findChild<QLabel*>(QStringLiteral("figureLabel"))
                          ->text();
        }
        // The labels are collected by card index, which ties each position in figures() to its
        // meaning; swapping two cards fails here even if their values happen to be equal.
        QCOMPARE(labels, (QStringList{"服务器总数", "活跃监控任务", "告警规则", "平均 CPU"}));
    }

    // Three different comparison answers, an empty list, a 500 and an object where a list belongs,
    // must all end in the same empty panel.
    void panelsSayWhenTheyAreEmpty_data() {
        QTest::addColumn<StubReply>("comparison");
        QTest::newRow("empty list") << StubReply::json(Json::array());
        QTest::newRow("comparison fails") << StubReply::json({{"message", "boom"}}, 500);
        QTest::newRow("comparison not a list") << StubReply::json({{"rows", Json::array()}});
    }

    void panelsSayWhenTheyAreEmpty() {
        QFETCH(StubReply, comparison);
        _backend->on("GET", kStats, StubReply::json(stats()));
        _backend->on("GET", kCompare, comparison);
        auto* page = open();
        QTRY_COMPARE(shown(page), QStringLiteral("dashboardContent"));
        QCOMPARE(figures(page).first(), QStringLiteral("4"));  // the figures still arrive
        QCOMPARE(texts(panel(page, "comparePanel"), "emptyText"),
                 QStringList{QStringLiteral("暂无在线服务器数据")});
        QCOMPARE(texts(panel(page, "activityPanel"), "emptyText"),
                 QStringList{QStringLiteral("暂无活动记录")});
        QCOMPARE(panel(page, "comparePanel")->title(), QStringLiteral("服务器资源对比"));
        QCOMPARE(panel(page, "activityPanel")->title(), QStringLiteral("最近活动"));
        // A failed comparison must not count as a failure of the page; only the panel shows that
        // there is nothing to compare.
        QVERIFY(!page->error());
    }

    void comparisonRowsKeepOrderAndClampTheBars() {
        _backend->on("GET", kStats, StubReply::json(stats()));
        // The values sit on edges: 37.4 and 37.5 fall on either side of rounding and read 37% and
        // 38%, while 120 and -5 lie outside the range of a bar. "zeta" comes first so that sorting
        // by name would show, and the name with tags must come back character for character.
        _backend->on(
            "GET", kCompare,
            StubReply::json(Json::array(
                {{{"name", "zeta"}, {"cpu", 37.4}, {"memory", 120}, {"disk", -5}},
                 {{"name", "<i>alpha</i>"}, {"cpu", 37.5}, {"memory", 0}, {"disk", 100}}})));
        auto* page = open();
        QTRY_COMPARE(shown(page), QStringLiteral("dashboardContent"));
        SectionCard* compare = panel(page, "comparePanel");
        QTRY_COMPARE(texts(compare, "compareName"), (QStringList{"zeta", "<i>alpha</i>"}));
        const QList<QWidget*> rows = compare->findChildren<QWidget*>(QStringLiteral("compareRow"));
        QCOMPARE(rows.size(), 2);

        // The figures as written, unclamped, and the bars as filled, clamped.
        const struct {
            QStringList percents;
            QList<double> fills;
        } expected[] = {{{"37%", "120%", "-5%"}, {0.374, 1.0, 0.0}},
                        {{"38%", "0%", "100%"}, {0.375, 0.0, 1.0}}};
        // Left to right, the bars stand for cpu, memory and disk, in the same order as the
        // percentages and the expected fills.
        const QColor colors[] = {AppTheme::teal(), AppTheme::blue(), AppTheme::amber()};
        for (int r = 0; r < 2; ++r) {
            QStringList percents;
            QList<QWidget*> bars;
            // Only direct children are looked at. The server name is not a QLabel, so the labels
            // found are the three percentages, and the bars are recognised by their height of 5
            // pixels. Changing that height in the page breaks this lookup.
            for (QObject* child : rows[r]->children()) {
                if (auto* l = qobject_cast<QLabel*>(child)) percents << l->text();
                auto* w = qobject_cast<QWidget*>(child);
                if (w && w->height() == 5) bars << w;
            }
            QCOMPARE(percents, expected[r].percents);
            QCOMPARE(bars.size(), 3);
            // Child order need not be screen order, so the bars are sorted by x before they are
            // matched with colours and fills by index.
            std::sort(bars.begin(), bars.end(),
                      [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
            for (int b = 0; b < 3; ++b) {
                // Measures the fill from the picture: along one pixel row inside the bar, the
                // pixels in the bar's colour are counted and divided by the image width. Using the
                // image's own width keeps the share right on scaled displays.
                const QImage image = bars[b]->grab().toImage();
                int filled = 0;
                for (int x = 0; x < image.width(); ++x)
                    filled += near(image.pixelColor(x, 2), colors[b]) ? 1 : 0;
                const double share = double(filled) / image.width();
                // The tolerance leaves room for whole pixels: on a bar 50 pixels wide, one pixel
                // is already a share of 0.02.
                QVERIFY2(std::abs(share - expected[r].fills[b]) < 0.03,
                         qPrintable(QStringLiteral("row %1 bar %2: %3").arg(r).arg(b).arg(share)));
            }
        }
    }

    void activityRowsShowNameStateAndTime() {
        // The stamps are taken from the real clock and sit at the start of their step: 300 seconds
        // reads as 5 minutes until 360 have passed, and 7200 as 2 hours for another hour. A slow
        // run therefore still gets the expected texts. The entry without a timestamp must read
        // like a fresh one.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        Json activity = Json::array(
            {{{"serverName", "web-01"},
              {"isOnline", true},
              {"timestamp", isoUtc(now.addSecs(-300))}},
             {{"serverName", "db"}, {"isOnline", false}, {"timestamp", isoUtc(now.addSecs(-7200))}},
             {{"serverName", "no-stamp"}, {"isOnline", true}}});
        _backend->on("GET", kStats, StubReply::json(stats(4, 9, 2, 31.25, activity)));
        _backend->on("GET", kCompare, StubReply::json(Json::array()));
        auto* page = open();
        QTRY_COMPARE(shown(page), QStringLiteral("dashboardContent"));
        SectionCard* card = panel(page, "activityPanel");
        QTRY_COMPARE(texts(card, "activityName"), (QStringList{"web-01", "db", "no-stamp"}));
        QCOMPARE(texts(card, "activityTime"), (QStringList{"5 分钟前", "2 小时前", "刚刚"}));
        const QList<QWidget*> rows = card->findChildren<QWidget*>(QStringLiteral("activityRow"));
        const QColor dots[] = {AppTheme::green(), AppTheme::rose(), AppTheme::green()};
        for (int i = 0; i < 3; ++i) {
            // Samples a pixel near the left edge at half height, where the state dot is drawn;
            // moving the dot in the row means moving this point.
            const QImage image = rows[i]->grab().toImage();
            QVERIFY(near(image.pixelColor(10, image.height() / 2), dots[i]));
            // The accessible name puts the state into words, so it is not carried by the colour
            // alone. Only row 1 is offline.
            QCOMPARE(rows[i]->accessibleName(),
                     i == 1 ? QStringLiteral("离线") : QStringLiteral("在线"));
        }
    }

    // The object names are columns so that one body can test both panels; the flag decides which
    // of the two replies gets the long list.
    void longPanelsBuildOnlyTheRowsInView_data() {
        QTest::addColumn<bool>("activity");
        QTest::addColumn<QString>("panelName");
        QTest::addColumn<QString>("rowName");
        QTest::addColumn<QString>("textName");
        QTest::newRow("recent activity") << true << "activityPanel"
                                         << "activityRow"
                                         << "activityName";
        QTest::newRow("server comparison") << false << "comparePanel"
                                           << "compareRow"
                                           << "compareName";
    }

    void longPanelsBuildOnlyTheRowsInView() {
        QFETCH(bool, activity);
        QFETCH(QString, panelName);
        QFETCH(QString, rowName);
        QFETCH(QString, textName);
        constexpr int kEntries = 20000;
        // Only the panel under test is long, so that the page's end is that panel's end.
        _backend->on(
            "GET", kStats,
            StubReply::json(stats(4, 9, 2, 31.25, numberedActivity(activity ? kEntries : 3))));
        _backend->on("GET", kCompare, StubReply::json(numberedComparison(activity ? 3 : kEntries)));
        auto* page = open();
        QTRY_COMPARE_WITH_TIMEOUT(shown(page), QStringLiteral("dashboardContent"), kLongListWaitMs);
        SectionCard* card = panel(page, panelName.toLatin1().constData());
        auto* area = page->findChild<QScrollArea*>(QStringLiteral("dashboardContent"));
        QScrollBar* bar = area->verticalScrollBar();

        // At the top, at a jump to the middle and at the end: the rows in view, in order, and
        // no more than a view's worth of rows around them exist.
        enum Stop { Top, Middle, End };
        for (const Stop stop : {Top, Middle, End}) {
            // The maximum is read anew at every stop, so a range that changes while rows are being
            // laid out does not leave the jump on an old value.
            bar->setValue(stop == Top ? 0 : stop == Middle ? bar->maximum() / 2 : bar->maximum());
            QStringList names;
            // Runs again at each poll and refreshes names, which is captured by reference so that
            // a failure message can list the rows last seen. At least ten rows must be showing, as
            // an almost empty view would pass too easily. At the end, first plus size must meet
            // the total, such as 19985 + 15 = 20000; in the middle, the rows must be more than
            // 1000 away from either end.
            const auto inView = [&] {
                names = shownTexts(card, textName);
                const int first = names.size() >= 10 ? firstOfARun(names) : -1;
                if (first < 0) return false;
                if (stop == Top) return first == 0;
                if (stop == End) return first + names.size() == kEntries;
                return first > 1000 && first + names.size() < kEntries - 1000;
            };
            QTRY_VERIFY2_WITH_TIMEOUT(inView(), qPrintable(names.join(u' ')), kLongListWaitMs);
            // Counts every row widget in the panel, hidden ones included, so rows that were built
            // and then only hidden would still break the limit.
            const auto built = [&] { return card->findChildren<QWidget*>(rowName).size(); };
            QTRY_VERIFY2(built() < 200, qPrintable(QString::number(built())));
            // Once the margin around the view has its rows too.
            auto* rows = card->findChild<LazyCardsBase*>();
            QVERIFY(rows);
            // The list must know all its entries although few have widgets; otherwise the small
            // number of rows could just mean a short list.
            QCOMPARE(rows->count(), kEntries);
            QVERIFY(waitUntilBuilt(rows));
            QTRY_VERIFY2(built() < 200, qPrintable(QString::number(built())));
        }
    }

    void reloadsShowTheNewRowsInOrder() {
        DashboardPage::refreshIntervalMs = 100;
        const Json first = Json::array(
            {{{"serverName", "a"}, {"isOnline", true}, {"timestamp", "2024-05-01T12:00:00Z"}},
             {{"serverName", "b"}, {"isOnline", false}, {"timestamp", "2024-05-01T11:00:00Z"}}});
        // A new event on top, and the event of "a" now an offline one at the same moment.
        const Json second = Json::array(
            {{{"serverName", "c"}, {"isOnline", true}, {"timestamp", "2024-05-01T13:00:00Z"}},
             {{"serverName", "a"}, {"isOnline", false}, {"timestamp", "2024-05-01T12:00:00Z"}},
             {{"serverName", "b"}, {"isOnline", false}, {"timestamp", "2024-05-01T11:00:00Z"}}});
        // Between the answers, "c" is inserted on top and "a" changes state but keeps its name and
        // timestamp, so a row matched by those two alone would go on showing the old state.
        _backend->onSequence("GET", kStats,
                             {StubReply::json(stats(4, 9, 2, 31.25, first)),
                              StubReply::json(stats(4, 9, 2, 31.25, second))});
        // "x" moves from first to second place and from 10 to 30, which checks that a row takes on
        // both its new position and its new figures.
        _backend->onSequence("GET", kCompare,
                             {StubReply::json(Json::array({{{"name", "x"}, {"cpu", 10}}})),
                              StubReply::json(Json::array(
                                  {{{"name", "y"}, {"cpu", 20}}, {{"name", "x"}, {"cpu", 30}}}))});
        auto* page = open();
        SectionCard* activity = panel(page, "activityPanel");
        SectionCard* compare = panel(page, "comparePanel");
        // The later loads find the rows of the first in place; the last answer repeats.
        QTRY_VERIFY(_backend->count("GET", kStats) >= 3);
        QTRY_COMPARE(texts(activity, "activityName"), (QStringList{"c", "a", "b"}));
        QTRY_COMPARE(texts(compare, "compareName"), (QStringList{"y", "x"}));
        QStringList states;
        for (QWidget* row : activity->findChildren<QWidget*>(QStringLiteral("activityRow")))
            if (row->isVisible()) states << row->accessibleName();
        QCOMPARE(states, (QStringList{"在线", "离线", "离线"}));
        QStringList cpu;
        for (QWidget* row : compare->findChildren<QWidget*>(QStringLiteral("compareRow"))) {
            if (!row->isVisible()) continue;
            // The first label in a comparison row is the cpu figure.
            cpu << row->findChildren<QLabel*>().first()->text();
        }
        QCOMPARE(cpu, (QStringList{"20%", "30%"}));
    }

    void firstFailureShowsErrorThenRetryShowsSpinner() {
        // The second answer is held back for 200 ms so that the spinner after the retry lasts long
        // enough to be seen.
        _backend->onSequence("GET", kStats,
                             {StubReply::json({{"message", "工作区不存在"}}, 404),
                              StubReply::json(stats()).after(200)});
        _backend->on("GET", kCompare, StubReply::json(Json::array()));
        auto* page = open();
        // Checked before any event has been processed, so the page has to start out in its loading
        // view.
        QCOMPARE(shown(page), QStringLiteral("dashboardLoading"));
        QCOMPARE(page->findChild<KitLoading*>()->message(), QStringLiteral("正在汇总指挥数据…"));
        QTRY_COMPARE(shown(page), QStringLiteral("dashboardErrorHost"));
        auto* error = page->findChild<KitError*>(QStringLiteral("dashboardError"));
        QCOMPARE(error->message(), QStringLiteral("工作区不存在"));
        // mouseClick() delivers the click before it returns, so the next line sees the page right
        // after the retry began and well before the delayed answer.
        QTest::mouseClick(error->retryButton(), Qt::LeftButton);
        QCOMPARE(shown(page), QStringLiteral("dashboardLoading"));  // not the old error
        QTRY_COMPARE(shown(page), QStringLiteral("dashboardContent"));
        QVERIFY(!page->error());
    }

    // The rows fail at different depths: the status, the type of the whole answer, and the type of
    // one field. In the last, the other fields are valid, so applying the answer in part would
    // turn the second figure from 6 into 9.
    void laterFailuresLeaveTheFiguresShown_data() {
        QTest::addColumn<StubReply>("failure");
        QTest::newRow("backend error") << StubReply::json({{"message", "维护中"}}, 503);
        QTest::newRow("figures not an object") << StubReply::json(Json::array());
        QTest::newRow("a count that is not a number") << StubReply::json(stats(Json("many")));
    }

    void laterFailuresLeaveTheFiguresShown() {
        QFETCH(StubReply, failure);
        DashboardPage::refreshIntervalMs = 150;
        // Every reload after the first fails until the backend recovers below.
        _backend->onSequence("GET", kStats, {StubReply::json(stats(5, 6, 7, 8.0)), failure});
        _backend->on("GET", kCompare,
                     StubReply::json(
                         Json::array({{{"name", "web"}, {"cpu", 1}, {"memory", 2}, {"disk", 3}}})));
        auto* page = open();
        QTRY_COMPARE(figures(page).first(), QStringLiteral("5"));
        // The error arrives only with a reload, so it has to be waited for; the view and the
        // figures are then checked at once, with the failure on record.
        QTRY_VERIFY(page->error().has_value());
        QCOMPARE(shown(page), QStringLiteral("dashboardContent"));
        QCOMPARE(figures(page), (QStringList{"5", "6", "7", "8.0%"}));
        QTRY_COMPARE(texts(panel(page, "comparePanel"), "compareName"), QStringList{"web"});
        // The next good load clears the recorded error and brings the new figures.
        _backend->on("GET", kStats, StubReply::json(stats(50, 60, 70, 80.0)));
        QTRY_COMPARE(figures(page).first(), QStringLiteral("50"));
        // Not polled: by the time the new figures are on screen, the error must be gone already.
        QVERIFY(!page->error());
    }

    void timerLoadsNeverShowTheSpinner() {
        DashboardPage::refreshIntervalMs = 120;
        // The second answer takes 400 ms, which keeps that load open long enough to look at the
        // page in the middle of it.
        _backend->onSequence("GET", kStats,
                             {StubReply::json(stats(1)), StubReply::json(stats(2)).after(400)});
        _backend->on("GET", kCompare, StubReply::json(Json::array()));
        auto* page = open();
        QTRY_COMPARE(figures(page).first(), QStringLiteral("1"));
        // Once the second request has been counted its answer is still pending, so the check below
        // sees the page during a timer load.
        QTRY_VERIFY(_backend->count("GET", kStats) >= 2);
        QCOMPARE(shown(page), QStringLiteral("dashboardContent"));
        QTRY_COMPARE(figures(page).first(), QStringLiteral("2"));
    }

    void closingDuringALoadLeavesNothing() {
        DashboardPage::refreshIntervalMs = 100;
        _backend->on("GET", kStats, StubReply::json(stats()).after(250));
        _backend->on("GET", kCompare, StubReply::json(Json::array()));
        // A QPointer turns null when its object is destroyed, which is how the test can tell that
        // the page went with the window.
        QPointer<DashboardPage> page = open();
        QTRY_VERIFY(_backend->count("GET", kStats) >= 1);
        // The request has reached the backend and its answer is due after 250 ms, so the page is
        // destroyed with a load still open.
        _window.reset();
        QVERIFY(page.isNull());
        // A slow machine may see a reload or two before the page has gone (the last one's
        // bytes may still be on their way to the stand-in); none may follow.
        letAnswersArrive(50);
        const int asked = _backend->count("GET", kStats);
        // 500 ms covers five refresh intervals and twice the delay of the answer, so a timer or a
        // reply handler that outlived the page would have time to ask again.
        letAnswersArrive(500);
        QCOMPARE(_backend->count("GET", kStats), asked);
        // The comparison is expected to be requested only after the figures have arrived, and here
        // they never reach the page.
        QCOMPARE(_backend->count("GET", kCompare), 0);
    }

    void relativeTime_data() {
        QTest::addColumn<QDateTime>("timestamp");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("text");
        // A fixed local time passed in as now keeps the rows independent of the clock. The steps
        // round down: 3599 seconds give 59 minutes, 86340 seconds give 23 hours, and from 86400
        // seconds on the date is shown instead.
        const QDateTime now(QDate(2024, 3, 8), QTime(9, 5, 0));
        QTest::newRow("59 seconds ago") << now.addSecs(-59) << now << "刚刚";
        QTest::newRow("in the future") << now.addSecs(3 * 3600) << now << "刚刚";
        QTest::newRow("exactly a minute") << now.addSecs(-60) << now << "1 分钟前";
        QTest::newRow("59 minutes 59 seconds") << now.addSecs(-3599) << now << "59 分钟前";
        QTest::newRow("60 minutes") << now.addSecs(-3600) << now << "1 小时前";
        QTest::newRow("23 hours 59 minutes")
            << now.addSecs(-(24 * 3600 - 60)) << now << "23 小时前";
        QTest::newRow("a day: date without year") << now.addSecs(-24 * 3600) << now << "3/7 09:05";
        QTest::newRow("two-digit month and day")
            << QDateTime(QDate(2023, 12, 25), QTime(23, 0)) << now << "12/25 23:00";
        // The expected text is computed through toLocalTime(), so the row holds in whatever time
        // zone the tests run.
        const QDateTime utc = QDateTime(QDate(2024, 1, 2), QTime(3, 4), Qt::UTC);
        QTest::newRow("shown in local time") << utc << now
                                             << QStringLiteral("%1/%2 %3")
                                                    .arg(utc.toLocalTime().date().month())
                                                    .arg(utc.toLocalTime().date().day())
                                                    .arg(utc.toLocalTime().toString("HH:mm"));
    }

    void relativeTime() {
        QFETCH(QDateTime, timestamp);
        QFETCH(QDateTime, now);
        QFETCH(QString, text);
        QCOMPARE(DashboardPage::fmtTime(timestamp, now), text);
    }
};

// Q_OBJECT is used in a .cpp file here, so the generated moc code has to be included after the
// class.
QTEST_MAIN(TestDashboard)
#include "test_dashboard.moc"
