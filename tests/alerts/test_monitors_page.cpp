// The uptime monitors page against the stand-in backend, in a real window: the cards, the
// per-monitor busy marks, the monitor dialog, the results dialog and the failures.
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QtTest>

#include "alerts_test_support.h"
#include "pages/alerts/alerts_widgets.h"
#include "pages/alerts/create_monitor_dialog.h"
#include "pages/alerts/monitor_results_dialog.h"
#include "pages/alerts/monitors_page.h"
#include "support/page_fixture.h"
#include "theme/app_theme.h"
#include "widgets/kit_display.h"
#include "widgets/kit_states.h"
#include "widgets/mini_switch.h"

// Drives the monitors page in a real window against scripted replies and checks the cards,
// dialogs, snack messages and the requests the backend recorded. A test registers its replies,
// pushes the page, waits for a view, clicks, and then reads the result back from the widgets and
// the request log. Replies have to be registered before the step that asks for them, because the
// first load starts with the page. Delayed or held replies keep an in-between state open long
// enough to be checked. The tests share the fixture's window and backend and the page pointer,
// which init() and cleanup() set up and clear around each run.
Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(StubReply)

namespace {

// Contains the same workspace id that open() hands to the page. If the two differed, the page's
// requests would miss the registered replies.
const QString kList = QStringLiteral("/workspaces/w1/monitors");
// The object names shownView() picks from. Tests compare its answer with these strings, so
// renaming a view in the page means changing it here too.
const QStringList kViews{"monitorsLoading", "monitorsErrorHost", "monitorsContent"};

// monitorPath("m1") gives /workspaces/w1/monitors/m1. The id goes in as it stands, without
// percent-encoding, so test ids stay plain ASCII.
QString monitorPath(const char* id) {
    return kList + QLatin1Char('/') + QString::fromLatin1(id);
}

// Builds one monitor as the backend would send it, with defaults that the detail line turns into
// "每 60s · 超时 5000ms". A test passes just what it cares about.
Json monitor(const char* id, const char* name, const char* type = "http", bool enabled = true,
             Json extra = Json::object()) {
    Json o = {{"id", id},
              {"name", name},
              {"type", type},
              {"target", "https://example.com"},
              {"intervalSec", 60},
              {"timeoutMs", 5000},
              {"isEnabled", enabled}};
    // Runs after the defaults so that the caller's keys win: {"intervalSec", 300} replaces the 60,
    // and a key the defaults lack is added.
    for (auto it = extra.begin(); it != extra.end(); ++it) o[it.key()] = it.value();
    return o;
}

}  // namespace

// A slot with a _data partner runs once for each row, with init() and cleanup() around every row,
// so no row sees the window or requests of another.
class TestMonitorsPage : public PageFixture {
    Q_OBJECT

    QPointer<MonitorsPage> page;

    // Starts the page without waiting for its first answer, so a test can still look at the
    // loading view. The QPointer turns null when the page is destroyed, which
    // answersAfterTheCloseChangeNothing() relies on.
    MonitorsPage* open() {
        page = new MonitorsPage(QStringLiteral("w1"));
        // With no transition there is no animation to wait for before the page can be checked or
        // clicked.
        _window->stack()->push(page, PageTransition::none());
        return page;
    }

    // The usual start for tests whose first load succeeds. It replies with the same list to later
    // loads too; a test whose reload must differ uses onSequence() and open() instead.
    void openWith(const Json& list) {
        _backend->on("GET", kList, StubReply::json(list));
        open();
        QTRY_COMPARE(shownView(page, kViews), QStringLiteral("monitorsContent"));
    }

    QString shown() const { return shownView(page, kViews); }

    // Searches the widget tree anew on each call, so tests hold no card pointers from before a
    // reload.
    QList<RoundedFrame*> cards() const {
        QList<RoundedFrame*> out;
        for (auto* f : page->findChildren<RoundedFrame*>("monitorCard")) out << f;
        return out;
    }

    // Finds a card by the id it carries as a property, not by its position or name.
    RoundedFrame* card(const QString& id) const {
        for (RoundedFrame* c : cards())
            if (c->property("monitorId").toString() == id) return c;
        // Reached when the monitor has no card. Most callers use the result at once, so the list
        // has to be on screen before they ask.
        return nullptr;
    }

    // Whether the switch and the bin of that monitor can be used: both must agree.
    bool usable(const QString& id) const {
        // Used without a null check, so the card must exist.
        RoundedFrame* c = card(id);
        const bool toggle = c->findChild<MiniSwitch*>("monitorSwitch")->isEnabled();
        const bool bin = c->findChild<IconButton*>("monitorDelete")->isEnabled();
        return toggle && bin;
    }

    // Not the same as !usable(): with just one of the two controls enabled, both functions return
    // false. A half-locked card therefore fails whichever state a test expects.
    bool disabled(const QString& id) const {
        RoundedFrame* c = card(id);
        return !c->findChild<MiniSwitch*>("monitorSwitch")->isEnabled() &&
               !c->findChild<IconButton*>("monitorDelete")->isEnabled();
    }

    // Reads the text of a named part whatever widget draws it: a label gives its text, any other
    // widget its accessible name.
    static QString partText(QWidget* within, const char* name) {
        QWidget* w = within->findChild<QWidget*>(QString::fromLatin1(name));
        // A marker instead of an empty string, so that a part that is absent can be told from one
        // that is there but blank. The results dialog test depends on this for missing figures.
        if (!w) return QStringLiteral("<none>");
        if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
        return w->accessibleName();
    }

    CreateMonitorDialog* openMonitorDialog() {
        QTest::mouseClick(page->findChild<QPushButton*>("newMonitorButton"), Qt::LeftButton);
        CreateMonitorDialog* dialog = nullptr;
        // The macro leaves the enclosing function with a bare return, which would not compile in a
        // function that returns a pointer, so it runs inside a lambda. On a timeout the dialog
        // stays null, and callers check for that.
        [&] { QTRY_VERIFY((dialog = openDialog<CreateMonitorDialog>())); }();
        return dialog;
    }

    // Selects by the item's data, such as "tcp" or 1800, so a changed or translated label does not
    // break the choice.
    static void choose(QComboBox* box, const QVariant& value) {
        const int index = box->findData(value);
        // findData() gives -1 for an unknown value, and setting that index would clear the box.
        // Stopping here names the missing value instead.
        QVERIFY2(index >= 0, qPrintable(value.toString()));
        box->setCurrentIndex(index);
    }

    // Clicks the results button on that monitor's card and waits for the dialog, but not for its
    // results, so callers can still observe the loading and error states.
    MonitorResultsDialog* openResults(const QString& id) {
        QTest::mouseClick(card(id)->findChild<IconButton*>("monitorResults"), Qt::LeftButton);
        MonitorResultsDialog* dialog = nullptr;
        // Wrapped in a lambda for the same reason as in openMonitorDialog(); null means the dialog
        // did not appear in time.
        [&] { QTRY_VERIFY((dialog = openDialog<MonitorResultsDialog>())); }();
        return dialog;
    }

private Q_SLOTS:
    // The theme is applied once for the whole run, before any window is created, since several
    // tests compare widget colours with AppTheme's values.
    void initTestCase() { AppTheme::apply(*qApp); }

    void init() {
        // A failed check in init() makes Qt Test skip the test slot, so no test runs without a
        // window.
        QVERIFY(startWindow({1200, 820}));
        QVERIFY(showWindow());
    }

    // A failed check leaves its slot at once and may leave dialogs open. They are rejected one by
    // one until none is found, and the window is stopped after that.
    void cleanup() {
        while (QDialog* d = openDialog()) d->done(QDialog::Rejected);
        stopWindow();
    }

    // ---- what is shown -----------------------------------------------------------------------

    void noMonitorsShowTheEmptyCard() {
        openWith(Json::array());
        QCOMPARE(page->findChild<QLabel*>("monitorsCount")->text(),
                 QStringLiteral("共 0 个监控任务"));
        QWidget* empty = page->findChild<QWidget*>("monitorsEmpty");
        QVERIFY(empty && empty->isVisible());
        // The whole list is compared, so an extra label in the empty card fails just as a changed
        // text does.
        QCOMPARE(labelTexts(empty),
                 (QStringList{"还没有监控任务", "新建 HTTP / TCP / Ping 探测来监控站点可用性"}));
        QVERIFY(cards().isEmpty());
    }

    void theTypeBadgeTakesItsColour_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QColor>("color");
        QTest::newRow("http") << "http"
                              << "HTTP" << AppTheme::teal();
        QTest::newRow("ping") << "ping"
                              << "PING" << AppTheme::blue();
        QTest::newRow("tcp") << "tcp"
                             << "TCP" << AppTheme::amber();
        // Stands for the types without a colour of their own: the badge still shows the name in
        // capitals, but in the secondary text colour.
        QTest::newRow("dns") << "dns"
                             << "DNS" << AppTheme::textSecondary();
        // The type is matched with regard to case although the badge is shown in capitals. "http"
        // and "HTTP" therefore read the same on the card but differ in colour.
        QTest::newRow("HTTP in capitals is not http") << "HTTP"
                                                      << "HTTP" << AppTheme::textSecondary();
    }

    void theTypeBadgeTakesItsColour() {
        QFETCH(QString, type);
        QFETCH(QString, badge);
        QFETCH(QColor, color);
        // The temporary byte array lives until the end of this statement. By then monitor() has
        // copied the characters into the Json value, so the pointer does not outlast its text.
        openWith(Json::array({monitor("m1", "站点", type.toUtf8().constData())}));
        auto* tile = card("m1")->findChild<RoundedFrame*>("typeBadge");
        QCOMPARE(partText(tile, "typeText"), badge);
        // One colour sets the whole tile: 12% opacity for the fill, 40% for the border and full
        // strength for the text.
        QCOMPARE(tile->fill(), AppTheme::alpha(color, 0.12));
        QCOMPARE(tile->border(), AppTheme::alpha(color, 0.40));
        QCOMPARE(tile->findChild<QLabel*>("typeText")->palette().color(QPalette::WindowText),
                 color);
    }

    void cardsShowNameTargetAndState() {
        openWith(Json::array(
            {monitor("m1", "<b>官网</b>", "http", true),
             monitor("m2", "数据库", "tcp", false,
                     {{"target", "10.0.0.2:5432"}, {"intervalSec", 300}, {"timeoutMs", 2000}})}));
        QCOMPARE(page->findChild<QLabel*>("monitorsCount")->text(),
                 QStringLiteral("共 2 个监控任务"));
        // Compared with its tags in place: a name that looks like markup has to reach the label
        // unchanged.
        QCOMPARE(partText(card("m1"), "monitorName"), QStringLiteral("<b>官网</b>"));
        QCOMPARE(partText(card("m1"), "monitorDetail"),
                 QStringLiteral("https://example.com · 每 60s · 超时 5000ms"));
        // The units stay as the backend sends them, seconds for the interval and milliseconds for
        // the timeout: 300 shows as 300s, not as 5 minutes.
        QCOMPARE(partText(card("m2"), "monitorDetail"),
                 QStringLiteral("10.0.0.2:5432 · 每 300s · 超时 2000ms"));
        QCOMPARE(card("m1")->border(), AppTheme::outline());
        QCOMPARE(card("m2")->border(), AppTheme::divider());  // switched off: dimmer
        QVERIFY(card("m1")->findChild<MiniSwitch*>()->value());
        QVERIFY(!card("m2")->findChild<MiniSwitch*>()->value());
        QCOMPARE(card("m1")->findChild<IconButton*>("monitorResults")->toolTip(),
                 QStringLiteral("最近结果"));
        QCOMPARE(card("m1")->findChild<IconButton*>("monitorDelete")->toolTip(),
                 QStringLiteral("删除"));
        QVERIFY(usable("m1") && usable("m2"));
    }

    // ---- loading and failures ----------------------------------------------------------------

    void aFailedFirstLoadShowsTheError_data() {
        QTest::addColumn<StubReply>("failure");
        QTest::addColumn<QString>("text");
        // The backend's own message is shown bare, without the prefix that unreadable or missing
        // answers get.
        QTest::newRow("502 with a message: the message alone")
            << StubReply::json({{"message", "网关错误"}}, 502) << "网关错误";
        QTest::newRow("502 without a message")
            << StubReply::text("<html>bad gateway</html>", 502, "text/html")
            << "请求失败 (HTTP 502)";
        // The status is 200 here, but the body is an object where the page needs a list, so the
        // failure comes from reading it. The exact wording after the prefix is left open.
        QTest::newRow("not a list: the reading failure behind a prefix")
            << StubReply::json({{"monitors", Json::array()}}) << "加载失败：";
        QTest::newRow("no answer: behind a prefix") << StubReply::dropped() << "加载失败：";
    }

    void aFailedFirstLoadShowsTheError() {
        QFETCH(StubReply, failure);
        QFETCH(QString, text);
        _backend->on("GET", kList, failure);
        open();
        // Checked without waiting: the loading view has to be up as soon as the page is pushed.
        QCOMPARE(shown(), QStringLiteral("monitorsLoading"));
        QCOMPARE(page->findChild<KitLoading*>()->message(), QStringLiteral("正在加载监控任务…"));
        QTRY_COMPARE(shown(), QStringLiteral("monitorsErrorHost"));
        auto* error = page->findChild<KitError*>("monitorsError");
        // U+FF1A is the full-width colon. A row that ends with it gives just the prefix, so
        // "加载失败：" must be followed by some reason, while "网关错误" must match exactly.
        if (text.endsWith(QChar(0xFF1A))) {
            QVERIFY2(error->message().startsWith(text) && error->message().size() > text.size(),
                     qPrintable(error->message()));
        } else {
            QCOMPARE(error->message(), text);
        }
        // The new reply has to be in place before the retry click. Its 200 ms delay keeps the
        // loading view up long enough for the check right after the click.
        _backend->on("GET", kList,
                     StubReply::json(Json::array({monitor("m1", "官网")})).after(200));
        QTest::mouseClick(error->retryButton(), Qt::LeftButton);
        QCOMPARE(shown(), QStringLiteral("monitorsLoading"));
        QTRY_COMPARE(shown(), QStringLiteral("monitorsContent"));
        QCOMPARE(cards().size(), 1);
        // A successful retry must also clear the stored error, not just hide its view.
        QVERIFY(!page->error());
    }

    // ---- the busy marks ----------------------------------------------------------------------

    void eachMonitorWaitsForItsOwnAction() {
        _backend->on("GET", kList,
                     StubReply::json(Json::array({monitor("m1", "一"), monitor("m2", "二")})));
        // m1's answer waits until the test releases it.
        _backend->on("PATCH", monitorPath("m1"), StubReply::json(Json::object()).heldBack());
        // Slow enough for both cards to be seen locked, yet answered while m1 is still held.
        _backend->on("PATCH", monitorPath("m2"), StubReply::json(Json::object()).after(100));
        open();
        QTRY_COMPARE(cards().size(), 2);
        QTest::mouseClick(card("m1")->findChild<MiniSwitch*>(), Qt::LeftButton);
        QTest::mouseClick(card("m2")->findChild<MiniSwitch*>(), Qt::LeftButton);
        // No wait here: the click itself has to set the mark, before any answer can arrive.
        // Otherwise a quick second click could send the change twice.
        QVERIFY(disabled("m1") && disabled("m2"));
        // The results stay at hand while a switch runs.
        QVERIFY(card("m1")->findChild<IconButton*>("monitorResults")->isEnabled());
        // m2's answer and its reload end first: m2 is free again, m1 still waits.
        QTRY_VERIFY(usable("m2"));
        // The first load plus at least the reload after m2's change.
        QVERIFY(_backend->count("GET", kList) >= 2);
        // The reload brought a fresh list while m1's request was still open, so the busy mark must
        // survive a reload and may not be cleared for the whole page.
        QVERIFY(disabled("m1"));
        QVERIFY(page->isBusy(QStringLiteral("m1")) && !page->isBusy(QStringLiteral("m2")));
        // Releasing is useful only once m1's request has reached the backend, so the test first
        // waits until it is held.
        QTRY_COMPARE(_backend->heldCount(), 1);
        _backend->releaseHeld();
        QTRY_VERIFY(usable("m1"));
        // monitor() makes enabled monitors by default, so the click asks for the opposite value,
        // false.
        QCOMPARE(_backend->requestsTo("PATCH", monitorPath("m1"))[0].body,
                 QByteArray(R"({"isEnabled":false})"));
    }

    void theSwitchMovesAfterTheReload() {
        // The first load says off and the reload says on. The 200 ms delay leaves a gap between
        // the PATCH and the new list in which the old position can be checked.
        _backend->onSequence(
            "GET", kList,
            {StubReply::json(Json::array({monitor("m1", "一", "http", false)})),
             StubReply::json(Json::array({monitor("m1", "一", "http", true)})).after(200)});
        _backend->on("PATCH", monitorPath("m1"), StubReply::json(Json::object()));
        open();
        QTRY_COMPARE(cards().size(), 1);
        QTest::mouseClick(card("m1")->findChild<MiniSwitch*>(), Qt::LeftButton);
        QTRY_COMPARE(_backend->count("PATCH", monitorPath("m1")), 1);
        QCOMPARE(_backend->requestsTo("PATCH", monitorPath("m1"))[0].body,
                 QByteArray(R"({"isEnabled":true})"));
        // The change has been sent, but the switch still shows the old state: the position comes
        // from the reloaded list, not from the click.
        QVERIFY(!card("m1")->findChild<MiniSwitch*>()->value());
        QTRY_VERIFY(card("m1")->findChild<MiniSwitch*>()->value());
        QCOMPARE(card("m1")->border(), AppTheme::outline());
        QVERIFY(usable("m1"));
        QCOMPARE(shown(), QStringLiteral("monitorsContent"));
        // A successful switch is silent; messages are kept for failures.
        QVERIFY(snackText(_window.get()).isEmpty());
    }

    void failedActionsSayWhatFailed_data() {
        QTest::addColumn<bool>("remove");
        QTest::addColumn<QString>("text");
        QTest::newRow("switch") << false << "操作失败：无权限";
        QTest::newRow("delete") << true << "删除失败：无权限";
    }

    void failedActionsSayWhatFailed() {
        QFETCH(bool, remove);
        QFETCH(QString, text);
        // One body covers both actions, since they differ in the method, the confirmation and the
        // prefix of the message.
        const QByteArray method = remove ? "DELETE" : "PATCH";
        // Without the 100 ms delay the refusal could arrive before the test sees the controls
        // locked.
        _backend->on(method, monitorPath("m1"),
                     StubReply::json({{"message", "无权限"}}, 403).after(100));
        openWith(Json::array({monitor("m1", "一")}));
        if (remove) {
            QTest::mouseClick(card("m1")->findChild<IconButton*>("monitorDelete"), Qt::LeftButton);
            // Deleting goes through a confirmation, and no request is sent until it is accepted.
            // The switch acts at once.
            QDialog* confirm = nullptr;
            QTRY_VERIFY((confirm = openDialog()));
            QTest::mouseClick(dialogButton(confirm, QStringLiteral("删除")), Qt::LeftButton);
        } else {
            QTest::mouseClick(card("m1")->findChild<MiniSwitch*>(), Qt::LeftButton);
        }
        QTRY_VERIFY(disabled("m1"));
        QTRY_COMPARE(snackText(_window.get()), text);
        QCOMPARE(_window->snackBar()->tone(), SnackTone::error);
        QVERIFY(usable("m1"));  // the mark is cleared
        // That something does not happen can only be checked after giving it time: a mistaken
        // reload would show up in the count by now.
        letAnswersArrive(50);
        QCOMPARE(_backend->count("GET", kList), 1);  // no reload follows
        QCOMPARE(cards().size(), 1);
    }

    void deletingAsksFirstAndTheLastLeavesTheEmptyCard() {
        // The second list is empty, so the reload after the delete has to swap the last card for
        // the empty one.
        _backend->onSequence("GET", kList,
                             {StubReply::json(Json::array({monitor("m1", "官网")})),
                              StubReply::json(Json::array())});
        _backend->on("DELETE", monitorPath("m1"), StubReply::empty());
        open();
        QTRY_COMPARE(cards().size(), 1);
        QTest::mouseClick(card("m1")->findChild<IconButton*>("monitorDelete"), Qt::LeftButton);
        QDialog* confirm = nullptr;
        QTRY_VERIFY((confirm = openDialog()));
        QCOMPARE(confirm->windowTitle(), QStringLiteral("删除监控任务"));
        QVERIFY(labelTexts(confirm).contains(QStringLiteral("确定删除「官网」吗？")));
        QTest::mouseClick(dialogButton(confirm, QStringLiteral("取消")), Qt::LeftButton);
        QTRY_VERIFY(!openDialog());
        // The wait gives a wrongly sent DELETE time to arrive before its count is compared with 0.
        letAnswersArrive(50);
        QCOMPARE(_backend->count("DELETE", monitorPath("m1")), 0);
        QVERIFY(usable("m1"));

        // Cancelling must leave the bin working, so the same card is used for the second attempt.
        QTest::mouseClick(card("m1")->findChild<IconButton*>("monitorDelete"), Qt::LeftButton);
        QTRY_VERIFY((confirm = openDialog()));
        QTest::mouseClick(dialogButton(confirm, QStringLiteral("删除")), Qt::LeftButton);
        QTRY_COMPARE(_backend->count("DELETE", monitorPath("m1")), 1);
        QTRY_VERIFY(page->findChild<QWidget*>("monitorsEmpty"));
        QCOMPARE(page->findChild<QLabel*>("monitorsCount")->text(),
                 QStringLiteral("共 0 个监控任务"));
        // The monitor no longer exists, but its busy mark must still go; a leftover mark would
        // lock a later card with the same id.
        QVERIFY(!page->isBusy(QStringLiteral("m1")));
    }

    // ---- the monitor dialog ------------------------------------------------------------------

    void theTargetHintFollowsTheType() {
        openWith(Json::array());
        CreateMonitorDialog* dialog = openMonitorDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("新建监控任务"));
        QLineEdit* target = dialog->targetInput();
        // The first choice is http, whose hint is a sample address, so just its beginning is
        // checked.
        QVERIFY(target->placeholderText().startsWith(QStringLiteral("https://")));
        choose(dialog->typeBox(), QStringLiteral("tcp"));
        QCOMPARE(target->placeholderText(), QStringLiteral("host:port"));
        choose(dialog->typeBox(), QStringLiteral("ping"));
        QCOMPARE(target->placeholderText(), QStringLiteral("域名或 IP"));
        // dns shares the hint of ping, since both take a bare host rather than an address with a
        // port.
        choose(dialog->typeBox(), QStringLiteral("dns"));
        QCOMPARE(target->placeholderText(), QStringLiteral("域名或 IP"));
        QCOMPARE(dialog->typeBox()->currentText(), QStringLiteral("DNS 解析"));
        // The labels are in seconds while the value sent for the timeout is in milliseconds: "5 秒"
        // goes out as 5000, as the row with the start values in the next test expects.
        QCOMPARE(dialog->timeoutBox()->currentText(), QStringLiteral("5 秒"));
        QCOMPARE(dialog->intervalBox()->currentText(), QStringLiteral("60 秒"));
    }

    void theMonitorDialogSendsItsForm_data() {
        QTest::addColumn<QVariantList>("choices");  // type, interval, timeout; empty: defaults
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("the start values")
            << QVariantList()
            << QByteArray(R"({"name":"官网","type":"http","target":"https://a.example",)"
                          R"("intervalSec":60,"timeoutMs":5000})");
        // Each box gets a value other than its default, so a field that ignored its box would show
        // in the body.
        QTest::newRow("changed")
            << QVariantList{"tcp", qint64(1800), qint64(30000)}
            << QByteArray(R"({"name":"官网","type":"tcp","target":"https://a.example",)"
                          R"("intervalSec":1800,"timeoutMs":30000})");
    }

    void theMonitorDialogSendsItsForm() {
        QFETCH(QVariantList, choices);
        QFETCH(QByteArray, body);
        // The list is empty at first and holds the new monitor on reload, so a card can come only
        // from the second load.
        _backend->onSequence("GET", kList,
                             {StubReply::json(Json::array()),
                              StubReply::json(Json::array({monitor("m9", "官网")}))});
        _backend->on("POST", kList, StubReply::json(monitor("m9", "官网"), 201));
        open();
        QTRY_COMPARE(shown(), QStringLiteral("monitorsContent"));
        CreateMonitorDialog* dialog = openMonitorDialog();
        QVERIFY(dialog);
        // Typed with blanks around the name and the target, while the expected body has neither:
        // both are trimmed before they are sent.
        typeInto(dialog->nameInput(), QStringLiteral(" 官网 "));
        typeInto(dialog->targetInput(), QStringLiteral("  https://a.example "));
        if (!choices.isEmpty()) {
            choose(dialog->typeBox(), choices[0]);
            choose(dialog->intervalBox(), choices[1]);
            choose(dialog->timeoutBox(), choices[2]);
        }
        QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
        QTRY_COMPARE(_backend->count("POST", kList), 1);
        // Compared byte by byte, so the order of the keys counts as well as their values.
        QCOMPARE(_backend->requestsTo("POST", kList)[0].body, body);
        QTRY_COMPARE(snackText(_window.get()), QStringLiteral("监控任务已创建"));
        // No wait here: the reloaded list has to be on screen by the time the success message
        // appears.
        QCOMPARE(cards().size(), 1);
    }

    void theMonitorDialogKeepsIncompleteInput_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("target");
        QTest::newRow("empty target") << "官网"
                                      << "";
        // Blanks count as empty, so a field that merely looks filled does not pass.
        QTest::newRow("target of blanks") << "官网"
                                          << "   ";
        QTest::newRow("name of blanks") << "  "
                                        << "example.com";
        QTest::newRow("both empty") << ""
                                    << "";
    }

    void theMonitorDialogKeepsIncompleteInput() {
        QFETCH(QString, name);
        QFETCH(QString, target);
        openWith(Json::array());
        CreateMonitorDialog* dialog = openMonitorDialog();
        QVERIFY(dialog);
        typeInto(dialog->nameInput(), name);
        typeInto(dialog->targetInput(), target);
        QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
        letAnswersArrive(50);
        // Must be the very same dialog, not a new one opened in its place.
        QVERIFY(openDialog<CreateMonitorDialog>() == dialog);
        // The text stays as typed, blanks included. Trimming belongs to sending and must not alter
        // the fields.
        QCOMPARE(dialog->nameInput()->text(), name);
        QCOMPARE(dialog->targetInput()->text(), target);
        QCOMPARE(_backend->count("POST", kList), 0);
        QVERIFY(snackText(_window.get()).isEmpty());
        // Escape gives up the form and must not send it either.
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(!openDialog<CreateMonitorDialog>());
        letAnswersArrive(50);
        QCOMPARE(_backend->count("POST", kList), 0);
    }

    void createOutcomes_data() {
        QTest::addColumn<StubReply>("created");
        QTest::addColumn<StubReply>("reload");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("loads");
        // The monitor exists once the POST succeeds, so a failed reload must not turn the message
        // into a failure. Two loads: the first one and the failed one.
        QTest::newRow("created, reload failed: still created")
            << StubReply::json(monitor("m1", "官网"), 201)
            << StubReply::json({{"message", "列表坏了"}}, 500) << "监控任务已创建" << 2;
        QTest::newRow("refused: nothing reloads")
            << StubReply::json({{"message", "名称重复"}}, 409) << StubReply::json(Json::array())
            << "创建失败：名称重复" << 1;
    }

    void createOutcomes() {
        QFETCH(StubReply, created);
        QFETCH(StubReply, reload);
        QFETCH(QString, text);
        QFETCH(int, loads);
        // In the refused row the second reply stays unused, since no reload may ask for it.
        _backend->onSequence("GET", kList, {StubReply::json(Json::array()), reload});
        _backend->on("POST", kList, created);
        open();
        QTRY_COMPARE(shown(), QStringLiteral("monitorsContent"));
        CreateMonitorDialog* dialog = openMonitorDialog();
        QVERIFY(dialog);
        typeInto(dialog->nameInput(), QStringLiteral("官网"));
        typeInto(dialog->targetInput(), QStringLiteral("example.com"));
        QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
        QTRY_COMPARE(snackText(_window.get()), text);
        // Read as soon as the message appears, so the reload request has to come before the
        // message.
        QCOMPARE(_backend->count("GET", kList), loads);
    }

    // ---- the results dialog ------------------------------------------------------------------

    void theResultsDialogRetriesWithItsOwnRefresh() {
        const QString results = monitorPath("m1") + QStringLiteral("/results");
        // A local time, sent to the page as UTC. The row must convert it back, so the expected
        // "3/7 09:05:30" holds in whatever time zone the test runs.
        const QDateTime probe(QDate(2024, 3, 7), QTime(9, 5, 30));
        const std::string stamp = probe.toUTC().toString(Qt::ISODateWithMs).toStdString();
        // The first load fails and the refresh succeeds after 150 ms, which leaves time to see the
        // spinner in place of the error.
        _backend->onSequence(
            "GET", results,
            {StubReply::json({{"message", "探测服务离线"}}, 503),
             StubReply::json(
                 Json::array({{{"time", stamp},
                               {"isSuccess", true},
                               {"responseMs", 123},
                               {"statusCode", 200},
                               {"errorMsg", "<b>慢</b>"}},
                              {{"time", stamp}, {"isSuccess", false}, {"errorMsg", ""}},
                              {{"time", stamp}, {"isSuccess", true}, {"responseMs", 8}}}))
                 .after(150)});
        openWith(Json::array({monitor("m1", "官网")}));
        MonitorResultsDialog* dialog = openResults(QStringLiteral("m1"));
        QVERIFY(dialog);
        QCOMPARE(partText(dialog, "resultsTitle"), QStringLiteral("官网 · 最近探测"));
        QCOMPARE(dialog->size(), QSize(640, 480));
        QTRY_COMPARE(partText(dialog, "resultsError"), QStringLiteral("探测服务离线"));
        QTest::mouseClick(dialog->findChild<IconButton*>("resultsRefresh"), Qt::LeftButton);
        QVERIFY(dialog->findChild<KitSpinner*>("resultsSpinner"));  // not the old error
        // Refreshing removes the old error as soon as it starts; it must not stand beside the
        // spinner.
        QCOMPARE(partText(dialog, "resultsError"), QStringLiteral("<none>"));
        QTRY_COMPARE(dialog->findChildren<QWidget*>("resultRow").size(), 3);
        const QList<QWidget*> rows = dialog->findChildren<QWidget*>("resultRow");
        // A success with a message shows the message, in primary text.
        auto* first = rows[0]->findChild<ClampedText*>("resultText");
        QCOMPARE(first->text(), QStringLiteral("<b>慢</b>"));
        QCOMPARE(first->color(), AppTheme::textPrimary());
        QCOMPARE(partText(rows[0], "resultMs"), QStringLiteral("123ms"));
        QCOMPARE(partText(rows[0], "resultStatus"), QStringLiteral("HTTP 200"));
        // Month and day have no leading zero, while the hour, minute and second have two digits.
        QCOMPARE(partText(rows[0], "resultTime"), QStringLiteral("3/7 09:05:30"));
        // An empty message falls back to the outcome; no figures where none came.
        auto* second = rows[1]->findChild<ClampedText*>("resultText");
        QCOMPARE(second->text(), QStringLiteral("失败"));
        QCOMPARE(second->color(), AppTheme::textSecondary());
        // The answer left out responseMs, so the part is absent altogether rather than showing
        // 0ms.
        QCOMPARE(partText(rows[1], "resultMs"), QStringLiteral("<none>"));
        QCOMPARE(partText(rows[1], "resultStatus"), QStringLiteral("<none>"));
        QCOMPARE(partText(rows[2], "resultText"), QStringLiteral("成功"));
        QCOMPARE(partText(rows[2], "resultStatus"), QStringLiteral("<none>"));

        QTest::mouseClick(dialog->findChild<IconButton*>("resultsClose"), Qt::LeftButton);
        QTRY_VERIFY(!openDialog<MonitorResultsDialog>());
        QCOMPARE(cards().size(), 1);  // the page does not reload for it
        QCOMPARE(_backend->count("GET", kList), 1);
    }

    void noResultsSaySo() {
        _backend->on("GET", monitorPath("m1") + QStringLiteral("/results"),
                     StubReply::json(Json::array()));
        openWith(Json::array({monitor("m1", "官网")}));
        MonitorResultsDialog* dialog = openResults(QStringLiteral("m1"));
        QVERIFY(dialog);
        QTRY_COMPARE(partText(dialog, "resultsEmpty"), QStringLiteral("暂无探测结果"));
    }

    void closingTheResultsDialogMidLoadIsQuiet() {
        const QString results = monitorPath("m1") + QStringLiteral("/results");
        _backend->on("GET", results, StubReply::json(Json::array()).after(300));
        openWith(Json::array({monitor("m1", "官网")}));
        // Guarded, because the test watches for the dialog's deletion; a plain pointer would
        // dangle.
        QPointer<MonitorResultsDialog> dialog = openResults(QStringLiteral("m1"));
        QVERIFY(dialog);
        // Closing counts as mid-load only once the request has arrived, so the test waits for it
        // first.
        QTRY_COMPARE(_backend->count("GET", results), 1);
        QTest::mouseClick(dialog->findChild<IconButton*>("resultsClose"), Qt::LeftButton);
        QTRY_VERIFY(dialog.isNull());  // deleted once closed
        // Longer than the 300 ms reply, so the answer comes in after the dialog is gone and must
        // touch nothing.
        letAnswersArrive(400);
        QCOMPARE(shown(), QStringLiteral("monitorsContent"));
        QCOMPARE(_backend->count("GET", kList), 1);
    }

    // ---- the page going away -----------------------------------------------------------------

    void answersAfterTheCloseChangeNothing() {
        _backend->on("PATCH", monitorPath("m1"), StubReply::json(Json::object()).after(300));
        _backend->on("GET", monitorPath("m1") + QStringLiteral("/results"),
                     StubReply::json(Json::array()).after(300));
        openWith(Json::array({monitor("m1", "官网")}));
        QTest::mouseClick(card("m1")->findChild<MiniSwitch*>(), Qt::LeftButton);
        // Leaves two requests open at once, one from the page and one from its dialog.
        QVERIFY(openResults(QStringLiteral("m1")));
        QTRY_COMPARE(_backend->count("PATCH", monitorPath("m1")), 1);
        // Replaces the page while both answers are due. Its destruction may come a little later,
        // hence the waits below.
        _window->stack()->replaceAll(new QWidget, PageTransition::none());
        QTRY_VERIFY(page.isNull());
        QTRY_VERIFY(!openDialog<MonitorResultsDialog>());  // it closes with its page
        // Twice the replies' delay, so both answers have come due before the final checks.
        letAnswersArrive(600);
        // The PATCH succeeded, which would normally start a reload; with the page gone none may
        // follow.
        QCOMPARE(_backend->count("GET", kList), 1);
        QVERIFY(snackText(_window.get()).isEmpty());
    }
};

// Creates the QApplication that widgets need. The .moc include after it is required because a
// class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestMonitorsPage)
#include "test_monitors_page.moc"
