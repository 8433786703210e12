// The workflows page against the stand-in backend, in a real window: the list and the steps,
// the tool names, a run on a chosen server followed by its poll to the end, and what happens to
// polls that answer late, fail or outlive the page.
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include "pages/workflows/workflows_page.h"
#include "support/page_fixture.h"
#include "theme/app_theme.h"
#include "widgets/clamped_text.h"
#include "widgets/kit_controls.h"
#include "widgets/kit_display.h"
#include "widgets/kit_states.h"
#include "widgets/snack_bar.h"

// Clicks through a WorkflowsPage in a window and compares what is visible with the JSON that the
// stubbed backend was told to return. A page test registers its replies by method and path first,
// mostly with serve(), and only then calls open(); a reply registered later for the same path
// takes the place of the earlier one. Waiting is done with the QTRY macros, which keep the event
// loop running, while fixed waits are used to show that no further request arrives. The two
// metatype declarations let JSON values and whole replies travel as columns of the data-driven
// tests.
Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(StubReply)

namespace {

// The ids in these paths must agree with the rest of the data: w1 with open(), s1 with servers(),
// wf1 with workflows() and r1 with the run reply in serve(). If one side changes alone, the page
// asks for a path that has no reply registered.
const QString kList = QStringLiteral("/workspaces/w1/workflows");
const QString kServers = QStringLiteral("/workspaces/w1/servers");
const QString kTools = QStringLiteral("/workspaces/w1/workflow-tools");
const QString kRun1 = QStringLiteral("/workspaces/w1/servers/s1/workflows/wf1/run");
const QString kPoll1 = QStringLiteral("/workspaces/w1/workflow-runs/r1");

// The three steps of wf1 cover a tool listed in both groups of tools(), one listed only under mcp
// and one listed nowhere. Only the first step has a name. wf2 leaves out steps, description and
// trigger, so the page also has to cope with absent keys.
Json workflows() {
    return Json::array(
        {{{"id", "wf1"},
          {"name", "发布前检查"},
          {"description", "磁盘、端口与服务"},
          {"trigger", "manual"},
          {"enabled", true},
          {"steps", Json::array({{{"kind", "tool"}, {"tool", "disk_usage"}, {"name", "看磁盘"}},
                                 {{"kind", "mcp"}, {"tool", "port_scan"}},
                                 {{"kind", "tool"}, {"tool", "not_listed"}}})}},
         {{"id", "wf2"}, {"name", "空流程"}, {"enabled", false}}});
}

// The order matters: the page preselects the first server, and theChosenServerIsTheTarget()
// reaches s2 with a single Down key.
Json servers() {
    return Json::array({{{"id", "s1"}, {"name", "web-01"}}, {{"id", "s2"}, {"name", "db-01"}}});
}

// disk_usage is in both groups under different names, so the text on screen tells which group was
// used.
Json tools() {
    return {{"builtin", Json::array({{{"id", "disk_usage"}, {"name", "磁盘用量"}}})},
            {"mcp", Json::array({{{"id", "disk_usage"}, {"name", "外部磁盘"}},
                                 {{"id", "port_scan"}, {"name", "端口扫描"}}})}};
}

// Builds one poll answer. The keys of extra are written last, so they add fields such as text or
// error and would replace status or steps if they had the same name.
Json runState(const std::string& status, Json steps = Json::array(), Json extra = Json::object()) {
    Json r = {{"id", "r1"}, {"status", status}, {"steps", steps}};
    for (auto it = extra.begin(); it != extra.end(); ++it) r[it.key()] = it.value();
    return r;
}

// Finds the first shown descendant with this object name and type, or null if there is none.
// Hidden matches are skipped. isVisible() is true only when the ancestors are shown too, so this
// depends on init() having shown the window.
template <class T = QWidget>
T* visible(QWidget* within, const QString& name) {
    for (T* w : within->findChildren<T*>(name))
        if (w->isVisible()) return w;
    return nullptr;
}

// Collects the texts of the shown widgets with this name in findChildren() order, so a comparison
// checks order and number as well as wording. Hidden widgets are left out, which is why an empty
// list means that nothing of the kind is on screen.
QStringList texts(QWidget* within, const QString& name) {
    QStringList out;
    for (QWidget* w : within->findChildren<QWidget*>(name)) {
        if (!w->isVisible()) continue;
        // QWidget has no text(), so each kind of text widget needs its own cast. A widget of
        // another kind adds nothing to the list, and a new one used by the page needs a branch
        // here.
        if (auto* l = qobject_cast<QLabel*>(w))
            out << l->text();
        else if (auto* t = qobject_cast<KitText*>(w))
            out << t->text();
        else if (auto* p = qobject_cast<KitPill*>(w))
            out << p->text();
        else if (auto* c = qobject_cast<ClampedText*>(w))
            out << c->text();
    }
    return out;
}

}  // namespace

// Qt Test runs the private slots as tests, with init() and cleanup() around each one and around
// each data row. A slot ending in _data only supplies rows for the test of the same name.
class TestWorkflows : public PageFixture {
    Q_OBJECT

    WorkflowsPage* open() {
        // Created without a parent and handed to the stack. closingStopsThePoll() shows that the
        // page dies with the window, so a test must not delete it.
        auto* page = new WorkflowsPage(QStringLiteral("w1"));
        _window->stack()->push(page, PageTransition::none());
        return page;
    }

    // Registers what a page needs to load and to start wf1 on s1. The poll path is left out on
    // purpose of each test: one that follows a run has to register kPoll1 itself.
    void serve(Json list = workflows(), Json serverList = servers()) {
        _backend->on("GET", kList, StubReply::json(list));
        _backend->on("GET", kServers, StubReply::json(serverList));
        _backend->on("GET", kTools, StubReply::json(tools()));
        _backend->on("POST", kRun1, StubReply::json({{"runId", "r1"}}));
    }

    static KitButton* runButton(QWidget* page) {
        return visible<KitButton>(page, QStringLiteral("runButton"));
    }

    void clickRun(QWidget* page) {
        KitButton* button = nullptr;
        // The button is looked up again on each try, since it appears and becomes enabled only as
        // the answers come in. The assignment sits inside the condition so that the click goes to
        // the widget the last try found.
        QTRY_VERIFY((button = runButton(page)) && button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Gives an empty string while no status pill is shown, so QTRY_COMPARE can call it repeatedly
    // before the run has appeared.
    static QString status(QWidget* page) {
        auto* pill = visible<KitPill>(page, QStringLiteral("runStatus"));
        return pill ? pill->text() : QString();
    }

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }

    void init() {
        // With a tick of 100 ms, the fixed waits of 300 to 400 ms further down span three to four
        // ticks, long enough for an unwanted poll to show up. Raising this value means lengthening
        // those waits too.
        WorkflowsPage::pollIntervalMs = 100;
        QVERIFY(startWindow({1280, 860}));
        QVERIFY(showWindow());
    }

    // The interval is static and outlives the page, so it is put back once the window has been
    // stopped.
    void cleanup() {
        stopWindow();
        WorkflowsPage::pollIntervalMs = 2000;
    }

    void listAndStepsAreShown() {
        serve();
        auto* page = open();
        // Only this check waits. The plain comparisons after it rely on steps, tool names and
        // servers being on screen by the time the workflow names are.
        QTRY_COMPARE(texts(page, "workflowName"), (QStringList{"发布前检查", "空流程"}));
        // wf1 has three steps and is enabled; wf2 has no steps key at all and must count as 0
        // rather than fail.
        QCOMPARE(texts(page, "workflowSub"), (QStringList{"3 步 · 已启用", "0 步 · 已停用"}));
        // Nothing has been clicked yet, so these are the defaults: the first workflow and the
        // first server.
        QCOMPARE(page->selectedWorkflowId(), std::optional<QString>("wf1"));
        QCOMPARE(page->selectedServerId(), std::optional<QString>("s1"));
        QCOMPARE(texts(page, "workflowTitle"), QStringList{"发布前检查"});
        QCOMPARE(texts(page, "workflowDescription"), QStringList{"磁盘、端口与服务"});
        QCOMPARE(texts(page, "workflowTrigger"), QStringList{"manual"});
        QCOMPARE(texts(page, "stepKind"), (QStringList{"tool", "mcp", "tool"}));
        // The builtin name wins over the mcp one; an unknown tool shows its id.
        QCOMPARE(texts(page, "stepTool"), (QStringList{"磁盘用量", "端口扫描", "not_listed"}));
        // One label for three steps: a step without a name gets no visible name label.
        QCOMPARE(texts(page, "stepName"), QStringList{"看磁盘"});
        QCOMPARE(texts(page, "runIdle"), QStringList{"尚未运行。选好服务器后点「运行」。"});
        auto* combo = visible<QComboBox>(page, QStringLiteral("serverCombo"));
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->currentText(), QStringLiteral("web-01"));

        // A workflow without steps shows nothing between the two captions.
        QTest::mouseClick(page->findChildren<QWidget*>(QStringLiteral("workflowRow"))[1],
                          Qt::LeftButton);
        QTRY_COMPARE(texts(page, "workflowTitle"), QStringList{"空流程"});
        QVERIFY(!visible(page, QStringLiteral("stepCard")));
    }

    // The column names and types have to match the QFETCH calls in toolNames(), or the fetch
    // aborts the test.
    void toolNames_data() {
        QTest::addColumn<Json>("catalogue");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("name");
        QTest::newRow("builtin before mcp") << tools() << "disk_usage"
                                            << "磁盘用量";
        QTest::newRow("only in mcp") << tools() << "port_scan"
                                     << "端口扫描";
        QTest::newRow("nowhere") << tools() << "x"
                                 << "x";
        QTest::newRow("matched by name without id")
            << Json{{"builtin", Json::array({{{"name", "ping"}}})}} << "ping"
            << "ping";
        QTest::newRow("entry without name shows the id")
            << Json{{"mcp", Json::array({{{"id", "t9"}}})}} << "t9"
            << "t9";
        // A string stands where a list is expected. The lookup has to fall back to the id instead
        // of throwing on the wrong type.
        QTest::newRow("catalogue not a list") << Json{{"builtin", "oops"}} << "a"
                                              << "a";
        QTest::newRow("empty catalogue") << Json::object() << "a"
                                         << "a";
    }

    // Calls the static lookup directly with a catalogue, so no page is opened and no reply is
    // needed.
    void toolNames() {
        QFETCH(Json, catalogue);
        QFETCH(QString, tool);
        QFETCH(QString, name);
        QCOMPARE(WorkflowsPage::toolName(catalogue, tool), name);
    }

    void emptyWorkspace() {
        serve(Json::array(), Json::array());
        auto* page = open();
        KitEmpty* empty = nullptr;
        QTRY_VERIFY((empty = visible<KitEmpty>(page, QStringLiteral("workflowsEmpty"))));
        QCOMPARE(empty->title(), QStringLiteral("还没有工作流"));
        QCOMPARE(visible<KitEmpty>(page, QStringLiteral("workflowDetailEmpty"))->title(),
                 QStringLiteral("选择一个工作流"));
    }

    void withoutServersRunStaysDisabled_data() {
        // The column holds a whole reply, so an empty list with success and a 500 go through the
        // same checks.
        QTest::addColumn<StubReply>("servers");
        QTest::newRow("no servers") << StubReply::json(Json::array());
        QTest::newRow("server list fails") << StubReply::json({{"message", "x"}}, 500);
    }

    void withoutServersRunStaysDisabled() {
        QFETCH(StubReply, servers);
        serve();
        // Registered after serve() so that it replaces the server list given there.
        _backend->on("GET", kServers, servers);
        _backend->on("GET", kTools, StubReply::json({{"message", "x"}}, 500));
        auto* page = open();
        QTRY_VERIFY(runButton(page));
        QCOMPARE(visible<QComboBox>(page, QStringLiteral("serverCombo"))->count(), 0);
        QVERIFY(!runButton(page)->isEnabled());
        QVERIFY(!page->selectedServerId());
        // Without the catalogue the tool ids show as they are.
        QCOMPARE(texts(page, "stepTool"), (QStringList{"disk_usage", "port_scan", "not_listed"}));
    }

    void loadFailureShowsErrorAndRetry() {
        // Replies are handed out in order: the first request gets the 404, the retry gets the
        // list. The retry is delayed by 200 ms because the loading state would otherwise pass too
        // quickly to be seen.
        _backend->onSequence("GET", kList,
                             {StubReply::json({{"message", "工作区不存在"}}, 404),
                              StubReply::json(workflows()).after(200)});
        _backend->on("GET", kServers, StubReply::json(servers()));
        _backend->on("GET", kTools, StubReply::json(tools()));
        auto* page = open();
        KitError* error = nullptr;
        QTRY_VERIFY((error = visible<KitError>(page, QStringLiteral("workflowsError"))));
        QCOMPARE(error->message(), QStringLiteral("加载工作流失败：工作区不存在"));
        // The page asks for servers only after the workflow list has loaded, so a failed list must
        // leave this count at 0.
        QCOMPARE(_backend->count("GET", kServers), 0);
        QTest::mouseClick(error->retryButton(), Qt::LeftButton);
        QTRY_VERIFY(visible<KitLoading>(page, QStringLiteral("workflowsLoading")));
        QCOMPARE(visible<KitLoading>(page, QStringLiteral("workflowsLoading"))->message(),
                 QStringLiteral("加载工作流…"));
        QTRY_COMPARE(texts(page, "workflowTitle"), QStringList{"发布前检查"});
    }

    // The word cancelled shows that the page needs no list of final words: it ends the polling
    // like done and error do, and takes the failure colour because it is not done.
    void runIsPolledToItsEnd_data() {
        QTest::addColumn<QString>("final");
        QTest::addColumn<QColor>("color");
        QTest::newRow("success") << "done" << AppTheme::green();
        QTest::newRow("failure") << "error" << AppTheme::rose();
        QTest::newRow("any other final word") << "cancelled" << AppTheme::rose();
    }

    void runIsPolledToItsEnd() {
        QFETCH(QString, final);
        QFETCH(QColor, color);
        serve();
        const Json step1 = {
            {"name", "看磁盘"}, {"status", "done"}, {"exitCode", 0}, {"output", "/dev/sda1 42%"}};
        // The run grows over three answers: a step with only a name, the same step finished with
        // exit code and output, then a second step together with the final status, text and error.
        _backend->onSequence(
            "GET", kPoll1,
            {StubReply::json(runState("running", Json::array({{{"name", "看磁盘"}}}))),
             StubReply::json(runState("running", Json::array({step1}))),
             StubReply::json(
                 runState(final.toStdString(),
                          Json::array({step1, {{"name", "扫端口"}, {"status", "error"}}}),
                          {{"text", "全部完成"}, {"error", "端口 22 未开放"}}))});
        auto* page = open();
        clickRun(page);
        QTRY_COMPARE(status(page), QStringLiteral("running"));
        QCOMPARE(visible<KitPill>(page, QStringLiteral("runStatus"))->color(), AppTheme::teal());
        QTRY_VERIFY(visible(page, QStringLiteral("runSpinner")));
        const auto runs = _backend->requestsTo("POST", kRun1);
        QCOMPARE(runs.size(), 1);
        // The body is an empty object, as server and workflow are already named in the path.
        QCOMPARE(runs.first().json(), Json::object());

        QTRY_COMPARE(status(page), final);
        QCOMPARE(visible<KitPill>(page, QStringLiteral("runStatus"))->color(), color);
        QVERIFY(!visible(page, QStringLiteral("runSpinner")));
        QVERIFY(!page->isPolling());
        QCOMPARE(texts(page, "runStepName"), (QStringList{"看磁盘", "扫端口"}));
        QCOMPARE(texts(page, "runStepStatus"), (QStringList{"done", "error"}));
        // The second step has neither exitCode nor output, so two steps give one exit label and
        // one output label.
        QCOMPARE(texts(page, "runStepExit"), QStringList{"exit 0"});
        QCOMPARE(texts(page, "runStepOutput"), QStringList{"/dev/sda1 42%"});
        QCOMPARE(texts(page, "runText"), QStringList{"全部完成"});
        QCOMPARE(texts(page, "runFailure"), QStringList{"端口 22 未开放"});
        // Not asked again once it has ended.
        const int asked = _backend->count("GET", kPoll1);
        QCOMPARE(asked, 3);
        // 350 ms is more than three ticks, so a timer still running would have raised the count
        // above 3.
        letAnswersArrive(350);
        QCOMPARE(_backend->count("GET", kPoll1), asked);
    }

    void theChosenServerIsTheTarget() {
        serve();
        const QString run2 = QStringLiteral("/workspaces/w1/servers/s2/workflows/wf1/run");
        _backend->on("POST", run2, StubReply::json({{"runId", "r1"}}));
        // The first answer is already final, so a single poll takes the run to done.
        _backend->on("GET", kPoll1, StubReply::json(runState("done")));
        auto* page = open();
        QComboBox* combo = nullptr;
        QTRY_VERIFY((combo = visible<QComboBox>(page, QStringLiteral("serverCombo"))));
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Down);
        QCOMPARE(page->selectedServerId(), std::optional<QString>("s2"));
        clickRun(page);
        QTRY_COMPARE(status(page), QStringLiteral("done"));
        QCOMPARE(_backend->count("POST", run2), 1);
        QCOMPARE(_backend->count("POST", kRun1), 0);
    }

    void startWithoutRunIdSnacks() {
        serve();
        // The start succeeds but carries no runId. The page then has nothing to poll, so it must
        // report this and return to its idle state with the button enabled.
        _backend->on("POST", kRun1, StubReply::json(Json::object()));
        auto* page = open();
        clickRun(page);
        QTRY_COMPARE(_window->snackBar()->text(), QStringLiteral("服务端没有返回 runId"));
        QCOMPARE(_window->snackBar()->tone(), SnackTone::error);
        QTRY_VERIFY(runButton(page) && runButton(page)->isEnabled());
        QCOMPARE(runButton(page)->label(), QStringLiteral("运行"));
        QCOMPARE(texts(page, "runIdle").size(), 1);
        QCOMPARE(_backend->count("GET", kPoll1), 0);
    }

    // In the first row the poll reply is only a filler, since a refused start yields no run to ask
    // about. In the second the start works and the error comes from the poll.
    void startOrFirstPollFails_data() {
        QTest::addColumn<StubReply>("start");
        QTest::addColumn<StubReply>("poll");
        QTest::addColumn<QString>("message");
        QTest::newRow("start refused") << StubReply::json({{"message", "服务器离线"}}, 409)
                                       << StubReply::json(runState("running")) << "服务器离线";
        QTest::newRow("first poll fails")
            << StubReply::json({{"runId", "r1"}})
            << StubReply::json({{"message", "运行不存在"}}, 404) << "运行不存在";
    }

    void startOrFirstPollFails() {
        QFETCH(StubReply, start);
        QFETCH(StubReply, poll);
        QFETCH(QString, message);
        serve();
        // The delay of 100 ms keeps the start under way long enough for the disabled button with
        // its starting label to be observed.
        _backend->on("POST", kRun1, start.after(100));
        _backend->on("GET", kPoll1, poll);
        auto* page = open();
        clickRun(page);
        QTRY_VERIFY(runButton(page) && runButton(page)->label() == QStringLiteral("启动中…"));
        QVERIFY(!runButton(page)->isEnabled());
        QTRY_COMPARE(texts(page, "runError"), QStringList{message});
        QCOMPARE(visible<QLabel>(page, QStringLiteral("runError"))
                     ->palette()
                     .color(QPalette::WindowText),
                 AppTheme::rose());
        QVERIFY(!page->isPolling());
        QVERIFY(runButton(page)->isEnabled());
        // The error takes the place of the idle hint; the two are not shown together.
        QCOMPARE(texts(page, "runIdle").size(), 0);
    }

    void aFailedPollStopsAndKeepsTheLastState() {
        serve();
        // The done reply in third place is bait: a page that kept polling after the 502 would
        // fetch it, changing the status and raising the count to 3.
        _backend->onSequence(
            "GET", kPoll1,
            {StubReply::json(runState("running", Json::array({{{"name", "a"}}}))),
             StubReply::json({{"message", "网络抖动"}}, 502), StubReply::json(runState("done"))});
        auto* page = open();
        clickRun(page);
        QTRY_COMPARE(texts(page, "runError"), QStringList{"网络抖动"});
        // The pill still says running although polling has ended, because the last good answer
        // stays on screen beside the error.
        QCOMPARE(status(page), QStringLiteral("running"));
        QCOMPARE(texts(page, "runStepName"), QStringList{"a"});
        QVERIFY(!page->isPolling());
        letAnswersArrive(300);
        QCOMPARE(_backend->count("GET", kPoll1), 2);
    }

    void onePollAtATimeAndNeverBackwards() {
        serve();
        // The second poll answers only after several ticks (the test releases it): none may
        // start meanwhile, and the answer after it decides. That one waits for the test too,
        // so the state of the slow answer is seen on screen.
        StubReply slow = StubReply::json(runState("running", Json::array({{{"name", "a"}}})));
        StubReply last =
            StubReply::json(runState("done", Json::array({{{"name", "a"}}, {{"name", "b"}}})));
        _backend->onSequence(
            "GET", kPoll1,
            {StubReply::json(runState("running")), slow.heldBack(), last.heldBack()});
        auto* page = open();
        clickRun(page);
        // The count rises when a request arrives, not when it is answered, so 2 means that the
        // held poll is now open.
        QTRY_COMPARE(_backend->count("GET", kPoll1), 2);
        letAnswersArrive(300);
        QCOMPARE(_backend->count("GET", kPoll1), 2);  // the slow one is still under way
        _backend->releaseHeld();
        QTRY_COMPARE(texts(page, "runStepName"), QStringList{"a"});
        // The third request must have arrived before the next release, so that its held answer is
        // there to be let go.
        QTRY_COMPARE(_backend->count("GET", kPoll1), 3);
        _backend->releaseHeld();
        QTRY_COMPARE(status(page), QStringLiteral("done"));
        QCOMPARE(texts(page, "runStepName"), (QStringList{"a", "b"}));
        QCOMPARE(_backend->count("GET", kPoll1), 3);
    }

    void aLateAnswerForAnEarlierRunIsDropped() {
        serve();
        // The second answer takes 400 ms, which leaves time to switch workflows before it arrives.
        // The later wait of 600 ms outlasts it, so the checks run after the late answer has come
        // in.
        _backend->onSequence(
            "GET", kPoll1,
            {StubReply::json(runState("running")),
             StubReply::json(runState("done", Json::array({{{"name", "late"}}}))).after(400)});
        auto* page = open();
        clickRun(page);
        QTRY_COMPARE(_backend->count("GET", kPoll1), 2);
        // Another workflow is chosen while the poll is under way.
        QTest::mouseClick(page->findChildren<QWidget*>(QStringLiteral("workflowRow"))[1],
                          Qt::LeftButton);
        QTRY_COMPARE(texts(page, "workflowTitle"), QStringList{"空流程"});
        QVERIFY(!page->isPolling());
        letAnswersArrive(600);
        QCOMPARE(texts(page, "runIdle").size(), 1);
        // Had the late answer been accepted, there would be a run here and a step called late on
        // screen.
        QVERIFY(!page->run());
        QVERIFY(texts(page, "runStepName").isEmpty());
        QCOMPARE(_backend->count("GET", kPoll1), 2);
    }

    void closingStopsThePoll() {
        serve();
        _backend->on("GET", kPoll1, StubReply::json(runState("running")));
        // QPointer turns null when the page is destroyed, so the check after the reset is valid
        // where a raw pointer would dangle.
        QPointer<WorkflowsPage> page = open();
        clickRun(page);
        // Two requests prove that the poll is repeating before the window is closed.
        QTRY_VERIFY(_backend->count("GET", kPoll1) >= 2);
        _window.reset();
        QVERIFY(page.isNull());
        // A request sent just before closing may still be on its way. The short wait lets it be
        // counted first, so that the comparison 400 ms later sees only new ones.
        letAnswersArrive(50);
        const int asked = _backend->count("GET", kPoll1);
        letAnswersArrive(400);
        QCOMPARE(_backend->count("GET", kPoll1), asked);
    }

    void aReloadKeepsTheRunFollowed() {
        serve();
        // The second answer is delayed by 200 ms so that the run is still unfinished while the
        // list reloads; done comes only with the third.
        _backend->onSequence(
            "GET", kPoll1,
            {StubReply::json(runState("running")), StubReply::json(runState("running")).after(200),
             StubReply::json(runState("done"))});
        auto* page = open();
        clickRun(page);
        QTRY_VERIFY(page->isPolling());
        // Replaces the list reply for the reload only, as the page has already loaded. The delay
        // makes the loading state visible.
        _backend->on("GET", kList, StubReply::json(workflows()).after(150));
        KitButton* refresh = nullptr;
        QTRY_VERIFY((refresh = visible<KitButton>(page, QStringLiteral("workflowsRefresh"))));
        QTest::mouseClick(refresh, Qt::LeftButton);
        QTRY_VERIFY(visible(page, QStringLiteral("workflowsLoading")));
        QTRY_COMPARE(status(page), QStringLiteral("done"));
        QCOMPARE(page->selectedWorkflowId(), std::optional<QString>("wf1"));
    }

    // Tests the text widget by itself, without a page. The width of 600 leaves room for these
    // short lines, so the limit of 10 counts lines of the text and not wrapped pieces. With 14
    // lines the tenth gets the ellipsis.
    void longOutputIsCutAfterTenLines() {
        QStringList lines;
        for (int i = 1; i <= 14; ++i) lines << QStringLiteral("line %1").arg(i);
        ClampedText text(lines.join('\n'), monoStyle(11.5).font, AppTheme::textSecondary(), 10);
        const QStringList shown = text.shownLines(600);
        QCOMPARE(shown.size(), 10);
        QCOMPARE(shown.first(), QStringLiteral("line 1"));
        QCOMPARE(shown.last(), QStringLiteral("line 10…"));
        // The limit is inclusive: exactly ten lines fit, so nothing is cut and no ellipsis is
        // added.
        ClampedText exact(lines.mid(0, 10).join('\n'), monoStyle(11.5).font, AppTheme::muted(), 10);
        QCOMPARE(exact.shownLines(600).last(), QStringLiteral("line 10"));
    }
};

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestWorkflows)
#include "test_workflows.moc"
