// The alerts page against the stand-in backend, in a real window: the chips, the event cards
// and rule rows, the operator's actions with their requests and messages, the rule dialog, the
// failures and the quiet refresh.
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QtTest>

#include "alerts_test_support.h"
#include "pages/alerts/alerts_page.h"
#include "pages/alerts/alerts_widgets.h"
#include "pages/alerts/create_rule_dialog.h"
#include "support/lazy_list_checks.h"
#include "support/mark_checks.h"
#include "support/page_fixture.h"
#include "support/scroll_helpers.h"
#include "theme/app_theme.h"
#include "widgets/kit_display.h"
#include "widgets/kit_states.h"
#include "widgets/lazy_cards.h"
#include "widgets/mini_switch.h"

// Test table columns hold their values as QVariant, so both types need a metatype before
// addColumn() and QFETCH can use them.
Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(StubReply)

namespace {

// The two paths are easily mixed up: `alert-events` lists the events, while `alerts` lists the
// rules.
const QString kEvents = QStringLiteral("/workspaces/w1/alert-events");
const QString kRules = QStringLiteral("/workspaces/w1/alerts");
// Object names of the page's three views: the spinner, the failure and the lists. shownView()
// tries them in this order and returns the first visible one.
const QStringList kViews{"alertsLoading", "alertsErrorHost", "alertsContent"};

// A UTC time stamp in whole seconds, `seconds` before now. The quotes in the format make T and Z
// literal characters. The value moves with the clock, so two calls may differ; manyEvents()
// therefore sets a fixed time instead.
std::string isoAgo(qint64 seconds) {
    return QDateTime::currentDateTimeUtc()
        .addSecs(-seconds)
        .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"))
        .toStdString();
}

// Builds an event of rule r1, five minutes old. Entries of `extra` are written last, so they
// replace a default of the same key or add a new one: `{{"ruleName", nullptr}}` turns the name
// into a JSON null, not into a missing key.
Json alertEvent(const char* id, const char* severity, bool resolved, Json extra = Json::object()) {
    Json o = {{"id", id},
              {"ruleId", "r1"},
              {"ruleName", std::string("规则-") + id},
              {"severity", severity},
              {"message", std::string("消息 ") + id},
              {"isResolved", resolved},
              {"createdAt", isoAgo(300)}};
    for (auto it = extra.begin(); it != extra.end(); ++it) o[it.key()] = it.value();
    return o;
}

// Events e0, e1, … alternately open and resolved, all from one fixed moment (a reload must
// bring the very same events).
Json manyEvents(int count) {
    Json events = Json::array();
    for (int i = 0; i < count; ++i) {
        // Odd indexes are resolved, so 20000 events give 10000 of each kind. The temporary id
        // string lives until the end of this statement, after alertEvent() has copied its
        // characters.
        events.push_back(alertEvent(("e" + std::to_string(i)).c_str(), "warning", i % 2 == 1,
                                    {{"createdAt", "2026-03-07T01:05:00Z"}}));
    }
    return events;
}

// `threshold` is a Json and not a double so that a test can put a whole number (80) or a real one
// (90.0) into the answer.
Json rule(const char* id, const char* name, bool enabled = true, const char* metric = "cpu",
          const char* op = ">", Json threshold = 80) {
    return {{"id", id},       {"name", name},           {"metric", metric},
            {"operator", op}, {"threshold", threshold}, {"isEnabled", enabled}};
}

// Travels through the test table as an int and is cast back in failedActionsSayWhatFailed().
enum class Action { resolve, toggle, remove, create };

Json ruleReply() {
    return rule("new", "新规则");
}

}  // namespace

// A test registers the backend's answers, opens the page with open() or openWith(), works its
// widgets through object names and checks the texts shown and the requests the backend counted.
// The page asks for the events first and for the rules after them, which several tests rely on
// when they hold back or fail one of the two. Tests that want the periodic refresh lower
// refreshIntervalMs before they open the page.
class TestAlertsPage : public PageFixture {
    Q_OBJECT

    QPointer<AlertsPage> page;

    // Registers no answers, so those must be in place before the call: the page starts loading
    // once it is opened. The push has no transition, and the page goes away with the stack's
    // content or the window, which the QPointer shows.
    AlertsPage* open() {
        page = new AlertsPage(QStringLiteral("w1"));
        _window->stack()->push(page, PageTransition::none());
        return page;
    }

    // Serves `events` and `rules` and opens the page once they show.
    void openWith(const Json& events, const Json& rules) {
        _backend->on("GET", kEvents, StubReply::json(events));
        _backend->on("GET", kRules, StubReply::json(rules));
        open();
        // The wait has a limit of its own because the list of 20000 events comes through here too.
        QTRY_COMPARE_WITH_TIMEOUT(shownView(page, kViews), QStringLiteral("alertsContent"),
                                  kLongListWaitMs);
    }

    QString shown() const { return shownView(page, kViews); }

    // The whole text with its count, such as "规则 2". The name has to be that of an existing chip,
    // as the result of findChild() is used directly.
    QString chip(const char* name) const {
        return page->findChild<StatChip*>(QString::fromLatin1(name))->text();
    }

    // Finds the cards by type and by an object name ending in "Event". A long list has only the
    // cards around the visible part built, so the count is that of built cards, not of events. The
    // tests read the result as being in list order.
    QList<QWidget*> eventCards() const {
        QList<QWidget*> out;
        for (auto* w : page->findChild<QWidget*>("eventsSection")->findChildren<RoundedFrame*>())
            if (w->objectName().endsWith(QStringLiteral("Event"))) out << w;
        return out;
    }

    // Whether the page has laid out the event list at the height its cards take, so the
    // scroll bar reaches them all.
    bool eventListSettled() const {
        // Three things must agree: the list has the height it asks for, the scrolled content is
        // tall enough to hold it, and the scroll range matches that content. With content 3000
        // high and a viewport of 800, the maximum has to be 2200. Moving the bar earlier would aim
        // at a range that is still changing.
        auto* list = page->findChild<QWidget*>("eventsSection")->findChild<LazyCardsBase*>();
        auto* area = page->findChild<QScrollArea*>("alertsContent");
        return list && list->height() == list->sizeHint().height() &&
               area->widget()->height() >= list->height() &&
               area->verticalScrollBar()->maximum() ==
                   area->widget()->height() - area->viewport()->height();
    }

    QList<QWidget*> ruleRows() const {
        return page->findChild<QWidget*>("rulesSection")->findChildren<QWidget*>("ruleRow");
    }

    static QString textOf(QWidget* within, const char* name) {
        QWidget* w = within->findChild<QWidget*>(QString::fromLatin1(name));
        if (!w) return QStringLiteral("<none>");
        if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
        return w->accessibleName();
    }

    static QStringList emptyTexts(QWidget* within) {
        QStringList out;
        for (auto* l : within->findChildren<QLabel*>("emptyText"))
            if (l->isVisible()) out << l->text();
        return out;
    }

    // Opens the rule dialog from the page's button.
    CreateRuleDialog* openRuleDialog() {
        QTest::mouseClick(page->findChild<QPushButton*>("newRuleButton"), Qt::LeftButton);
        CreateRuleDialog* dialog = nullptr;
        // The lambda is there because a failing QTRY_VERIFY returns without a value, which a
        // function returning a pointer can't do. On a timeout `dialog` stays null, so callers
        // check it first. The double parentheses mark the assignment as intended.
        [&] { QTRY_VERIFY((dialog = openDialog<CreateRuleDialog>())); }();
        return dialog;
    }

    // Picks an entry by its data rather than its label. findData() gives -1 for a value the box
    // does not offer, and the failure message then names that value.
    static void choose(QComboBox* box, const QVariant& value) {
        const int index = box->findData(value);
        QVERIFY2(index >= 0, qPrintable(value.toString()));
        box->setCurrentIndex(index);
    }

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }

    void init() {
        // One hour, so no refresh fires in tests that don't ask for one. Those that do use 50 to
        // 150 ms, set before the page is opened.
        AlertsPage::refreshIntervalMs = 3'600'000;
        // The window's size decides how many cards are in view, which the bounds in the long-list
        // tests depend on.
        QVERIFY(startWindow({1200, 820}));
        QVERIFY(showWindow());
    }

    void cleanup() {
        // A test that stopped half-way can leave its dialog open. It is closed before the window
        // is torn down, so that openDialog() in the next test doesn't find it.
        if (QDialog* d = openDialog()) d->reject();
        stopWindow();
        AlertsPage::refreshIntervalMs = 30'000;
    }

    // ---- what is shown -----------------------------------------------------------------------

    void chipsCountEventsAndRules() {
        // e1 and e3 are open, the other three resolved. The rules chip counts both rules, though
        // r2 is switched off.
        openWith(
            Json::array({alertEvent("e1", "critical", false), alertEvent("e2", "warning", true),
                         alertEvent("e3", "info", false), alertEvent("e4", "warning", true),
                         alertEvent("e5", "warning", true)}),
            Json::array({rule("r1", "a"), rule("r2", "b", false)}));
        QCOMPARE(chip("openChip"), QStringLiteral("未处理 2"));
        QCOMPARE(chip("resolvedChip"), QStringLiteral("已处理 3"));
        QCOMPARE(chip("rulesChip"), QStringLiteral("规则 2"));
        QCOMPARE(eventCards().size(), 5);  // resolved and open alike, in the order received
        QStringList titles;
        for (QWidget* card : eventCards()) titles << textOf(card, "eventTitle");
        QCOMPARE(titles, (QStringList{"规则-e1", "规则-e2", "规则-e3", "规则-e4", "规则-e5"}));
    }

    // `tone` is the colour of the dot and, at 40 % opacity, of an open event's border. Severities
    // are matched whatever their case, "emergency" is shown as critical, and an unknown one keeps
    // its own name in capitals with the info colour. Being resolved outweighs the severity.
    void eventCardFollowsItsSeverity_data() {
        QTest::addColumn<QString>("severity");
        QTest::addColumn<bool>("resolved");
        QTest::addColumn<QString>("label");  // "<none>": no label
        QTest::addColumn<QColor>("tone");
        QTest::newRow("Critical in any case")
            << "Critical" << false << "CRITICAL" << AppTheme::rose();
        QTest::newRow("emergency reads critical")
            << "emergency" << false << "CRITICAL" << AppTheme::rose();
        QTest::newRow("warning") << "WARNING" << false << "WARNING" << AppTheme::amber();
        QTest::newRow("info") << "info" << false << "INFO" << AppTheme::blue();
        QTest::newRow("unknown in capitals") << "notice" << false << "NOTICE" << AppTheme::blue();
        QTest::newRow("resolved: muted, no label")
            << "critical" << true << "<none>" << AppTheme::muted();
    }

    void eventCardFollowsItsSeverity() {
        QFETCH(QString, severity);
        QFETCH(bool, resolved);
        QFETCH(QString, label);
        QFETCH(QColor, tone);
        openWith(Json::array({alertEvent("e1", severity.toUtf8().constData(), resolved)}),
                 Json::array());
        // value(0) gives null for an empty list, where an index would be out of range, so a
        // missing card is reported by the next line.
        QWidget* card = eventCards().value(0);
        QVERIFY(card);
        QCOMPARE(textOf(card, "eventSeverity"), label);
        QCOMPARE(card->findChild<Dot*>("eventDot")->color(), tone);
        // The cast holds because eventCards() collects RoundedFrame objects only.
        auto* frame = static_cast<RoundedFrame*>(card);
        QCOMPARE(frame->border(), resolved ? AppTheme::outline() : AppTheme::alpha(tone, 0.40));
        QCOMPARE(card->findChild<QPushButton*>("resolveButton") != nullptr, !resolved);
        QCOMPARE(textOf(card, "eventMessage"), QStringLiteral("消息 e1"));
        // alertEvent() dates the event 300 seconds back and the minutes are rounded down, so the
        // text holds for an age of 300 to 359 seconds.
        QCOMPARE(textOf(card, "eventTime"), QStringLiteral("5 分钟前"));
    }

    void backendTextsStayPlain() {
        // Markup in a backend text has to be shown letter for letter. A null rule name and an
        // empty one both give the "未知规则" title.
        openWith(
            Json::array({alertEvent("e1", "critical", false,
                                    {{"ruleName", "<b>粗</b>"}, {"message", "<a href='x'>y</a>"}}),
                         alertEvent("e2", "warning", false, {{"ruleName", nullptr}}),
                         alertEvent("e3", "warning", false, {{"ruleName", ""}})}),
            Json::array({rule("r1", "<i>斜</i>")}));
        const QList<QWidget*> cards = eventCards();
        QCOMPARE(textOf(cards[0], "eventTitle"), QStringLiteral("<b>粗</b>"));
        QCOMPARE(textOf(cards[0], "eventMessage"), QStringLiteral("<a href='x'>y</a>"));
        QCOMPARE(textOf(cards[1], "eventTitle"), QStringLiteral("未知规则"));
        QCOMPARE(textOf(cards[2], "eventTitle"), QStringLiteral("未知规则"));
        QCOMPARE(textOf(ruleRows()[0], "ruleName"), QStringLiteral("<i>斜</i>"));
        // Covers the page's other labels as well: with its default automatic format, a QLabel
        // would render a text that looks like HTML.
        for (auto* l : page->findChildren<QLabel*>()) QCOMPARE(l->textFormat(), Qt::PlainText);
    }

    // An event's title and message and a rule's name show a control as its escape in the mark
    // style, in the delete question too; the same characters typed are text. Resolving the
    // event and deleting the rule name them as the backend did, byte for byte.
    void backendTextsShowControlsAsMarks_data() {
        mark_checks::addControlColumns();
        mark_checks::addControlRows();
    }
    void backendTextsShowControlsAsMarks() {
        QFETCH(QString, control);
        QFETCH(QString, escape);
        // Puts the row's control character between two pieces: `with("r", "1")` is an id made of
        // r, the control and 1.
        const auto with = [&control](const char* head, const char* tail) {
            return QString::fromUtf8(head) + control + QString::fromUtf8(tail);
        };
        const QString ruleId = with("r", "1");
        const QString eventId = with("e", "1");
        // Percent-encodes the UTF-8 bytes, as the request path carries them: U+202E becomes
        // %E2%80%AE.
        const auto encoded = [](const QString& id) {
            return QString::fromLatin1(QUrl::toPercentEncoding(id));
        };
        const QString resolvePath = QStringLiteral("/workspaces/w1/alerts/") + encoded(ruleId) +
                                    QStringLiteral("/events/") + encoded(eventId);
        const QString deletePath = QStringLiteral("/workspaces/w1/alerts/") + encoded(ruleId);
        // Registered under the exact encoded ids, and counted under them further down, so the
        // counts reach 1 only if the page sends the ids unchanged and not in their escaped display
        // form.
        _backend->on("PATCH", resolvePath, StubReply::empty());
        _backend->on("DELETE", deletePath, StubReply::empty());
        Json marked = alertEvent("", "info", false,
                                 {{"id", toStd(eventId)},
                                  {"ruleId", toStd(ruleId)},
                                  {"ruleName", toStd(with("磁盘", "满"))},
                                  {"message", toStd(with("web-01 ", " 97%"))}});
        // The doubled backslash puts six ordinary characters into the text, the escape spelled
        // out, where the first event holds a control character itself. The two can read alike on
        // screen, so only the mark style tells them apart.
        Json typed = alertEvent("e2", "info", false,
                                {{"ruleName", "磁盘\\u202E满"}, {"message", "web-01 \\u2067 97%"}});
        Json markedRule = rule("", "");
        markedRule["id"] = toStd(ruleId);
        markedRule["name"] = toStd(with("cpu-", "-high"));
        openWith(Json::array({marked, typed}),
                 Json::array({markedRule, rule("r2", "cpu-\\u200F-high")}));

        const QList<QWidget*> cards = eventCards();
        QCOMPARE(textOf(cards[0], "eventTitle"),
                 QStringLiteral("磁盘") + escape + QStringLiteral("满"));
        QCOMPARE(textOf(cards[0], "eventMessage"),
                 QStringLiteral("web-01 ") + escape + QStringLiteral(" 97%"));
        QCOMPARE(textOf(ruleRows()[0], "ruleName"),
                 QStringLiteral("cpu-") + escape + QStringLiteral("-high"));
        // Similar text, different drawing: pixels in the mark style have to be present on the
        // first card and absent from the second, whose text was typed.
        for (const char* part : {"eventTitle", "eventMessage"}) {
            QVERIFY2(mark_checks::markPixels(cards[0]->findChild<QWidget*>(part)) > 0, part);
            QCOMPARE(mark_checks::markPixels(cards[1]->findChild<QWidget*>(part)), 0);
        }
        QVERIFY(mark_checks::markPixels(ruleRows()[0]->findChild<QWidget*>("ruleName")) > 0);
        QCOMPARE(mark_checks::markPixels(ruleRows()[1]->findChild<QWidget*>("ruleName")), 0);

        QTest::mouseClick(cards[0]->findChild<QPushButton*>("resolveButton"), Qt::LeftButton);
        QTRY_COMPARE(_backend->count("PATCH", resolvePath), 1);

        // The row is looked up again here, since the resolve above may have led to a reload by
        // now.
        QTest::mouseClick(ruleRows()[0]->findChild<IconButton*>("ruleDelete"), Qt::LeftButton);
        QDialog* confirm = nullptr;
        QTRY_VERIFY((confirm = openDialog()));
        const QString question =
            QStringLiteral("确定删除「cpu-") + escape + QStringLiteral("-high」吗？");
        QLabel* shownQuestion = nullptr;
        for (auto* l : confirm->findChildren<QLabel*>())
            if (l->text() == question) shownQuestion = l;
        QVERIFY(shownQuestion);
        QVERIFY(mark_checks::markPixels(shownQuestion) > 0);
        QTest::mouseClick(dialogButton(confirm, QStringLiteral("删除")), Qt::LeftButton);
        QTRY_COMPARE(_backend->count("DELETE", deletePath), 1);
    }

    // 2000 letters without a blank, so the text can't be wrapped between words. Two lines are
    // drawn, the second ending in an ellipsis (U+2026), while the accessible name keeps the 2000
    // characters.
    void aLongMessageStopsAfterTwoLines() {
        const std::string longText(2000, 'x');
        openWith(Json::array({alertEvent("e1", "warning", false, {{"message", longText}})}),
                 Json::array());
        auto* message = eventCards()[0]->findChild<ClampedText*>("eventMessage");
        const QStringList lines = message->shownLines();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[1].endsWith(QChar(0x2026)));
        QCOMPARE(message->accessibleName().size(), 2000);
    }

    // Four lower-case metric names have labels of their own, the match being case-sensitive; the
    // others here are put in capitals. The operator is shown as received. A whole threshold has no
    // decimals, even when it came as 90.0, and others get one: 2.34 becomes 2.3 and 0.04 becomes
    // 0.0.
    void ruleRowsShowTheirCondition_data() {
        QTest::addColumn<QString>("metric");
        QTest::addColumn<QString>("op");
        QTest::addColumn<Json>("threshold");
        QTest::addColumn<QString>("condition");
        QTest::newRow("cpu, whole threshold") << "cpu"
                                              << ">" << Json(80) << "CPU > 80";
        QTest::newRow("whole real") << "memory"
                                    << "gte" << Json(90.0) << "内存 gte 90";
        QTest::newRow("one decimal") << "disk"
                                     << "<" << Json(85.5) << "磁盘 < 85.5";
        QTest::newRow("small fraction rounds") << "network"
                                               << "lt" << Json(0.04) << "网络 lt 0.0";
        QTest::newRow("ping") << "ping"
                              << "≤" << Json(120) << "PING ≤ 120";
        QTest::newRow("Memory in capitals is not 内存") << "Memory"
                                                        << ">" << Json(1) << "MEMORY > 1";
        QTest::newRow("unknown metric") << "load"
                                        << ">" << Json(2.34) << "LOAD > 2.3";
    }

    void ruleRowsShowTheirCondition() {
        QFETCH(QString, metric);
        QFETCH(QString, op);
        QFETCH(Json, threshold);
        QFETCH(QString, condition);
        openWith(Json::array(), Json::array({rule("r1", "规则", true, metric.toUtf8().constData(),
                                                  op.toUtf8().constData(), threshold)}));
        QCOMPARE(textOf(ruleRows()[0], "ruleCondition"), condition);
    }

    // A rule that is off differs in its dot's colour and its switch's value. Its switch and bin
    // stay enabled, so it can still be turned on or deleted.
    void ruleRowsShowTheirState() {
        openWith(Json::array(), Json::array({rule("r1", "开", true), rule("r2", "关", false)}));
        const QList<QWidget*> rows = ruleRows();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0]->findChild<Dot*>("ruleDot")->color(), AppTheme::green());
        QCOMPARE(rows[1]->findChild<Dot*>("ruleDot")->color(), AppTheme::muted());
        QVERIFY(rows[0]->findChild<MiniSwitch*>()->value());
        QVERIFY(!rows[1]->findChild<MiniSwitch*>()->value());
        for (QWidget* row : rows) {
            QVERIFY(row->findChild<MiniSwitch*>()->isEnabled());
            auto* bin = row->findChild<IconButton*>("ruleDelete");
            QVERIFY(bin->isEnabled());
            QCOMPARE(bin->toolTip(), QStringLiteral("删除规则"));
        }
    }

    // Both sections show their placeholder, and the chip of open events stays with a count of
    // zero.
    void emptyListsSayso() {
        openWith(Json::array(), Json::array());
        QCOMPARE(emptyTexts(page->findChild<QWidget*>("eventsSection")),
                 QStringList{"暂无告警事件，一切正常"});
        QCOMPARE(emptyTexts(page->findChild<QWidget*>("rulesSection")),
                 QStringList{"尚未配置告警规则"});
        QCOMPARE(chip("openChip"), QStringLiteral("未处理 0"));
    }

    // ---- loading and failures ----------------------------------------------------------------

    void eventsFailingShowTheErrorThenRetryLoads() {
        // The second answer is delayed by 200 ms so that the spinner is still up when it is
        // checked right after the click on the retry button.
        _backend->onSequence(
            "GET", kEvents,
            {StubReply::json({{"message", "服务不可用"}}, 503),
             StubReply::json(Json::array({alertEvent("e1", "warning", false)})).after(200)});
        _backend->on("GET", kRules, StubReply::json(Json::array({rule("r1", "a")})));
        open();
        QCOMPARE(shown(), QStringLiteral("alertsLoading"));
        QCOMPARE(page->findChild<KitLoading*>()->message(), QStringLiteral("正在同步告警数据…"));
        QTRY_COMPARE(shown(), QStringLiteral("alertsErrorHost"));
        auto* error = page->findChild<KitError*>("alertsError");
        QCOMPARE(error->message(), QStringLiteral("服务不可用"));
        QCOMPARE(error->retryButton()->text(), QStringLiteral("重试"));
        // The rules are not asked for when the events failed.
        QCOMPARE(_backend->count("GET", kRules), 0);
        QTest::mouseClick(error->retryButton(), Qt::LeftButton);
        QCOMPARE(shown(), QStringLiteral("alertsLoading"));
        QTRY_COMPARE(shown(), QStringLiteral("alertsContent"));
        QCOMPARE(eventCards().size(), 1);
        QCOMPARE(chip("rulesChip"), QStringLiteral("规则 1"));
        QVERIFY(!page->error());
    }

    // Three ways to get no usable rules: an error status, a JSON object where a list is expected,
    // and a dropped answer.
    void rulesFailingAloneGiveAnEmptyRuleList_data() {
        QTest::addColumn<StubReply>("rules");
        QTest::newRow("backend error") << StubReply::json({{"message", "坏了"}}, 500);
        QTest::newRow("not a list") << StubReply::json({{"rules", Json::array()}});
        QTest::newRow("dropped") << StubReply::dropped();
    }

    void rulesFailingAloneGiveAnEmptyRuleList() {
        QFETCH(StubReply, rules);
        // The short period makes the page itself start the second load, the one whose rules fail.
        AlertsPage::refreshIntervalMs = 150;
        _backend->on("GET", kEvents,
                     StubReply::json(Json::array({alertEvent("e1", "warning", false)})));
        _backend->onSequence(
            "GET", kRules,
            {StubReply::json(Json::array({rule("r1", "a"), rule("r2", "b")})),
             rules.after(600)});  // the first answer's list stays long enough to be seen
        open();
        QTRY_COMPARE(chip("rulesChip"), QStringLiteral("规则 2"));
        // The next load's rules fail: the list empties, the events stay, no error is recorded.
        QTRY_COMPARE(chip("rulesChip"), QStringLiteral("规则 0"));
        QCOMPARE(emptyTexts(page->findChild<QWidget*>("rulesSection")),
                 QStringList{"尚未配置告警规则"});
        QCOMPARE(eventCards().size(), 1);
        QCOMPARE(shown(), QStringLiteral("alertsContent"));
        QVERIFY(!page->error());
    }

    // The second answer comes 300 ms late, so once the second request has been counted the reload
    // is still under way. That is the moment when the view is checked; the chip changes
    // afterwards.
    void theQuietRefreshNeverShowsTheSpinner() {
        AlertsPage::refreshIntervalMs = 120;
        _backend->onSequence(
            "GET", kEvents,
            {StubReply::json(Json::array({alertEvent("e1", "warning", false)})),
             StubReply::json(Json::array({alertEvent("e1", "warning", true)})).after(300)});
        _backend->on("GET", kRules, StubReply::json(Json::array()));
        open();
        QTRY_COMPARE(chip("openChip"), QStringLiteral("未处理 1"));
        QTRY_VERIFY(_backend->count("GET", kEvents) >= 2);
        QCOMPARE(shown(), QStringLiteral("alertsContent"));
        QTRY_COMPARE(chip("openChip"), QStringLiteral("未处理 0"));
        QCOMPARE(chip("resolvedChip"), QStringLiteral("已处理 1"));
    }

    void aFailedRefreshKeepsHeldEventsButNotBareRules() {
        AlertsPage::refreshIntervalMs = 150;
        // With events held, a failed refresh changes nothing visible.
        _backend->onSequence("GET", kEvents,
                             {StubReply::json(Json::array({alertEvent("e1", "warning", false)})),
                              StubReply::json({{"message", "维护中"}}, 503)});
        _backend->on("GET", kRules, StubReply::json(Json::array({rule("r1", "a")})));
        open();
        QTRY_COMPARE(eventCards().size(), 1);
        // A failed refresh does record its message in error(), so waiting for it proves that the
        // failure has been handled before the view is checked.
        QTRY_COMPARE(page->error(), std::optional<QString>("维护中"));
        QCOMPARE(shown(), QStringLiteral("alertsContent"));
        QCOMPARE(eventCards().size(), 1);
        // The second half needs a page that has never held events, so it gets a new window and its
        // answers are registered anew.
        stopWindow();

        // Rules alone do not hold the page: a failed refresh shows the error view.
        QVERIFY(startWindow({1200, 820}));
        QVERIFY(showWindow());
        // An empty event list, then a failure. The 600 ms leave time to see the rule arrive before
        // the error view takes over.
        _backend->onSequence("GET", kEvents,
                             {StubReply::json(Json::array()),
                              StubReply::json({{"message", "维护中"}}, 503).after(600)});
        _backend->on("GET", kRules, StubReply::json(Json::array({rule("r1", "a")})));
        open();
        QTRY_COMPARE(page->rules().size(), 1);
        QTRY_COMPARE(shown(), QStringLiteral("alertsErrorHost"));
        QCOMPARE(page->findChild<KitError*>("alertsError")->message(), QStringLiteral("维护中"));
        QCOMPARE(page->rules().size(), 1);  // kept, only not shown
    }

    // A backend slower than the period: the ticks meanwhile start no second load, and the
    // refresh goes on once the answer is in.
    void aTickWhileALoadRunsStartsNoOther_data() {
        // A load is two requests in a row. Holding the events keeps it in its first half, holding
        // the rules in its second, with the events already answered; a tick in either half must be
        // ignored.
        QTest::addColumn<bool>("holdRules");
        QTest::newRow("events held") << false;
        QTest::newRow("rules held") << true;
    }
    void aTickWhileALoadRunsStartsNoOther() {
        QFETCH(bool, holdRules);
        AlertsPage::refreshIntervalMs = 50;
        _backend->on(
            "GET", kEvents,
            holdRules ? StubReply::json(manyEvents(3)) : StubReply::json(manyEvents(3)).heldBack());
        _backend->on(
            "GET", kRules,
            holdRules ? StubReply::json(Json::array()).heldBack() : StubReply::json(Json::array()));
        open();
        QTRY_COMPARE(_backend->heldCount(), 1);
        letAnswersArrive(400);  // eight ticks
        QCOMPARE(_backend->count("GET", kEvents), 1);
        QCOMPARE(_backend->heldCount(), 1);

        // New answers are registered before the held one is let go, or the next load would be held
        // back as well.
        _backend->on("GET", kEvents, StubReply::json(manyEvents(3)));
        _backend->on("GET", kRules, StubReply::json(Json::array()));
        _backend->releaseHeld();
        QTRY_COMPARE(eventCards().size(), 3);
        // The first load plus two more, so the refresh has resumed and keeps repeating.
        QTRY_VERIFY(_backend->count("GET", kEvents) >= 3);
    }

    void theRefreshStopsWithThePage() {
        AlertsPage::refreshIntervalMs = 100;
        _backend->on("GET", kEvents, StubReply::json(Json::array()).after(150));
        _backend->on("GET", kRules, StubReply::json(Json::array()));
        open();
        QVERIFY(page->isRefreshing());
        QTRY_VERIFY(_backend->count("GET", kEvents) >= 2);
        _window.reset();
        QVERIFY(page.isNull());
        // Requests already sent may still reach the backend. They are let in before the count is
        // taken, and the 500 ms after it span five periods.
        letAnswersArrive(50);
        const int asked = _backend->count("GET", kEvents);
        letAnswersArrive(500);
        QCOMPARE(_backend->count("GET", kEvents), asked);
    }

    // ---- long lists --------------------------------------------------------------------------

    void aLongListBuildsOnlyTheCardsInViewAndMoreAsItScrolls() {
        // Half of the events are open, so the chips show 10000 each, though fewer than 40 cards
        // get built: the counts come from the events, not from the widgets.
        openWith(manyEvents(20000), Json::array({rule("r1", "a")}));
        QCOMPARE(chip("openChip"), QStringLiteral("未处理 10000"));
        QCOMPARE(chip("resolvedChip"), QStringLiteral("已处理 10000"));
        QTRY_VERIFY(!eventCards().isEmpty());
        QVERIFY2(eventCards().size() < 40, qPrintable(QString::number(eventCards().size())));
        QCOMPARE(textOf(eventCards()[0], "eventTitle"), QStringLiteral("规则-e0"));

        // The operator drags the page's scroll bar half-way down, once it is there.
        QTRY_VERIFY(eventListSettled());
        QScrollBar* bar = page->findChild<QScrollArea*>("alertsContent")->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        QTRY_VERIFY(textOf(eventCards().value(0), "eventTitle") != QStringLiteral("规则-e0"));
        // The cards of a jump come over a few turns, those in view first: once all have come,
        // they are the events in order, none left out.
        const auto inOrder = [this] {
            // Takes the number of the first card and expects the rest to follow one by one. mid(4)
            // drops "规则-e", so "规则-e10234" gives 10234 and the next card must be e10235. No cards
            // at all counts as not in order, so the wait goes on.
            const QList<QWidget*> cards = eventCards();
            if (cards.isEmpty()) return false;
            const int first = textOf(cards.value(0), "eventTitle").mid(4).toInt();
            for (int k = 1; k < cards.size(); ++k)
                if (textOf(cards[k], "eventTitle") != QStringLiteral("规则-e%1").arg(first + k))
                    return false;
            return true;
        };
        QTRY_VERIFY(inOrder());
        QVERIFY(eventCards().size() < 40);
        // Half of the scroll range should land near e10000. The margin of 1000 on either side
        // leaves room for the rules below the list and for cards kept above the view.
        const int middle = textOf(eventCards()[0], "eventTitle").mid(4).toInt();
        QVERIFY2(middle > 9000 && middle < 11000, qPrintable(QString::number(middle)));

        // At the end: the last event, then the rules below the list.
        bar->setValue(bar->maximum());
        // The last card built must be that of the last event, so the list is complete down to its
        // end.
        QTRY_COMPARE(textOf(eventCards().value(eventCards().size() - 1), "eventTitle"),
                     QStringLiteral("规则-e19999"));
        QVERIFY(eventCards().size() < 40);
        QCOMPARE(ruleRows().size(), 1);
        QVERIFY(ruleRows()[0]->isVisible());
    }

    // The second answer of the quiet reload, from the thirty events e0…e29 of the first.
    void aReloadChangesOnlyTheCardsOfChangedEvents_data() {
        // Each row is the thirty events with one change, the rest staying equal because
        // manyEvents() uses a fixed time. e2 is open at first, so marking it resolved is a real
        // change. In the rows that add an event `gone` is empty: no existing card may be replaced.
        QTest::addColumn<Json>("reloaded");
        QTest::addColumn<QStringList>("gone");  // events whose card must not survive
        Json resolved = manyEvents(30);
        resolved[2]["isResolved"] = true;
        QTest::newRow("one resolved") << resolved << QStringList{"e2"};
        Json removed = manyEvents(30);
        removed.erase(3);
        QTest::newRow("one removed in the middle") << removed << QStringList{"e3"};
        Json added = manyEvents(30);
        added.insert(added.begin() + 3, alertEvent("new", "critical", false));
        QTest::newRow("one added in the middle") << added << QStringList{};
        Json first = manyEvents(30);
        first.insert(first.begin(), alertEvent("new", "critical", false));
        QTest::newRow("one added first") << first << QStringList{};
    }
    void aReloadChangesOnlyTheCardsOfChangedEvents() {
        QFETCH(Json, reloaded);
        QFETCH(QStringList, gone);
        AlertsPage::refreshIntervalMs = 150;
        _backend->onSequence("GET", kEvents,
                             {StubReply::json(manyEvents(30)), StubReply::json(reloaded)});
        _backend->on("GET", kRules, StubReply::json(Json::array()));
        open();
        QTRY_VERIFY(eventCards().size() > 4);
        QTRY_VERIFY(eventListSettled());
        // The cards on screen (those in the margin below may be pushed out by a new card).
        auto* area = page->findChild<QScrollArea*>("alertsContent");
        // The card objects by event id; mid(3) drops "规则-", so "规则-e2" is filed under e2. A
        // QPointer turns null when its card is deleted, so a new card at the same address can't
        // pass for the old one.
        QHash<QString, QPointer<QWidget>> before;
        for (QWidget* card : eventCards())
            if (inSight(area, card)) before.insert(textOf(card, "eventTitle").mid(3), card);
        QVERIFY(before.size() > 4);
        // No load starts while another runs, so a third request means that the second answer, the
        // changed list, has been taken in.
        QTRY_VERIFY(_backend->count("GET", kEvents) >= 3);  // reloaded, and once more alike

        // The full list in its new order. Only the cards near the top are built, so the comparison
        // below takes as many titles from its start as there are cards.
        QStringList expected;
        for (const Json& e : reloaded)
            expected << QStringLiteral("规则-") +
                            QString::fromStdString(e["id"].get<std::string>());
        const auto shownTitles = [&] {
            QStringList titles;
            for (QWidget* card : eventCards()) titles << textOf(card, "eventTitle");
            return titles;
        };
        // A new card is built on a later turn of the event loop than the answer that brings
        // its event, which a loaded machine can leave until after the next request.
        QTRY_COMPARE(shownTitles(), expected.mid(0, shownTitles().size()));
        // Counts the survivors, so that cards which vanished are noticed too: with eight cards in
        // sight and e2 in `gone`, seven have to be kept.
        int kept = 0;
        for (QWidget* card : eventCards()) {
            const QString id = textOf(card, "eventTitle").mid(3);
            // Cards of added events and of events due for a new card are passed over; the ones
            // left must be the objects seen before the reload.
            if (!before.contains(id) || gone.contains(id)) continue;
            // The same card object, only moved.
            QVERIFY2(before.value(id) == card, qPrintable(id));
            ++kept;
        }
        // Waits, since an old card may be deleted on a later turn of the event loop than the one
        // that takes it out of the list.
        for (const QString& id : gone) QTRY_VERIFY2(before.value(id).isNull(), qPrintable(id));
        // All the others on screen survived.
        QCOMPARE(kept, before.size() - gone.size());
    }

    // ---- actions -----------------------------------------------------------------------------

    void resolvingSendsNoBodyThenReloadsQuietly() {
        // The rule id "r/9" has a slash, which must reach the path as %2F or it would split the id
        // into two segments. The reload's answer is held back so the page can be looked at between
        // the request and its answer.
        _backend->onSequence(
            "GET", kEvents,
            {StubReply::json(
                 Json::array({alertEvent("e7", "critical", false, {{"ruleId", "r/9"}})})),
             StubReply::json(Json::array({alertEvent("e7", "critical", true)})).heldBack()});
        _backend->on("GET", kRules, StubReply::json(Json::array()));
        _backend->on("PATCH", "/workspaces/w1/alerts/r%2F9/events/e7", StubReply::empty());
        open();
        QTRY_COMPARE(eventCards().size(), 1);
        QTest::mouseClick(eventCards()[0]->findChild<QPushButton*>("resolveButton"),
                          Qt::LeftButton);
        QTRY_COMPARE(_backend->count("PATCH", "/workspaces/w1/alerts/r%2F9/events/e7"), 1);
        QVERIFY(_backend->requestsTo("PATCH", "/workspaces/w1/alerts/r%2F9/events/e7")[0]
                    .body.isEmpty());
        QTRY_COMPARE(_backend->count("GET", kEvents), 2);
        QCOMPARE(shown(), QStringLiteral("alertsContent"));  // quiet: no spinner
        QVERIFY(snackText(_window.get()).isEmpty());         // the message follows the reload
        _backend->releaseHeld();
        QTRY_COMPARE(snackText(_window.get()), QStringLiteral("已标记为已处理"));
        QCOMPARE(chip("openChip"), QStringLiteral("未处理 0"));
        QCOMPARE(_window->snackBar()->tone(), SnackTone::normal);
    }

    void switchingSendsTheFlagAndMovesAfterTheReload() {
        _backend->on("GET", kEvents, StubReply::json(Json::array()));
        // The reload's answer is held back, so the test can tell whether the switch moved because
        // of the click or because of the new rule list.
        _backend->onSequence("GET", kRules,
                             {StubReply::json(Json::array({rule("r1", "a", true)})),
                              StubReply::json(Json::array({rule("r1", "a", false)})).heldBack()});
        _backend->on("PATCH", "/workspaces/w1/alerts/r1", StubReply::json(Json::object()));
        open();
        QTRY_COMPARE(ruleRows().size(), 1);
        auto* toggle = ruleRows()[0]->findChild<MiniSwitch*>();
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(toggle->value());  // the click only asks
        QTRY_COMPARE(_backend->count("PATCH", "/workspaces/w1/alerts/r1"), 1);
        // The flag is the opposite of the value shown, and the body holds nothing else.
        QCOMPARE(_backend->requestsTo("PATCH", "/workspaces/w1/alerts/r1")[0].body,
                 QByteArray(R"({"isEnabled":false})"));
        QTRY_COMPARE(_backend->count("GET", kRules), 2);
        // The rows are looked up again rather than kept, as a reload may build new ones.
        QVERIFY(ruleRows()[0]->findChild<MiniSwitch*>()->value());  // still until the reload
        _backend->releaseHeld();
        QTRY_VERIFY(!ruleRows()[0]->findChild<MiniSwitch*>()->value());
        QCOMPARE(ruleRows()[0]->findChild<Dot*>("ruleDot")->color(), AppTheme::muted());
        QVERIFY(snackText(_window.get()).isEmpty());
    }

    // The expected text joins a prefix for the action with the backend's `message`. When the
    // answer has none, the status takes its place, as in "请求失败 (HTTP 500)".
    void failedActionsSayWhatFailed_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<StubReply>("reply");
        QTest::addColumn<QString>("text");
        const StubReply gone = StubReply::json({{"message", "规则不存在"}}, 404);
        QTest::newRow("resolve") << int(Action::resolve) << QByteArray("PATCH")
                                 << "/workspaces/w1/alerts/r1/events/e1" << gone
                                 << "操作失败：规则不存在";
        QTest::newRow("switch") << int(Action::toggle) << QByteArray("PATCH")
                                << "/workspaces/w1/alerts/r1" << gone << "操作失败：规则不存在";
        QTest::newRow("delete") << int(Action::remove) << QByteArray("DELETE")
                                << "/workspaces/w1/alerts/r1" << gone << "删除失败：规则不存在";
        QTest::newRow("create") << int(Action::create) << QByteArray("POST") << kRules << gone
                                << "创建失败：规则不存在";
        QTest::newRow("create without a message")
            << int(Action::create) << QByteArray("POST") << kRules
            << StubReply::json(Json::object(), 500) << "创建失败：请求失败 (HTTP 500)";
    }

    void failedActionsSayWhatFailed() {
        QFETCH(int, action);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(StubReply, reply);
        QFETCH(QString, text);
        // Answers are kept by method as well as path, so the failing POST to kRules leaves the GET
        // of the same path, registered by openWith(), working.
        _backend->on(method, path, reply);
        openWith(Json::array({alertEvent("e1", "warning", false)}), Json::array({rule("r1", "a")}));
        switch (Action(action)) {
            case Action::resolve:
                QTest::mouseClick(eventCards()[0]->findChild<QPushButton*>("resolveButton"),
                                  Qt::LeftButton);
                break;
            case Action::toggle:
                QTest::mouseClick(ruleRows()[0]->findChild<MiniSwitch*>(), Qt::LeftButton);
                break;
            case Action::remove: {
                QTest::mouseClick(ruleRows()[0]->findChild<IconButton*>("ruleDelete"),
                                  Qt::LeftButton);
                QDialog* confirm = nullptr;
                QTRY_VERIFY((confirm = openDialog()));
                QTest::mouseClick(dialogButton(confirm, QStringLiteral("删除")), Qt::LeftButton);
                break;
            }
            case Action::create: {
                CreateRuleDialog* dialog = openRuleDialog();
                QVERIFY(dialog);
                // Without a name the dialog would send nothing, and the failure would never come.
                typeInto(dialog->nameInput(), QStringLiteral("高负载"));
                QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
                break;
            }
        }
        QTRY_COMPARE(snackText(_window.get()), text);
        QCOMPARE(_window->snackBar()->tone(), SnackTone::error);
        // One request: a failed action is not tried again.
        QCOMPARE(_backend->count(method, path), 1);
        // A failed action reloads nothing and changes nothing.
        letAnswersArrive(100);
        QCOMPARE(_backend->count("GET", kEvents), 1);
        QCOMPARE(eventCards().size(), 1);
        QVERIFY(ruleRows()[0]->findChild<MiniSwitch*>()->value());
    }

    void deletingAsksFirst() {
        _backend->on("DELETE", "/workspaces/w1/alerts/r1", StubReply::empty());
        // The rule's name contains the same brackets the question puts around it, and they are
        // shown nested, as they are. The second answer, an empty list, is for the reload after the
        // deletion.
        _backend->onSequence("GET", kRules,
                             {StubReply::json(Json::array({rule("r1", "磁盘「满」")})),
                              StubReply::json(Json::array())});
        _backend->on("GET", kEvents, StubReply::json(Json::array()));
        open();
        QTRY_COMPARE(ruleRows().size(), 1);
        auto* bin = ruleRows()[0]->findChild<IconButton*>("ruleDelete");

        // "取消", and Escape, send nothing.
        for (const bool escape : {false, true}) {
            // The same button serves for the three rounds, as a cancelled question reloads nothing
            // and leaves the row in place.
            QTest::mouseClick(bin, Qt::LeftButton);
            QDialog* confirm = nullptr;
            QTRY_VERIFY((confirm = openDialog()));
            QCOMPARE(confirm->windowTitle(), QStringLiteral("删除规则"));
            QVERIFY(labelTexts(confirm).contains(QStringLiteral("确定删除「磁盘「满」」吗？")));
            if (escape) {
                QTest::keyClick(confirm, Qt::Key_Escape);
            } else {
                QTest::mouseClick(dialogButton(confirm, QStringLiteral("取消")), Qt::LeftButton);
            }
            QTRY_VERIFY(!openDialog());
        }
        // A request would take a moment to be seen, so the zero is checked after a short wait.
        letAnswersArrive(50);
        QCOMPARE(_backend->count("DELETE", "/workspaces/w1/alerts/r1"), 0);

        QTest::mouseClick(bin, Qt::LeftButton);
        QDialog* confirm = nullptr;
        QTRY_VERIFY((confirm = openDialog()));
        QTest::mouseClick(dialogButton(confirm, QStringLiteral("删除")), Qt::LeftButton);
        QTRY_COMPARE(_backend->count("DELETE", "/workspaces/w1/alerts/r1"), 1);
        QTRY_COMPARE(ruleRows().size(), 0);
        QCOMPARE(chip("rulesChip"), QStringLiteral("规则 0"));
        QVERIFY(snackText(_window.get()).isEmpty());  // no message on success
    }

    // ---- the rule dialog ---------------------------------------------------------------------

    void theRuleDialogSendsItsFormInOrder_data() {
        // The bodies are compared byte for byte, so the order of the keys and the spelling of
        // numbers count: the start value 80 goes out as 80.0, "  85.5 " as 85.5 and 5e-1 as 0.5.
        // The adjacent raw strings form one line of JSON.
        QTest::addColumn<QString>("threshold");     // empty: the start value
        QTest::addColumn<QVariantList>("choices");  // metric, operator, severity, duration
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("the start values")
            << QString() << QVariantList()
            << QByteArray(R"({"name":"CPU 超标","targetType":"server","metric":"cpu",)"
                          R"("operator":"gt","threshold":80.0,"durationSec":0,)"
                          R"("severity":"warning"})");
        QTest::newRow("every choice changed, blanks around the threshold")
            << QStringLiteral("  85.5 ") << QVariantList{"memory", "lte", "critical", qint64(300)}
            << QByteArray(R"({"name":"CPU 超标","targetType":"server","metric":"memory",)"
                          R"("operator":"lte","threshold":85.5,"durationSec":300,)"
                          R"("severity":"critical"})");
        QTest::newRow("a negative exponent")
            << QStringLiteral("5e-1") << QVariantList{"ping", "neq", "emergency", qint64(1800)}
            << QByteArray(R"({"name":"CPU 超标","targetType":"server","metric":"ping",)"
                          R"("operator":"neq","threshold":0.5,"durationSec":1800,)"
                          R"("severity":"emergency"})");
    }

    void theRuleDialogSendsItsFormInOrder() {
        QFETCH(QString, threshold);
        QFETCH(QVariantList, choices);
        QFETCH(QByteArray, body);
        _backend->on("POST", kRules, StubReply::json(ruleReply(), 201));
        openWith(Json::array(), Json::array());
        CreateRuleDialog* dialog = openRuleDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("新建告警规则"));
        QCOMPARE(dialog->thresholdInput()->text(), QStringLiteral("80"));
        QCOMPARE(dialog->nameInput()->placeholderText(), QStringLiteral("例如：CPU 超标警报"));
        QCOMPARE(dialog->durationBox()->currentText(), QStringLiteral("立即"));
        QCOMPARE(dialog->operatorBox()->currentText(), QStringLiteral("> 大于"));
        // The blanks around the name are missing from the expected body: they are trimmed before
        // it is sent.
        typeInto(dialog->nameInput(), QStringLiteral("  CPU 超标 "));
        // A null string, not an empty one, means that the row leaves the start value alone.
        // Selecting the text first makes the typed one replace "80" instead of extending it.
        if (!threshold.isNull()) {
            dialog->thresholdInput()->selectAll();
            typeInto(dialog->thresholdInput(), threshold);
        }
        if (!choices.isEmpty()) {
            choose(dialog->metricBox(), choices[0]);
            choose(dialog->operatorBox(), choices[1]);
            choose(dialog->severityBox(), choices[2]);
            choose(dialog->durationBox(), choices[3]);
        }
        QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
        QTRY_COMPARE(_backend->count("POST", kRules), 1);
        QCOMPARE(_backend->requestsTo("POST", kRules)[0].body, body);
        QTRY_VERIFY(!openDialog<CreateRuleDialog>());
        QTRY_COMPARE(snackText(_window.get()), QStringLiteral("规则已创建"));
        QCOMPARE(_backend->count("GET", kRules), 2);  // the quiet reload came first
    }

    void theRuleDialogKeepsBadInput_data() {
        // A name is refused when it holds nothing but blanks, a threshold when the whole text
        // isn't one finite number: 1e999 overflows a double, and "80%" is not read as 80.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("threshold");
        QTest::newRow("empty name") << ""
                                    << "80";
        QTest::newRow("name of blanks") << "   "
                                        << "80";
        QTest::newRow("letters") << "r"
                                 << "abc";
        QTest::newRow("empty threshold") << "r"
                                         << "";
        QTest::newRow("nan") << "r"
                             << "nan";
        QTest::newRow("inf") << "r"
                             << "inf";
        QTest::newRow("-inf") << "r"
                              << "-inf";
        QTest::newRow("too large for a double") << "r"
                                                << "1e999";
        QTest::newRow("group separator") << "r"
                                         << "1,000";
        QTest::newRow("number then letters") << "r"
                                             << "80%";
    }

    void theRuleDialogKeepsBadInput() {
        QFETCH(QString, name);
        QFETCH(QString, threshold);
        openWith(Json::array(), Json::array());
        CreateRuleDialog* dialog = openRuleDialog();
        QVERIFY(dialog);
        typeInto(dialog->nameInput(), name);
        // The field starts with "80" and typing an empty string sends no keys, so it is cleared
        // first; otherwise the row with the empty threshold would test the start value.
        dialog->thresholdInput()->selectAll();
        QTest::keyClick(dialog->thresholdInput(), Qt::Key_Delete);
        typeInto(dialog->thresholdInput(), threshold);
        QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
        QTest::keyClick(dialog->nameInput(), Qt::Key_Return);  // Enter is no way around it
        letAnswersArrive(50);
        QVERIFY(openDialog<CreateRuleDialog>() == dialog);
        QCOMPARE(dialog->nameInput()->text(), name);  // the contents stay
        QCOMPARE(dialog->thresholdInput()->text(), threshold);
        QVERIFY(snackText(_window.get()).isEmpty());
        QCOMPARE(_backend->count("POST", kRules), 0);
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!openDialog<CreateRuleDialog>());
        letAnswersArrive(50);
        QCOMPARE(_backend->count("POST", kRules), 0);
        // Cancelling reloads nothing: the one request is from opening the page.
        QCOMPARE(_backend->count("GET", kEvents), 1);
    }

    void thresholdParsing_data() {
        // Blanks and a tab at the ends are ignored, a leading point is accepted, and the largest
        // finite double still passes; NaN, infinity and overflow are refused. Where the text is
        // refused, `value` is a filler of 0.0 and is not compared.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<double>("value");
        QTest::newRow("whole") << "80" << true << 80.0;
        QTest::newRow("blanks") << " 85.5\t" << true << 85.5;
        QTest::newRow("leading point") << ".5" << true << 0.5;
        QTest::newRow("largest finite")
            << "1.7976931348623157e308" << true << 1.7976931348623157e308;
        QTest::newRow("NaN") << "NaN" << false << 0.0;
        QTest::newRow("Infinity") << "Infinity" << false << 0.0;
        QTest::newRow("overflow") << "1e309" << false << 0.0;
        QTest::newRow("two points") << "1.2.3" << false << 0.0;
    }

    void thresholdParsing() {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(double, value);
        const std::optional<double> parsed = CreateRuleDialog::parseThreshold(text);
        QCOMPARE(parsed.has_value(), accepted);
        if (accepted) QCOMPARE(*parsed, value);
    }

    // ---- the page going away -----------------------------------------------------------------

    void answersAfterTheCloseChangeNothing() {
        // The 300 ms delay keeps the answer on its way while the page is replaced. The wait of 600
        // ms further down outlasts it, so the answer is due before the counts are checked.
        _backend->on("PATCH", "/workspaces/w1/alerts/r1/events/e1", StubReply::empty().after(300));
        _backend->on("POST", kRules, StubReply::json(ruleReply()).after(300));
        openWith(Json::array({alertEvent("e1", "warning", false)}), Json::array());
        QTest::mouseClick(eventCards()[0]->findChild<QPushButton*>("resolveButton"),
                          Qt::LeftButton);
        QTRY_COMPARE(_backend->count("PATCH", "/workspaces/w1/alerts/r1/events/e1"), 1);
        _window->stack()->replaceAll(new QWidget, PageTransition::none());
        QTRY_VERIFY(page.isNull());
        letAnswersArrive(600);
        QCOMPARE(_backend->count("GET", kEvents), 1);  // no reload for a closed page
        QVERIFY(snackText(_window.get()).isEmpty());
    }

    void closingWithTheDialogOpenSendsNothing() {
        openWith(Json::array(), Json::array());
        CreateRuleDialog* dialog = openRuleDialog();
        QVERIFY(dialog);
        // With a name typed and the start threshold of 80 the form is complete, so the absence of
        // a POST isn't due to refused input.
        typeInto(dialog->nameInput(), QStringLiteral("r"));
        _window->stack()->replaceAll(new QWidget, PageTransition::none());
        QTRY_VERIFY(page.isNull());
        // The dialog is a top-level window, so its closing is checked apart from the page's.
        QTRY_VERIFY(!openDialog<CreateRuleDialog>());
        letAnswersArrive(50);
        QCOMPARE(_backend->count("POST", kRules), 0);
    }

    // ---- relative times ----------------------------------------------------------------------

    void relativeTime_data() {
        // Below 60 seconds, and for times in the future, the text is "刚刚". Then come full minutes
        // and full hours, rounded down: 5400 seconds are 1 hour, 86340 are 23. From 86400 seconds
        // on it is month/day and time, without the year, even for another year.
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("text");
        // A fixed moment instead of the clock, passed in as `now`, so the limits can be tested to
        // the second.
        const QDateTime now(QDate(2024, 3, 9), QTime(9, 5, 0));
        QTest::newRow("59 seconds") << now.addSecs(-59) << now << "刚刚";
        QTest::newRow("in the future") << now.addSecs(600) << now << "刚刚";
        QTest::newRow("a minute") << now.addSecs(-60) << now << "1 分钟前";
        QTest::newRow("59 minutes 59 seconds") << now.addSecs(-3599) << now << "59 分钟前";
        QTest::newRow("60 minutes") << now.addSecs(-3600) << now << "1 小时前";
        QTest::newRow("90 minutes") << now.addSecs(-5400) << now << "1 小时前";
        QTest::newRow("23 hours 59 minutes") << now.addSecs(-86340) << now << "23 小时前";
        QTest::newRow("24 hours") << now.addSecs(-86400) << now << "3/8 09:05";
        QTest::newRow("two days, no year")
            << QDateTime(QDate(2024, 3, 7), QTime(9, 5)) << now << "3/7 09:05";
        QTest::newRow("another year")
            << QDateTime(QDate(2023, 12, 25), QTime(23, 0)) << now << "12/25 23:00";
    }

    void relativeTime() {
        QFETCH(QDateTime, time);
        QFETCH(QDateTime, now);
        QFETCH(QString, text);
        QCOMPARE(AlertsPage::fmtTime(time, now), text);
    }
};

// The class is defined in this source file, so moc's code for it is pulled in by the include
// below; without it the members that Q_OBJECT declares would have no definition.
QTEST_MAIN(TestAlertsPage)
#include "test_alerts_page.moc"
