// The Shell AI page and its settings dialog against the stand-in backend, in a real window:
// generating, the key rules, the confirmation that shows what will run, execution results,
// saving the settings, and answers that arrive after the page has gone.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest>

#include "pages/server/ai/shell_ai_page.h"
#include "pages/server/ai/shell_ai_settings_dialog.h"
#include "support/accessible_tree.h"
#include "support/marked_names.h"
#include "support/page_fixture.h"
#include "support/scroll_helpers.h"
#include "theme/app_theme.h"
#include "widgets/snack_bar.h"

// Drives the Shell AI page in a real window against a stub backend: replies are registered per
// method and path, the page is operated with mouse and keyboard, and the recorded requests, page
// items and widgets are checked. A prompt leads to a generate request and a command card, the
// card's execute button to a confirmation, and the confirmation to an execute request whose result
// joins the conversation. The settings dialog feeds the same page, so its tests follow a saved
// change into the header line and the next request. Replies are delayed, held back or left hanging
// where a test has to look at the page in between.
Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(StubReply)

namespace {

// The ids in this path have to match the workspace id given to the page in open() and the id of
// webServer(), or the page's requests would miss the registered replies.
const QString kBase = QStringLiteral("/workspaces/w1/servers/s1/tools/shell-ai");
const QString kSettings = kBase + QStringLiteral("/settings");
const QString kGenerate = kBase + QStringLiteral("/generate");
const QString kExecute = kBase + QStringLiteral("/execute");

// The id s1 ends up in the request paths and the name web-01 in the header and welcome lines, so
// the expected texts below depend on both.
Server webServer() {
    return Server(QStringLiteral("s1"), QStringLiteral("web-01"), QStringLiteral("10.0.0.1"),
                  std::nullopt, std::nullopt, std::nullopt, QStringLiteral("online"), true,
                  std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

// All four fields are always present, with empty strings for unset ones, so the tests see how the
// page treats an empty value as opposed to a missing one.
Json settings(const char* provider, const char* model, const char* key, const char* url) {
    return {{"provider", provider}, {"model", model}, {"api_key", key}, {"api_url", url}};
}

Json answer(const std::string& command, const char* explanation = "") {
    return {{"command", command}, {"explanation", explanation}};
}

}  // namespace

// The helpers stand before the slots section and are therefore not run as tests. Helpers that
// return a value cannot use QVERIFY, which expands to a bare return, so they report failure with a
// null pointer.
class TestShellAI : public PageFixture {
    Q_OBJECT

    ShellAIPage* open() {
        // A page below, so that the back button has somewhere to return to.
        if (_window->stack()->depth() == 0) {
            auto* below = new QWidget;
            below->setObjectName(QStringLiteral("below"));
            _window->stack()->push(below, PageTransition::none());
        }
        // Pushed without a transition, so the page can be clicked at once instead of after an
        // animation.
        auto* page = new ShellAIPage(QStringLiteral("w1"), webServer());
        _window->stack()->push(page, PageTransition::none());
        return page;
    }

    // Opens the page and waits until its settings have been read (or failed to).
    ShellAIPage* openLoaded() {
        // The config gets a value after a failed load too, so this works for both outcomes. With a
        // request that never answers it runs out its 5 seconds and returns null; such tests call
        // open() instead.
        ShellAIPage* page = open();
        if (!QTest::qWaitFor([page] { return page->config().has_value(); }, 5000)) return nullptr;
        return page;
    }

    // Finds hidden widgets as well and returns null when there is none, so callers can test for
    // absence or check visibility themselves.
    template <class T = QWidget>
    static T* child(QWidget* within, const char* name) {
        return within->findChild<T*>(QString::fromLatin1(name));
    }

    // Counts only what is on screen, which requires the window to be shown, as init does. Callers
    // take last() as the newest card.
    static QList<QWidget*> visible(QWidget* within, const char* name) {
        QList<QWidget*> out;
        for (QWidget* w : within->findChildren<QWidget*>(QString::fromLatin1(name)))
            if (w->isVisible()) out << w;
        return out;
    }

    // Sends key events to the focused field, so the text is added to what is already there, as
    // when an operator types.
    static void type(ShellAIPage* page, const QString& text) {
        auto* input = child<QPlainTextEdit>(page, "shellAIInput");
        input->setFocus();
        QTest::keyClicks(input, text);
    }

    // A disabled button ignores the mouse event, which the test for a second generation relies on.
    static void pressGenerate(ShellAIPage* page) {
        QTest::mouseClick(child<QPushButton>(page, "shellAIGenerate"), Qt::LeftButton);
    }

    // Returns without waiting for the answer; each caller waits for the effect it is interested
    // in.
    void ask(ShellAIPage* page, const QString& prompt) {
        type(page, prompt);
        pressGenerate(page);
    }

    // The confirmation that is open over the page, once it shows.
    static AppDialog* confirmation(ShellAIPage* page) {
        // Set inside the waiting lambda and returned after it, so a timeout simply gives null.
        AppDialog* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (auto* d : page->findChildren<AppDialog*>(QStringLiteral("shellAIConfirm")))
                    if (d->isVisible()) found = d;
                return found != nullptr;
            },
            3000);
        return found;
    }

    // Looks once without waiting. It suits checks that no confirmation is open, where the waiting
    // version would spend its full 3 seconds before returning null.
    static AppDialog* confirmationNow(ShellAIPage* page) {
        for (auto* d : page->findChildren<AppDialog*>(QStringLiteral("shellAIConfirm")))
            if (d->isVisible()) return d;
        return nullptr;
    }

    // Matches the exact label, so the tests find a button by what the operator reads; null when no
    // button carries it.
    static QPushButton* dialogButton(QDialog* dialog, const QString& text) {
        for (auto* b : dialog->findChildren<QPushButton*>())
            if (b->text() == text) return b;
        return nullptr;
    }

    // Opens the dialog through the page's own button, then waits up to 3 seconds for it to show.
    // Null means it never did.
    static ShellAISettingsDialog* settingsDialog(ShellAIPage* page) {
        QTest::mouseClick(child<QAbstractButton>(page, "shellAISettings"), Qt::LeftButton);
        ShellAISettingsDialog* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (auto* d : page->findChildren<ShellAISettingsDialog*>())
                    if (d->isVisible()) found = d;
                return found != nullptr;
            },
            3000);
        return found;
    }

    // Generates one command and presses its execute button (the last one on the page).
    void generateAndExecute(ShellAIPage* page, const std::string& command) {
        // Replaces the generate reply for later requests too. A test that needs another answer
        // afterwards has to register it after this call.
        _backend->on("POST", kGenerate, StubReply::json(answer(command)));
        // Counted beforehand because the page may already hold cards; waiting for one more ensures
        // that last() below is the new one.
        const int cards = int(visible(page, "commandCard").size());
        ask(page, QStringLiteral("do it"));
        QTRY_COMPARE(int(visible(page, "commandCard").size()), cards + 1);
        // Only asks for the execution. The confirmation is then open, and nothing is sent until
        // the caller presses a button in it.
        QTest::mouseClick(visible(page, "executeButton").last(), Qt::LeftButton);
    }

    QString headerLine(ShellAIPage* page) {
        return child<QLabel>(page, "shellAIHeaderLine")->text();
    }

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }

    void init() {
        // Verified here because every test needs a visible window: focus, clicks and the visible()
        // helper all depend on it.
        QVERIFY(startWindow({1280, 800}));
        QVERIFY(showWindow());
    }

    void cleanup() { stopWindow(); }

    void blankPromptDoesNothing() {
        _backend->on("GET", kSettings, StubReply::json(settings("corvane", "m", "", "")));
        auto* page = openLoaded();
        QVERIFY(page);
        // Three spaces count as blank. The button is tried here and the keyboard shortcut next, so
        // both ways of sending have to refuse them.
        ask(page, QStringLiteral("   "));
        QTest::keyClick(child<QPlainTextEdit>(page, "shellAIInput"), Qt::Key_Return,
                        Qt::ControlModifier);
        // Gives a wrongly sent request time to reach the backend before the count of zero is read.
        letAnswersArrive(50);
        QCOMPARE(_backend->count("POST", kGenerate), 0);
        QVERIFY(page->items().isEmpty());
        // A refused prompt stays in the field unchanged, whereas an accepted one clears it.
        QCOMPARE(child<QPlainTextEdit>(page, "shellAIInput")->toPlainText(), QStringLiteral("   "));
        QVERIFY(child(page, "shellAIWelcome")->isVisible());
        QCOMPARE(
            child<QLabel>(page, "shellAIWelcomeLine")->text(),
            QStringLiteral("用中文描述需求，AI 生成安全的 shell 命令，可直接在 web-01 上执行"));
    }

    void aSecondGenerationIsRefusedWhileOneRuns() {
        _backend->on("GET", kSettings, StubReply::json(settings("corvane", "m", "", "")));
        // The 300 ms delay leaves room to press, type and press again while the first generation
        // is still running.
        _backend->on("POST", kGenerate, StubReply::json(answer("df -h", "磁盘")).after(300));
        auto* page = openLoaded();
        ask(page, QStringLiteral("disk"));
        // The field empties as soon as the prompt is sent, not when the answer comes, so the next
        // prompt can be typed meanwhile.
        QCOMPARE(child<QPlainTextEdit>(page, "shellAIInput")->toPlainText(), QString());
        auto* button = child<QPushButton>(page, "shellAIGenerate");
        QVERIFY(!button->isEnabled());
        // The accessible name changes with the state, so a screen reader can tell why the button
        // is disabled.
        QCOMPARE(button->accessibleName(), QStringLiteral("生成中"));
        // Both ways in are refused while the first runs; the field stays editable.
        type(page, QStringLiteral("again"));
        pressGenerate(page);
        QTest::keyClick(child<QPlainTextEdit>(page, "shellAIInput"), Qt::Key_Return,
                        Qt::ControlModifier);
        QCOMPARE(visible(page, "shellAIGenerating").size(), 1);
        // The prompt and the answer are separate items: index 0 is the request, index 1 the
        // command.
        QTRY_COMPARE(page->items().size(), 2);
        QCOMPARE(_backend->count("POST", kGenerate), 1);
        QCOMPARE(page->items()[1].command, QStringLiteral("df -h"));
        QCOMPARE(child<QLabel>(page, "commandExplanation")->text(), QStringLiteral("磁盘"));
        QVERIFY(visible(page, "shellAIGenerating").isEmpty());
        // Waited for on its own, since the button need not be enabled in the same moment as the
        // item appears.
        QTRY_VERIFY(button->isEnabled());
        QCOMPARE(button->accessibleName(), QStringLiteral("生成命令"));
        // The refused attempts neither sent nor cleared this text, so it is still there for the
        // next press.
        QCOMPARE(child<QPlainTextEdit>(page, "shellAIInput")->toPlainText(),
                 QStringLiteral("again"));
    }

    void defaultsStandInBeforeTheSettingsLoad() {
        // The settings never arrive, so whatever the page shows and sends here comes from its
        // built-in defaults.
        _backend->on("GET", kSettings, StubReply::hanging());
        _backend->on("POST", kGenerate, StubReply::json(answer("uptime")));
        auto* page = open();
        QCOMPARE(headerLine(page), QStringLiteral("web-01 · corvane / corvane-coder"));
        ask(page, QStringLiteral("uptime please"));
        QTRY_COMPARE(_backend->count("POST", kGenerate), 1);
        const Json body = _backend->requestsTo("POST", kGenerate).first().json();
        // Compared as a whole object: besides the prompt, provider and model there must be no key
        // or address field at all, not even an empty one.
        QCOMPARE(body, (Json{{"prompt", "uptime please"},
                             {"provider", "corvane"},
                             {"model", "corvane-coder"}}));
    }

    void failedSettingsLoadKeepsTheDefaults() {
        _backend->on("GET", kSettings, StubReply::json({{"message", "no"}}, 500));
        auto* page = openLoaded();
        // A page coming back at all shows that the failed load has set the config, since
        // openLoaded waits for exactly that.
        QVERIFY(page);
        QCOMPARE(page->config()->provider, QStringLiteral("corvane"));
        QCOMPARE(headerLine(page), QStringLiteral("web-01 · corvane / corvane-coder"));
    }

    void keyRules_data() {
        QTest::addColumn<Json>("loaded");
        QTest::addColumn<Json>("sent");
        // A usable key travels with every generation, together with the address it belongs to.
        QTest::newRow("a plain key is sent with the address")
            << settings("custom", "qwen", "sk-real", "http://10.0.0.5:8000/v1")
            << Json{{"prompt", "p"},
                    {"provider", "custom"},
                    {"model", "qwen"},
                    {"api_key", "sk-real"},
                    {"api_url", "http://10.0.0.5:8000/v1"}};
        // The backend hands the stored key out in masked form. Sending the mask back would pass it
        // off as a real key, so the field is left out altogether.
        QTest::newRow("a masked key is never sent back")
            << settings("deepseek", "deepseek-chat", "sk-****abcd", "")
            << Json{{"prompt", "p"}, {"provider", "deepseek"}, {"model", "deepseek-chat"}};
        // An empty model is dropped like the empty key and address, leaving only the prompt and
        // the provider.
        QTest::newRow("no key, no address")
            << settings("claude", "", "", "") << Json{{"prompt", "p"}, {"provider", "claude"}};
    }

    void keyRules() {
        QFETCH(Json, loaded);
        QFETCH(Json, sent);
        _backend->on("GET", kSettings, StubReply::json(loaded));
        _backend->on("POST", kGenerate, StubReply::json(answer("ls")));
        auto* page = openLoaded();
        ask(page, QStringLiteral("p"));
        QTRY_COMPARE(_backend->count("POST", kGenerate), 1);
        QCOMPARE(_backend->requestsTo("POST", kGenerate).first().json(), sent);
        // The header names provider and model only; no part of a key, plain or masked, may appear
        // in it.
        QVERIFY(!headerLine(page).contains(QStringLiteral("sk-")));
    }

    void visibleCommand_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("marked");
        QTest::newRow("plain") << QStringLiteral("ls -la /var/log | grep 'x'")
                               << QStringLiteral("ls -la /var/log | grep 'x'") << false;
        // Drawn raw, the override would reverse what follows, so "gnp.exe" would read as
        // "exe.png". The escape takes its place and the letters keep their order.
        QTest::newRow("right-to-left override") << QString::fromUtf8("echo \u202Egnp.exe")
                                                << QStringLiteral("echo \\u202Egnp.exe") << true;
        // A newline is written as \n and still breaks the line, so a second command such as the rm
        // here stands on a line of its own. Tab and carriage return become escapes only.
        QTest::newRow("tab, carriage return and newline")
            << QStringLiteral("a\tb\rc\nrm -rf x") << QStringLiteral("a\\tb\\rc\\n\nrm -rf x")
            << true;
        // Characters with no shape, or that look like an ordinary space, are escaped where they
        // stand, here one after r, one after m and one at the end.
        QTest::newRow("zero width, no-break space, isolate")
            << QString::fromUtf8("r\u200Bm\u00A0x\u2066")
            << QStringLiteral("r\\u200Bm\\u00A0x\\u2066") << true;
        QTest::newRow("escape character and tag character")
            << QString::fromUtf8("echo \x1b[2J \U000E0041")
            << QStringLiteral("echo \\u001B[2J \\U000E0041") << true;
        // The rocket also takes two units but is an ordinary visible character, so being outside
        // the 16-bit range is not by itself a reason to escape.
        QTest::newRow("chinese and emoji stay as they are")
            << QString::fromUtf8("echo 你好 🚀") << QString::fromUtf8("echo 你好 🚀") << false;
        // The shown text looks just like the escape of a real override, so only the mark can tell
        // the two apart. That is why the test checks the marks as well as the text.
        QTest::newRow("a typed backslash-u is text, not an escape")
            << QStringLiteral("echo \\u202E") << QStringLiteral("echo \\u202E") << false;
    }

    void visibleCommand() {
        QFETCH(QString, command);
        QFETCH(QString, shown);
        QFETCH(bool, marked);
        QCOMPARE(ShellAIPage::visibleCommand(command), shown);
        // Each run carries a flag saying whether it is an escape; a command counts as marked when
        // at least one run has it.
        bool anyEscape = false;
        for (const auto& run : ShellAIPage::commandRuns(command)) anyEscape |= run.second;
        QCOMPARE(anyEscape, marked);
    }

    void confirmationShowsWhatRunsAndSendsItUnchanged() {
        _backend->on("GET", kSettings, StubReply::json(settings("corvane", "m", "", "")));
        _backend->on("POST", kExecute,
                     StubReply::json({{"stdout", "ok"}, {"stderr", ""}, {"exit_code", 0}}));
        auto* page = openLoaded();
        // The three bytes are U+202E in UTF-8. The t that follows is no hex digit, so the last \x
        // escape ends where it should.
        const std::string command = "echo \xE2\x80\xAEtxt.sh\nrm -rf /tmp/x";
        generateAndExecute(page, command);
        AppDialog* dialog = confirmation(page);
        QVERIFY(dialog);
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("确认执行"));
        auto* box = child<QPlainTextEdit>(dialog, "confirmCommand");
        QCOMPARE(box->toPlainText(), QStringLiteral("echo \\u202Etxt.sh\\n\nrm -rf /tmp/x"));
        // The note is there because the command holds characters that had to be escaped; for a
        // plain "reboot" another test expects no such widget.
        QVERIFY(child(dialog, "confirmHiddenNote")->isVisible());
        // The command card shows the same visible form.
        QCOMPARE(visible(page, "commandText").last()->accessibleName(), box->toPlainText());
        // The default button is the one Enter presses in a dialog, and running a command must not
        // be that easy.
        QVERIFY(!dialogButton(dialog, QStringLiteral("执行"))->isDefault());
        QTest::mouseClick(dialogButton(dialog, QStringLiteral("执行")), Qt::LeftButton);
        QTRY_COMPARE(_backend->count("POST", kExecute), 1);
        const Json body = _backend->requestsTo("POST", kExecute).first().json();
        // The escapes are for the eye only. The request carries the original bytes, with the
        // override and the newline in them.
        QCOMPARE(body["command"].get<std::string>(), command);
        QCOMPARE(body["timeout"], Json(30));
    }

    void cancellingOrDismissingRunsNothing_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("取消") << false;
        QTest::newRow("Escape") << true;
    }

    void cancellingOrDismissingRunsNothing() {
        QFETCH(bool, escape);
        _backend->on("GET", kSettings, StubReply::json(settings("corvane", "m", "", "")));
        auto* page = openLoaded();
        generateAndExecute(page, "reboot");
        AppDialog* dialog = confirmation(page);
        QVERIFY(dialog);
        // For a command without hidden characters the note is not created at all, so null is
        // expected and not merely a hidden widget.
        QVERIFY(!child(dialog, "confirmHiddenNote"));
        if (escape) {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else {
            QTest::mouseClick(dialogButton(dialog, QStringLiteral("取消")), Qt::LeftButton);
        }
        // Both ways out have to close the dialog; the pause after it gives a stray execute request
        // time to show up.
        QTRY_VERIFY(!confirmationNow(page));
        letAnswersArrive(50);
        QCOMPARE(_backend->count("POST", kExecute), 0);
        // Still only the prompt and the command: a cancelled execution leaves no entry in the
        // conversation.
        QCOMPARE(page->items().size(), 2);
    }

    void executionResults_data() {
        QTest::addColumn<StubReply>("reply");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("exit");
        QTest::addColumn<QString>("stdOut");  // empty: no block
        QTest::addColumn<QString>("stdErr");
        // Silence with exit 0 is a success, and neither stream gets a block.
        QTest::newRow("exit 0, nothing printed")
            << StubReply::json({{"stdout", ""}, {"stderr", ""}, {"exit_code", 0}})
            << QStringLiteral("执行成功") << QStringLiteral("exit 0") << QString() << QString();
        // A non-zero exit code makes the status a failure even though the request itself
        // succeeded.
        QTest::newRow("exit 1 with standard error")
            << StubReply::json({{"stdout", ""}, {"stderr", "No such file"}, {"exit_code", 1}})
            << QStringLiteral("执行失败") << QStringLiteral("exit 1") << QString()
            << QStringLiteral("No such file");
        // The tags must appear literally: output is plain text and is not rendered as markup. Text
        // on standard error alone does not turn exit 0 into a failure.
        QTest::newRow("both streams")
            << StubReply::json({{"stdout", "<b>out</b>"}, {"stderr", "warn"}, {"exit_code", 0}})
            << QStringLiteral("执行成功") << QStringLiteral("exit 0")
            << QStringLiteral("<b>out</b>") << QStringLiteral("warn");
        // When the request itself fails there is no exit code, so the page shows -1 and puts the
        // backend's message where standard error would be.
        QTest::newRow("backend failure reads exit -1")
            << StubReply::json({{"message", "agent 不在线"}}, 502) << QStringLiteral("执行失败")
            << QStringLiteral("exit -1") << QString() << QStringLiteral("agent 不在线");
    }

    void executionResults() {
        QFETCH(StubReply, reply);
        QFETCH(QString, status);
        QFETCH(QString, exit);
        QFETCH(QString, stdOut);
        QFETCH(QString, stdErr);
        _backend->on("GET", kSettings, StubReply::json(settings("corvane", "m", "", "")));
        // Held back until released, so the running state can be checked without racing a timer.
        _backend->on("POST", kExecute, reply.heldBack());
        auto* page = openLoaded();
        generateAndExecute(page, "cat /etc/x");
        QTest::mouseClick(dialogButton(confirmation(page), QStringLiteral("执行")), Qt::LeftButton);
        QTRY_COMPARE(visible(page, "execRunning").size(), 1);
        QVERIFY(page->isExecuting());
        // The request has to have reached the backend before the release, otherwise there would be
        // no held reply to let go.
        QTRY_COMPARE(_backend->heldCount(), 1);
        _backend->releaseHeld();
        QTRY_VERIFY(!page->isExecuting());
        QVERIFY(visible(page, "execRunning").isEmpty());
        QCOMPARE(child<QLabel>(page, "execStatus")->text(), status);
        QCOMPARE(child<QLabel>(page, "execExit")->text(), exit);
        auto* out = child<QPlainTextEdit>(page, "stdoutBlock");
        auto* err = child<QPlainTextEdit>(page, "stderrBlock");
        // A block that was never created reads as an empty string, which is how the table writes
        // "no block".
        QCOMPARE(out ? out->toPlainText() : QString(), stdOut);
        QCOMPARE(err ? err->toPlainText() : QString(), stdErr);
        QCOMPARE(page->items().last().kind, QStringLiteral("exec"));
    }

    void executeWhileExecutingOpensNothing() {
        _backend->on("GET", kSettings, StubReply::json(settings("corvane", "m", "", "")));
        _backend->on(
            "POST", kExecute,
            StubReply::json({{"stdout", "1"}, {"stderr", ""}, {"exit_code", 0}}).heldBack());
        auto* page = openLoaded();
        generateAndExecute(page, "sleep 1");
        QTest::mouseClick(dialogButton(confirmation(page), QStringLiteral("执行")), Qt::LeftButton);
        QTRY_VERIFY(page->isExecuting());
        // The first confirmation must have gone before the next click, or the check for an open
        // one would find it.
        QTRY_VERIFY(!confirmationNow(page));
        QTest::mouseClick(visible(page, "executeButton").last(), Qt::LeftButton);
        // While one command runs, the execute button may not even ask; the page stays at three
        // items, the prompt, the command and the running execution.
        QVERIFY(!confirmationNow(page));
        QCOMPARE(page->items().size(), 3);
        QTRY_COMPARE(_backend->heldCount(), 1);
        _backend->releaseHeld();
        QTRY_VERIFY(!page->isExecuting());
        QCOMPARE(_backend->count("POST", kExecute), 1);
    }

    void aGenerationDuringAnExecutionStandsAfterIt() {
        _backend->on("GET", kSettings, StubReply::json(settings("corvane", "m", "", "")));
        _backend->on(
            "POST", kExecute,
            StubReply::json({{"stdout", "done"}, {"stderr", ""}, {"exit_code", 0}}).heldBack());
        auto* page = openLoaded();
        generateAndExecute(page, "long-job");
        QTest::mouseClick(dialogButton(confirmation(page), QStringLiteral("执行")), Qt::LeftButton);
        QTRY_VERIFY(page->isExecuting());
        // Registered after the helper, which set the generate reply to its own command.
        _backend->on("POST", kGenerate, StubReply::json(answer("second")));
        ask(page, QStringLiteral("next"));
        // Prompt, command, execution, second prompt, second command. The execution keeps its place
        // even though it is still running.
        QTRY_COMPARE(page->items().size(), 5);
        QVERIFY(page->isExecuting());
        QTRY_COMPARE(_backend->heldCount(), 1);
        _backend->releaseHeld();
        QTRY_VERIFY(!page->isExecuting());
        const auto& items = page->items();
        QCOMPARE(items[2].kind, QStringLiteral("exec"));
        // The late result goes into the entry made when the execution began, at index 2, and is
        // not appended behind the newer items.
        QCOMPARE(items[2].result->stdOut, QStringLiteral("done"));
        QCOMPARE(items[3].kind, QStringLiteral("user"));
        QCOMPARE(items[4].command, QStringLiteral("second"));
        // The result must not be attached to whichever item happens to be last when it arrives.
        QVERIFY(!items[4].result);
    }

    void aFailedGenerationShowsItsCardLast() {
        _backend->on("GET", kSettings, StubReply::json(settings("corvane", "m", "", "")));
        _backend->on("POST", kExecute,
                     StubReply::json({{"stdout", ""}, {"stderr", ""}, {"exit_code", 0}}));
        auto* page = openLoaded();
        generateAndExecute(page, "first");
        // Fetched before the reply is changed, since the helper leaves its confirmation open over
        // the page.
        AppDialog* dialog = confirmation(page);
        _backend->on("POST", kGenerate, StubReply::json({{"message", "模型不可用"}}, 503));
        // Cancelled so that the first command has not run yet; the only execution in this test
        // comes after the failure.
        QTest::mouseClick(dialogButton(dialog, QStringLiteral("取消")), Qt::LeftButton);
        ask(page, QStringLiteral("second"));
        // The page puts its own prefix before the message from the backend.
        QTRY_COMPARE(page->error(), QStringLiteral("生成失败：模型不可用"));
        QCOMPARE(child<QLabel>(page, "errorText")->text(), QStringLiteral("生成失败：模型不可用"));
        // A failed prompt is not put back into the field.
        QCOMPARE(child<QPlainTextEdit>(page, "shellAIInput")->toPlainText(), QString());
        // An execution after the failure stands above the card.
        QTest::mouseClick(visible(page, "executeButton").last(), Qt::LeftButton);
        // The failed generation added no command card, so the last execute button still belongs to
        // "first".
        QTest::mouseClick(dialogButton(confirmation(page), QStringLiteral("执行")), Qt::LeftButton);
        QTRY_VERIFY(child(page, "execCard"));
        auto* errorHost = child(page, "shellAIErrorHost");
        QVERIFY(errorHost->isVisible());
        // The card is laid out on the next pass of the event loop, not when it is made.
        QTRY_VERIFY(child(page, "execCard")->geometry().bottom() < errorHost->geometry().top());
        // The next generation removes the card.
        _backend->on("POST", kGenerate, StubReply::json(answer("third")));
        // Any new generation clears the old failure: the error value is reset and its host is
        // hidden, not left above the new answer.
        ask(page, QStringLiteral("third"));
        QTRY_COMPARE(page->items().last().command, QStringLiteral("third"));
        QVERIFY(!page->error());
        QTRY_VERIFY(!errorHost->isVisible());
    }

    void anAnswerWithoutCommandIsEmpty() {
        _backend->on("GET", kSettings, StubReply::json(settings("corvane", "m", "", "")));
        _backend->on("POST", kExecute,
                     StubReply::json({{"stdout", ""}, {"stderr", ""}, {"exit_code", 0}}));
        // The reply has no command field at all. The page takes this as an empty command and still
        // shows a card, instead of treating it as a failure.
        _backend->on("POST", kGenerate, StubReply::json({{"explanation", "无法生成"}}));
        auto* page = openLoaded();
        // Filled first, so that an empty clipboard afterwards can only come from the copy button.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        ask(page, QStringLiteral("nothing"));
        QTRY_COMPARE(visible(page, "commandCard").size(), 1);
        QCOMPARE(child(page, "commandText")->accessibleName(), QString());
        QTest::mouseClick(child<QAbstractButton>(page, "copyButton"), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
        QCOMPARE(_window->snackBar()->text(), QStringLiteral("已复制到剪贴板"));
        QTest::mouseClick(child<QAbstractButton>(page, "executeButton"), Qt::LeftButton);
        QTest::mouseClick(dialogButton(confirmation(page), QStringLiteral("执行")), Qt::LeftButton);
        QTRY_COMPARE(_backend->count("POST", kExecute), 1);
        // The empty command goes through the same confirmation and is sent as an empty string, not
        // left out of the body.
        QCOMPARE(_backend->requestsTo("POST", kExecute).first().json()["command"], Json(""));
    }

    // While the conversation is at its end, each new card is brought into sight; once the
    // operator has scrolled up to read, new cards leave the view where it is; back at the end,
    // it follows again.
    void theConversationFollowsItsEndUntilScrolledUp() {
        _backend->on("GET", kSettings, StubReply::json(settings("corvane", "m", "", "")));
        // Four lines and an explanation make each card tall, so the conversation outgrows the view
        // after few rounds.
        _backend->on(
            "POST", kGenerate,
            StubReply::json(answer("df -h\nfree -m\nuptime\nwho", "查看磁盘、内存与负载")));
        auto* page = openLoaded();
        auto* scroll = child<QScrollArea>(page, "shellAIConversation");
        QScrollBar* bar = scroll->verticalScrollBar();
        int cards = 0;
        // Waits for the card and for the end of the generation, because a prompt sent while one is
        // running would be refused.
        const auto askAndWait = [&] {
            ask(page, QStringLiteral("how is the machine"));
            ++cards;
            QTRY_COMPARE(int(visible(page, "commandCard").size()), cards);
            QTRY_VERIFY(!page->isGenerating());
        };
        // Grows the conversation until three further pages are hidden, so there is ample room to
        // scroll away from the end. The limit of 30 cards stops the loop if the range never grows,
        // and the check after it then fails.
        while (bar->maximum() < 3 * bar->pageStep() && cards < 30) {
            askAndWait();
            QTRY_VERIFY(inSight(scroll, visible(page, "commandCard").last()));
            QTRY_COMPARE(bar->value(), bar->maximum());
        }
        QVERIFY(bar->maximum() >= 3 * bar->pageStep());

        turnWheel(scroll->viewport(), 3);
        QVERIFY(bar->value() < bar->maximum());
        // Taken after the wheel turn and compared once a new card has been added: the end moves
        // further down, but this position may not.
        const int kept = bar->value();
        askAndWait();
        letAnswersArrive(500);  // longer than a scroll to the end takes
        QCOMPARE(bar->value(), kept);
        QVERIFY(!inSight(scroll, visible(page, "commandCard").last()));

        // Far more turns than the conversation is long. The bar stops at its maximum, and being
        // there is what switches the following on again.
        turnWheel(scroll->viewport(), -100);
        QCOMPARE(bar->value(), bar->maximum());
        askAndWait();
        QTRY_VERIFY(inSight(scroll, visible(page, "commandCard").last()));
        QTRY_COMPARE(bar->value(), bar->maximum());
    }

    // A message shown meanwhile never covers the request field nor takes the clicks meant
    // for it.
    void aSnackLeavesTheRequestFieldFree() {
        _backend->on("GET", kSettings, StubReply::json(settings("corvane", "m", "", "")));
        _backend->on("POST", kGenerate, StubReply::json(answer("df -h")));
        auto* page = openLoaded();
        ask(page, QStringLiteral("disk"));
        QTRY_COMPARE(visible(page, "commandCard").size(), 1);
        QTest::mouseClick(child<QAbstractButton>(page, "copyButton"), Qt::LeftButton);
        SnackBarHost* snack = _window->snackBar();
        QVERIFY(snack->isShowing());
        QCOMPARE(snack->text(), QStringLiteral("已复制到剪贴板"));
        auto* input = child<QPlainTextEdit>(page, "shellAIInput");
        auto* generate = child<QPushButton>(page, "shellAIGenerate");
        // Both rectangles are mapped to window coordinates, since geometries taken from different
        // parents could not be compared.
        const QRect shown(snack->mapTo(_window.get(), QPoint(0, 0)), snack->size());
        for (QWidget* w : {static_cast<QWidget*>(input), static_cast<QWidget*>(generate)}) {
            const QRect place(w->mapTo(_window.get(), QPoint(0, 0)), w->size());
            QVERIFY2(!shown.intersects(place), qPrintable(w->objectName()));
        }
        // Moves the focus away from the field first, so that having it after the click shows that
        // the click arrived there.
        generate->setFocus();
        // Sent to the native window and not to the field, so Qt itself looks for the widget under
        // that point. A snack bar lying over the field would catch the click.
        QTest::mouseClick(_window->windowHandle(), Qt::LeftButton, {},
                          input->mapTo(_window.get(), input->rect().center()));
        QTRY_VERIFY(input->hasFocus());
        QTest::keyClicks(input, QStringLiteral("free"));
        QCOMPARE(input->toPlainText(), QStringLiteral("free"));
    }

    // Screen readers get the request field's hint and hear the running spinners.
    void hintAndSpinnersReachScreenReaders() {
        _backend->on("GET", kSettings, StubReply::json(settings("corvane", "m", "", "")));
        // The delay keeps the spinner running long enough to be examined.
        _backend->on("POST", kGenerate, StubReply::json(answer("df -h")).after(300));
        auto* page = openLoaded();
        auto* input = child<QPlainTextEdit>(page, "shellAIInput");
        QCOMPARE(QAccessible::queryAccessibleInterface(input)->text(QAccessible::Description),
                 QStringLiteral("描述你要做的事，例如：看看磁盘还剩多少空间"));
        ask(page, QStringLiteral("disk"));
        QList<QWidget*> rows;
        // The assignment sits inside the retried expression, so rows holds the widgets from the
        // attempt that succeeded.
        QTRY_COMPARE((rows = visible(page, "shellAIGenerating")).size(), 1);
        const QList<QAccessibleInterface*> spinners =
            accessible_tree::findAll(rows.first(), QAccessible::ProgressBar);
        QCOMPARE(spinners.size(), 1);
        QVERIFY(spinners.first()->state().busy);
        QTRY_VERIFY(visible(page, "shellAIGenerating").isEmpty());
        // Read through the interface obtained while the row was visible, so the spinner has to
        // outlive the row's disappearance and report that it is no longer busy.
        QVERIFY(!spinners.first()->state().busy);
    }

    void copyPutsTheCommandAsItIs() {
        _backend->on("GET", kSettings, StubReply::json(settings("corvane", "m", "", "")));
        _backend->on("POST", kGenerate, StubReply::json(answer("du -sh *\t| sort")));
        auto* page = openLoaded();
        ask(page, QStringLiteral("sizes"));
        QTRY_COMPARE(visible(page, "commandCard").size(), 1);
        QTest::mouseClick(child<QAbstractButton>(page, "copyButton"), Qt::LeftButton);
        // The card shows this tab as an escape, but the clipboard gets the real character, so a
        // pasted command is the one that was generated.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("du -sh *\t| sort"));
    }

    void closingWhileRequestsRunChangesNothing_data() {
        QTest::addColumn<bool>("execution");
        QTest::newRow("generation") << false;
        QTest::newRow("execution") << true;
    }

    void closingWhileRequestsRunChangesNothing() {
        QFETCH(bool, execution);
        _backend->on("GET", kSettings, StubReply::json(settings("corvane", "m", "", "")));
        _backend->on(
            "POST", kExecute,
            StubReply::json({{"stdout", "x"}, {"stderr", ""}, {"exit_code", 0}}).after(300));
        // A QPointer turns null when the page is deleted, which lets the test wait for the actual
        // destruction.
        QPointer<ShellAIPage> page = openLoaded();
        if (execution) {
            generateAndExecute(page, "slow");
            QTest::mouseClick(dialogButton(confirmation(page), QStringLiteral("执行")),
                              Qt::LeftButton);
            // Leaving only once the request is out guarantees an answer that arrives after the
            // page has gone.
            QTRY_COMPARE(_backend->count("POST", kExecute), 1);
        } else {
            _backend->on("POST", kGenerate, StubReply::json(answer("x")).after(300));
            ask(page, QStringLiteral("slow"));
            QTRY_COMPARE(_backend->count("POST", kGenerate), 1);
        }
        _window->stack()->pop();
        // Ends the transition at once, so the page can be deleted well before the 300 ms answer.
        _window->stack()->finishTransition();
        QTRY_VERIFY(page.isNull());
        // Clears any message already showing, so one seen at the end can only come from the late
        // answer.
        _window->snackBar()->dismiss();
        // Longer than the 300 ms delay: the answer arrives within this wait, and a callback still
        // using the deleted page would run here.
        letAnswersArrive(400);
        QVERIFY(!_window->snackBar()->isShowing());
    }

    void closingWhileTheSettingsSaveChangesNothing() {
        _backend->on("GET", kSettings, StubReply::json(settings("corvane", "m", "", "")));
        // Saving has an answer of its own that can come too late, and a success message must not
        // appear for a page that is closed.
        _backend->on("PUT", kSettings, StubReply::empty(204).after(300));
        QPointer<ShellAIPage> page = openLoaded();
        ShellAISettingsDialog* dialog = settingsDialog(page);
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(_backend->count("PUT", kSettings), 1);
        _window->stack()->pop();
        _window->stack()->finishTransition();
        QTRY_VERIFY(page.isNull());
        letAnswersArrive(400);
        QVERIFY(!_window->snackBar()->isShowing());
    }

    // ---- settings dialog ----

    void settingsSaves_data() {
        QTest::addColumn<Json>("loaded");
        QTest::addColumn<QString>("keyShown");
        QTest::addColumn<QString>("model");  // typed over the model input; "=" keeps it
        QTest::addColumn<QString>("url");    // the same for the address
        QTest::addColumn<Json>("put");
        QTest::addColumn<QString>("header");
        QTest::addColumn<Json>("nextGeneration");
        // The key field opens empty instead of showing the mask, and with no key typed neither the
        // save nor the next generation has a key field.
        QTest::newRow("masked key opens empty and is not sent")
            << settings("deepseek", "deepseek-chat", "sk-****9f3a", "") << QString() << "="
            << "=" << Json{{"provider", "deepseek"}, {"model", "deepseek-chat"}}
            << "web-01 · deepseek / deepseek-chat"
            << Json{{"prompt", "p"}, {"provider", "deepseek"}, {"model", "deepseek-chat"}};
        // A key that came in plain form is kept in full: the dialog holds it, the save repeats it
        // and the next generation uses it.
        QTest::newRow("a plain key opens hidden and is sent again")
            << settings("custom", "qwen", "sk-plain", "http://h:1/v1") << "sk-plain"
            << "="
            << "="
            << Json{{"provider", "custom"},
                    {"model", "qwen"},
                    {"api_key", "sk-plain"},
                    {"api_url", "http://h:1/v1"}}
            << "web-01 · custom / qwen"
            << Json{{"prompt", "p"},
                    {"provider", "custom"},
                    {"model", "qwen"},
                    {"api_key", "sk-plain"},
                    {"api_url", "http://h:1/v1"}};
        // Clearing both fields leaves only the provider in the save. Afterwards the page falls
        // back to the default model, so the header and the next request name corvane-coder
        // although custom was chosen.
        QTest::newRow("emptied model and address are not sent")
            << settings("custom", "qwen", "", "http://h:1/v1") << QString() << ""
            << "" << Json{{"provider", "custom"}} << "web-01 · custom / corvane-coder"
            << Json{{"prompt", "p"}, {"provider", "custom"}, {"model", "corvane-coder"}};
        // The outer blanks disappear from the save, from the header and from the next request
        // alike.
        QTest::newRow("blanks around inputs are trimmed")
            << settings("claude", "", "", "") << QString() << "  claude-3  "
            << " http://x/v1 "
            << Json{{"provider", "claude"}, {"model", "claude-3"}, {"api_url", "http://x/v1"}}
            << "web-01 · claude / claude-3"
            << Json{{"prompt", "p"},
                    {"provider", "claude"},
                    {"model", "claude-3"},
                    {"api_url", "http://x/v1"}};
        // A provider outside the four offered ones must survive a save that the operator made
        // without touching it.
        QTest::newRow("an unknown provider is kept")
            << settings("mistral", "m1", "", "") << QString() << "="
            << "=" << Json{{"provider", "mistral"}, {"model", "m1"}} << "web-01 · mistral / m1"
            << Json{{"prompt", "p"}, {"provider", "mistral"}, {"model", "m1"}};
    }

    void settingsSaves() {
        QFETCH(Json, loaded);
        QFETCH(QString, keyShown);
        QFETCH(QString, model);
        QFETCH(QString, url);
        QFETCH(Json, put);
        QFETCH(QString, header);
        QFETCH(Json, nextGeneration);
        _backend->on("GET", kSettings, StubReply::json(loaded));
        _backend->on("PUT", kSettings, StubReply::empty(204));
        _backend->on("POST", kGenerate, StubReply::json(answer("x")));
        auto* page = openLoaded();
        ShellAISettingsDialog* dialog = settingsDialog(page);
        QVERIFY(dialog);
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Shell AI 设置"));
        QCOMPARE(dialog->width(), 420);
        QCOMPARE(dialog->keyInput()->text(), keyShown);
        // Even a plain key is drawn as dots; its text is still readable through the widget, which
        // is what the check before uses.
        QCOMPARE(dialog->keyInput()->echoMode(), QLineEdit::Password);
        const QString provider = QString::fromStdString(loaded["provider"].get<std::string>());
        const int index = dialog->providerBox()->findData(provider);
        QCOMPARE(dialog->providerBox()->currentIndex(), index);
        // The sign "=" means leave the field as it opened. An empty string could not serve,
        // because it stands for a field the operator has cleared.
        if (model != u"=") dialog->modelInput()->setText(model);
        if (url != u"=") dialog->urlInput()->setText(url);
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(_backend->count("PUT", kSettings), 1);
        // Whole objects are compared, so a field that should have been left out makes the test
        // fail.
        QCOMPARE(_backend->requestsTo("PUT", kSettings).first().json(), put);
        QTRY_COMPARE(_window->snackBar()->text(), QStringLiteral("配置已保存到目标服务器"));
        // The page takes over the saved values itself; the header changes without the page being
        // opened again.
        QCOMPARE(headerLine(page), header);
        ask(page, QStringLiteral("p"));
        QTRY_COMPARE(_backend->count("POST", kGenerate), 1);
        QCOMPARE(_backend->requestsTo("POST", kGenerate).first().json(), nextGeneration);
    }

    // The stored model and address draw their direction controls as marks and read out so; a
    // character typed at the end of the model is the only change sent, byte for byte.
    void settingsKeepTheDirectionControlsOfModelAndAddress() {
        const QString model = QStringLiteral("qwen\u202Eabc");
        const QString url = QStringLiteral("http://h:1/\u2066v1");
        // The byte arrays behind these pointers live until the end of the statement, and
        // settings() has copied them into strings by then.
        _backend->on("GET", kSettings,
                     StubReply::json(settings("custom", model.toUtf8().constData(), "",
                                              url.toUtf8().constData())));
        _backend->on("PUT", kSettings, StubReply::empty(204));
        auto* page = openLoaded();
        ShellAISettingsDialog* dialog = settingsDialog(page);
        QVERIFY(dialog);
        // A screen reader gets the escape spelled out, while the field itself keeps the real
        // character, as the save below shows.
        QCOMPARE(marked_names::accessibleValue(dialog->modelInput()),
                 QStringLiteral("qwen\\u202Eabc"));
        QCOMPARE(marked_names::accessibleValue(dialog->urlInput()),
                 QStringLiteral("http://h:1/\\u2066v1"));
        QVERIFY(marked_names::markPixels(dialog->modelInput()) > 0);
        QVERIFY(marked_names::markPixels(dialog->urlInput()) > 0);
        // Edited through the keyboard and not with setText, so the stored text has to survive an
        // ordinary edit around the hidden character.
        QTest::keyClick(dialog->modelInput(), Qt::Key_End);
        QTest::keyClicks(dialog->modelInput(), QStringLiteral("X"));
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(_backend->count("PUT", kSettings), 1);
        const Json put = {{"provider", "custom"},
                          {"model", (model + "X").toStdString()},
                          {"api_url", url.toStdString()}};
        // The raw body is compared, not parsed JSON, so a control character that was dropped,
        // doubled or spelled out in the request would be noticed.
        QCOMPARE(_backend->requestsTo("PUT", kSettings).first().body,
                 QByteArray::fromStdString(put.dump()));
    }

    void providerChoiceListsTheFour() {
        _backend->on("GET", kSettings, StubReply::json(settings("corvane", "", "", "")));
        auto* page = openLoaded();
        ShellAISettingsDialog* dialog = settingsDialog(page);
        QStringList labels;
        for (int i = 0; i < dialog->providerBox()->count(); ++i)
            labels << dialog->providerBox()->itemText(i);
        QCOMPARE(labels, (QStringList{"Corvane（本机 Ollama）", "自定义 OpenAI 兼容", "DeepSeek",
                                      "Claude"}));
        // The placeholders name the model and address that go with the provider selected at
        // opening, as both fields are empty here.
        QCOMPARE(dialog->modelInput()->placeholderText(), QStringLiteral("corvane-coder"));
        QCOMPARE(dialog->urlInput()->placeholderText(),
                 QStringLiteral("http://127.0.0.1:11434/v1"));
        // Index 2 is the third label in the list above, and provider() gives its id, not the
        // label.
        dialog->providerBox()->setCurrentIndex(2);
        QCOMPARE(dialog->provider(), QStringLiteral("deepseek"));
        dialog->reject();
    }

    void cancelledOrFailedSaveKeepsTheSettings_data() {
        QTest::addColumn<bool>("save");
        QTest::newRow("DeepSeek chosen, then 取消") << false;
        QTest::newRow("saving fails") << true;
    }

    void cancelledOrFailedSaveKeepsTheSettings() {
        QFETCH(bool, save);
        _backend->on("GET", kSettings, StubReply::json(settings("custom", "qwen", "", "")));
        _backend->on("PUT", kSettings, StubReply::json({{"message", "目标不可达"}}, 502));
        auto* page = openLoaded();
        ShellAISettingsDialog* dialog = settingsDialog(page);
        // The same edits are made in both rows; only the button differs, so the page has to ignore
        // them whether they are given up or fail to save.
        dialog->providerBox()->setCurrentIndex(2);
        dialog->modelInput()->setText(QStringLiteral("deepseek-chat"));
        QTest::mouseClick(save ? dialog->saveButton() : dialog->cancelButton(), Qt::LeftButton);
        if (save) {
            // The failure is reported with the backend's message behind the page's own prefix, in
            // the error tone.
            QTRY_COMPARE(_window->snackBar()->text(), QStringLiteral("保存失败：目标不可达"));
            QCOMPARE(_window->snackBar()->tone(), SnackTone::error);
        } else {
            letAnswersArrive(50);
            QCOMPARE(_backend->count("PUT", kSettings), 0);
        }
        // The page adopts new settings only after a successful save, so the header and the config
        // still name the provider and model that were loaded.
        QCOMPARE(headerLine(page), QStringLiteral("web-01 · custom / qwen"));
        QCOMPARE(page->config()->provider, QStringLiteral("custom"));
    }
};

QTEST_MAIN(TestShellAI)
#include "test_shell_ai.moc"
