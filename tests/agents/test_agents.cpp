// The AI agents chat tab against the stand-in backend, in a real window: the catalogue and the
// chosen agent, the history sent with each message, and how chat tasks are followed until
// they end, fail or the tab closes.
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QWheelEvent>
#include <QtTest>

#include "pages/server/ai/agent_page.h"
#include "support/lazy_list_checks.h"
#include "support/page_fixture.h"
#include "support/scroll_helpers.h"
#include "theme/app_theme.h"
#include "widgets/kit.h"

// QTest keeps the cells of a data table by metatype, so Json has to be declared as one before
// addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(Json)

namespace {

// The ids in these paths are the ones open() gives the page; changing them in one place only would
// leave the page's requests without a scripted reply.
const QString kCatalog = QStringLiteral("/agents");
const QString kChat = QStringLiteral("/workspaces/w1/servers/s1/agents/chat");
// A poll names the workspace and the task but, unlike the chat request, not the server.
QString pollPath(const QString& id) {
    return QStringLiteral("/workspaces/w1/agents/chat/") + id;
}

Json agent(const char* id, const char* name, const char* color = "#38bdf8",
           const char* kind = "chat") {
    // The description is derived from the name, so 运维 gives "运维 的说明", which is what
    // clickingAnAgentSelectsIt expects as the subtitle.
    return {{"id", id},           {"name", name},   {"desc", std::string(name) + " 的说明"},
            {"icon", "Terminal"}, {"color", color}, {"kind", kind}};
}

// The body of one poll answer. Steps default to an empty array and the text to an empty string, so
// a test spells out only what it checks.
Json task(const char* status, Json steps = Json::array(), const char* text = "") {
    return {{"status", status}, {"steps", steps}, {"text", text}};
}

Json step(const char* tool, const char* status, Json exitCode = nullptr, const char* args = "",
          const char* output = "") {
    Json s = {{"tool", tool}, {"status", status}, {"args", args}, {"output", output}};
    // A null exit code is left out of the object instead of being sent as null. That is the case
    // of a step without an exit label, like the queued one in aRunningTaskIsFollowedToItsEnd.
    if (!exitCode.is_null()) s["exitCode"] = exitCode;
    return s;
}

}  // namespace

// Each test drives the page through child widgets found by object name, then compares two sides:
// what the page keeps (turns, selected agent, followed tasks) and what the backend was asked.
// init() starts a fresh window before each test and data row, and cleanup() stops it. Replies have
// to be scripted before the action that requests them, and a test that needs repeated polls
// shortens the period before it opens its page.
class TestAgents : public PageFixture {
    Q_OBJECT

    AgentPage* open() {
        auto* page =
            new AgentPage(QStringLiteral("w1"), QStringLiteral("s1"), QStringLiteral("web-01"));
        _window->stack()->push(page, PageTransition::none());
        return page;
    }

    // The catalogue is registered before the page exists, so the page's request finds it whenever
    // it is sent. Returns null when the page is still loading after kLongListWaitMs.
    AgentPage* openLoaded(const Json& catalogue) {
        _backend->on("GET", kCatalog, StubReply::json(catalogue));
        AgentPage* page = open();
        if (!QTest::qWaitFor([page] { return !page->isLoading(); }, kLongListWaitMs))
            return nullptr;
        return page;
    }

    // The first descendant with that object name and type, or null. Hidden widgets are found too,
    // unlike with visible().
    template <class T = QWidget>
    static T* child(QWidget* within, const char* name) {
        return within->findChild<T*>(QString::fromLatin1(name));
    }

    // findChildren also returns hidden widgets, and the tests count what the operator sees. The
    // order found is kept, since callers take last() as the bottom row or the newest turn.
    static QList<QWidget*> visible(QWidget* within, const char* name) {
        QList<QWidget*> out;
        for (QWidget* w : within->findChildren<QWidget*>(QString::fromLatin1(name)))
            if (w->isVisible()) out << w;
        return out;
    }

    // Goes through real key and mouse events, so the field and the button take part as they do for
    // an operator. The request and its answers come later through the event loop, so callers have
    // to wait for the effect they check.
    static void send(AgentPage* page, const QString& text) {
        auto* input = child<QPlainTextEdit>(page, "agentInput");
        input->setFocus();
        // keyClicks types Latin-1 only: one key event per character.
        for (QChar c : text) {
            QTest::sendKeyEvent(QTest::Click, input, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
        QTest::mouseClick(child<QPushButton>(page, "agentSend"), Qt::LeftButton);
    }

    // The view of the last turn, once it has been shown.
    static QWidget* lastTurn(AgentPage* page) {
        QList<QWidget*> turns = visible(page, "turnView");
        return turns.isEmpty() ? nullptr : turns.last();
    }

    // Joins text and colour, as in "done:" followed by the colour's hex name, so a single list
    // comparison covers the order, the wording and the tint of the step pills.
    static QStringList pills(QWidget* within) {
        QStringList out;
        for (auto* p : within->findChildren<KitPill*>(QStringLiteral("stepStatus")))
            out << p->text() + QLatin1Char(':') + p->color().name();
        return out;
    }

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }

    void init() {
        // One hour, so no second poll falls within a test that does not ask for it. Tests about
        // polling set a period of 50 to 80 ms before they open the page.
        AgentPage::pollIntervalMs = 3'600'000;
        QVERIFY(startWindow({1280, 800}));
        QVERIFY(showWindow());
    }

    void cleanup() {
        stopWindow();
        // The period is a static member and outlives the page, so a test's short value is put back
        // here, once the window is stopped.
        AgentPage::pollIntervalMs = 1500;
    }

    void catalogueChoosesTheAgent_data() {
        QTest::addColumn<Json>("catalogue");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("hint");
        // The assistant stands second here, so a page that simply took the first entry would
        // choose ops and fail this row.
        QTest::newRow("assistant kept when offered")
            << Json::array({agent("ops", "运维"), agent("assistant", "助手")}) << "assistant"
            << "助手"
            << "向「助手」描述问题…";
        QTest::newRow("first agent without assistant")
            << Json::array({agent("ops", "运维"), agent("sec", "安全")}) << "ops"
            << "运维"
            << "向「运维」描述问题…";
        // There is no entry to take a name from: the id stays assistant while the title and the
        // hint turn to the general invitation to choose.
        QTest::newRow("empty catalogue keeps assistant") << Json::array() << "assistant"
                                                         << "选择一个智能体"
                                                         << "选择左侧智能体后开始对话…";
    }

    void catalogueChoosesTheAgent() {
        QFETCH(Json, catalogue);
        QFETCH(QString, selected);
        QFETCH(QString, title);
        QFETCH(QString, hint);
        auto* page = openLoaded(catalogue);
        QVERIFY(page);
        QCOMPARE(page->selectedAgentId(), selected);
        QTRY_COMPARE(child<QLabel>(page, "emptyTitle")->text(), title);
        QCOMPARE(child<QPlainTextEdit>(page, "agentInput")->placeholderText(), hint);
        QCOMPARE(child<KitText>(page, "agentsServerName")->text(), QStringLiteral("web-01"));
        // A message goes to the chosen agent, also when the catalogue is empty.
        _backend->on("POST", kChat, StubReply::json({{"taskId", "t1"}}));
        // The task is done at its first poll, so the exchange is complete without waiting for the
        // hour-long period set in init().
        _backend->on("GET", pollPath("t1"), StubReply::json(task("done", Json::array(), "ok")));
        send(page, QStringLiteral("hello"));
        QTRY_COMPARE(_backend->count("POST", kChat), 1);
        // Compares the whole body, so an extra key fails as well: the first message carries the
        // agent and the text, and no history.
        QCOMPARE(_backend->requestsTo("POST", kChat).first().json(),
                 (Json{{"agent", selected.toStdString()}, {"message", "hello"}}));
    }

    void clickingAnAgentSelectsIt() {
        auto* page = openLoaded(
            Json::array({agent("assistant", "助手"), agent("ops", "运维", "#f59e0b", "tool")}));
        // Rows may appear a little after loading has ended, so the click waits until both are
        // visible; the last one is ops.
        QTRY_COMPARE(visible(page, "agentRow").size(), 2);
        QTest::mouseClick(visible(page, "agentRow").last(), Qt::LeftButton);
        QTRY_COMPARE(page->selectedAgentId(), QStringLiteral("ops"));
        QTRY_COMPARE(child<QLabel>(page, "emptyTitle")->text(), QStringLiteral("运维"));
        QCOMPARE(child<QLabel>(page, "emptySubtitle")->text(), QStringLiteral("运维 的说明"));
    }

    void aFailedCatalogueOffersARetry() {
        // The page is opened directly here, because openLoaded would script a catalogue that
        // succeeds.
        _backend->on("GET", kCatalog, StubReply::json({{"message", "目录服务不可用"}}, 503));
        auto* page = open();
        QTRY_VERIFY(child<KitError>(page, "agentsError"));
        auto* error = child<KitError>(page, "agentsError");
        // The page puts its own words in front of the message field of the 503 body.
        QCOMPARE(error->message(), QStringLiteral("加载智能体目录失败：目录服务不可用"));
        // Replaces the failing reply before the click, so the request made by the retry button
        // gets the working catalogue.
        _backend->on("GET", kCatalog, StubReply::json(Json::array({agent("assistant", "助手")})));
        QTest::mouseClick(error->retryButton(), Qt::LeftButton);
        QTRY_VERIFY(!page->loadError());
        QTRY_VERIFY(child(page, "agentsChat")->isVisible());
        QCOMPARE(page->agents().size(), 1);
    }

    // The message field's hint is what screen readers get as its description, for whichever
    // agent is chosen.
    void theFieldsHintIsItsDescription() {
        auto* page = openLoaded(
            Json::array({agent("assistant", "助手"), agent("ops", "运维", "#f59e0b", "tool")}));
        auto* input = child<QPlainTextEdit>(page, "agentInput");
        // Queried once and kept for both agents, so the later comparison also shows that the
        // description is read afresh and not stored at the first query.
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(input);
        QCOMPARE(spoken->text(QAccessible::Description), QStringLiteral("向「助手」描述问题…"));
        QTest::mouseClick(visible(page, "agentRow").last(), Qt::LeftButton);
        QTRY_COMPARE(page->selectedAgentId(), QStringLiteral("ops"));
        QTRY_COMPARE(spoken->text(QAccessible::Description), QStringLiteral("向「运维」描述问题…"));
        QCOMPARE(input->placeholderText(), QStringLiteral("向「运维」描述问题…"));
    }

    // While the conversation is at its end, each answer, also one that comes with a later
    // poll, is brought into sight; once the operator has scrolled up to read, the view stays
    // where it is; back at the end, it follows again.
    void theConversationFollowsItsEndUntilScrolledUp() {
        AgentPage::pollIntervalMs = 60;
        auto* page = openLoaded(Json::array({agent("assistant", "助手")}));
        int serial = 0;
        // Hands out t1, t2 and so on, one for each message. The counter is captured by reference,
        // so it has to live as long as the window can still send.
        _backend->onHandler("POST", kChat, [&serial](const StubRequest&) {
            return StubReply::json({{"taskId", "t" + std::to_string(++serial)}});
        });
        const std::string answerText = "第一行\n第二行\n第三行\n第四行\n第五行";
        const auto sendAndWait = [&] {
            const int turns = int(page->turns().size());
            // The id is foretold from the number of turns: with none yet, the next message gets
            // t1, the handler's first. This holds because each send makes exactly one turn and one
            // request.
            const std::string id = "t" + std::to_string(turns + 1);
            // Running at the first poll, answered at the next.
            _backend->onSequence(
                "GET", pollPath(QString::fromStdString(id)),
                {StubReply::json(task("running")),
                 StubReply::json(task("done", Json::array(), answerText.c_str()))});
            send(page, QStringLiteral("status"));
            QTRY_COMPARE(int(page->turns().size()), turns + 1);
            // Waits in two steps: first for the finished task in the page's data, then for the
            // text view the answer is shown in, since the widgets may follow the data later.
            QTRY_VERIFY(page->turns().last().task && !page->turns().last().task->running());
            QTRY_VERIFY(lastTurn(page) && lastTurn(page)->findChild<QTextEdit*>());
        };
        auto* scroll = child<QScrollArea>(page, "agentsConversation");
        QScrollBar* bar = scroll->verticalScrollBar();
        int sent = 0;
        // Fills the view until the scroll range is three pages, so that a position further up is
        // clearly away from the end; with a page step of 500 the maximum has to reach 1500. The
        // limit of 30 messages keeps the loop finite, and the check after it shows whether the
        // range was reached.
        while (bar->maximum() < 3 * bar->pageStep() && sent++ < 30) {
            sendAndWait();
            QTRY_VERIFY(inSight(scroll, lastTurn(page)));
            QTRY_COMPARE(bar->value(), bar->maximum());
        }
        QVERIFY(bar->maximum() >= 3 * bar->pageStep());

        // A positive turn scrolls up, and the next check makes sure that the view has really left
        // its end.
        turnWheel(scroll->viewport(), 3);
        QVERIFY(bar->value() < bar->maximum());
        const int kept = bar->value();
        sendAndWait();
        letAnswersArrive(500);  // longer than a scroll to the end takes
        // The new turn lengthens the conversation below the view, so the end moves down while the
        // kept position must not.
        QCOMPARE(bar->value(), kept);
        QVERIFY(!inSight(scroll, lastTurn(page)));

        // Far more turns than the range needs; the bar stops at its maximum, which is where
        // following starts again.
        turnWheel(scroll->viewport(), -100);
        QCOMPARE(bar->value(), bar->maximum());
        sendAndWait();
        QTRY_VERIFY(inSight(scroll, lastTurn(page)));
        QTRY_COMPARE(bar->value(), bar->maximum());
    }

    void aBlankMessageDoesNothing() {
        auto* page = openLoaded(Json::array({agent("assistant", "助手")}));
        // Blanks and a tab only, so the text is not empty but has nothing left once trimmed.
        send(page, QStringLiteral("  \t "));
        // A request that must not happen cannot be waited for, so the test allows some time for a
        // wrong one to arrive before it counts.
        letAnswersArrive(30);
        QCOMPARE(_backend->count("POST", kChat), 0);
        QVERIFY(page->turns().isEmpty());
    }

    // Eleven answered exchanges, one failed start among them, then a twelfth message: the
    // bodies carry the answered turns only, and at most the last ten exchanges.
    void theHistoryTravelsWithEachMessage() {
        auto* page = openLoaded(Json::array({agent("assistant", "助手")}));
        int serial = 0;
        // A failed start returns before the counter is raised, so the ids stay in step with the
        // answered messages: m1 gets t1, and m2 gets t2 although "fail" was sent between them.
        _backend->onHandler("POST", kChat, [&serial](const StubRequest& r) {
            if (r.json()["message"] == "fail") return StubReply::json({{"message", "busy"}}, 500);
            return StubReply::json({{"taskId", "t" + std::to_string(++serial)}});
        });
        // All twelve answers are scripted ahead, so message mN is answered by task tN with "answer
        // N".
        for (int i = 1; i <= 12; ++i) {
            const std::string text = "answer " + std::to_string(i);
            _backend->on("GET", pollPath(QStringLiteral("t%1").arg(i)),
                         StubReply::json(task("done", Json::array(), text.c_str())));
        }
        auto sendAndWait = [&](const QString& text) {
            const int turns = int(page->turns().size());
            send(page, text);
            QTRY_COMPARE(int(page->turns().size()), turns + 1);
            // Sending ends with the first poll's answer. As each task here is done by then, the
            // answer is part of the turn before the next message collects its history.
            QTRY_VERIFY(!page->isSending());
        };
        sendAndWait(QStringLiteral("m1"));
        // Without an earlier exchange the key is absent, not an empty list.
        QVERIFY(!_backend->requestsTo("POST", kChat).last().json().contains("history"));
        sendAndWait(QStringLiteral("fail"));
        QCOMPARE(page->turns().last().error, QStringLiteral("busy"));
        sendAndWait(QStringLiteral("m2"));
        // The failed turn lies between these two messages and leaves no trace: neither its text
        // nor its error is sent along.
        QCOMPARE(_backend->requestsTo("POST", kChat).last().json()["history"],
                 Json::array({{{"role", "user"}, {"content", "m1"}},
                              {{"role", "assistant"}, {"content", "answer 1"}}}));
        for (int i = 3; i <= 12; ++i) sendAndWait(QStringLiteral("m%1").arg(i));
        // Sent with m12: exchanges 2 to 11, the failed turn not among them.
        const Json history = _backend->requestsTo("POST", kChat).last().json()["history"];
        // Eleven exchanges were answered before m12. The last ten, of two entries each, make 20,
        // so m1 and its answer drop out; entry 0 is m2 and entry 19 the answer to m11.
        QCOMPARE(history.size(), 20u);
        QCOMPARE(history[0], (Json{{"role", "user"}, {"content", "m2"}}));
        QCOMPARE(history[19], (Json{{"role", "assistant"}, {"content", "answer 11"}}));
        QCOMPARE(_backend->requestsTo("POST", kChat).last().json()["message"], Json("m12"));
    }

    void aRunningTaskIsFollowedToItsEnd() {
        AgentPage::pollIntervalMs = 80;
        auto* page = openLoaded(Json::array({agent("assistant", "助手")}));
        _backend->on("POST", kChat, StubReply::json({{"taskId", "t1"}}));
        // The steps grow from poll to poll: df alone, then df finished beside du, then ls as well.
        // The page has to take over the state of each answer, not just the first list of steps.
        _backend->onSequence(
            "GET", pollPath("t1"),
            {StubReply::json(task("running", Json::array({step("df", "running")}))),
             StubReply::json(
                 task("running", Json::array({step("df", "done", 0, "-h", "/dev/sda1 40%"),
                                              step("du", "error", 1)}))),
             StubReply::json(task("done",
                                  Json::array({step("df", "done", 0, "-h", "/dev/sda1 40%"),
                                               step("du", "error", 1), step("ls", "queued")}),
                                  "磁盘占用 40%，<b>正常</b>"))});
        send(page, QStringLiteral("磁盘怎么样"));
        QTRY_VERIFY(lastTurn(page));
        // Following starts once the first answer says running. The page is no longer sending by
        // then, although the task itself goes on.
        QTRY_COMPARE(page->followedTasks(), 1);
        QVERIFY(!page->isSending());
        QTRY_COMPARE(visible(page, "taskRunning").size(), 1);
        QTRY_COMPARE(page->followedTasks(), 0);
        // One request for each scripted answer: two found the task running and the third found it
        // done.
        QCOMPARE(_backend->count("GET", pollPath("t1")), 3);
        QTRY_VERIFY(visible(page, "taskRunning").isEmpty());
        // A turn may be built anew when an answer comes, so there can be a moment without a
        // visible one. The empty list then fails only this round of the retry instead of reading
        // through a null pointer.
        QTRY_COMPARE(
            lastTurn(page) ? pills(lastTurn(page)) : QStringList(),
            (QStringList{"done:" + AppTheme::green().name(), "error:" + AppTheme::rose().name(),
                         "queued:" + AppTheme::teal().name()}));
        // Taken only now that the final state is on show; a pointer from before the last answer
        // could belong to a view that has been replaced.
        QWidget* turn = lastTurn(page);
        QStringList exits;
        for (auto* l : turn->findChildren<QLabel*>(QStringLiteral("stepExit"))) exits << l->text();
        QCOMPARE(exits, (QStringList{"exit 0", "exit 1"}));  // the third step has none
        // The tags in the answer have to appear as typed: read as markup, they would vanish from
        // the plain text and leave only the bold word.
        QCOMPARE(turn->findChild<QTextEdit*>(QStringLiteral("answerText"))->toPlainText(),
                 QStringLiteral("磁盘占用 40%，<b>正常</b>"));
        // findChild returns the first match, here the output of df, the one step that has any.
        QCOMPARE(turn->findChild<QLabel*>(QStringLiteral("stepOutput"))->text(),
                 QStringLiteral("/dev/sda1 40%"));
        // Polling has ended: later ticks ask nothing.
        letAnswersArrive(400);
        // The wait covers five periods of 80 ms, and the count is still the three of the sequence.
        QCOMPARE(_backend->count("GET", pollPath("t1")), 3);
    }

    void aTaskDoneAtTheFirstPollIsNotPolledAgain() {
        AgentPage::pollIntervalMs = 50;
        auto* page = openLoaded(Json::array({agent("assistant", "助手")}));
        _backend->on("POST", kChat, StubReply::json({{"taskId", "t1"}}));
        _backend->on("GET", pollPath("t1"), StubReply::json(task("done", Json::array(), "好")));
        send(page, QStringLiteral("hi"));
        QTRY_VERIFY(page->turns().last().task.has_value());
        letAnswersArrive(300);
        // The wait covers six periods of 50 ms. The first answer already says done, so following
        // must never have gone beyond it.
        QCOMPARE(_backend->count("GET", pollPath("t1")), 1);
        QCOMPARE(page->followedTasks(), 0);
    }

    // A poll slower than the period is waited for: no second request is sent meanwhile, and
    // once the task has finished no answer of a later poll can take it back.
    void aSlowPollIsNeverOvertaken() {
        AgentPage::pollIntervalMs = 60;
        auto* page = openLoaded(Json::array({agent("assistant", "助手")}));
        _backend->on("POST", kChat, StubReply::json({{"taskId", "t1"}}));
        // The second poll's answer waits until the test releases it.
        StubReply done = StubReply::json(task("done", Json::array(), "final"));
        // The third answer says running again. A request sent while the second one is still out
        // would fetch it and could set the finished task back, which the checks below would show.
        _backend->onSequence(
            "GET", pollPath("t1"),
            {StubReply::json(task("running")), done.heldBack(), StubReply::json(task("running"))});
        send(page, QStringLiteral("hi"));
        // A count of 2 means the second request has reached the backend, where its answer is now
        // held.
        QTRY_COMPARE(_backend->count("GET", pollPath("t1")), 2);
        letAnswersArrive(300);  // five periods while the second poll is out
        QCOMPARE(_backend->count("GET", pollPath("t1")), 2);
        _backend->releaseHeld();
        QTRY_COMPARE(page->turns().last().task->status, QStringLiteral("done"));
        letAnswersArrive(300);
        // Polling stays ended after the late answer: another five periods bring no third request.
        QCOMPARE(_backend->count("GET", pollPath("t1")), 2);
        QCOMPARE(page->turns().last().task->text, QStringLiteral("final"));
    }

    void aFailedLaterPollEndsTheFollowingAndKeepsTheTask() {
        AgentPage::pollIntervalMs = 60;
        auto* page = openLoaded(Json::array({agent("assistant", "助手")}));
        _backend->on("POST", kChat, StubReply::json({{"taskId", "t1"}}));
        _backend->onSequence(
            "GET", pollPath("t1"),
            {StubReply::json(task("running", Json::array({step("ps", "running")}))),
             StubReply::json({{"message", "任务不存在"}}, 404)});
        send(page, QStringLiteral("hi"));
        // The text comes from the message field of the 404 body, without words of the page's own
        // in front.
        QTRY_COMPARE(page->turns().last().error, QStringLiteral("任务不存在"));
        QCOMPARE(page->followedTasks(), 0);
        // The task keeps the state of its last good answer, so it still counts as running although
        // nothing follows it any more. The error stands beside that state and does not replace it.
        QVERIFY(page->turns().last().task->running());
        QTRY_VERIFY(lastTurn(page) && child<QLabel>(lastTurn(page), "turnError"));
        QCOMPARE(child<QLabel>(lastTurn(page), "turnError")->text(), QStringLiteral("任务不存在"));
        QTRY_COMPARE(visible(lastTurn(page), "taskRunning").size(), 1);
        letAnswersArrive(200);
        // One good poll and one failed poll; the wait of more than three periods shows that a
        // failure is not tried again.
        QCOMPARE(_backend->count("GET", pollPath("t1")), 2);
    }

    void startFailuresShowInTheTurn_data() {
        QTest::addColumn<Json>("start");
        QTest::addColumn<int>("startStatus");
        QTest::addColumn<int>("pollStatus");
        QTest::addColumn<QString>("error");
        // The start succeeds with status 200 but its body has no taskId, so the error is the
        // page's own text and there is nothing to poll.
        QTest::newRow("no task id")
            << Json::object() << 200 << 200 << QStringLiteral("服务端没有返回任务 ID");
        QTest::newRow("start fails")
            << Json{{"message", "智能体忙"}} << 429 << 200 << QStringLiteral("智能体忙");
        // The start succeeds here and the error comes from the first poll, which still counts as
        // part of starting the turn.
        QTest::newRow("first poll fails")
            << Json{{"taskId", "t1"}} << 200 << 500 << QStringLiteral("轮询失败");
    }

    void startFailuresShowInTheTurn() {
        QFETCH(Json, start);
        QFETCH(int, startStatus);
        QFETCH(int, pollStatus);
        QFETCH(QString, error);
        auto* page = openLoaded(Json::array({agent("assistant", "助手")}));
        _backend->on("POST", kChat, StubReply::json(start, startStatus));
        // Needed by the last row only; in the other two no task id reaches the page, so this reply
        // goes unused.
        _backend->on("GET", pollPath("t1"),
                     pollStatus == 200 ? StubReply::json(task("done"))
                                       : StubReply::json({{"message", "轮询失败"}}, pollStatus));
        send(page, QStringLiteral("hi"));
        QTRY_COMPARE(page->turns().last().error, error);
        // Each kind of failure has to end the sending state as well, or the page would still count
        // as busy with a message that is over.
        QVERIFY(!page->isSending());
        // A failure up to and including the first poll leaves the turn without a task. A later one
        // keeps it, as aFailedLaterPollEndsTheFollowingAndKeepsTheTask shows.
        QVERIFY(!page->turns().last().task);
        QTRY_VERIFY(lastTurn(page) && child<QLabel>(lastTurn(page), "turnError"));
        QCOMPARE(child<QLabel>(lastTurn(page), "turnError")->text(), error);
        QCOMPARE(child<QPushButton>(page, "agentSend")->accessibleName(), QStringLiteral("发送"));
    }

    void aSecondMessageMayStartWhileATaskRuns() {
        AgentPage::pollIntervalMs = 60;
        auto* page = openLoaded(Json::array({agent("assistant", "助手")}));
        int serial = 0;
        _backend->onHandler("POST", kChat, [&serial](const StubRequest&) {
            return StubReply::json({{"taskId", "t" + std::to_string(++serial)}});
        });
        // The first task stays running for three polls and ends at the fourth, which leaves time
        // to send the second message while it is still followed. The second task needs only two
        // polls.
        _backend->onSequence("GET", pollPath("t1"),
                             {StubReply::json(task("running")), StubReply::json(task("running")),
                              StubReply::json(task("running")),
                              StubReply::json(task("done", Json::array(), "one"))});
        _backend->onSequence("GET", pollPath("t2"),
                             {StubReply::json(task("running")),
                              StubReply::json(task("done", Json::array(), "two"))});
        // Sending waits for the first poll answer only.
        send(page, QStringLiteral("first"));
        QTRY_COMPARE(page->followedTasks(), 1);
        send(page, QStringLiteral("second"));
        QTRY_COMPARE(page->turns().size(), 2);
        // Drops to 0 only when neither task is followed any longer, so the answers of both are in
        // place for the comparisons below.
        QTRY_COMPARE(page->followedTasks(), 0);
        // Each answer has to end in the turn of its own message, although the polls of the two
        // tasks overlap.
        QCOMPARE(page->turns()[0].task->text, QStringLiteral("one"));
        QCOMPARE(page->turns()[1].task->text, QStringLiteral("two"));
    }

    void closingTheTabStopsPolling() {
        AgentPage::pollIntervalMs = 50;
        _backend->on("GET", kCatalog, StubReply::json(Json::array({agent("assistant", "助手")})));
        _backend->on("POST", kChat, StubReply::json({{"taskId", "t1"}}));
        // The delay of 100 ms is twice the polling period, so a request is likely to be under way
        // when the window is destroyed further down.
        _backend->on("GET", pollPath("t1"), StubReply::json(task("running")).after(100));
        QPointer<AgentPage> page = open();
        QTRY_VERIFY(!page->isLoading());
        send(page, QStringLiteral("hi"));
        // The second request proves that repeated polling is going on, not just the first poll
        // that belongs to sending.
        QTRY_VERIFY(_backend->count("GET", pollPath("t1")) >= 2);
        // Destroys the window and the page with it; the QPointer confirms that the page is really
        // gone and not merely hidden.
        _window.reset();
        QVERIFY(page.isNull());
        letAnswersArrive(150);
        // Counted after 150 ms, longer than the reply's delay, so an answer still under way has
        // come in after the page's end. Only then does the wait of eight periods show whether
        // anything asks again.
        const int asked = _backend->count("GET", pollPath("t1"));
        letAnswersArrive(400);
        QCOMPARE(_backend->count("GET", pollPath("t1")), asked);
    }

    void parseHex_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");
        // The expected result for each text that is not exactly six hex digits, apart from one
        // leading # and surrounding blanks.
        const QString teal = AppTheme::teal().name();
        // QColor::name() writes lower case, so the upper-case digits come back as small letters.
        QTest::newRow("with #") << "#38BDF8"
                                << "#38bdf8";
        QTest::newRow("without #") << "38bdf8"
                                   << "#38bdf8";
        QTest::newRow("blanks around") << "  #38bdf8 \t"
                                       << "#38bdf8";
        // QColor itself would accept this text, a colour name and the eight-digit form, so these
        // rows tell parseHex apart from a plain QColor built from the string.
        QTest::newRow("three digits") << "#abc" << teal;
        QTest::newRow("a colour name") << "orange" << teal;
        // Six characters long, like the signed text in the next row, and both are accepted by
        // QString's base-16 number conversion. Checking the length and converting would not be
        // enough to refuse them.
        QTest::newRow("hex prefix is not a digit") << "0x1234" << teal;
        QTest::newRow("sign is not a digit") << "+12345" << teal;
        QTest::newRow("eight digits") << "#ff38bdf8" << teal;
        QTest::newRow("empty") << "" << teal;
    }

    void parseHex() {
        QFETCH(QString, text);
        QFETCH(QString, colour);
        const QColor c = AgentPage::parseHex(text);
        QCOMPARE(c.name(), colour);
        // Parsed and fallback colours alike have to be opaque.
        QCOMPARE(c.alpha(), 255);
    }

    // ---- long lists --------------------------------------------------------------------------

    void aLongCatalogueBuildsOnlyTheRowsInView() {
        Json catalogue = Json::array();
        for (int i = 0; i < 20000; ++i) {
            const std::string n = std::to_string(i);
            catalogue.push_back(agent(("a" + n).c_str(), ("智能体" + n).c_str()));
        }
        auto* page = openLoaded(catalogue);
        QVERIFY(page);
        QTRY_VERIFY(!visible(page, "agentRow").isEmpty());
        // The rows are direct children of the list widget, so the parent of any one row leads to
        // it; the cast then gives access to its count and cards.
        auto* rows = child(page, "agentRow")->parentWidget();
        auto* list = qobject_cast<LazyCardsBase*>(rows);
        QVERIFY(list);
        QCOMPARE(list->count(), 20000);
        // The exact number depends on the row height and the 800 px window. The bound only has to
        // be far below 20000 to show that rows are not built for the whole catalogue.
        QVERIFY2(visible(page, "agentRow").size() < 60,
                 qPrintable(QString::number(visible(page, "agentRow").size())));
        const auto name = [](QWidget* row) { return row->accessibleName(); };
        QCOMPARE(name(visible(page, "agentRow").first()), QStringLiteral("智能体0"));

        // Walks up from the list itself to the nearest scroll area around it, which scrollToEnd
        // needs; stays null if there is none.
        QAbstractScrollArea* area = nullptr;
        for (QWidget* w = list; w && !area; w = w->parentWidget())
            area = qobject_cast<QAbstractScrollArea*>(w);
        QVERIFY(scrollToEnd(area, list));
        QCOMPARE(name(visible(page, "agentRow").last()), QStringLiteral("智能体19999"));
        QVERIFY(visible(page, "agentRow").size() < 60);

        // Choosing one builds its row and the one chosen before again, no other.
        const auto before = cardsBy(list, name);
        // The last row but one, which is in view because the list has just been scrolled to its
        // end.
        QTest::mouseClick(list->cardAt(19998), Qt::LeftButton);
        QTRY_COMPARE(page->selectedAgentId(), QStringLiteral("a19998"));
        QTRY_VERIFY(before.value(QStringLiteral("智能体19998")).isNull());
        // The agent chosen before is a0, the first entry, since no assistant is offered. Its row
        // is far out of view at this end of the list, so the clicked row is the only one here that
        // may have been replaced.
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            if (it.key() != u"智能体19998") QVERIFY2(!it.value().isNull(), qPrintable(it.key()));
    }

    // A long conversation builds only the turns in view, follows its end as each answer comes
    // and builds an early turn again when it is scrolled back to.
    void aLongConversationBuildsOnlyTheTurnsInView() {
        auto* page = openLoaded(Json::array({agent("assistant", "助手")}));
        int serial = 0;
        _backend->onHandler("POST", kChat, [&serial](const StubRequest&) {
            return StubReply::json({{"taskId", "t" + std::to_string(++serial)}});
        });
        auto* scroll = child<QScrollArea>(page, "agentsConversation");
        LazyCardsBase* list = lazyListIn(page, QStringLiteral("agentsConversation"));
        QVERIFY(list);
        constexpr int kTurns = 40;
        for (int i = 0; i < kTurns; ++i) {
            // Turn i is answered by task i + 1: m0 gets t1 with "答复 0", and m39 gets t40 with "答复
            // 39".
            _backend->on("GET", pollPath(QStringLiteral("t%1").arg(i + 1)),
                         StubReply::json(task("done", Json::array(),
                                              ("答复 " + std::to_string(i) + "\n第二行").c_str())));
            send(page, QStringLiteral("m%1").arg(i));
            // Waits for the task of this turn before the next message is sent, so that the ids
            // from the counter stay in step with the turns.
            QTRY_VERIFY(int(page->turns().size()) == i + 1 && page->turns().last().task);
        }
        QTRY_VERIFY(list->cardAt(kTurns - 1));
        QTRY_VERIFY(inSight(scroll, list->cardAt(kTurns - 1)));
        QTRY_COMPARE(scroll->verticalScrollBar()->value(), scroll->verticalScrollBar()->maximum());
        // Compares the cards that exist with the 40 turns; cardAt is null for a turn without a
        // card, as the first one has to be while the view is at the end.
        QVERIFY2(list->builtCards().size() < kTurns,
                 qPrintable(QString::number(list->builtCards().size())));
        QVERIFY(!list->cardAt(0));
        QCOMPARE(lastTurn(page)->findChild<QTextEdit*>()->toPlainText(),
                 QStringLiteral("答复 39\n第二行"));

        // As the operator scrolls: the view stops following the newest turn.
        scroll->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
        // Turn 0 had no card a moment ago, so this one is built from the turn the page kept, and
        // its answer has to be complete again.
        QTRY_VERIFY(list->cardAt(0));
        QCOMPARE(list->cardAt(0)->findChild<QTextEdit*>()->toPlainText(),
                 QStringLiteral("答复 0\n第二行"));
    }
};

// Supplies main() with the QApplication the widgets need and runs the private slots as tests. The
// moc file has to be included below because the Q_OBJECT class is declared in this source file and
// not in a header.
QTEST_MAIN(TestAgents)
#include "test_agents.moc"
