// The ops centre's frame and its cron jobs tab with the job dialog, in a real window against
// the stand-in backend: tab switching, the list and its views, every row action, the dialog's
// checks and the backend's preview.
#include <QAccessible>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include "models/errors.h"
#include "ops_fixture.h"
#include "pages/ops/cron_dialog.h"
#include "pages/ops/cron_history_dialog.h"
#include "pages/ops/cron_tab.h"
#include "pages/ops/ops_tab.h"
#include "support/lazy_list_checks.h"
#include "support/marked_names.h"

using namespace ops_test;

namespace {

// These paths are built from one another, and variables in one file are initialised from top to
// bottom, so kJobs has to stand above kPreview.
const QString kJobs = kWs + QStringLiteral("/cronjobs");
const QString kServers = kWs + QStringLiteral("/servers");
const QString kPreview = kJobs + QStringLiteral("/preview");

// Builds a job as the backend sends it. An empty target list, the default, is shown by the tab as
// all online servers, so a test that needs a chip checked in the edit dialog must pass ids.
Json job(const char* id, const char* name, Json targets = Json::array(), bool enabled = true) {
    return {{"id", id},
            {"name", name},
            {"cronExpr", "*/5 * * * *"},
            {"command", "uptime"},
            {"targetServers", targets},
            {"isEnabled", enabled}};
}

// The order matters: the dialog's chips follow it, so chips()[0] is web-01 (s1) and chips()[1] is
// db-01 (s2) in the tests that look them up by index.
Json servers() {
    return Json::array({{{"id", "s1"}, {"name", "web-01"}, {"host", "10.0.0.1"}},
                        {{"id", "s2"}, {"name", "db-01"}, {"host", "10.0.0.2"}}});
}

// The runs of a history whose outputs read "run <n>" that a user sees: the first one's n and
// how many follow it without a gap; no count when they are not such a run.
struct ShownRuns {
    // Run numbers start at 0, so -1 marks that no run was found, and a count of 0 goes with it.
    int first = -1;
    int count = 0;
};

// Collects the first line of the outputs in view and checks that their numbers rise by one.
// isVisible is also true for a widget scrolled out of sight, so the visible region is tested too.
// Outputs reading "run 7", "run 8", "run 9" give {7, 3}; a gap, or no output in view, gives the
// default {-1, 0}.
ShownRuns shownRuns(QWidget* dialog) {
    QStringList shown;
    for (auto* output : dialog->findChildren<ClampedText*>(QStringLiteral("cronRunOutput")))
        if (output->isVisible() && !output->visibleRegion().isEmpty())
            shown << output->shownLines().value(0);
    if (shown.isEmpty()) return {};
    // mid(4) drops "run ", so "run 19995" gives 19995. A text without a number gives 0 and then
    // fails the comparison in the loop unless it really is "run 0".
    const int first = shown.first().mid(4).toInt();
    for (int i = 0; i < shown.size(); ++i)
        if (shown[i] != QStringLiteral("run %1").arg(first + i)) return {};
    return {first, int(shown.size())};
}

}  // namespace

// Each test registers the backend's answers, opens the page, clicks as a user would, and then
// checks both what the window shows and which requests arrived. Answers come through the event
// loop: QTRY macros wait for something that must happen, while letAnswersArrive gives something
// that must not happen the time to show itself. Registering a route again changes what later
// requests get, which is how a reload is given different data. init and cleanup give every test,
// and every data row, a window of its own.
class TestOpsCron : public OpsFixture {
    Q_OBJECT

    CronTab* tab() const { return qobject_cast<CronTab*>(_page->currentTab()); }

    // The text of a label the dialog shows. A label added to a shown dialog shows on the next
    // pass of the event loop, so it is waited for.
    static QString shownLabelText(QWidget* root, const QString& name) {
        // The predicate stores what it finds here, so the result of the wait can be ignored: on a
        // timeout the label is still null, and the text returned names the missing label in the
        // failure message.
        QLabel* label = nullptr;
        (void)QTest::qWaitFor(
            [&] { return (label = visibleChild<QLabel>(root, name)) != nullptr; });
        return label ? label->text() : QStringLiteral("(no label %1 shows)").arg(name);
    }

    // Opens the page on a loaded list.
    CronTab* openLoaded(const Json& jobs, const Json& serverList = servers()) {
        // Both answers are registered before the page opens, because opening it starts the load.
        _backend->on("GET", kJobs, StubReply::json(jobs));
        _backend->on("GET", kServers, StubReply::json(serverList));
        openPage();
        CronTab* t = tab();
        // On failure QTRY_VERIFY runs a bare return, which does not compile in a function that
        // returns a pointer, hence the void lambda. A timeout is recorded as a failure but leaves
        // just the lambda, so the helper still returns the tab.
        [&] { QTRY_VERIFY(!t->isLoading()); }();
        return t;
    }

    // The KitButtons of one row's action cell, by label.
    KitButton* rowButton(CronTab* t, int row, const QString& label) {
        // Column 5 holds the action buttons. The table is looked up on each call because a redraw
        // replaces it, as aBusyRedrawKeepsTheScrollPlace shows; a table or button kept from before
        // an action may be gone after it.
        auto* table = visibleChild<KitTableBase>(t);
        return button(table->cellView(row, 5), label);
    }
    // Column 4 holds the switch. As with rowButton, fetch it anew after anything that redraws the
    // list.
    MiniSwitch* rowSwitch(CronTab* t, int row) {
        auto* table = visibleChild<KitTableBase>(t);
        return table->cellView(row, 4)->findChild<MiniSwitch*>();
    }
    // Gives an empty string for a cell that is not a KitText, which cannot be told from a cell
    // whose text is empty.
    QString cellText(CronTab* t, int row, int column) {
        auto* table = visibleChild<KitTableBase>(t);
        QWidget* cell = table->cellView(row, column);
        if (auto* text = qobject_cast<KitText*>(cell)) return text->text();
        return {};
    }

    // Without a row it clicks the button for a new job; with one it clicks that row's edit button.
    // The list must be loaded with at least one server, or the tab shows an error and no dialog
    // opens. In that case the wait times out and null is returned.
    CronDialog* openCronDialog(CronTab* t, int editRow = -1) {
        if (editRow < 0) {
            QTest::mouseClick(button(t, QStringLiteral("新建任务")), Qt::LeftButton);
        } else {
            QTest::mouseClick(rowButton(t, editRow, QStringLiteral("编辑")), Qt::LeftButton);
        }
        CronDialog* d = nullptr;
        [&] { QTRY_VERIFY((d = openDialog<CronDialog>())); }();
        return d;
    }

    // Replaces whole field contents without key events. Tests about typing use typeText or
    // keyClicks instead.
    static void fill(CronDialog* d, const QString& name, const QString& expr,
                     const QString& command) {
        d->nameField()->setText(name);
        d->cronField()->setText(expr);
        d->commandField()->setPlainText(command);
    }
    static void save(CronDialog* d) {
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("cronSave")), Qt::LeftButton);
    }
    // A click toggles the chip, so calling this twice with one name restores the checked state but
    // can change the order of the targets. A name that no chip bears clicks nothing and reports
    // nothing.
    static void chip(CronDialog* d, const QString& name) {
        for (FilterChip* c : d->chips())
            if (c->text() == name) QTest::mouseClick(c, Qt::LeftButton);
    }

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }
    // Runs before each test and each data row. If the window fails to start, QtTest records the
    // failure here and skips the test body.
    void init() { startOps(); }
    void cleanup() { stopWindow(); }

    // ---- the frame -----------------------------------------------------------------------

    void opensOnCronJobsLoading() {
        // Holding the job list back for 300 ms leaves time to look at the loading view. The server
        // list answers without delay, so it is the jobs that keep the tab loading.
        _backend->on("GET", kJobs, StubReply::json(Json::array()).after(300));
        _backend->on("GET", kServers, StubReply::json(servers()));
        openPage();
        QCOMPARE(_page->selectedIndex(), 0);
        QVERIFY(_page->tabButton(0)->isChecked());
        for (int i = 1; i < 5; ++i) QVERIFY(!_page->tabButton(i)->isChecked());
        QStringList labels;
        for (int i = 0; i < 5; ++i) labels << _page->tabButton(i)->text();
        QCOMPARE(labels, (QStringList{"计划任务", "应用中心", "镜像源", "站点监控", "通知渠道"}));
        QVERIFY(tab());
        QCOMPARE(view(tab()), QStringLiteral("loading"));
        QCOMPARE(visibleChild<KitLoading>(tab())->message(), QStringLiteral("加载计划任务…"));
        // While loading, a reload cannot be asked for again, yet creating a job stays open;
        // createWhileTheFirstLoadRunsAsksForServers covers what that click does.
        QVERIFY(!button(tab(), QStringLiteral("刷新"))->isEnabled());
        QVERIFY(button(tab(), QStringLiteral("新建任务"))->isEnabled());
        QTRY_COMPARE(view(tab()), QStringLiteral("empty"));
    }

    // Clicking the tab already selected must neither rebuild nor reload it. Leaving it destroys
    // it, and coming back makes a new one that loads from the start, so the count of list requests
    // goes from 1 to 2.
    void reselectingKeepsTheTabAndLeavingDiscardsIt() {
        CronTab* first = openLoaded(Json::array({job("j1", "backup")}));
        QPointer<CronTab> firstTab(first);
        QCOMPARE(_backend->count("GET", kJobs), 1);
        selectTab(0);
        // Gives an unwanted second request the time to reach the backend before the count is read
        // again.
        letAnswersArrive(50);
        QCOMPARE(_backend->count("GET", kJobs), 1);
        QCOMPARE(tab(), first);

        _backend->on("GET", kWs + "/app-store", StubReply::json(Json::array()));
        selectTab(1);
        // Read straight after the click: the old tab must be gone when the switch returns, not at
        // some later pass of the event loop.
        QVERIFY(firstTab.isNull());
        QCOMPARE(_page->selectedIndex(), 1);
        QVERIFY(_page->tabButton(1)->isChecked() && !_page->tabButton(0)->isChecked());
        selectTab(0);
        QVERIFY(tab() && tab() != first);
        QCOMPARE(view(tab()), QStringLiteral("loading"));
        QTRY_COMPARE(_backend->count("GET", kJobs), 2);
        QTRY_COMPARE(view(tab()), QStringLiteral("content"));
    }

    // A run and a reload are both under way when the tab is left. Their answers come after 200 ms
    // and the wait lasts 400, so both have arrived by the time the snack bar is checked; a
    // "queued" message there would mean that the discarded tab's answer was still acted on.
    void answersForALeftTabChangeNothing() {
        CronTab* t = openLoaded(Json::array({job("j1", "backup")}));
        _backend->on("POST", kJobs + "/j1/run",
                     StubReply::json({{"message", "queued"}}).after(200));
        _backend->on("GET", kJobs, StubReply::json(Json::array()).after(200));
        QTest::mouseClick(rowButton(t, 0, QStringLiteral("执行")), Qt::LeftButton);
        QTest::mouseClick(button(t, QStringLiteral("刷新")), Qt::LeftButton);
        _backend->on("GET", kWs + "/mirror-sources", StubReply::json(Json::array()));
        selectTab(2);
        letAnswersArrive(400);
        QVERIFY(!snack()->isShowing());
        // Leaving the tab does not take back the run: the request was sent once.
        QCOMPARE(_backend->count("POST", kJobs + "/j1/run"), 1);
    }

    // ---- the list ------------------------------------------------------------------------

    void listViews_data() {
        QTest::addColumn<StubReply>("reply");
        QTest::addColumn<QString>("expectedView");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("count");
        QTest::newRow("empty") << StubReply::json(Json::array()) << "empty"
                               << "还没有计划任务"
                               << "共 0 条";
        // A JSON object where an array is expected counts as no jobs, not as an error.
        QTest::newRow("not a list reads as empty") << StubReply::json({{"items", 1}}) << "empty"
                                                   << "还没有计划任务"
                                                   << "共 0 条";
        QTest::newRow("backend message")
            << StubReply::json({{"message", "无权访问"}}, 403) << "error"
            << "加载计划任务失败：无权访问"
            << "共 0 条";
        // With no message in the body, the error falls back to one made from the HTTP status.
        QTest::newRow("status without message") << StubReply::json(Json::object(), 502) << "error"
                                                << "加载计划任务失败：请求失败 (HTTP 502)"
                                                << "共 0 条";
        QTest::newRow("two jobs") << StubReply::json(Json::array({job("a", "A"), job("b", "B")}))
                                  << "content" << QString() << "共 2 条";
    }

    // Loads the page once per row and checks the view, the count and the wording that belongs to
    // the view. A row with the content view has no message, and none is compared for it.
    void listViews() {
        QFETCH(StubReply, reply);
        QFETCH(QString, expectedView);
        QFETCH(QString, message);
        QFETCH(QString, count);
        _backend->on("GET", kJobs, reply);
        _backend->on("GET", kServers, StubReply::json(servers()));
        openPage();
        QTRY_VERIFY(!tab()->isLoading());
        QCOMPARE(view(tab()), expectedView);
        QCOMPARE(tab()->findChild<QLabel*>(QStringLiteral("cronCount"))->text(), count);
        if (expectedView == u"empty") {
            auto* empty = visibleChild<KitEmpty>(tab());
            QCOMPARE(empty->title(), message);
            QCOMPARE(empty->subtitle().value_or(QString()),
                     QStringLiteral("新建一条 Cron 任务，让面板按周期在多台服务器上执行命令。"));
        } else if (expectedView == u"error") {
            QCOMPARE(visibleChild<KitError>(tab())->message(), message);
        }
        // The page asks for at most 100 jobs; the limit travels in the query, not in the path.
        const StubRequest request = _backend->requestsTo("GET", kJobs).first();
        QCOMPARE(request.queryValue("limit"), QStringLiteral("100"));
    }

    // The backend answers in turn with one job, a 503 and two jobs. During the error the count
    // still reads 1, from the last load that worked, whereas a first load that fails shows 0 in
    // listViews.
    void failedReloadKeepsTheCountAndRetryRecovers() {
        _backend->onSequence("GET", kJobs,
                             {StubReply::json(Json::array({job("a", "A")})),
                              StubReply::json({{"message", "维护中"}}, 503),
                              StubReply::json(Json::array({job("a", "A"), job("b", "B")}))});
        _backend->on("GET", kServers, StubReply::json(servers()));
        openPage();
        QTRY_COMPARE(view(tab()), QStringLiteral("content"));
        QTest::mouseClick(button(tab(), QStringLiteral("刷新")), Qt::LeftButton);
        QTRY_COMPARE(view(tab()), QStringLiteral("error"));
        QCOMPARE(tab()->findChild<QLabel*>(QStringLiteral("cronCount"))->text(),
                 QStringLiteral("共 1 条"));
        QTest::mouseClick(visibleChild<KitError>(tab())->retryButton(), Qt::LeftButton);
        // Compared without waiting: the retry must switch to the loading view within the click,
        // before its answer is handled.
        QCOMPARE(view(tab()), QStringLiteral("loading"));
        QTRY_COMPARE(view(tab()), QStringLiteral("content"));
        QCOMPARE(tab()->items().size(), 2);
    }

    void rowsShowTheirCells() {
        const Json jobs =
            Json::array({job("a", "all", Json::array()), job("b", "two", Json::array({"s2", "s1"})),
                         job("c", "gone", Json::array({"short", "0123456789"}))});
        CronTab* t = openLoaded(jobs);
        // An empty list reads as all online servers. Known ids become names in the job's own
        // order, so s2, s1 gives db-01 before web-01. Unknown ids are shown themselves: "short"
        // stays whole, while the ten characters of "0123456789" are cut to eight and an ellipsis.
        QCOMPARE(t->targetText(t->items()[0]), QStringLiteral("全部在线"));
        QCOMPARE(t->targetText(t->items()[1]), QStringLiteral("db-01、web-01"));
        QCOMPARE(t->targetText(t->items()[2]), QStringLiteral("short、01234567…"));
        QCOMPARE(cellText(t, 0, 1), QStringLiteral("*/5 * * * *"));
        QCOMPARE(cellText(t, 0, 2), QStringLiteral("uptime"));
        auto* table = visibleChild<KitTableBase>(t);
        QCOMPARE(qobject_cast<KitText*>(table->cellView(1, 3))->text(),
                 QStringLiteral("db-01、web-01"));
        QVERIFY(rowSwitch(t, 0)->value());
    }

    // The server list matters less than the jobs: when it fails, the jobs still show, with ids in
    // place of names and no snack bar. Without servers there is nothing to pick as a target, so
    // both new and edit refuse to open the dialog.
    void failedServerListShowsIdsAndBlocksTheDialog() {
        CronTab* t = openLoaded(Json::array({job("b", "two", Json::array({"s1"}))}), Json::array());
        _backend->on("GET", kServers, StubReply::json({{"message", "x"}}, 500));
        QTest::mouseClick(button(t, QStringLiteral("刷新")), Qt::LeftButton);
        QTRY_VERIFY(!t->isLoading());
        QCOMPARE(view(t), QStringLiteral("content"));
        QCOMPARE(t->targetText(t->items()[0]), QStringLiteral("s1"));
        QVERIFY(!snack()->isShowing());
        QTest::mouseClick(button(t, QStringLiteral("新建任务")), Qt::LeftButton);
        QTRY_VERIFY(snackShows(QStringLiteral("当前工作区还没有服务器，无法设置执行目标"),
                               SnackTone::error));
        QTest::mouseClick(rowButton(t, 0, QStringLiteral("编辑")), Qt::LeftButton);
        // Time for a dialog to open, so that its absence below means something.
        letAnswersArrive(20);
        QVERIFY(!openDialog<CronDialog>());
    }

    void createWhileTheFirstLoadRunsAsksForServers() {
        _backend->on("GET", kJobs, StubReply::json(Json::array()).after(300));
        _backend->on("GET", kServers, StubReply::json(servers()));
        openPage();
        // The click comes right after opening, before the event loop has delivered the server
        // list. The tab knows no servers yet and answers as it does for a workspace that has none.
        QTest::mouseClick(button(tab(), QStringLiteral("新建任务")), Qt::LeftButton);
        QVERIFY(snackShows(QStringLiteral("当前工作区还没有服务器，无法设置执行目标"),
                           SnackTone::error));
        QVERIFY(!openDialog<CronDialog>());
    }

    // ---- row actions ---------------------------------------------------------------------

    void runNowReportsTheOutcome_data() {
        QTest::addColumn<StubReply>("reply");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("error");
        QTest::newRow("no message") << StubReply::json(Json::object()) << "已触发执行" << false;
        QTest::newRow("empty body") << StubReply::empty(204) << "已触发执行" << false;
        QTest::newRow("text message")
            << StubReply::json({{"message", "已排队 2 台"}}) << "已排队 2 台" << false;
        // A message that is not a text is shown in its text form, so the number 42 reads "42".
        QTest::newRow("numeric message") << StubReply::json({{"message", 42}}) << "42" << false;
        // A failed run shows the backend's message with nothing in front of it, unlike a failed
        // load, which adds a prefix.
        QTest::newRow("failure, message alone")
            << StubReply::json({{"message", "任务已禁用"}}, 409) << "任务已禁用" << true;
    }

    void runNowReportsTheOutcome() {
        QFETCH(StubReply, reply);
        QFETCH(QString, text);
        QFETCH(bool, error);
        CronTab* t = openLoaded(Json::array({job("j/1", "backup")}));
        // The id "j/1" contains a slash, which has to be sent as %2F; left as it is, it would
        // split the path into one more segment and miss this route.
        const QString path = kJobs + QStringLiteral("/j%2F1/run");
        _backend->on("POST", path, reply);
        QTest::mouseClick(rowButton(t, 0, QStringLiteral("执行")), Qt::LeftButton);
        QTRY_VERIFY(snackShows(text, error ? SnackTone::error : SnackTone::normal));
        const StubRequest request = _backend->requestsTo("POST", path).first();
        // The run request carries an empty JSON object as its body, not an empty body.
        QCOMPARE(request.json(), Json::object());
        QTRY_VERIFY(!t->busyId());
        QCOMPARE(_backend->count("GET", kJobs), 1);  // a run reloads nothing
        QVERIFY(rowButton(t, 0, QStringLiteral("执行"))->isEnabled());
    }

    // The busy id belongs to one job, but it blocks run, edit, delete and the switch on both rows,
    // so a second action cannot start beside the first. History stays open, and so does creating a
    // job. The 300 ms delay keeps the tab busy while the buttons are checked.
    void aRunningActionDisablesEveryRowButHistory() {
        CronTab* t = openLoaded(Json::array({job("a", "A"), job("b", "B")}));
        _backend->on("POST", kJobs + "/a/run", StubReply::json(Json::object()).after(300));
        QTest::mouseClick(rowButton(t, 0, QStringLiteral("执行")), Qt::LeftButton);
        QCOMPARE(t->busyId().value_or(QString()), QStringLiteral("a"));
        for (int row = 0; row < 2; ++row) {
            for (const char* label : {"执行", "编辑", "删除"})
                QVERIFY2(!rowButton(t, row, QString::fromUtf8(label))->isEnabled(), label);
            QVERIFY(rowButton(t, row, QStringLiteral("历史"))->isEnabled());
            QVERIFY(!rowSwitch(t, row)->isEnabled());
        }
        QVERIFY(button(t, QStringLiteral("新建任务"))->isEnabled());
        QTRY_VERIFY(!t->busyId());
        QVERIFY(rowSwitch(t, 1)->isEnabled());
    }

    // Becoming busy rebuilds the table, and so does becoming idle again. A new table would start
    // at the top, so the tab has to carry the scroll position over both times.
    void aBusyRedrawKeepsTheScrollPlace() {
        Json many = Json::array();
        std::vector<std::string> ids;
        for (int i = 0; i < 60; ++i) ids.push_back("j" + std::to_string(i));
        for (const std::string& id : ids) many.push_back(job(id.c_str(), id.c_str()));
        CronTab* t = openLoaded(many);
        auto* table = visibleChild<KitTableBase>(t);
        table->scrollToRow(50);
        // Rows are built as they come near the view, so row 50 has no button to click until it has
        // been scrolled to and built.
        QTRY_VERIFY(table->builtRows().contains(50));
        const int place = table->scrollBar()->value();
        // If the position were 0, a table that jumped back to the top would pass unnoticed.
        QVERIFY(place > 0);
        _backend->on("POST", kJobs + "/j50/run", StubReply::json(Json::object()).after(100));
        QTest::mouseClick(rowButton(t, 50, QStringLiteral("执行")), Qt::LeftButton);
        // A different pointer shows that the table was rebuilt. The old one is compared and not
        // read, since it may already be deleted; `place` was copied out of it before the click.
        QTRY_VERIFY(visibleChild<KitTableBase>(t) && visibleChild<KitTableBase>(t) != table);
        QTRY_COMPARE(visibleChild<KitTableBase>(t)->scrollBar()->value(), place);
        QTRY_VERIFY(!t->busyId());
        QTRY_COMPARE(visibleChild<KitTableBase>(t)->scrollBar()->value(), place);
    }

    // The switch shows what the last loaded list says, not what was clicked. It stays on through
    // the 200 ms request and turns off after the PATCH has succeeded and the second list, with the
    // job disabled, has come in.
    void switchMovesOnlyAfterTheReload() {
        _backend->onSequence("GET", kJobs,
                             {StubReply::json(Json::array({job("a", "A")})),
                              StubReply::json(Json::array({job("a", "A", Json::array(), false)}))});
        _backend->on("GET", kServers, StubReply::json(servers()));
        _backend->on("PATCH", kJobs + "/a",
                     StubReply::json(job("a", "A", Json::array(), false)).after(200));
        openPage();
        QTRY_COMPARE(view(tab()), QStringLiteral("content"));
        QTest::mouseClick(rowSwitch(tab(), 0), Qt::LeftButton);
        QVERIFY(rowSwitch(tab(), 0)->value());  // still on while the request runs
        QTRY_COMPARE(_backend->count("GET", kJobs), 2);
        QTRY_VERIFY(!tab()->busyId());
        QVERIFY(!rowSwitch(tab(), 0)->value());
        const StubRequest patch = _backend->requestsTo("PATCH", kJobs + "/a").first();
        // The request names the changed field alone, so a toggle cannot overwrite the job's name,
        // command or targets with values loaded earlier.
        QCOMPARE(keysOf(patch.json()), QStringList{"isEnabled"});
        QCOMPARE(patch.json()["isEnabled"], Json(false));
        QVERIFY(!snack()->isShowing());
    }

    // Starts from a disabled job, so the click asks for true. After the refusal nothing is
    // reloaded, the switch still reads off and the tab is usable again.
    void failedSwitchStaysAndSaysWhy() {
        CronTab* t = openLoaded(Json::array({job("a", "A", Json::array(), false)}));
        _backend->on("PATCH", kJobs + "/a", StubReply::json({{"message", "无权限"}}, 403));
        QTest::mouseClick(rowSwitch(t, 0), Qt::LeftButton);
        QTRY_VERIFY(snackShows(QStringLiteral("无权限"), SnackTone::error));
        QCOMPARE(_backend->requestsTo("PATCH", kJobs + "/a").first().json(),
                 (Json{{"isEnabled", true}}));
        QTRY_VERIFY(!t->busyId());
        QVERIFY(!rowSwitch(t, 0)->value());
        QCOMPARE(_backend->count("GET", kJobs), 1);
    }

    void deleteAsksFirst_data() {
        // The answer doubles as the label of the button to press; "escape" is no label, and the
        // test rejects the dialog for it instead.
        QTest::addColumn<QString>("answer");
        QTest::newRow("cancel") << "取消";
        QTest::newRow("dismissed") << "escape";
        QTest::newRow("confirmed") << "删除";
    }

    // One delete is sent, followed by one reload, when the user confirms. Cancelling or dismissing
    // sends nothing and leaves the list request count at 1.
    void deleteAsksFirst() {
        QFETCH(QString, answer);
        // The name contains markup, and the question must hold it character for character.
        CronTab* t = openLoaded(Json::array({job("a", "<b>nightly</b>")}));
        _backend->on("DELETE", kJobs + "/a", StubReply::empty(204));
        QTest::mouseClick(rowButton(t, 0, QStringLiteral("删除")), Qt::LeftButton);
        QDialog* confirm = nullptr;
        QTRY_VERIFY((confirm = anyDialog()));
        QCOMPARE(confirm->windowTitle(), QStringLiteral("删除计划任务"));
        QVERIFY(shownTexts(confirm).contains(
            QStringLiteral("确定删除「<b>nightly</b>」？该操作不可撤销。")));
        if (answer == u"escape") {
            // QDialog answers the Escape key by calling reject, so this takes the same way out.
            confirm->reject();
        } else {
            QTest::mouseClick(pushButton(confirm, answer), Qt::LeftButton);
        }
        QTRY_VERIFY(!anyDialog());
        // Lets a request sent by mistake arrive before the count is compared with 0.
        letAnswersArrive(20);
        const bool sent = answer == u"删除";
        QCOMPARE(_backend->count("DELETE", kJobs + "/a"), sent ? 1 : 0);
        QTRY_COMPARE(_backend->count("GET", kJobs), sent ? 2 : 1);
        QVERIFY(!snack()->isShowing());
    }

    // A refused delete shows the backend's message and skips the reload, so the list keeps the
    // job.
    void failedDeleteSaysWhy() {
        CronTab* t = openLoaded(Json::array({job("a", "A")}));
        _backend->on("DELETE", kJobs + "/a", StubReply::json({{"message", "任务运行中"}}, 409));
        QTest::mouseClick(rowButton(t, 0, QStringLiteral("删除")), Qt::LeftButton);
        QDialog* confirm = nullptr;
        QTRY_VERIFY((confirm = anyDialog()));
        QTest::mouseClick(pushButton(confirm, QStringLiteral("删除")), Qt::LeftButton);
        QTRY_VERIFY(snackShows(QStringLiteral("任务运行中"), SnackTone::error));
        QCOMPARE(_backend->count("GET", kJobs), 1);
    }

    // The four runs differ in what they lack. The first is complete, the second has a creation
    // time in place of a start time and no output, the third has an empty output and no time, and
    // the last has neither status nor time.
    void historyShowsTheRuns() {
        CronTab* t = openLoaded(Json::array({job("a", "backup")}));
        QString tenLines;
        for (int i = 1; i <= 10; ++i) tenLines += QStringLiteral("line %1\n").arg(i);
        _backend->on("GET", kJobs + "/a/executions",
                     StubReply::json(
                         Json::array({{{"status", "error"},
                                       {"startedAt", "2026-03-01T08:00:00"},
                                       {"output", tenLines.toStdString()}},
                                      {{"status", "queued"}, {"createdAt", "2026-03-02T09:30:00"}},
                                      {{"status", "success"}, {"output", ""}},
                                      {{"output", "<i>plain</i>"}}})));
        QTest::mouseClick(rowButton(t, 0, QStringLiteral("历史")), Qt::LeftButton);
        CronHistoryDialog* d = nullptr;
        QTRY_VERIFY((d = openDialog<CronHistoryDialog>()));
        QCOMPARE(d->windowTitle(), QStringLiteral("执行历史 · backup"));
        QCOMPARE(_backend->requestsTo("GET", kJobs + "/a/executions").first().queryValue("limit"),
                 QStringLiteral("50"));
        const QList<KitPill*> pills = d->findChildren<KitPill*>(QStringLiteral("cronRunStatus"));
        QCOMPARE(pills.size(), 4);
        QCOMPARE(pills[0]->color(), AppTheme::rose());
        // A queued run and one without a status both get amber; the latter also reads "unknown".
        // Rose and green belong to the error and success runs in this answer.
        QCOMPARE(pills[1]->color(), AppTheme::amber());
        QCOMPARE(pills[2]->color(), AppTheme::green());
        QCOMPARE(pills[3]->text(), QStringLiteral("unknown"));
        QCOMPARE(pills[3]->color(), AppTheme::amber());
        QStringList times;
        for (QLabel* l : d->findChildren<QLabel*>(QStringLiteral("cronRunTime")))
            times << l->text();
        // The creation time stands in for a missing start time, the T between date and time
        // becomes a space, and a run with neither shows a dash.
        QCOMPARE(times, (QStringList{"2026-03-01 08:00:00", "2026-03-02 09:30:00", "—", "—"}));
        const QList<ClampedText*> outputs =
            d->findChildren<ClampedText*>(QStringLiteral("cronRunOutput"));
        // The second run has no output and the third an empty one, so two widgets remain:
        // outputs[0] is the ten-line text and outputs[1] the one with markup.
        QCOMPARE(outputs.size(), 2);  // the empty output shows no line
        const QStringList lines = outputs[0]->shownLines();
        // Ten lines are clamped to four, and an ellipsis ends the fourth to show that more
        // follows.
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[3].endsWith(QStringLiteral("…")));
        QVERIFY(lines[0].startsWith(QStringLiteral("line 1")));
        // Output is plain text: the tags appear as characters and are not interpreted.
        QCOMPARE(outputs[1]->shownLines(), QStringList{"<i>plain</i>"});
        QTest::mouseClick(pushButton(d, QStringLiteral("关闭")), Qt::LeftButton);
        QTRY_VERIFY(!openDialog<CronHistoryDialog>());
    }

    void aLongHistoryBuildsOnlyTheRunsInView() {
        // The client asks for 50 runs; a backend that sends far more still gets all of them
        // shown, in order, with only those in view built.
        constexpr int kRuns = 20000;
        // Each output carries its index, which lets shownRuns tell from the texts alone which runs
        // are in view and whether one is missing.
        Json runs = Json::array();
        for (int i = 0; i < kRuns; ++i)
            runs.push_back({{"status", i % 2 ? "success" : "failed"},
                            {"startedAt", "2026-03-01T08:00:00"},
                            {"output", "run " + std::to_string(i)}});
        CronTab* t = openLoaded(Json::array({job("a", "backup")}));
        _backend->on("GET", kJobs + "/a/executions", StubReply::json(runs));
        QTest::mouseClick(rowButton(t, 0, QStringLiteral("历史")), Qt::LeftButton);
        CronHistoryDialog* d = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((d = openDialog<CronHistoryDialog>()), kLongListWaitMs);
        auto* area = d->findChild<QAbstractScrollArea*>();
        QVERIFY(area);
        // Counts the row widgets that exist, in view or not, which is what shows whether the list
        // builds rows lazily.
        const auto built = [d] {
            return d->findChildren<QWidget*>(QStringLiteral("cronRun")).size();
        };
        QTRY_VERIFY_WITH_TIMEOUT(shownRuns(d).count >= 5, kLongListWaitMs);
        QCOMPARE(shownRuns(d).first, 0);
        // Waits instead of checking once, so rows built while the layout settles may still be
        // removed. The bound of 200 is loose against a view of a few rows but far below 20000.
        QTRY_VERIFY2(built() < 200, qPrintable(QString::number(built())));
        QScrollBar* bar = area->verticalScrollBar();
        bar->setValue(bar->maximum());
        // The last run ends the view.
        QTRY_VERIFY_WITH_TIMEOUT(
            shownRuns(d).count >= 5 && shownRuns(d).first + shownRuns(d).count == kRuns,
            kLongListWaitMs);
        // Checked again at the far end: jumping there must neither build the runs passed over nor
        // keep piling up the earlier ones.
        QTRY_VERIFY2(built() < 200, qPrintable(QString::number(built())));
        QTest::mouseClick(pushButton(d, QStringLiteral("关闭")), Qt::LeftButton);
        QTRY_VERIFY(!openDialog<CronHistoryDialog>());
    }

    // No runs still opens the dialog, with a notice inside. A failed request opens none and
    // reports through the snack bar, so the dialog appears after the answer and not on the click.
    void historyEmptyOrFailed() {
        CronTab* t = openLoaded(Json::array({job("a", "A"), job("b", "B")}));
        _backend->on("GET", kJobs + "/a/executions", StubReply::json(Json::array()));
        _backend->on("GET", kJobs + "/b/executions", StubReply::json({{"message", "nope"}}, 500));
        QTest::mouseClick(rowButton(t, 0, QStringLiteral("历史")), Qt::LeftButton);
        CronHistoryDialog* d = nullptr;
        QTRY_VERIFY((d = openDialog<CronHistoryDialog>()));
        QCOMPARE(d->findChild<KitEmpty*>()->title(), QStringLiteral("还没有执行记录"));
        d->reject();
        QTRY_VERIFY(!openDialog<CronHistoryDialog>());
        QTest::mouseClick(rowButton(t, 1, QStringLiteral("历史")), Qt::LeftButton);
        QTRY_VERIFY(snackShows(QStringLiteral("nope"), SnackTone::error));
        letAnswersArrive(20);
        QVERIFY(!openDialog<CronHistoryDialog>());
    }

    // ---- the dialog ----------------------------------------------------------------------

    void newDialogStartsBlank() {
        CronTab* t = openLoaded(Json::array());
        CronDialog* d = openCronDialog(t);
        QCOMPARE(d->windowTitle(), QStringLiteral("新建计划任务"));
        QCOMPARE(d->nameField()->text(), QString());
        // A new job begins with a ready expression, while name, command and targets are left for
        // the user to fill in.
        QCOMPARE(d->cronField()->text(), QStringLiteral("0 3 * * *"));
        QCOMPARE(d->commandField()->toPlainText(), QString());
        // The command field's hint reaches screen readers as its description.
        QCOMPARE(QAccessible::queryAccessibleInterface(d->commandField())
                     ->text(QAccessible::Description),
                 QStringLiteral("例如：apt-get update && apt-get -y upgrade"));
        // One chip for each server in the list, none chosen in advance.
        QCOMPARE(d->chips().size(), 2);
        for (FilterChip* c : d->chips()) QVERIFY(!c->isChecked());
        d->reject();
        QTRY_VERIFY(!openDialog<CronDialog>());
        letAnswersArrive(20);
        QCOMPARE(_backend->count("POST", kJobs), 0);
    }

    // The first three rows leave one field blank and pick a server, so the blank field alone can
    // cause the refusal; blank includes spaces and line breaks. The last row fills the fields and
    // picks no server.
    void checksKeepTheDialogOpen_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expr");
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("pickServer");
        QTest::addColumn<QString>("message");
        const QString empty = QStringLiteral("名称 / Cron 表达式 / 命令都不能为空");
        QTest::newRow("blank name") << "   "
                                    << "0 3 * * *"
                                    << "ls" << true << empty;
        QTest::newRow("blank expression") << "n"
                                          << " "
                                          << "ls" << true << empty;
        QTest::newRow("blank command") << "n"
                                       << "0 3 * * *"
                                       << "\n  " << true << empty;
        QTest::newRow("no target") << "n"
                                   << "0 3 * * *"
                                   << "ls" << false << QStringLiteral("至少选择一台目标服务器");
    }

    void checksKeepTheDialogOpen() {
        QFETCH(QString, name);
        QFETCH(QString, expr);
        QFETCH(QString, command);
        QFETCH(bool, pickServer);
        QFETCH(QString, message);
        CronTab* t = openLoaded(Json::array());
        CronDialog* d = openCronDialog(t);
        fill(d, name, expr, command);
        if (pickServer) chip(d, QStringLiteral("web-01"));
        save(d);
        // Checked straight after the click, because these checks run in the dialog without asking
        // the backend.
        QVERIFY(snackShows(message, SnackTone::error));
        QVERIFY(d->isVisible());
        // The name field keeps the user's own text, spaces included; a refused save must not
        // rewrite it.
        QCOMPARE(d->nameField()->text(), name);
        letAnswersArrive(20);
        QCOMPARE(_backend->count("POST", kJobs), 0);
    }

    void createSendsTheTrimmedValuesInChipOrder() {
        CronTab* t = openLoaded(Json::array());
        _backend->on("POST", kJobs, StubReply::json(job("n", "x")));
        CronDialog* d = openCronDialog(t);
        // Typed one key event at a time, then handed back to fill unchanged, so the surrounding
        // spaces are still there for the save to trim.
        typeText(d->nameField(), QStringLiteral("  每日备份 "));
        fill(d, d->nameField()->text(), QStringLiteral(" 0 4 * * * "),
             QStringLiteral("  tar czf /b.tgz /etc  "));
        // Targets follow the order of clicking. The four clicks give s2, then s2 s1, then s1 when
        // db-01 is switched off, then s1 s2 when it is switched on again at the end.
        chip(d, QStringLiteral("db-01"));
        chip(d, QStringLiteral("web-01"));
        chip(d, QStringLiteral("db-01"));  // off, then on again: now last
        chip(d, QStringLiteral("db-01"));
        QCOMPARE(d->targets(), (QStringList{"s1", "s2"}));
        // Replaced before saving, so the reload that follows finds the new job and the tab ends
        // with one item.
        _backend->on("GET", kJobs, StubReply::json(Json::array({job("n", "x")})));
        save(d);
        QTRY_VERIFY(!openDialog<CronDialog>());
        QTRY_VERIFY(snackShows(QStringLiteral("计划任务已创建"), SnackTone::normal));
        const Json body = _backend->requestsTo("POST", kJobs).first().json();
        // keysOf keeps the order of the keys, so this fixes their order as well as their set.
        QCOMPARE(keysOf(body), (QStringList{"name", "cronExpr", "command", "targetServers"}));
        QCOMPARE(body["name"], Json("每日备份"));
        QCOMPARE(body["cronExpr"], Json("0 4 * * *"));
        QCOMPARE(body["command"], Json("tar czf /b.tgz /etc"));
        QCOMPARE(body["targetServers"], Json::array({"s1", "s2"}));
        QTRY_COMPARE(_backend->count("GET", kJobs), 2);
        QTRY_VERIFY(!t->busyId());
        QCOMPARE(t->items().size(), 1);
    }

    // The job arrives with s2 twice and an id that no server has. The duplicate is dropped, and
    // the unknown id is kept though no chip stands for it, so saving does not silently remove a
    // target. The disabled state is not among the keys sent.
    void editSendsExactlyFourKeysAndKeepsAGoneTarget() {
        const Json edited = job("a", "old", Json::array({"s2", "s-gone", "s2"}), false);
        CronTab* t = openLoaded(Json::array({edited}));
        _backend->on("PATCH", kJobs + "/a", StubReply::json(edited));
        CronDialog* d = openCronDialog(t, 0);
        QCOMPARE(d->windowTitle(), QStringLiteral("编辑计划任务"));
        QCOMPARE(d->nameField()->text(), QStringLiteral("old"));
        QCOMPARE(d->cronField()->text(), QStringLiteral("*/5 * * * *"));
        QCOMPARE(d->commandField()->toPlainText(), QStringLiteral("uptime"));
        QCOMPARE(d->targets(), (QStringList{"s2", "s-gone"}));
        QVERIFY(!d->chips()[0]->isChecked());
        QVERIFY(d->chips()[1]->isChecked());
        chip(d, QStringLiteral("web-01"));
        save(d);
        QTRY_VERIFY(snackShows(QStringLiteral("计划任务已更新"), SnackTone::normal));
        const Json body = _backend->requestsTo("PATCH", kJobs + "/a").first().json();
        QCOMPARE(keysOf(body), (QStringList{"name", "cronExpr", "command", "targetServers"}));
        // The kept targets stay in front in their old order, and the newly chosen s1 goes to the
        // end.
        QCOMPARE(body["targetServers"], Json::array({"s2", "s-gone", "s1"}));
    }

    // An edited job's name and expression draw their direction controls as marks and read out
    // so; a character typed at the end of the name is the only change sent, byte for byte.
    void editKeepsTheDirectionControlsOfNameAndExpression() {
        const QString name = QStringLiteral("备份\u202Egnp.exe");
        const QString expr = QStringLiteral("*/5 * * * *\u200F");
        Json edited = job("a", "", Json::array({"s1"}));
        edited["name"] = name.toStdString();
        edited["cronExpr"] = expr.toStdString();
        CronTab* t = openLoaded(Json::array({edited}));
        _backend->on("PATCH", kJobs + "/a", StubReply::json(edited));
        CronDialog* d = openCronDialog(t, 0);
        QVERIFY(d);
        QCOMPARE(marked_names::accessibleValue(d->nameField()),
                 QStringLiteral("备份\\u202Egnp.exe"));
        QCOMPARE(marked_names::accessibleValue(d->cronField()),
                 QStringLiteral("*/5 * * * *\\u200F"));
        QVERIFY(marked_names::markPixels(d->nameField()) > 0);
        QVERIFY(marked_names::markPixels(d->cronField()) > 0);
        QTest::keyClick(d->nameField(), Qt::Key_End);
        QTest::keyClicks(d->nameField(), QStringLiteral("X"));
        save(d);
        QTRY_VERIFY(snackShows(QStringLiteral("计划任务已更新"), SnackTone::normal));
        // The raw bytes are searched instead of the parsed JSON, because parsing would hide
        // whether a control was sent as itself or as an escape. The mark at the end of the
        // expression is not white space, so trimming leaves it in place.
        const QByteArray body = _backend->requestsTo("PATCH", kJobs + "/a").first().body;
        QVERIFY2(body.contains("\"name\":\"" + (name + "X").toUtf8() + "\""), body.constData());
        QVERIFY2(body.contains("\"cronExpr\":\"" + expr.toUtf8() + "\""), body.constData());
    }

    // An empty target list means all servers in the table, but the dialog shows it as no chip
    // checked, and saving demands at least one. Such a job can be edited only by naming its
    // targets.
    void allServersJobCannotBeSavedWithoutAChip() {
        CronTab* t = openLoaded(Json::array({job("a", "all")}));
        CronDialog* d = openCronDialog(t, 0);
        for (FilterChip* c : d->chips()) QVERIFY(!c->isChecked());
        save(d);
        QVERIFY(snackShows(QStringLiteral("至少选择一台目标服务器"), SnackTone::error));
        QVERIFY(d->isVisible());
    }

    // The dialog closes before the outcome is known, so a refused save leaves no dialog to
    // correct. The message goes to the snack bar, the list is not reloaded and the tab becomes
    // idle again.
    void failedSaveShowsTheMessageAlone() {
        CronTab* t = openLoaded(Json::array());
        _backend->on("POST", kJobs, StubReply::json({{"message", "invalid cron expression"}}, 400));
        CronDialog* d = openCronDialog(t);
        fill(d, QStringLiteral("n"), QStringLiteral("bad"), QStringLiteral("ls"));
        chip(d, QStringLiteral("web-01"));
        save(d);
        QTRY_VERIFY(snackShows(QStringLiteral("invalid cron expression"), SnackTone::error));
        QTRY_VERIFY(!t->busyId());
        QCOMPARE(_backend->count("GET", kJobs), 1);
        QVERIFY(!openDialog<CronDialog>());
    }

    void savingMarksTheTabBusyUntilTheReloadEnds() {
        CronTab* t = openLoaded(Json::array({job("a", "A")}));
        // The delay makes the busy state last long enough to be seen.
        _backend->on("PATCH", kJobs + "/a", StubReply::json(job("a", "A")).after(200));
        CronDialog* d = openCronDialog(t, 0);
        chip(d, QStringLiteral("web-01"));
        save(d);
        QTRY_COMPARE(t->busyId().value_or(QString()), QStringLiteral("a"));
        QTRY_VERIFY(!t->busyId());
        // The reload has already been requested when the busy id clears, so the rows stay blocked
        // until the list is fresh and not merely until the PATCH is answered.
        QCOMPARE(_backend->count("GET", kJobs), 2);
    }

    // ---- the preview ---------------------------------------------------------------------

    void previewShowsTheBackendsReading_data() {
        QTest::addColumn<Json>("reply");
        QTest::addColumn<QString>("human");
        QTest::addColumn<int>("runs");
        Json four = Json::array({"2026-03-01T04:00:00", "2026-03-02T04:00:00",
                                 "2026-03-03T04:00:00", "2026-03-04T04:00:00"});
        QTest::newRow("four runs")
            << Json{{"humanReadable", "每天 04:00"}, {"nextRuns", four}} << "每天 04:00" << 4;
        // Without a reading from the backend the dialog shows a fixed text, and an empty list of
        // runs adds no lines.
        QTest::newRow("no reading") << Json{{"nextRuns", Json::array()}} << "Custom schedule" << 0;
    }

    void previewShowsTheBackendsReading() {
        QFETCH(Json, reply);
        QFETCH(QString, human);
        QFETCH(int, runs);
        CronTab* t = openLoaded(Json::array());
        _backend->on("POST", kPreview, StubReply::json(reply));
        CronDialog* d = openCronDialog(t);
        // Padded on purpose: the preview must send the trimmed expression, as a save does.
        d->cronField()->setText(QStringLiteral("  0 4 * * *  "));
        QTest::mouseClick(d->previewButton(), Qt::LeftButton);
        QTRY_VERIFY(d->preview().has_value());
        const Json body = _backend->requestsTo("POST", kPreview).first().json();
        QCOMPARE(keysOf(body), (QStringList{"cronExpr", "count"}));
        QCOMPARE(body["cronExpr"], Json("0 4 * * *"));
        // JSON numbers compare by value, so 5.0 would equal Json(5); the type is checked
        // separately to make sure that an integer is sent.
        QVERIFY(body["count"].is_number_integer());
        QCOMPARE(body["count"], Json(5));
        QCOMPARE(shownLabelText(d, QStringLiteral("cronHuman")), human);
        QStringList lines;
        for (QLabel* l : d->findChildren<QLabel*>(QStringLiteral("cronNextRun")))
            if (l->isVisible()) lines << l->text();
        QCOMPARE(lines.size(), runs);
        // The list is empty in the row without runs, and first() must not be called on an empty
        // list.
        if (runs) QCOMPARE(lines.first(), QStringLiteral("2026-03-01 04:00:00"));
    }

    // White space alone counts as no expression. The click must send nothing and must not leave
    // the dialog waiting for an answer that will never come.
    void blankExpressionSendsNoPreview() {
        CronTab* t = openLoaded(Json::array());
        CronDialog* d = openCronDialog(t);
        d->cronField()->setText(QStringLiteral("   "));
        QTest::mouseClick(d->previewButton(), Qt::LeftButton);
        letAnswersArrive(20);
        QCOMPARE(_backend->count("POST", kPreview), 0);
        QVERIFY(!d->isPreviewing());
    }

    // The first preview succeeds and the second is refused after 150 ms, long enough to see the
    // button disabled with its waiting label. The earlier reading then stays on display beside the
    // error.
    void failedPreviewKeepsTheOldOneAndStillSaves() {
        CronTab* t = openLoaded(Json::array());
        _backend->onSequence(
            "POST", kPreview,
            {StubReply::json({{"humanReadable", "每天 03:00"},
                              {"nextRuns", Json::array({"2026-03-01T03:00:00"})}}),
             StubReply::json({{"message", "第 2 个字段超出范围"}}, 400).after(150)});
        _backend->on("POST", kJobs, StubReply::json(job("n", "n")));
        CronDialog* d = openCronDialog(t);
        QTest::mouseClick(d->previewButton(), Qt::LeftButton);
        QTRY_VERIFY(d->preview().has_value());
        d->cronField()->setText(QStringLiteral("0 99 * * *"));
        QTest::mouseClick(d->previewButton(), Qt::LeftButton);
        QVERIFY(d->isPreviewing());
        QCOMPARE(d->previewButton()->label(), QStringLiteral("预览中…"));
        QVERIFY(!d->previewButton()->isEnabled());
        QTRY_VERIFY(d->previewError().has_value());
        QCOMPARE(d->previewButton()->label(), QStringLiteral("预览"));
        QCOMPARE(shownLabelText(d, QStringLiteral("cronHuman")), QStringLiteral("每天 03:00"));
        QCOMPARE(shownLabelText(d, QStringLiteral("cronPreviewError")),
                 QStringLiteral("表达式无效：第 2 个字段超出范围"));
        // A refused preview does not block saving: the dialog sends the expression as it stands
        // and leaves the verdict to the backend.
        d->nameField()->setText(QStringLiteral("n"));
        d->commandField()->setPlainText(QStringLiteral("ls"));
        chip(d, QStringLiteral("web-01"));
        save(d);
        QTRY_VERIFY(!openDialog<CronDialog>());
        QTRY_COMPARE(_backend->count("POST", kJobs), 1);
        QCOMPARE(_backend->requestsTo("POST", kJobs).first().json()["cronExpr"],
                 Json("0 99 * * *"));
    }

    // The two answers arrive in the wrong order: the first request is answered after 400 ms, the
    // second without delay. The dialog must show the answer to its latest request whatever the
    // order of arrival.
    void anOutOfDatePreviewIsDropped() {
        CronTab* t = openLoaded(Json::array());
        _backend->onSequence(
            "POST", kPreview,
            {StubReply::json({{"humanReadable", "old"}, {"nextRuns", Json::array()}}).after(400),
             StubReply::json({{"humanReadable", "new"}, {"nextRuns", Json::array()}})});
        CronDialog* d = openCronDialog(t);
        QTest::mouseClick(d->previewButton(), Qt::LeftButton);
        QVERIFY(!d->previewButton()->isEnabled());
        // Editing the expression lets the user ask again; the newer request supersedes.
        d->cronField()->setFocus();
        QTest::keyClicks(d->cronField(), QStringLiteral("5"));
        QVERIFY(d->previewButton()->isEnabled());
        QTest::mouseClick(d->previewButton(), Qt::LeftButton);
        QTRY_VERIFY(d->preview().has_value());
        QCOMPARE(d->preview()->humanReadable, QStringLiteral("new"));
        // Waits past the 400 ms of the first answer, so "old" has arrived and been passed over
        // when the reading is checked again.
        letAnswersArrive(500);
        QCOMPARE(_backend->count("POST", kPreview), 2);
        QCOMPARE(d->preview()->humanReadable, QStringLiteral("new"));
        QCOMPARE(shownLabelText(d, QStringLiteral("cronHuman")), QStringLiteral("new"));
    }

    // The dialog is closed while its preview is under way, and the wait of 300 ms outlasts the 200
    // ms answer. The late answer must find nothing to update, leave the tab idle and cause no
    // save.
    void aPreviewAfterTheDialogClosedIsDropped() {
        CronTab* t = openLoaded(Json::array());
        _backend->on(
            "POST", kPreview,
            StubReply::json({{"humanReadable", "late"}, {"nextRuns", Json::array()}}).after(200));
        CronDialog* d = openCronDialog(t);
        QTest::mouseClick(d->previewButton(), Qt::LeftButton);
        d->reject();
        QTRY_VERIFY(!openDialog<CronDialog>());
        letAnswersArrive(300);
        QVERIFY(!t->busyId());
        QCOMPARE(_backend->count("POST", kJobs), 0);
    }
};

// Real windows and widgets need a QApplication, which this macro creates before running the tests.
QTEST_MAIN(TestOpsCron)
#include "test_ops_cron.moc"
