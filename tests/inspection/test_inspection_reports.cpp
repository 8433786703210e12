// The inspection page's tab strip and its reports tab against the stand-in backend: the list
// and its filter, opening a report (fetched first only when the list lacks its body),
// "一键巡检", the report dialog and its exports into Downloads.
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QtTest>

#include "inspection_fixture.h"
#include "pages/inspection/inspection_vocab.h"
#include "pages/inspection/plain_text_view.h"
#include "pages/inspection/report_dialog.h"
#include "pages/inspection/reports_tab.h"
#include "services/inspection_service.h"

using namespace insp_test;
using inspection::ReportDialog;
using inspection::ReportsTab;

namespace {

// Path shared by the stubs and the request counts. A single report lives under it, as in kList +
// "/r1", and is stubbed and counted separately from the list.
const QString kList = QStringLiteral("/workspaces/w1/inspections");

// Builds a report as the backend would send it. Keys in extra overwrite the defaults, so
// {"healthScore", 84} replaces 90, while a nullptr value keeps the key with a JSON null instead of
// removing it. There is no "findings" or "markdown" by default, and the tests of the fetch on
// opening depend on that.
Json report(const char* id, Json extra = Json::object()) {
    Json o = {{"id", id},
              {"serverId", "s1"},
              {"title", std::string("报告 ") + id},
              {"status", "success"},
              {"healthScore", 90},
              {"createdAt", "2026-01-02T03:04:05Z"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) o[it.key()] = it.value();
    return o;
}

}  // namespace

// Each private slot is a test, run once per row where a matching _data slot exists. A test scripts
// the answers on _backend, opens the page or builds a ReportDialog directly, acts through clicks
// and keys, then checks both the widgets and the requests the backend recorded. Answers must be
// registered before openPage(), because opening starts the list load. They arrive through the
// event loop, so QTRY_ macros poll for what is still to come, and plain QCOMPARE or QVERIFY checks
// what must already hold.
class TestInspectionReports : public InspectionFixture {
    Q_OBJECT

    ReportsTab* tab() const { return find<ReportsTab>(); }

    // Reads column 0 of the rows the table has built views for. A table that does not exist yet
    // gives an empty list instead of a crash, so QTRY_COMPARE can poll this from the moment the
    // page opens.
    QStringList shownTitles() const {
        QStringList out;
        auto* table = find<KitTableBase>(QStringLiteral("reportsTable"));
        if (!table) return out;
        for (int row : table->builtRows()) {
            if (auto* t = qobject_cast<KitText*>(table->cellView(row, 0))) out << t->text();
        }
        return out;
    }

private Q_SLOTS:
    // QtTest calls init() and cleanup() around each test and each data row. The absolute request
    // counts below (1, then 2, then 3) rely on that fresh start.
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void listAsksForFiftyAndTheChosenServer() {
        _backend->on("GET", kList, StubReply::json(Json::array({report("r1")})));
        openPage();
        QTRY_COMPARE(shownTitles(), QStringList{QStringLiteral("报告 r1")});
        // The first load asks for all servers by leaving serverId out, not by sending it empty.
        QCOMPARE(_backend->requestsTo("GET", kList).first().rawQuery, QByteArray("limit=50"));

        // The user picks "web-01" in the drop-down (the item after "全部服务器").
        auto* filter = find<inspection::ServerFilter>(QStringLiteral("serverFilter"));
        // Three items: "全部服务器" and the two servers of the fixture.
        QCOMPARE(filter->count(), 3);
        QCOMPARE(filter->itemText(1), QStringLiteral("web-01"));
        // A key press moves from item 0 to item 1 the way a user would. Setting the index in code
        // would not do the same, since QComboBox emits activated() only for user choices.
        filter->setFocus();
        QTest::keyClick(filter, Qt::Key_Down);
        // The initial load plus the one caused by the choice.
        QTRY_COMPARE(requestsTo("GET", kList), 2);
        QCOMPARE(_backend->requestsTo("GET", kList).last().rawQuery,
                 QByteArray("limit=50&serverId=s1"));
        // The choice is looked at only once the reload has ended, so a reload that put the
        // drop-down back to "全部服务器" would be caught.
        QTRY_VERIFY(!tab()->isLoading());
        QCOMPARE(filter->currentText(), QStringLiteral("web-01"));
    }

    // The scores sit on both sides of each colour limit: 85 is green and 84 amber, 60 is amber and
    // 59 rose. The ids do the same for the cut of unknown servers: 8 characters stay whole, 9
    // become the first 8 and an ellipsis.
    void namesScoresAndStatusesAsShown_data() {
        QTest::addColumn<Json>("row");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("score");
        QTest::addColumn<QColor>("scoreColor");
        QTest::addColumn<QString>("status");
        // The default serverId "s1" is a server the fixture knows, so its name is shown instead of
        // the id.
        QTest::newRow("known server, 85 green") << report("a", {{"healthScore", 85}}) << "web-01"
                                                << "85" << AppTheme::green() << "已完成";
        QTest::newRow("8-char unknown id whole, 84 amber")
            << report("b", {{"serverId", "abcdefgh"}, {"healthScore", 84}}) << "abcdefgh"
            << "84" << AppTheme::amber() << "已完成";
        QTest::newRow("9-char id cut, 60 amber")
            << report("c", {{"serverId", "abcdefghi"}, {"healthScore", 60}}) << "abcdefgh…"
            << "60" << AppTheme::amber() << "已完成";
        // A null server shows a dash, not an empty cell.
        QTest::newRow("no server, 59 rose, running")
            << report("d", {{"serverId", nullptr}, {"healthScore", 59}, {"status", "running"}})
            << "—"
            << "59" << AppTheme::rose() << "进行中";
        // A null score is a dash in the muted colour, not a 0 in rose. Status words are matched
        // with their case, so "Success" finds no translation and is shown as it came.
        QTest::newRow("no score muted, status in other case unchanged")
            << report("e", {{"healthScore", nullptr}, {"status", "Success"}}) << "web-01"
            << "—" << AppTheme::muted() << "Success";
    }

    void namesScoresAndStatusesAsShown() {
        QFETCH(Json, row);
        QFETCH(QString, server);
        QFETCH(QString, score);
        QFETCH(QColor, scoreColor);
        QFETCH(QString, status);
        _backend->on("GET", kList, StubReply::json(Json::array({row})));
        openPage();
        KitTableBase* table = nullptr;
        // The assignment inside the macro is intended: the lookup is repeated on each poll until
        // the table exists, and the pointer is kept for the lines after.
        QTRY_VERIFY((table = find<KitTableBase>(QStringLiteral("reportsTable"))));
        // Cells can be read only once the row has its view. Without this wait the casts below
        // could yield null and be dereferenced.
        QTRY_VERIFY(table->rowView(0));
        // Column order in this table: 0 title, 1 server, 2 status, 3 score.
        QCOMPARE(qobject_cast<KitText*>(table->cellView(0, 1))->text(), server);
        auto* scoreCell = qobject_cast<KitText*>(table->cellView(0, 3));
        QCOMPARE(scoreCell->text(), score);
        QCOMPARE(scoreCell->color(), scoreColor);
        QCOMPARE(qobject_cast<KitPill*>(table->cellView(0, 2))->text(), status);
    }

    // A listed report is fetched again only when it brings neither findings nor markdown. The flag
    // in each row says whether GET /r1 is expected.
    void openingFetchesOnlyWhatTheListLacks_data() {
        QTest::addColumn<Json>("row");
        QTest::addColumn<bool>("fetches");
        QTest::newRow("no findings, no markdown: fetched") << report("r1") << true;
        QTest::newRow("with findings: shown as listed")
            << report("r1", {{"findings", Json::array({{{"title", "列表里的发现"}}})}}) << false;
        // Neither field holds any content here, yet both are present, so the report counts as
        // complete and no request goes out.
        QTest::newRow("empty markdown counts as present")
            << report("r1", {{"markdown", ""}, {"findings", Json::array()}}) << false;
    }

    void openingFetchesOnlyWhatTheListLacks() {
        QFETCH(Json, row);
        QFETCH(bool, fetches);
        _backend->on("GET", kList, StubReply::json(Json::array({row})));
        // The fetched body has a finding title that no listed row has, so the titles in the dialog
        // tell which of the two bodies is shown.
        Json full = report(
            "r1",
            {{"findings",
              Json::array({{{"level", "error"}, {"title", "取回的发现"}, {"category", "磁盘"}}})},
             {"markdown", "# 全文"}});
        // Registered for every row, so an unwanted fetch would succeed and be caught by the count
        // and the titles, not by an error.
        _backend->on("GET", kList + "/r1", StubReply::json(full));
        openPage();
        clickRow(QStringLiteral("reportsTable"), 0);
        ReportDialog* shown = nullptr;
        QTRY_VERIFY((shown = dialog<ReportDialog>()));
        // The dialog opens after the fetch has been answered, so the count is final here and needs
        // no polling.
        QCOMPARE(requestsTo("GET", kList + "/r1"), fetches ? 1 : 0);
        QStringList titles;
        for (auto* t : shown->findChildren<PlainTextView*>(QStringLiteral("findingTitle")))
            titles << t->text();
        if (fetches) {
            QCOMPARE(titles, QStringList{QStringLiteral("取回的发现")});
            QVERIFY(shown->findChild<PlainTextView*>(QStringLiteral("reportMarkdown")));
        } else {
            // This branch also covers the row with markdown "": an empty text counts as present
            // for the fetch, but gets no markdown view.
            QVERIFY(!titles.contains(QStringLiteral("取回的发现")));
            QVERIFY(!shown->findChild<PlainTextView*>(QStringLiteral("reportMarkdown")));
        }

        // Closing the dialog reloads the list.
        const int before = requestsTo("GET", kList);
        click(shown->findChild<QWidget*>(QStringLiteral("closeReport")));
        // Compared with the count taken just before the click, so the check does not depend on how
        // many loads came earlier.
        QTRY_COMPARE(requestsTo("GET", kList), before + 1);
    }

    // A 500 for the single report must not block opening: the dialog falls back to the row from
    // the list, which has a title but no findings, hence the "noFindings" label.
    void failedFetchStillOpensTheListedReport() {
        _backend->on("GET", kList, StubReply::json(Json::array({report("r1")})));
        _backend->on("GET", kList + "/r1", StubReply::json({{"message", "boom"}}, 500));
        openPage();
        clickRow(QStringLiteral("reportsTable"), 0);
        ReportDialog* shown = nullptr;
        QTRY_VERIFY((shown = dialog<ReportDialog>()));
        QCOMPARE(shown->report().title, QStringLiteral("报告 r1"));
        QVERIFY(shown->findChild<QLabel*>(QStringLiteral("noFindings")));
    }

    // Covers a missing level, an unknown one and a known one. The first two fall back to "提示" in
    // blue, and only "error" becomes "严重" in rose. The error comes last in the data and must stay
    // last, so findings are not sorted by severity.
    void dialogShowsFindingsAsTheyCame() {
        Json findings =
            Json::array({{{"title", "无级别"}, {"detail", "<b>不是粗体</b>"}},
                         {{"level", "critical"}, {"title", "未知级别"}, {"suggestion", "重启"}},
                         {{"level", "error"}, {"title", "严重的"}, {"evidence", "df -h"}}});
        // The row already has findings, so it opens without a fetch and no answer for /r1 is
        // needed. The null summary leads to the "暂无结论" text checked below.
        _backend->on("GET", kList,
                     StubReply::json(Json::array(
                         {report("r1", {{"findings", findings}, {"summary", nullptr}})})));
        openPage();
        clickRow(QStringLiteral("reportsTable"), 0);
        ReportDialog* shown = nullptr;
        QTRY_VERIFY((shown = dialog<ReportDialog>()));
        QStringList levels;
        QList<QColor> colors;
        for (auto* p : shown->findChildren<KitPill*>(QStringLiteral("findingLevel"))) {
            levels << p->text();
            colors << p->color();
        }
        QCOMPARE(levels, (QStringList{"提示", "提示", "严重"}));
        QCOMPARE(colors, (QList<QColor>{AppTheme::blue(), AppTheme::blue(), AppTheme::rose()}));
        auto* detail = shown->findChild<QLabel*>(QStringLiteral("findingDetail"));
        QCOMPARE(detail->text(), QStringLiteral("<b>不是粗体</b>"));
        // QLabel's default format guesses rich text from tags and would show the <b> text in bold.
        // Plain text must be set for the backend's text to appear literally.
        QCOMPARE(detail->textFormat(), Qt::PlainText);
        QCOMPARE(shown->findChild<QLabel*>(QStringLiteral("findingSuggestion"))->text(),
                 QStringLiteral("建议：重启"));
        QCOMPARE(shown->findChild<QLabel*>(QStringLiteral("reportSummary"))->text(),
                 QStringLiteral("暂无结论"));
        // Every finding has its category pill, even an empty one.
        QCOMPARE(shown->findChildren<KitPill*>(QStringLiteral("findingCategory")).size(), 3);
    }

    // A finding title without blanks wraps at the dialog's width: neither a column a few
    // characters wide nor a line running out of the dialog.
    void aLongUnbrokenTitleWrapsAtTheDialogsWidth_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("lines");  // at least
        // The second value is the least number of lines the title must take. The text has no
        // blanks, so wrapping at words alone would leave it on one line.
        QTest::newRow("latin") << QString(300, u'a') << 3;
        QTest::newRow("a path") << QStringLiteral("/var/lib/docker/overlay2/") + QString(200, u'f')
                                << 2;
        QTest::newRow("chinese") << QString(120, QChar(0x78C1)) << 2;
        QTest::newRow("short") << QStringLiteral("磁盘使用率过高") << 1;
    }

    // Builds the dialog without the page or any stubbed answer, since only its layout matters
    // here.
    void aLongUnbrokenTitleWrapsAtTheDialogsWidth() {
        QFETCH(QString, title);
        QFETCH(int, lines);
        InspectionService service(ApiClient::instance());
        Json findings = Json::array({{{"level", "warning"},
                                      {"title", toStd(title)},
                                      {"category", "磁盘"},
                                      {"detail", "说明"}}});
        auto* shown = new ReportDialog(
            service, kWs, InspectionReport::fromJson(report("r1", {{"findings", findings}})),
            _window.get());
        shown->open();
        QTRY_VERIFY(shown->isVisible());
        auto* scroll = shown->findChild<QScrollArea*>(QStringLiteral("dialogScroll"));
        auto* shownTitle = shown->findChild<QWidget*>(QStringLiteral("findingTitle"));
        QVERIFY(scroll && shownTitle);
        // A lambda, because the layout may still change while QTRY_VERIFY polls: each call takes
        // the title's present size and its position in the coordinates of the visible area.
        const auto placed = [&] {
            return QRect(shownTitle->mapTo(scroll->viewport(), QPoint(0, 0)), shownTitle->size());
        };
        const int lineHeight = shownTitle->fontMetrics().lineSpacing();
        // Asks for more than lines minus a half line heights, doubled to stay in whole numbers.
        // With 3 lines of 20 pixels the height must exceed 50: three lines (60) pass and two (40)
        // fail.
        QTRY_VERIFY(placed().height() * 2 > (2 * lines - 1) * lineHeight);
        // Within the dialog, and as wide as the card leaves it beside the two pills.
        QCOMPARE(scroll->widget()->width(), scroll->viewport()->width());
        // The whole title must be visible without scrolling, so this limits its height as well as
        // its width.
        QVERIFY(scroll->viewport()->rect().contains(placed()));
        auto* card = shown->findChild<QWidget*>(QStringLiteral("findingCard"));
        // Allows 200 pixels of the card for the pills and spacing. A title squeezed into a narrow
        // column would fail here even though it wraps.
        QVERIFY(placed().width() >= card->width() - 200);
        if (lines == 1) QVERIFY(placed().height() * 2 < 3 * lineHeight);
        // Destroys the dialog while the local service it was built with still exists.
        delete shown;
    }

    void markdownIsPlainTextAndFetchesNothing() {
        // Remote images and links in a report's text must never be fetched.
        const QString origin = _backend->origin();
        const QString markdown =
            QStringLiteral("# 标题\n\n![图](") + origin + QStringLiteral("/img.png)\n<img src=\"") +
            origin + QStringLiteral("/tag.png\">\n[链接](") + origin + QStringLiteral("/link)");
        _backend->on("GET", kList,
                     StubReply::json(Json::array({report(
                         "r1", {{"markdown", toStd(markdown)}, {"findings", Json::array()}})})));
        openPage();
        clickRow(QStringLiteral("reportsTable"), 0);
        ReportDialog* shown = nullptr;
        QTRY_VERIFY((shown = dialog<ReportDialog>()));
        auto* view = shown->findChild<PlainTextView*>(QStringLiteral("reportMarkdown"));
        QVERIFY(view);
        // The text is kept character for character, with its markdown signs and the img tag.
        QCOMPARE(view->text(), markdown);
        QVERIFY(view->grab().width() > 0);  // laid out and painted
        // A fetch started by painting would come later through the event loop. Without this pause
        // the loop below could pass before such a request was recorded.
        letAnswersArrive(200);
        for (const StubRequest& r : _backend->requests()) {
            QVERIFY2(!r.path.endsWith(QStringLiteral(".png")) && !r.path.endsWith(u"/link"),
                     qPrintable(r.path));
        }
    }

    // The backend refuses with 409, and its own message must reach the user unchanged. Afterwards
    // the button has to be usable again.
    void oneClickInspectionOfAnOfflineServerShowsTheBackendsMessage() {
        _backend->on("GET", kList, StubReply::json(Json::array()));
        _backend->on("POST", QStringLiteral("/workspaces/w1/servers/s2/inspections"),
                     StubReply::json({{"message", "服务器离线，无法执行巡检"}}, 409));
        openPage();
        // The click must wait for both the button and the first load, as a click on a disabled
        // button does nothing.
        QTRY_VERIFY(button(QStringLiteral("generateReport"))->isEnabled());
        QTRY_VERIFY(!tab()->isLoading());
        click(button(QStringLiteral("generateReport")));
        QTRY_COMPARE(
            _window->findChildren<QAbstractButton*>(QStringLiteral("serverPickerRow")).size(), 2);
        // Row 1 is the second server, s2, the one whose POST is stubbed to fail.
        click(_window->findChildren<QAbstractButton*>(QStringLiteral("serverPickerRow"))[1]);
        QTRY_COMPARE(snackText(), QStringLiteral("服务器离线，无法执行巡检"));
        QCOMPARE(snackTone(), SnackTone::error);
        // Polled, because the label may return to normal only after the message has appeared.
        QTRY_COMPARE(button(QStringLiteral("generateReport"))->label(), QStringLiteral("一键巡检"));
        QVERIFY(button(QStringLiteral("generateReport"))->isEnabled());
        // The POST carries an empty JSON object, not an empty body.
        QCOMPARE(
            _backend->requestsTo("POST", QStringLiteral("/workspaces/w1/servers/s2/inspections"))
                .first()
                .body,
            QByteArray("{}"));
    }

    void cancellingTheChooserSendsNothing() {
        _backend->on("GET", kList, StubReply::json(Json::array()));
        openPage();
        QTRY_VERIFY(!tab()->isLoading());
        click(button(QStringLiteral("generateReport")));
        QWidget* picker = nullptr;
        QTRY_VERIFY((picker = find<QDialog>(QStringLiteral("serverPicker"))));
        // The cancel button is found by its text among all the buttons of the chooser.
        for (auto* b : picker->findChildren<QPushButton*>()) {
            if (b->text() == u"取消") click(b);
        }
        QTRY_VERIFY(!find<QDialog>(QStringLiteral("serverPicker")));
        // Gives a wrongly sent POST time to arrive. Checking for zero requests at once would prove
        // little.
        letAnswersArrive(50);
        QCOMPARE(requestsTo("POST", QStringLiteral("/workspaces/w1/servers/s1/inspections")), 0);
        QCOMPARE(button(QStringLiteral("generateReport"))->label(), QStringLiteral("一键巡检"));
        QVERIFY(button(QStringLiteral("generateReport"))->isEnabled());
    }

    // Follows the button through a whole run: the server is chosen, the report comes back, the
    // list reloads, the dialog opens. The button stays busy until that dialog is closed, not
    // merely until the POST is answered.
    void generatedReportOpensAndTheButtonWaitsForItsDialog() {
        _backend->on("GET", kList, StubReply::json(Json::array()));
        _backend->on(
            "POST", QStringLiteral("/workspaces/w1/servers/s1/inspections"),
            StubReply::json(report("new", {{"findings", Json::array({{{"title", "新"}}})}})));
        openPage();
        QTRY_VERIFY(!tab()->isLoading());
        click(button(QStringLiteral("generateReport")));
        QTRY_VERIFY(
            !_window->findChildren<QAbstractButton*>(QStringLiteral("serverPickerRow")).isEmpty());
        click(_window->findChildren<QAbstractButton*>(QStringLiteral("serverPickerRow"))[0]);
        ReportDialog* shown = nullptr;
        QTRY_VERIFY((shown = dialog<ReportDialog>()));
        QCOMPARE(shown->report().id, QStringLiteral("new"));
        QCOMPARE(requestsTo("GET", kList), 2);  // the reload before the dialog
        // The inspection itself is over by now. The busy label and the disabled state last because
        // the dialog is still open.
        QCOMPARE(button(QStringLiteral("generateReport"))->label(), QStringLiteral("巡检中…"));
        QVERIFY(!button(QStringLiteral("generateReport"))->isEnabled());
        click(shown->findChild<QWidget*>(QStringLiteral("closeReport")));
        QTRY_COMPARE(button(QStringLiteral("generateReport"))->label(), QStringLiteral("一键巡检"));
        // Initial load, reload before the dialog, reload after closing it. The third request is
        // already out when the label changes back, so no polling is needed.
        QCOMPARE(requestsTo("GET", kList), 3);
    }

    void listFailureShowsTheErrorAndRetries() {
        // Answers in order: the first load gets the 503, the retry gets the list.
        _backend->onSequence("GET", kList,
                             {StubReply::json({{"message", "数据库不可用"}}, 503),
                              StubReply::json(Json::array({report("r1")}))});
        openPage();
        KitError* error = nullptr;
        QTRY_VERIFY((error = find<KitError>(QStringLiteral("reportsError"))));
        // The page's own prefix followed by the message from the backend's JSON body.
        QCOMPARE(error->message(), QStringLiteral("加载巡检报告失败：数据库不可用"));
        click(error->retryButton());
        QTRY_COMPARE(shownTitles(), QStringList{QStringLiteral("报告 r1")});
    }

    void aLateAnswerForAnEarlierFilterIsDropped() {
        // The first (all servers) answer comes late, after the answer for the chosen server.
        _backend->onHandler("GET", kList, [](const StubRequest& r) {
            // The filtered request is answered at once and the unfiltered one after 1000 ms, so
            // the answers arrive in the opposite order to the requests.
            if (r.queryValue(QStringLiteral("serverId")) == u"s1")
                return StubReply::json(Json::array({report("only-s1")}));
            return StubReply::json(Json::array({report("everything")})).after(1000);
        });
        openPage();
        // The unfiltered request must be on its way before the filter changes, or there would be
        // no late answer to drop.
        QTRY_COMPARE(requestsTo("GET", kList), 1);
        auto* filter = find<inspection::ServerFilter>(QStringLiteral("serverFilter"));
        // The drop-down has no servers yet while the first load runs: give it the list the
        // way a finished earlier load would have, then choose.
        filter->setServers({Server::fromJson(server("s1", "web-01"))}, std::nullopt);
        filter->setFocus();
        QTest::keyClick(filter, Qt::Key_Down);
        QTRY_COMPARE(shownTitles(), QStringList{QStringLiteral("报告 only-s1")});
        // Longer than the 1000 ms delay, so the old answer has arrived by now. If it were applied,
        // "everything" would replace "only-s1".
        letAnswersArrive(1200);
        QCOMPARE(shownTitles(), QStringList{QStringLiteral("报告 only-s1")});
        QCOMPARE(tab()->serverId(), std::optional<QString>(QStringLiteral("s1")));
    }

    void switchingTabsStartsAfresh() {
        _backend->on("GET", kList, StubReply::json(Json::array({report("r1")})));
        // The other tab loads these two when it opens, so they need answers as well.
        _backend->on("GET", QStringLiteral("/workspaces/w1/diagnoses"),
                     StubReply::json(Json::array()));
        _backend->on("GET", QStringLiteral("/workspaces/w1/diagnoses/queue"),
                     StubReply::json(Json::object()));
        InspectionPage* page = openPage();
        QTRY_COMPARE(shownTitles().size(), 1);
        auto* filter = find<inspection::ServerFilter>(QStringLiteral("serverFilter"));
        filter->setFocus();
        QTest::keyClick(filter, Qt::Key_Down);
        QTRY_COMPARE(requestsTo("GET", kList), 2);

        click(page->findChild<QWidget*>(QStringLiteral("inspectionTab_1")));
        QCOMPARE(page->tab(), 1);
        // The reports tab is destroyed on leaving, not hidden. That is why its filter and list
        // cannot carry over.
        QTRY_VERIFY(!find<ReportsTab>());
        click(page->findChild<QWidget*>(QStringLiteral("inspectionTab_0")));
        QTRY_VERIFY(tab());
        QVERIFY(tab()->isLoading());  // the spinner, then the list again, for all servers
        QTRY_COMPARE(requestsTo("GET", kList), 3);
        // No serverId, although "web-01" was chosen before the switch.
        QCOMPARE(_backend->requestsTo("GET", kList).last().rawQuery, QByteArray("limit=50"));
        QTRY_VERIFY(!tab()->isLoading());
        QCOMPARE(find<inspection::ServerFilter>(QStringLiteral("serverFilter"))->currentText(),
                 QStringLiteral("全部服务器"));
    }

    // The extension comes from the format, so markdown gives .md. For the name, only the part
    // after the last slash is kept, then unsuitable characters are replaced: "web/01 10:00"
    // becomes "01 10:00", then "01 10_00".
    void exportsLandInDownloadsUnderASafeName_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("file");
        QTest::newRow("markdown is .md") << "周报"
                                         << "markdown"
                                         << "周报.md";
        QTest::newRow("html") << "周报"
                              << "html"
                              << "周报.html";
        QTest::newRow("slash and colon") << "web/01 10:00"
                                         << "pdf"
                                         << "01 10_00.pdf";
        // Keeping only the last part also drops the "../" steps, so the file stays in Downloads.
        QTest::newRow("climbing out") << "../../x"
                                      << "docx"
                                      << "x.docx";
        // CON is a reserved device name on Windows, even with an extension, so it gets an
        // underscore in front.
        QTest::newRow("device name") << "CON"
                                     << "pdf"
                                     << "_CON.pdf";
    }

    void exportsLandInDownloadsUnderASafeName() {
        QFETCH(QString, title);
        QFETCH(QString, format);
        QFETCH(QString, file);
        // The format is the last part of the request path and also of the button's object name,
        // "export-" + format.
        _backend->on("GET", QStringLiteral("/workspaces/w1/inspections/r1/") + format,
                     StubReply::text("exported bytes", 200, "application/octet-stream"));
        InspectionService service(ApiClient::instance());
        Json body = report("r1", {{"title", toStd(title)}, {"findings", Json::array()}});
        auto* shown =
            new ReportDialog(service, kWs, InspectionReport::fromJson(body), _window.get());
        shown->open();
        QTRY_VERIFY(shown->isVisible());
        auto* exportButton = shown->findChild<KitButton*>(QStringLiteral("export-") + format);
        click(exportButton);
        // Checked right after the click, while the answer is still to come: the pressed button
        // shows progress and all buttons of the dialog are disabled, so no second export can
        // start.
        QCOMPARE(exportButton->label(), QStringLiteral("导出中…"));
        for (auto* other : shown->findChildren<KitButton*>()) QVERIFY(!other->isEnabled());
        QTRY_VERIFY(!shown->exporting());
        // Compares the whole folder, so a leftover temporary file or a second copy would fail too.
        QCOMPARE(downloadedFiles(), QStringList{file});
        QFile saved(QDir(downloads()).filePath(file));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("exported bytes"));
        // The message shows the full path with the platform's own separators, so the expected text
        // is converted the same way.
        QCOMPARE(snackText(), QStringLiteral("已导出到 ") +
                                  QDir::toNativeSeparators(QDir(downloads()).filePath(file)));
        QVERIFY(exportButton->isEnabled());
        delete shown;
    }

    void aFailedExportSaysWhyAndFreesTheButtons() {
        _backend->on("GET", QStringLiteral("/workspaces/w1/inspections/r1/pdf"),
                     StubReply::text("nope", 404));
        InspectionService service(ApiClient::instance());
        auto* shown =
            new ReportDialog(service, kWs, InspectionReport::fromJson(report("r1")), _window.get());
        shown->open();
        click(shown->findChild<KitButton*>(QStringLiteral("export-pdf")));
        // The answer is plain text, not JSON with a message, so the user sees the HTTP status and
        // not "nope".
        QTRY_COMPARE(snackText(), QStringLiteral("下载失败 (HTTP 404)"));
        QCOMPARE(snackTone(), SnackTone::error);
        QCOMPARE(shown->findChild<KitButton*>(QStringLiteral("export-pdf"))->label(),
                 QStringLiteral("PDF"));
        // A failed download leaves nothing behind, not even an empty or partial file.
        QVERIFY(downloadedFiles().isEmpty());
        delete shown;
    }

    void closingThePageDropsALateList() {
        _backend->on("GET", kList, StubReply::json(Json::array({report("r1")})).after(300));
        // QPointer turns null by itself when the page is destroyed, which is how the test can tell
        // that the page is gone.
        QPointer<InspectionPage> page = openPage();
        // The request has to be out before the page goes. Its answer comes 300 ms later, so the
        // page is replaced while the load is pending.
        QTRY_COMPARE(requestsTo("GET", kList), 1);
        _window->stack()->replaceAll(new QWidget, PageTransition::none());
        QTRY_VERIFY(!page);
        letAnswersArrive(500);  // the late answer meets no page, and nothing breaks
    }
};

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(TestInspectionReports)
#include "test_inspection_reports.moc"
