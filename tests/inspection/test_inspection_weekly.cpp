// The "运维周报" tab against the stand-in backend: nothing is asked for until "生成周报", the
// window and server are only chosen by the tool bar (a new choice takes a built report off),
// the tiles and text of a built report, and the downloads named after the window.
#include <QtTest>

#include "inspection_fixture.h"
#include "pages/inspection/inspection_vocab.h"
#include "pages/inspection/plain_text_view.h"
#include "pages/inspection/weekly_tab.h"

using namespace insp_test;
using inspection::WeeklyTab;

namespace {

// Path that a report build asks for. The download tests append "/md" or "/docx" to it.
const QString kWeekly = QStringLiteral("/workspaces/w1/reports/weekly");

// Builds the body of a report answer. The stats object becomes the tiles after the window tile,
// and days becomes that first tile, so weekly(Json::object(), 30) gives the single tile "统计窗口=30
// 天".
Json weekly(Json stats, Json days = 7) {
    return {{"windowDays", days}, {"markdown", "# 周报\n\n- 一切正常"}, {"stats", stats}};
}

}  // namespace

class TestInspectionWeekly : public InspectionFixture {
    Q_OBJECT

    WeeklyTab* openTab() {
        // Gives the list of inspections an empty answer, so opening the page does not depend on
        // data that these tests have no use for.
        _backend->on("GET", QStringLiteral("/workspaces/w1/inspections"),
                     StubReply::json(Json::array()));
        InspectionPage* page = openPage();
        click(page->findChild<QWidget*>(QStringLiteral("inspectionTab_2")));
        // The cast gives null when the click did not bring up a WeeklyTab. Callers use the pointer
        // directly, so a null here means the page's tabs or their object names have changed.
        auto* tab = qobject_cast<WeeklyTab*>(page->currentTab());
        // Clicks need a visible widget, so the helper gives the tab up to five seconds to appear
        // before handing it back.
        if (tab) QTest::qWaitFor([tab] { return tab->isVisible(); }, 5000);
        return tab;
    }

    // Flattens each tile to "label=value", so that one list comparison checks labels, values,
    // number and order together.
    QStringList tiles(WeeklyTab* tab) const {
        QStringList out;
        for (auto* t : tab->findChildren<KitTile*>(QStringLiteral("statTile")))
            out << t->label() + u'=' + t->value();
        return out;
    }

private Q_SLOTS:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // Covers the idle state, both choosers and the first request in one run. The request count
    // must still be 0 after the choices and become 1 only through the build button.
    void nothingIsAskedForUntilBuild() {
        _backend->on("GET", kWeekly, StubReply::json(weekly(Json::object(), 30)));
        WeeklyTab* tab = openTab();
        QVERIFY(tab);
        QVERIFY(find<KitEmpty>());
        QCOMPARE(find<KitEmpty>()->title(), QStringLiteral("还没有生成周报"));

        // Choosing a window, or a server, sends nothing.
        click(button(QStringLiteral("window-30")));
        QVERIFY(button(QStringLiteral("window-30"))->active());
        QVERIFY(!button(QStringLiteral("window-7"))->active());
        auto* filter = find<inspection::ServerFilter>(QStringLiteral("serverFilter"));
        // The filter holds three entries once the servers have arrived: one without a server, then
        // s1 and s2. Pressing Down before that would have nothing to move to, so the count is
        // waited for.
        QTRY_COMPARE(filter->count(), 3);
        filter->setFocus();
        QTest::keyClick(filter, Qt::Key_Down);
        // Gives a wrongly sent request time to reach the backend. Without this pause the count of
        // 0 would hold simply because nothing had been delivered yet.
        letAnswersArrive(50);
        QCOMPARE(requestsTo("GET", kWeekly), 0);

        click(button(QStringLiteral("buildWeekly")));
        // Read straight after the click, before the event loop can deliver the answer. A waiting
        // macro could run past this short-lived label.
        QCOMPARE(button(QStringLiteral("buildWeekly"))->label(), QStringLiteral("生成中…"));
        QTRY_COMPARE(requestsTo("GET", kWeekly), 1);
        // Both choices made before the build must be in the one query: 30 from the window button,
        // s1 from one press of Down.
        QCOMPARE(_backend->requestsTo("GET", kWeekly).first().rawQuery,
                 QByteArray("days=30&serverId=s1"));
        QTRY_VERIFY(tab->report());
        QCOMPARE(tiles(tab).first(), QStringLiteral("统计窗口=30 天"));
    }

    void tilesShowTheFirstSixStatistics() {
        Json stats = Json::object();
        // The tiles follow the order in which the keys are added here, so reordering these lines
        // changes the expected list.
        stats["排查"] = 12;
        stats["均分"] = 3.5;
        stats["达标"] = true;
        stats["在线率"] = "99%";
        // Adds 项5 to 项9, which makes nine statistics with the four above. Six are shown, so the
        // tiles end at 项6 and the last three are left out.
        for (int i = 5; i <= 9; ++i) stats["项" + std::to_string(i)] = i;
        _backend->on("GET", kWeekly, StubReply::json({{"markdown", "# 文本"}, {"stats", stats}}));
        WeeklyTab* tab = openTab();
        click(button(QStringLiteral("buildWeekly")));
        QTRY_VERIFY(tab->report());
        // Without windowDays the record's default stands, whatever was asked.
        QCOMPARE(tiles(tab), (QStringList{"统计窗口=7 天", "排查=12", "均分=3.5", "达标=true",
                                          "在线率=99%", "项5=5", "项6=6"}));
        QTRY_VERIFY(tab->findChild<PlainTextView*>(QStringLiteral("weeklyMarkdown")));
        QCOMPARE(tab->findChild<PlainTextView*>(QStringLiteral("weeklyMarkdown"))->text(),
                 QStringLiteral("# 文本"));
    }

    void aFailedBuildShowsTheErrorAndRetriesWithTheCurrentChoice() {
        // The two answers are used up in order: the first build gets the 504, the retry gets the
        // report.
        _backend->onSequence("GET", kWeekly,
                             {StubReply::json({{"message", "汇总超时"}}, 504),
                              StubReply::json(weekly(Json::object(), 14))});
        WeeklyTab* tab = openTab();
        click(button(QStringLiteral("buildWeekly")));
        KitError* error = nullptr;
        // The assignment inside the condition keeps the widget that the wait found. The extra
        // parentheses keep the macro argument a single expression.
        QTRY_VERIFY((error = find<KitError>(QStringLiteral("weeklyError"))));
        QCOMPARE(error->message(), QStringLiteral("生成周报失败：汇总超时"));
        QVERIFY(button(QStringLiteral("buildWeekly"))->isEnabled());
        // Changing the window while the error is shown separates the two possible behaviours: a
        // retry that repeated the failed request would not ask for days=14.
        click(button(QStringLiteral("window-14")));
        click(error->retryButton());
        QTRY_VERIFY(tab->report());
        // No server was picked in this test, so the query has no serverId part at all.
        QCOMPARE(_backend->requestsTo("GET", kWeekly).last().rawQuery, QByteArray("days=14"));
    }

    // What is on screen is what an export would fetch: another window or server takes a
    // built report off the screen (without asking for anything), the same one keeps it.
    void aChangedChoiceTakesTheReportOff_data() {
        // "change" is either the object name of a window button or the word "server", which stands
        // for one press of Down in the filter.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QByteArray>("nextQuery");
        QTest::newRow("another window") << "window-30" << false << QByteArray("days=30");
        // The window stays at the 14 chosen before the first build, so only serverId is added to
        // the next query.
        QTest::newRow("another server") << "server" << false << QByteArray("days=14&serverId=s1");
        QTest::newRow("the same window") << "window-14" << true << QByteArray("days=14");
    }
    void aChangedChoiceTakesTheReportOff() {
        QFETCH(QString, change);
        QFETCH(bool, kept);
        QFETCH(QByteArray, nextQuery);
        // The answer says 14 days whatever is asked, also for the second build with days=30. For
        // that build the query is checked, not the tile.
        _backend->on("GET", kWeekly, StubReply::json(weekly(Json::object(), 14)));
        WeeklyTab* tab = openTab();
        auto* filter = find<inspection::ServerFilter>(QStringLiteral("serverFilter"));
        QTRY_COMPARE(filter->count(), 3);
        click(button(QStringLiteral("window-14")));
        click(button(QStringLiteral("buildWeekly")));
        // The download button exists only beside a built report, so its arrival shows that the
        // first build has finished.
        QTRY_VERIFY(button(QStringLiteral("download-docx")));
        QCOMPARE(tiles(tab).first(), QStringLiteral("统计窗口=14 天"));

        if (change == QLatin1String("server")) {
            filter->setFocus();
            QTest::keyClick(filter, Qt::Key_Down);
        } else {
            click(button(change));
        }
        // A request sent by the change itself would arrive in this time and raise the count from 1
        // to 2.
        letAnswersArrive(50);
        QCOMPARE(requestsTo("GET", kWeekly), 1);
        if (kept) {
            QVERIFY(tab->report());
            QVERIFY(button(QStringLiteral("download-docx")));
        } else {
            QVERIFY(!tab->report());
            // The report is dropped at once, but its widgets may take another turn of the event
            // loop to go, hence the wait before the buttons are looked up.
            QTRY_VERIFY(!find<QWidget>(QStringLiteral("weeklyReport")));
            QVERIFY(!button(QStringLiteral("download-docx")));
            QVERIFY(!button(QStringLiteral("download-md")));
            auto* empty = find<KitEmpty>();
            QVERIFY(empty);
            QCOMPARE(empty->title(), QStringLiteral("还没有生成周报"));
            QVERIFY(empty->subtitle()->startsWith(QStringLiteral("选好统计窗口后点「生成周报」")));
        }

        click(button(QStringLiteral("buildWeekly")));
        QTRY_COMPARE(requestsTo("GET", kWeekly), 2);
        QCOMPARE(_backend->requestsTo("GET", kWeekly).last().rawQuery, nextQuery);
        QTRY_VERIFY(button(QStringLiteral("download-docx")));
    }

    // A report asked for one choice and answered after another was chosen answers for neither:
    // the tab shows what any change of choice leaves, and the next build asks for the new one.
    void aReportOfAnEarlierChoiceIsDropped_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QByteArray>("nextQuery");
        // Down was pressed once before the build, so s1 stays chosen and only the window changes.
        QTest::newRow("another window") << "window-30" << QByteArray("days=30&serverId=s1");
        // The second press of Down moves from s1 to s2, while the window keeps its initial 7 days.
        QTest::newRow("another server") << "server" << QByteArray("days=7&serverId=s2");
    }
    void aReportOfAnEarlierChoiceIsDropped() {
        QFETCH(QString, change);
        QFETCH(QByteArray, nextQuery);
        // This statistic marks the outdated report. The later answer carries a different value
        // under the same label, so the last tile tells which of them is shown.
        Json forWeb = weekly(Json{{"服务器", "web-01"}}, 7);
        // The backend keeps this answer until releaseHeld(), which lets the choice change while
        // the request is certainly still open.
        _backend->on("GET", kWeekly, StubReply::json(forWeb).heldBack());
        WeeklyTab* tab = openTab();
        auto* filter = find<inspection::ServerFilter>(QStringLiteral("serverFilter"));
        QTRY_COMPARE(filter->count(), 3);
        filter->setFocus();
        QTest::keyClick(filter, Qt::Key_Down);
        QCOMPARE(tab->serverId(), std::optional<QString>("s1"));
        click(button(QStringLiteral("buildWeekly")));
        QVERIFY(tab->isLoading());
        // The request must have reached the backend before the choice changes. Otherwise there
        // would be nothing to release, and the query could not be checked yet.
        QTRY_COMPARE(_backend->heldCount(), 1);
        QCOMPARE(_backend->requestsTo("GET", kWeekly).first().rawQuery,
                 QByteArray("days=7&serverId=s1"));

        // The choice changes while the report is being made, then its answer comes.
        if (change == QLatin1String("server")) {
            QTest::keyClick(filter, Qt::Key_Down);
            QCOMPARE(filter->currentText(), QStringLiteral("db-01"));
        } else {
            click(button(change));
        }
        _backend->releaseHeld();
        QTRY_VERIFY(!tab->isLoading());
        QCOMPARE(requestsTo("GET", kWeekly), 1);
        // The late answer must leave neither a report nor an error, since it succeeded but no
        // longer belongs to the current choice.
        QVERIFY(!tab->report());
        QVERIFY(!tab->error());
        QVERIFY(!find<QWidget>(QStringLiteral("weeklyReport")));
        QVERIFY(!button(QStringLiteral("download-docx")));
        QTRY_VERIFY(find<KitEmpty>());
        QCOMPARE(find<KitEmpty>()->title(), QStringLiteral("还没有生成周报"));
        QCOMPARE(button(QStringLiteral("buildWeekly"))->label(), QStringLiteral("生成周报"));

        // Replaces the held answer with an immediate one, so the second build can finish without
        // another release.
        _backend->on("GET", kWeekly, StubReply::json(weekly(Json{{"服务器", "当前选择"}}, 7)));
        click(button(QStringLiteral("buildWeekly")));
        QTRY_VERIFY(tab->report());
        QCOMPARE(_backend->requestsTo("GET", kWeekly).last().rawQuery, nextQuery);
        QCOMPARE(tiles(tab).last(), QStringLiteral("服务器=当前选择"));
    }

    void downloadsAskForTheWindowOfTheReportShown() {
        _backend->on("GET", kWeekly, StubReply::json(weekly(Json::object(), 14)));
        _backend->on("GET", kWeekly + "/md",
                     StubReply::text("# md", 200, "application/octet-stream"));
        _backend->on("GET", kWeekly + "/docx",
                     StubReply::text("docx", 200, "application/octet-stream"));
        WeeklyTab* tab = openTab();
        click(button(QStringLiteral("window-14")));
        click(button(QStringLiteral("buildWeekly")));
        QTRY_VERIFY(tab->report());
        KitButton* md = nullptr;
        QTRY_VERIFY((md = button(QStringLiteral("download-md"))));
        click(md);
        // While one export runs, its button shows the progress label and the other one is
        // disabled. Both are read before the event loop can finish the download.
        QCOMPARE(md->label(), QStringLiteral("导出中…"));
        QVERIFY(!button(QStringLiteral("download-docx"))->isEnabled());
        QTRY_VERIFY(!tab->exporting());
        QCOMPARE(_backend->requestsTo("GET", kWeekly + "/md").first().rawQuery,
                 QByteArray("days=14"));
        // The file name carries the window of the report, 14 days giving "14d".
        QCOMPARE(downloadedFiles(), QStringList{QStringLiteral("corvane-weekly-14d.md")});
        QCOMPARE(snackText(),
                 QStringLiteral("已导出到 ") +
                     QDir::toNativeSeparators(
                         QDir(downloads()).filePath(QStringLiteral("corvane-weekly-14d.md"))));
        QCOMPARE(md->label(), QStringLiteral("Markdown"));

        click(button(QStringLiteral("download-docx")));
        // The listing puts docx before md although it was downloaded second, and the first file
        // must still be there.
        QTRY_COMPARE(downloadedFiles(),
                     (QStringList{"corvane-weekly-14d.docx", "corvane-weekly-14d.md"}));
    }

    void aFailedDownloadSaysWhy() {
        _backend->on("GET", kWeekly, StubReply::json(weekly(Json::object())));
        // The body is plain text without a message field, so the user is told the HTTP status
        // instead of "gone".
        _backend->on("GET", kWeekly + "/docx", StubReply::text("gone", 500));
        WeeklyTab* tab = openTab();
        click(button(QStringLiteral("buildWeekly")));
        QTRY_VERIFY(tab->report());
        KitButton* docx = nullptr;
        QTRY_VERIFY((docx = button(QStringLiteral("download-docx"))));
        click(docx);
        QTRY_COMPARE(snackText(), QStringLiteral("下载失败 (HTTP 500)"));
        QCOMPARE(snackTone(), SnackTone::error);
        QTRY_VERIFY(button(QStringLiteral("download-docx"))->isEnabled());
        // A refused download must not leave an empty or partial file behind.
        QVERIFY(downloadedFiles().isEmpty());
    }
};

QTEST_MAIN(TestInspectionWeekly)
#include "test_inspection_weekly.moc"
