// The "自主排查" tab and the diagnosis dialog against the stand-in backend: starting a run
// (server, goal of at least 4 characters), following a running run every few seconds until
// it ends, stop and re-verification, export, and the repair options with their typed target.
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

#include "inspection_fixture.h"
#include "pages/inspection/diagnoses_tab.h"
#include "pages/inspection/diagnosis_dialog.h"
#include "pages/inspection/goal_dialog.h"
#include "pages/inspection/repair_confirm_dialog.h"
#include "services/inspection_service.h"
#include "support/lazy_list_checks.h"

using namespace insp_test;
using inspection::DiagnosesTab;
using inspection::DiagnosisDialog;
using inspection::RepairConfirmDialog;

namespace {

// kRun ends in d1, the id that run() gives, and kStart names s1, the first server of twoServers(),
// which is the one startWithGoal() picks. Changing an id in one place breaks the requests counted
// against these paths.
const QString kList = QStringLiteral("/workspaces/w1/diagnoses");
const QString kQueue = QStringLiteral("/workspaces/w1/diagnoses/queue");
const QString kRun = QStringLiteral("/workspaces/w1/diagnoses/d1");
const QString kStart = QStringLiteral("/workspaces/w1/servers/s1/diagnoses");

// A run as the backend sends it. Keys in `extra` overwrite the defaults or are added to them:
// {"title", "a/b:c"} replaces the title, while {"steps", ...} adds a key the plain run lacks.
Json run(const char* status, Json extra = Json::object()) {
    Json o = {{"id", "d1"},
              {"serverId", "s1"},
              {"title", "网站 502"},
              {"goal", "网站 502，定位根因"},
              {"status", status}};
    for (auto it = extra.begin(); it != extra.end(); ++it) o[it.key()] = it.value();
    return o;
}

// A repair option, merged the same way as run(). It has no "target" by default, so a test that
// wants the typed confirmation must pass one.
Json option(Json fields) {
    Json o = {{"key", "t1"},
              {"title", "重启 nginx"},
              {"risk", "low"},
              {"command", "systemctl restart nginx"}};
    for (auto it = fields.begin(); it != fields.end(); ++it) o[it.key()] = it.value();
    return o;
}

// The texts of the shown labels of that name under `within`, in tree order.
QStringList labelTexts(QWidget* within, const char* name) {
    QStringList out;
    for (auto* l : within->findChildren<QLabel*>(QString::fromLatin1(name)))
        if (l->isVisible()) out << l->text();
    return out;
}

}  // namespace

// Each test starts from the answers set in init(), registers its own for the paths it cares about,
// and then either goes through the page with openTab() or puts up a dialog directly with
// openDialog(). A later registration for the same method and path takes the place of the earlier
// one, so it has to come before the tab or dialog that sends the request.
class TestInspectionDiagnoses : public InspectionFixture {
    Q_OBJECT

    DiagnosisService _service{ApiClient::instance()};

    // Reaches the tab the way a user does, by clicking its header, and gives null when the page
    // shows another kind of tab. It waits until the tab is visible, not until it has loaded:
    // callers that need the data wait for isLoading() to turn false.
    DiagnosesTab* openTab() {
        InspectionPage* page = openPage();
        click(page->findChild<QWidget*>(QStringLiteral("inspectionTab_1")));
        auto* tab = qobject_cast<DiagnosesTab*>(page->currentTab());
        if (tab) QTest::qWaitFor([tab] { return tab->isVisible(); }, 5000);
        return tab;
    }

    // Opens the dialog on a run built from JSON, with no tab and no list request involved. The
    // call returns with the dialog still open, and the caller deletes it at the end of the test,
    // before tearDown() stops the window.
    DiagnosisDialog* openDialog(const Json& r) {
        auto* d = new DiagnosisDialog(_service, kWs, DiagnosisRun::fromJson(r), _window.get());
        d->open();
        return d;
    }

    static QString status(DiagnosisDialog* d) {
        return d->findChild<KitPill*>(QStringLiteral("runStatus"))->text();
    }

    // Picks the first server and types `goal` into the goal dialog, then presses "开始排查".
    void startWithGoal(DiagnosesTab* tab, const QString& goal) {
        // The list, the servers and the queue have to be in before the button is pressed, since
        // the picker's rows come from the servers.
        QTRY_VERIFY(!tab->isLoading());
        click(button(QStringLiteral("startDiagnosis")));
        QTRY_VERIFY(
            !_window->findChildren<QAbstractButton*>(QStringLiteral("serverPickerRow")).isEmpty());
        // Row 0 is s1, so the start request is expected at kStart.
        click(_window->findChildren<QAbstractButton*>(QStringLiteral("serverPickerRow"))[0]);
        inspection::GoalDialog* goalDialog = nullptr;
        QTRY_VERIFY((goalDialog = find<inspection::GoalDialog>()));
        // The goal is typed exactly as given, blanks included, so that any trimming seen later was
        // done by the code under test.
        QTest::keyClicks(goalDialog->field(), goal);
        click(goalDialog->findChild<QWidget*>(QStringLiteral("goalStart")));
    }

private Q_SLOTS:
    // Qt Test calls this before every test function and again for every data row, so answers and
    // request counts do not carry over from one row to the next.
    void init() {
        setUp();
        // At 60 ms a test sees several polls within a fraction of a second. The waits below are
        // sized against this period: 300 ms is five ticks. Tests that want no timer poll set a
        // longer interval before they open their dialog.
        DiagnosisDialog::pollIntervalMs = 60;
        // An empty inspection list, for whatever the page asks before openTab() has switched to
        // the diagnoses tab.
        _backend->on("GET", QStringLiteral("/workspaces/w1/inspections"),
                     StubReply::json(Json::array()));
        // The one run in the default list is finished. A test that needs a running run in the
        // table replaces this answer.
        _backend->on("GET", kList, StubReply::json(Json::array({run("success")})));
        _backend->on("GET", kQueue, StubReply::json({{"depth", 2}}));
    }
    void cleanup() {
        tearDown();
        // The interval is static and outlives the dialogs, so it is put back here, after the
        // window has gone.
        DiagnosisDialog::pollIntervalMs = 4000;
    }

    // A depth of 0 is a value and shows as "队列 0", whereas null counts as missing and the next key
    // is tried: {"depth": null, "pending": 5} gives 5. With none of the keys present there is no
    // pill at all.
    void queuePillReadsTheFirstKeyWithAValue_data() {
        QTest::addColumn<Json>("queue");
        QTest::addColumn<QString>("pill");  // empty: no pill
        QTest::newRow("depth 0") << Json{{"depth", 0}} << "队列 0";
        QTest::newRow("only queued") << Json{{"queued", 3}} << "队列 3";
        QTest::newRow("null depth falls through")
            << Json{{"depth", nullptr}, {"pending", 5}} << "队列 5";
        QTest::newRow("empty object") << Json::object() << "";
    }

    void queuePillReadsTheFirstKeyWithAValue() {
        QFETCH(Json, queue);
        QFETCH(QString, pill);
        _backend->on("GET", kQueue, StubReply::json(queue));
        DiagnosesTab* tab = openTab();
        // Visibility means something only after loading, because the pill is hidden until then in
        // every row.
        QTRY_VERIFY(!tab->isLoading());
        // The pill exists as a child even when there is nothing to show, so the check is on its
        // visibility and not on whether it is found.
        auto* shown = tab->findChild<KitPill*>(QStringLiteral("queuePill"));
        QCOMPARE(shown->isVisible(), !pill.isEmpty());
        if (!pill.isEmpty()) QCOMPARE(shown->text(), pill);
        QCOMPARE(_backend->requestsTo("GET", kList).first().rawQuery, QByteArray("limit=50"));
    }

    // The servers and the queue are asked together once the list is in: the queue goes out
    // while the servers are still unanswered, and nothing shows before both are in.
    void theServersAndTheQueueAreAskedTogether() {
        // The servers never answer in this test. A queue request that waited for them would never
        // go out, and the count below would stay at 0.
        _backend->on("GET", insp_test::kServers, StubReply::hanging());
        DiagnosesTab* tab = openTab();
        QTRY_COMPARE(requestsTo("GET", kQueue), 1);
        QCOMPARE(requestsTo("GET", kList), 1);
        // The list and the queue both have answers here, so only the unanswered servers keep the
        // tab loading.
        QVERIFY(tab->isLoading());
    }

    // The length is counted after trimming: " abc " has five characters but only three that count,
    // and "  abcd " has exactly the four needed.
    void aShortGoalIsRefusedInTheDialog_data() {
        QTest::addColumn<QString>("goal");
        QTest::addColumn<bool>("sent");
        QTest::newRow("three letters in blanks") << " abc " << false;
        QTest::newRow("only blanks") << "      " << false;
        QTest::newRow("exactly four after trimming") << "  abcd " << true;
    }

    void aShortGoalIsRefusedInTheDialog() {
        QFETCH(QString, goal);
        QFETCH(bool, sent);
        // An answer without an id, so an accepted goal ends at the snack bar and no diagnosis
        // dialog opens over it.
        _backend->on("POST", kStart, StubReply::json(Json::object()));
        DiagnosesTab* tab = openTab();
        startWithGoal(tab, goal);
        if (sent) {
            QTRY_COMPARE(requestsTo("POST", kStart), 1);
            QCOMPARE(_backend->requestsTo("POST", kStart).first().json(),
                     (Json{{"goal", goal.trimmed().toStdString()}}));
            QTRY_COMPARE(snackText(), QStringLiteral("已提交排查任务"));
        } else {
            QTRY_COMPARE(snackText(), QStringLiteral("现象描述至少 4 个字"));
            QCOMPARE(snackTone(), SnackTone::error);
            // Leaves time for a request sent by mistake to reach the backend. Checking for 0
            // straight away would pass even if one were on its way.
            letAnswersArrive(50);
            QCOMPARE(requestsTo("POST", kStart), 0);
            // The dialog stays with what was typed, and the server chosen before it.
            QPointer<inspection::GoalDialog> goalDialog = find<inspection::GoalDialog>();
            QVERIFY(goalDialog);
            QCOMPARE(goalDialog->field()->toPlainText(), goal);
            QCOMPARE(QAccessible::queryAccessibleInterface(goalDialog->field())
                         ->text(QAccessible::Description),
                     QStringLiteral("例如：网站 502，帮我定位根因（至少 4 个字）"));
            // The typing goes on behind the refused text: " abc " becomes " abc defg" and is sent
            // as "abc defg", while the six blanks become "defg", which just meets the minimum.
            QTest::keyClicks(goalDialog->field(), QStringLiteral("defg"));
            click(goalDialog->findChild<QWidget*>(QStringLiteral("goalStart")));
            QTRY_COMPARE(requestsTo("POST", kStart), 1);
            QCOMPARE(_backend->requestsTo("POST", kStart).first().json(),
                     (Json{{"goal", (goal + "defg").trimmed().toStdString()}}));
            // After a good goal the dialog may be hidden or already deleted. The QPointer turns
            // null in the second case, so both count as closed.
            QTRY_VERIFY(!goalDialog || !goalDialog->isVisible());
        }
    }

    void aStartAnswerWithoutIdOpensNoDialog() {
        _backend->on("POST", kStart, StubReply::json({{"ok", true}}));
        DiagnosesTab* tab = openTab();
        startWithGoal(tab, QStringLiteral("disk full on web"));
        QTRY_COMPARE(snackText(), QStringLiteral("已提交排查任务"));
        // The first request came from opening the tab, the second from the reload after
        // submitting.
        QTRY_COMPARE(requestsTo("GET", kList), 2);  // reloaded
        QTRY_COMPARE(button(QStringLiteral("startDiagnosis"))->label(), QStringLiteral("发起排查"));
        // A dialog opened by mistake would come a moment later, so the test waits before it looks
        // for one.
        letAnswersArrive(50);
        QVERIFY(!dialog<DiagnosisDialog>());
        QCOMPARE(requestsTo("GET", kRun), 0);
    }

    void aStartedRunOpensFetchedAndTheButtonWaits() {
        _backend->on("POST", kStart, StubReply::json({{"id", "d1"}}));
        // The fetched run has a title of its own, which shows that the dialog displays the answer
        // to this GET: the start answer carries only an id.
        _backend->on("GET", kRun, StubReply::json(run("success", {{"title", "取回的运行"}})));
        DiagnosesTab* tab = openTab();
        startWithGoal(tab, QStringLiteral("disk full on web"));
        DiagnosisDialog* shown = nullptr;
        QTRY_VERIFY((shown = dialog<DiagnosisDialog>()));
        QCOMPARE(shown->run().title, QStringLiteral("取回的运行"));
        // The button stays in its submitting state for as long as the dialog is open and is
        // released when it closes, which also triggers the third list request.
        QCOMPARE(button(QStringLiteral("startDiagnosis"))->label(), QStringLiteral("提交中…"));
        click(shown->findChild<QWidget*>(QStringLiteral("closeRun")));
        QTRY_COMPARE(button(QStringLiteral("startDiagnosis"))->label(), QStringLiteral("发起排查"));
        QCOMPARE(requestsTo("GET", kList), 3);  // at start, after submitting, after the dialog
    }

    // The dialog opens as queued, the first poll says running and the second success. Exactly two
    // requests are therefore expected, and the end state must both hide the controls of a running
    // run and stop the timer.
    void pollingFollowsARunToItsEndAndStops() {
        _backend->onSequence(
            "GET", kRun,
            {StubReply::json(
                 run("running", {{"steps", Json::array({{{"index", 1}, {"tool", "shell"}}})}})),
             StubReply::json(run("success", {{"rootCause", "内存泄漏"}}))});
        DiagnosisDialog* d = openDialog(run("queued"));
        // Read right after opening, before the first 60 ms tick can bring the running answer.
        QCOMPARE(status(d), QStringLiteral("排队中"));
        QVERIFY(d->findChild<QWidget*>(QStringLiteral("runSpinner"))->isVisible());
        QVERIFY(d->findChild<QWidget*>(QStringLiteral("stopRun"))->isVisible());
        QVERIFY(d->isPolling());
        QTRY_COMPARE(status(d), QStringLiteral("已完成"));
        QVERIFY(!d->isPolling());
        QVERIFY(!d->findChild<QWidget*>(QStringLiteral("runSpinner"))->isVisible());
        QVERIFY(!d->findChild<QWidget*>(QStringLiteral("stopRun"))->isVisible());
        QCOMPARE(d->findChild<QLabel*>(QStringLiteral("runRootCause"))->text(),
                 QStringLiteral("内存泄漏"));
        const int polls = requestsTo("GET", kRun);
        QCOMPARE(polls, 2);
        // Five more periods, in which a timer left running would show up as extra requests.
        letAnswersArrive(300);
        QCOMPARE(requestsTo("GET", kRun), polls);
        delete d;
    }

    void aFinishedRunNeverPolls() {
        DiagnosisDialog* d = openDialog(run("failed"));
        QVERIFY(!d->isPolling());
        // More than four periods. A timer started by mistake would have sent a request by then.
        letAnswersArrive(250);
        QCOMPARE(requestsTo("GET", kRun), 0);
        delete d;
    }

    void closingTheDialogStopsPolling() {
        _backend->on("GET", kRun, StubReply::json(run("running")));
        DiagnosisDialog* d = openDialog(run("running"));
        // Waits for a first poll, so that the close is known to interrupt polling that had really
        // begun.
        QTRY_VERIFY(requestsTo("GET", kRun) >= 1);
        click(d->findChild<QWidget*>(QStringLiteral("closeRun")));
        QVERIFY(!d->isPolling());
        // A poll sent just before the close may still be arriving. It gets 100 ms to be counted,
        // and only then is the number taken that must not grow during the next five periods.
        letAnswersArrive(100);
        const int polls = requestsTo("GET", kRun);
        letAnswersArrive(300);
        QCOMPARE(requestsTo("GET", kRun), polls);
        delete d;
    }

    // A poll still under way when the dialog closes: its answer, a finished run with a root
    // cause, changes nothing on the closed dialog and leads to no further request.
    void aPollAnsweredAfterTheCloseIsDropped() {
        _backend->on("GET", kRun,
                     StubReply::json(run("success", {{"rootCause", "内存泄漏"}})).after(400));
        // The status is remembered before the answer can arrive. With 400 ms of delay the click on
        // close falls while the poll is still open.
        DiagnosisDialog* d = openDialog(run("running"));
        const QString shown = status(d);
        QTRY_COMPARE(requestsTo("GET", kRun), 1);
        click(d->findChild<QWidget*>(QStringLiteral("closeRun")));
        QVERIFY(!d->isVisible());
        letAnswersArrive(1200);  // well past the answer's 400 ms
        QCOMPARE(status(d), shown);
        // The label for the root cause is built only when a run has one, so finding none shows
        // that the late answer was not applied.
        QVERIFY(!d->findChild<QLabel*>(QStringLiteral("runRootCause")));
        QCOMPARE(requestsTo("GET", kRun), 1);
        QVERIFY(!d->isPolling());
        delete d;
    }

    void onlyOnePollIsInFlight() {
        // An answer slower than the period (held until the test releases it): the ticks
        // meanwhile start no second poll.
        _backend->on("GET", kRun, StubReply::json(run("running")).heldBack());
        DiagnosisDialog* d = openDialog(run("running"));
        QTRY_COMPARE(requestsTo("GET", kRun), 1);
        // About five ticks pass while the first answer is held back, and each has to skip its
        // turn.
        letAnswersArrive(300);
        QCOMPARE(requestsTo("GET", kRun), 1);
        _backend->releaseHeld();
        QTRY_COMPARE(requestsTo("GET", kRun), 2);  // the next tick after the answer
        delete d;
    }

    void stopSendsAnEmptyObjectAndRefreshes() {
        _backend->on("POST", kRun + "/stop", StubReply::json({{"ok", true}}));
        _backend->on("GET", kRun, StubReply::json(run("failed", {{"error", "已停止"}})));
        // One hour, so the timer sends nothing during the test and the GET that changes the status
        // can only be the refresh made after stopping.
        DiagnosisDialog::pollIntervalMs = 3'600'000;
        DiagnosisDialog* d = openDialog(run("running"));
        click(d->findChild<QWidget*>(QStringLiteral("stopRun")));
        // Checked without waiting: the dialog is busy and its stop button disabled as soon as the
        // click returns, which keeps a second click from sending another stop.
        QVERIFY(d->isBusy());
        QVERIFY(!d->findChild<QWidget*>(QStringLiteral("stopRun"))->isEnabled());
        QTRY_COMPARE(status(d), QStringLiteral("失败"));
        QCOMPARE(_backend->requestsTo("POST", kRun + "/stop").first().body, QByteArray("{}"));
        QCOMPARE(d->findChild<QLabel*>(QStringLiteral("runError"))->text(),
                 QStringLiteral("已停止"));
        QTRY_VERIFY(!d->isBusy());
        delete d;
    }

    void aLateRunningAnswerDoesNotRevertTheDialog() {
        // The timer's poll is answered late with "running"; the poll after "停止" returns
        // "success" first. The late answer must not bring the run back.
        _backend->on("POST", kRun + "/stop", StubReply::json({{"ok", true}}));
        // Answers are handed out in the order the requests arrive: the timer's poll gets "running"
        // after 1500 ms, the refresh after stopping gets "success" at once.
        _backend->onSequence(
            "GET", kRun,
            {StubReply::json(run("running")).after(1500), StubReply::json(run("success"))});
        DiagnosisDialog* d = openDialog(run("running"));
        // The timer's poll has to arrive before the click, or the two requests would swap answers.
        // Unlike a timer tick, the refresh after stopping goes out although a poll is still open.
        QTRY_COMPARE(requestsTo("GET", kRun), 1);
        click(d->findChild<QWidget*>(QStringLiteral("stopRun")));
        QTRY_COMPARE(status(d), QStringLiteral("已完成"));
        // Long enough for the 1500 ms answer to have come in, so the checks below see the dialog
        // after it.
        letAnswersArrive(1700);
        QCOMPARE(status(d), QStringLiteral("已完成"));
        QVERIFY(!d->findChild<QWidget*>(QStringLiteral("runSpinner"))->isVisible());
        QVERIFY(!d->isPolling());
        delete d;
    }

    // A "status" in the answer is the verdict. Without one the answer itself is shown as compact
    // JSON, so the user still sees what came back.
    void verifyShowsTheVerdict_data() {
        QTest::addColumn<Json>("answer");
        QTest::addColumn<QString>("snack");
        QTest::newRow("status") << Json{{"status", "ok"}} << "复检结论：ok";
        QTest::newRow("no status: the whole answer")
            << Json{{"healthy", true}} << "复检结论：{\"healthy\":true}";
    }

    void verifyShowsTheVerdict() {
        QFETCH(Json, answer);
        QFETCH(QString, snack);
        _backend->on("POST", kRun + "/verify", StubReply::json(answer));
        DiagnosisDialog* d = openDialog(run("success"));
        click(d->findChild<QWidget*>(QStringLiteral("verifyRun")));
        QTRY_COMPARE(snackText(), snack);
        QCOMPARE(_backend->requestsTo("POST", kRun + "/verify").first().body, QByteArray("{}"));
        QTRY_VERIFY(!d->isBusy());
        delete d;
    }

    void exportWritesIntoDownloads() {
        _backend->on("GET", kRun + "/docx",
                     StubReply::text("docx bytes", 200, "application/octet-stream"));
        // The title holds characters that cannot stand in a file name. For "a/b:c" the part up to
        // the slash is dropped and the colon becomes an underscore, which gives b_c.docx.
        DiagnosisDialog* d = openDialog(run("success", {{"title", "a/b:c"}}));
        click(d->findChild<QWidget*>(QStringLiteral("export-docx")));
        QTRY_VERIFY(!d->exporting());
        // The folder belongs to this test alone, so the whole listing can be compared. That also
        // rules out leftover partial files.
        QCOMPARE(downloadedFiles(), QStringList{QStringLiteral("b_c.docx")});
        QVERIFY(snackText().startsWith(QStringLiteral("已导出到 ")));
        delete d;
    }

    void stepsShowTheirOutcome() {
        Json steps =
            Json::array({{{"index", 1}, {"tool", "shell"}, {"status", "done"}, {"exitCode", 0}},
                         {{"index", 2}, {"tool", "curl"}, {"status", "error"}},
                         {{"index", 3}, {"tool", "ps"}, {"status", "running"}}});
        DiagnosisDialog* d =
            openDialog(run("success", {{"steps", steps}, {"conclusion", "结论文本"}}));
        // The step cards are built bit by bit, so the pills can be read only once the list reports
        // itself complete.
        QVERIFY(waitUntilBuilt(d->findChild<LazyCardsBase*>()));
        QList<QColor> colors;
        QStringList labels;
        for (auto* p : d->findChildren<KitPill*>(QStringLiteral("stepPill"))) {
            colors << p->color();
            labels << p->text();
        }
        QCOMPARE(labels, (QStringList{"#1 shell", "#2 curl", "#3 ps"}));
        // The status decides the colour: done is green, error rose and running teal.
        QCOMPARE(colors, (QList<QColor>{AppTheme::green(), AppTheme::rose(), AppTheme::teal()}));
        // Only the first step has an exit code. Its value 0 is shown as "exit 0" and not taken for
        // a missing one.
        QCOMPARE(d->findChildren<QLabel*>(QStringLiteral("stepExit")).size(), 1);
        QCOMPARE(d->findChild<QLabel*>(QStringLiteral("stepExit"))->text(),
                 QStringLiteral("exit 0"));
        // This run has a conclusion but no root cause, and the conclusion takes its place in the
        // same label.
        QCOMPARE(d->findChild<QLabel*>(QStringLiteral("runRootCause"))->text(),
                 QStringLiteral("结论文本"));
        delete d;
    }

    // A suggestion may be an object or a bare string, which then serves as the title. A title with
    // tags reaches the label unchanged, and a detail label is shown only where there is a detail.
    void suggestionsShowTheirTitleAndDetail() {
        Json suggestions = Json::array({{{"title", "错开备份时间"}, {"detail", "把备份挪到 03:00"}},
                                        "直接的一句建议",
                                        {{"title", "<b>扩容</b>"}}});
        DiagnosisDialog* d = openDialog(run("success", {{"suggestions", suggestions}}));
        QTRY_COMPARE(labelTexts(d, "suggestionTitle"),
                     (QStringList{"错开备份时间", "直接的一句建议", "<b>扩容</b>"}));
        QCOMPARE(labelTexts(d, "suggestionDetail"), QStringList{"把备份挪到 03:00"});
        delete d;
    }

    void manySuggestionsBuildOnlyThoseInView() {
        constexpr int kSuggestions = 5000;
        Json suggestions = Json::array();
        for (int i = 0; i < kSuggestions; ++i)
            suggestions.push_back({{"title", "建议 " + std::to_string(i)}});
        DiagnosisDialog* d = openDialog(run("success", {{"suggestions", suggestions}}));
        auto* area = d->findChild<QAbstractScrollArea*>();
        QVERIFY(area);
        // The titles a user sees: "建议 <first>" on without a gap; -1 when they are not such
        // a run of at least five.
        QStringList shown;
        // Returns the number of the first title in view and refills `shown` on each call.
        // isVisible() is also true for cards scrolled out of the view, so the visible region has
        // to be checked as well.
        const auto firstShown = [&] {
            shown.clear();
            for (auto* l : d->findChildren<QLabel*>(QStringLiteral("suggestionTitle")))
                if (l->isVisible() && !l->visibleRegion().isEmpty()) shown << l->text();
            if (shown.size() < 5) return -1;
            // Skips the two characters and the blank before the number, so "建议 4990" gives 4990.
            const int first = shown.first().mid(3).toInt();
            for (int i = 0; i < shown.size(); ++i)
                if (shown[i] != QStringLiteral("建议 %1").arg(first + i)) return -1;
            return first;
        };
        // Counts all cards that exist, in view or not, since the point is how many widgets are
        // kept.
        const auto built = [d] {
            return d->findChildren<QWidget*>(QStringLiteral("suggestionCard")).size();
        };
        // The end of the list at the foot of the view, as often as cards measured on the way
        // move it.
        const auto atTheEnd = [&] {
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            // With 4990 as the first title and ten in view the sum is 5000, so the last suggestion
            // is on screen.
            return firstShown() >= 0 && firstShown() + shown.size() == kSuggestions;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(atTheEnd(), qPrintable(shown.join(u' ')), kLongListWaitMs);
        QTRY_VERIFY2(built() < 200, qPrintable(QString::number(built())));
        // Going back to the top builds cards there again. The limit must still hold, so the cards
        // built at the end may not pile up on top of them.
        area->verticalScrollBar()->setValue(0);
        QTRY_VERIFY2(built() < 200, qPrintable(QString::number(built())));
        delete d;
    }

    // ---- repairs ---------------------------------------------------------------------------

    void theTypedTargetRuleDecidesExecution_data() {
        // The typed text is trimmed and then compared exactly: "  nginx  " passes, "NGINX" fails,
        // and "my  app" with two blanks does not match "my app". An empty target is treated like a
        // missing one.
        QTest::addColumn<Json>("repairOption");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enabled");
        // Compared byte for byte, so the order of the keys counts too. The option's "key" goes out
        // as "ticket", and the target as confirmTarget only when there is one.
        QTest::addColumn<QByteArray>("body");  // what "执行" sends when enabled
        const Json nginx = option({{"target", "nginx"}});
        QTest::newRow("exact")
            << nginx << "nginx" << true
            << QByteArray(R"({"ticket":"t1","confirmed":true,"confirmTarget":"nginx"})");
        QTest::newRow("blanks around")
            << nginx << "  nginx  " << true
            << QByteArray(R"({"ticket":"t1","confirmed":true,"confirmTarget":"nginx"})");
        QTest::newRow("wrong case") << nginx << "NGINX" << false << QByteArray();
        QTest::newRow("nothing typed") << nginx << "" << false << QByteArray();
        QTest::newRow("inner blank differs")
            << option({{"target", "my app"}}) << "my  app" << false << QByteArray();
        // Without a target there is nothing to type: no prompt, no field.
        QTest::newRow("no target") << option(Json::object()) << "" << true
                                   << QByteArray(R"({"ticket":"t1","confirmed":true})");
        QTest::newRow("empty target") << option({{"target", ""}}) << "" << true
                                      << QByteArray(R"({"ticket":"t1","confirmed":true})");
    }

    void theTypedTargetRuleDecidesExecution() {
        QFETCH(Json, repairOption);
        QFETCH(QString, typed);
        QFETCH(bool, enabled);
        QFETCH(QByteArray, body);
        _backend->on("GET", kRun + "/repairs",
                     StubReply::json({{"options", Json::array({repairOption})}}));
        _backend->on("POST", kRun + "/repairs/execute", StubReply::json({{"ok", true}}));
        _backend->on("GET", kRun, StubReply::json(run("success")));
        DiagnosisDialog* d = openDialog(run("success"));
        click(d->findChild<QWidget*>(QStringLiteral("templateRepairs")));
        QTRY_VERIFY(d->findChild<KitButton*>(QStringLiteral("optionExecute")));
        click(d->findChild<KitButton*>(QStringLiteral("optionExecute")));
        // The dialog can be gone after the key press or the click below, and the QPointer shows
        // that as null.
        QPointer<RepairConfirmDialog> confirm;
        QTRY_VERIFY((confirm = find<RepairConfirmDialog>()));
        const QString target = toQString(repairOption.value("target", std::string()));
        auto* prompt = confirm->findChild<QLabel*>(QStringLiteral("confirmPrompt"));
        QCOMPARE(bool(prompt), !target.isEmpty());
        QCOMPARE(bool(confirm->findChild<QLineEdit*>()), !target.isEmpty());
        // Both sides are null for an option without a target, so callers of input() have to check
        // it before use.
        QCOMPARE(confirm->input(), confirm->findChild<QLineEdit*>());
        if (prompt) {
            QCOMPARE(prompt->text(),
                     QStringLiteral("为确认你清楚影响范围，请输入目标名称：") + target);
            QTest::keyClicks(confirm->input(), typed);
        }
        QCOMPARE(confirm->executeButton()->isEnabled(), enabled);
        if (confirm->input()) {
            QTest::keyClick(confirm->input(), Qt::Key_Return);  // never confirms on its own
        }
        if (!enabled) {
            QVERIFY(confirm->isVisible());
            click(confirm->findChild<QWidget*>(QStringLiteral("confirmCancel")));
            // Cancelling must send nothing, and a request sent by mistake gets this long to
            // arrive.
            letAnswersArrive(50);
            QCOMPARE(requestsTo("POST", kRun + "/repairs/execute"), 0);
        } else {
            if (confirm && confirm->isVisible()) click(confirm->executeButton());
            QTRY_COMPARE(requestsTo("POST", kRun + "/repairs/execute"), 1);
            QCOMPARE(_backend->requestsTo("POST", kRun + "/repairs/execute").first().body, body);
            QTRY_COMPARE(snackText(), QStringLiteral("修复命令已下发"));
            QTRY_COMPARE(requestsTo("GET", kRun), 1);  // the one refresh after executing
            QTRY_VERIFY(!d->isBusy());
        }
        delete d;
    }

    // A reason under "blocked" takes the execute button away and is shown instead. For the source,
    // "ai" reads "AI 生成" and the unknown "other" falls back to "模板".
    void aBlockedOptionCannotBeExecuted() {
        _backend->on(
            "POST", kRun + "/repairs/plan",
            StubReply::json(
                {{"options", Json::array({option({{"blocked", "禁止重启主机"}, {"source", "ai"}}),
                                          option({{"source", "other"}})})}}));
        DiagnosisDialog* d = openDialog(run("success"));
        click(d->findChild<QWidget*>(QStringLiteral("aiRepairs")));
        QTRY_COMPARE(d->findChildren<inspection::RepairOptionCard*>().size(), 2);
        const auto cards = d->findChildren<inspection::RepairOptionCard*>();
        QVERIFY(cards[0]->findChild<KitPill*>(QStringLiteral("optionBlocked")));
        QVERIFY(!cards[0]->findChild<KitButton*>(QStringLiteral("optionExecute")));
        QCOMPARE(cards[0]->findChild<QLabel*>(QStringLiteral("optionBlockedReason"))->text(),
                 QStringLiteral("禁止重启主机"));
        QCOMPARE(cards[0]->findChild<KitPill*>(QStringLiteral("optionSource"))->text(),
                 QStringLiteral("AI 生成"));
        QCOMPARE(cards[1]->findChild<KitPill*>(QStringLiteral("optionSource"))->text(),
                 QStringLiteral("模板"));
        QVERIFY(cards[1]->findChild<KitButton*>(QStringLiteral("optionExecute")));
        QCOMPARE(_backend->requestsTo("POST", kRun + "/repairs/plan").first().body,
                 QByteArray("{}"));
        delete d;
    }

    void optionsAnswersAndFailures() {
        _backend->on("GET", kRun + "/repairs",
                     StubReply::json({{"options", Json::array({option(Json::object())})}}));
        // The first AI plan fails with a 503 whose "message" becomes the error text. The second
        // succeeds but carries no options.
        _backend->onSequence(
            "POST", kRun + "/repairs/plan",
            {StubReply::json({{"message", "AI 暂不可用"}}, 503), StubReply::json(Json::object())});
        DiagnosisDialog* d = openDialog(run("success"));
        click(d->findChild<QWidget*>(QStringLiteral("templateRepairs")));
        QTRY_COMPARE(d->findChildren<inspection::RepairOptionCard*>().size(), 1);
        // A failed AI plan shows its error above the options that were there.
        click(d->findChild<QWidget*>(QStringLiteral("aiRepairs")));
        QTRY_VERIFY(d->repairError());
        QCOMPARE(d->findChild<QLabel*>(QStringLiteral("repairError"))->text(),
                 QStringLiteral("AI 暂不可用"));
        QTRY_COMPARE(d->findChildren<inspection::RepairOptionCard*>().size(), 1);
        // An answer without "options" has none.
        click(d->findChild<QWidget*>(QStringLiteral("aiRepairs")));
        // A successful answer replaces everything from before: the template option gives way to
        // the empty note, and the error of the failed attempt is cleared.
        QTRY_VERIFY(d->findChild<QLabel*>(QStringLiteral("noRepairs")));
        QVERIFY(!d->repairError());
        delete d;
    }

    void whileRunningNoOptionsCanBeAskedFor() {
        // Keeps the timer quiet, so the run stays in its running state while the buttons are
        // checked.
        DiagnosisDialog::pollIntervalMs = 3'600'000;
        DiagnosisDialog* d = openDialog(run("running"));
        QVERIFY(!d->findChild<KitButton*>(QStringLiteral("templateRepairs"))->isEnabled());
        QVERIFY(!d->findChild<KitButton*>(QStringLiteral("aiRepairs"))->isEnabled());
        QVERIFY(!d->findChild<KitButton*>(QStringLiteral("verifyRun"))->isEnabled());
        delete d;
    }

    void closingTheTabWithAnOpenRunDropsEverything() {
        // The 200 ms delay keeps a poll open while the tab is switched. The listed run is running
        // because a finished one would not poll at all.
        _backend->on("GET", kRun, StubReply::json(run("running")).after(200));
        _backend->on("GET", kList, StubReply::json(Json::array({run("running")})));
        DiagnosesTab* tab = openTab();
        QTRY_VERIFY(!tab->isLoading());
        clickRow(QStringLiteral("diagnosesTable"), 0);
        QTRY_VERIFY(dialog<DiagnosisDialog>());
        QTRY_VERIFY(requestsTo("GET", kRun) >= 1);
        // Another tab: the diagnoses tab goes, with its dialog, mid-poll.
        click(find<InspectionPage>()->findChild<QWidget*>(QStringLiteral("inspectionTab_2")));
        QTRY_VERIFY(!dialog<DiagnosisDialog>());
        const int polls = requestsTo("GET", kRun);
        // Covers the 200 ms of an answer still on its way and several 60 ms ticks after it, so a
        // timer or callback that outlived the dialog would show as another request.
        letAnswersArrive(500);
        QVERIFY(requestsTo("GET", kRun) <= polls + 0);
    }
};

// Provides main() with the application object that setUp() themes through qApp, and runs each
// private slot as a test, with the slots ending in _data supplying the rows. The class is declared
// in a .cpp file, so its .moc has to be included after it.
QTEST_MAIN(TestInspectionDiagnoses)
#include "test_inspection_diagnoses.moc"
