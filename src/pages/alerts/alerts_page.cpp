/*
 * Shows the alert events and rules of one workspace and carries out the operator's actions on
 * them. The constructor builds the views, starts a first load and then a repeating timer. A load
 * fetches the events, then the rules, stores both, hands them to the card lists and lets _render()
 * choose the visible view. The actions are coroutines that call the service, show a snack on
 * failure and otherwise reload quietly, so the cards change only from what the backend returns. A
 * coroutine takes a watch on the page's life before its first wait and checks it before touching
 * the page again.
 */
#include "pages/alerts/alerts_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <exception>

#include "core/api_client.h"
#include "models/errors.h"
#include "models/figures.h"
#include "pages/alerts/alerts_page_parts.h"
#include "pages/alerts/alerts_widgets.h"
#include "pages/alerts/create_rule_dialog.h"
#include "theme/app_theme.h"
#include "widgets/dialogs.h"
#include "widgets/kit_display.h"
#include "widgets/mini_switch.h"
#include "widgets/plain_widgets.h"
#include "widgets/section_card.h"
#include "widgets/shown_label.h"
#include "widgets/snack_bar.h"

namespace {

using namespace alerts_parts;

// Makes a new label on each call, because a section gets one as its body both at the start and
// whenever its list runs empty.
QWidget* emptyText(const QString& text) {
    auto* label = plainLabel(text, AppTheme::font(13), AppTheme::muted());
    label->setObjectName(QStringLiteral("emptyText"));
    label->setAlignment(Qt::AlignCenter);
    label->setContentsMargins(0, 16, 0, 16);
    return label;
}

constexpr int kCardSpacing = 10;

// Decides whether a card may be kept over a reload. It compares what the card draws and what its
// button sends, so a field newly used in _eventCard() must be added here too, or kept cards go on
// showing the old value.
bool sameEvent(const AlertEvent& a, const AlertEvent& b) {
    return a.id == b.id && a.ruleId == b.ruleId && a.severity == b.severity &&
           a.message == b.message && a.isResolved == b.isResolved && a.createdAt == b.createdAt &&
           a.ruleName == b.ruleName;
}

// The counterpart for rule rows. Because isEnabled is compared, a switched rule counts as changed
// and gets a new row with the right dot and switch.
bool sameRule(const AlertRule& a, const AlertRule& b) {
    return a.id == b.id && a.name == b.name && a.metric == b.metric && a.operator_ == b.operator_ &&
           a.threshold == b.threshold && a.isEnabled == b.isEnabled;
}

// Puts `items` into `section`: into its list of cards (made by `makeList` the first time), or
// the empty text when there are none.
template <class Item, class MakeList>
void showItems(SectionCard* section, QPointer<LazyCards<Item>>& list, const QList<Item>& items,
               const QString& noneText, MakeList makeList) {
    // Forgetting the list here matters: the section's body is now the empty text, so the next
    // non-empty load must make a new list instead of filling one that is no longer the body.
    if (items.isEmpty()) {
        list = nullptr;
        section->setBody(emptyText(noneText));
        return;
    }
    // The QPointer reads as null once the list widget is destroyed, so a list that is gone is made
    // anew below and never used.
    if (list) {
        list->setItems(items);
        return;
    }
    list = makeList();
    list->setSpacing(kCardSpacing);
    list->setItems(items);
    section->setBody(list);
}

// Expects text already in lower case. Both callers lower it first, so that "Critical" matches as
// well.
bool isSevere(const QString& lower) {
    return lower == u"critical" || lower == u"emergency";
}

}  // namespace

// ---- formatting ------------------------------------------------------------------------------

QString AlertsPage::fmtTime(const QDateTime& time, const QDateTime& now) {
    // Positive when `time` lies in the past. Both ends are compared as instants, so their time
    // zones need not agree.
    const qint64 ms = time.msecsTo(now);
    // Integer division cuts toward zero, so a future time gives 0 minutes or fewer.
    const qint64 minutes = ms / 60000;
    if (minutes < 1) return QStringLiteral("刚刚");
    // 3,599,999 ms is cut to 59 minutes and stays here; 3,600,000 ms gives 60 and falls through to
    // read as 1 hour.
    if (minutes < 60) return QString::number(minutes) + QStringLiteral(" 分钟前");
    const qint64 hours = ms / 3600000;
    // At exactly 86,400,000 ms the hours reach 24, and the date form takes over.
    if (hours < 24) return QString::number(hours) + QStringLiteral(" 小时前");
    // Only the written date depends on the zone, so the conversion waits until this branch.
    const QDateTime local = time.toLocalTime();
    return QStringLiteral("%1/%2 %3")
        .arg(local.date().month())
        .arg(local.date().day())
        .arg(local.toString(QStringLiteral("HH:mm")));
}

// Shares isSevere() with severityColor(), so the word and the tone of an event agree. An unlisted
// severity such as "info" comes out as "INFO".
QString AlertsPage::severityLabel(const QString& severity) {
    const QString lower = severity.toLower();
    if (isSevere(lower)) return QStringLiteral("CRITICAL");
    if (lower == u"warning") return QStringLiteral("WARNING");
    return severity.toUpper();
}

// Anything unlisted, an empty severity included, gets the blue tone.
QColor AlertsPage::severityColor(const QString& severity) {
    const QString lower = severity.toLower();
    if (isSevere(lower)) return AppTheme::rose();
    if (lower == u"warning") return AppTheme::amber();
    return AppTheme::blue();
}

// The match is exact, case included: "memory" gives "内存", but "Memory" misses it and comes out as
// "MEMORY".
QString AlertsPage::metricLabel(const QString& metric) {
    if (metric == u"cpu") return QStringLiteral("CPU");
    if (metric == u"memory") return QStringLiteral("内存");
    if (metric == u"disk") return QStringLiteral("磁盘");
    if (metric == u"network") return QStringLiteral("网络");
    if (metric == u"ping") return QStringLiteral("PING");
    return metric.toUpper();
}

QString AlertsPage::thresholdText(double threshold) {
    // The bound keeps the cast below within the range of qint64, and the finite test keeps
    // infinity away from it. 80.0 becomes "80", while 82.5 goes on to formatFigure().
    if (std::isfinite(threshold) && threshold == std::trunc(threshold) &&
        std::abs(threshold) < 1e15) {
        return QString::number(qint64(threshold));
    }
    // NaN and infinity end up here as well; the dash stands in when formatFigure() gives no text.
    return formatFigure(threshold, 1).value_or(QStringLiteral("—"));
}

// ---- life ------------------------------------------------------------------------------------

AlertsPage::AlertsPage(QString workspaceId, QWidget* parent)
    : QWidget(parent), _workspaceId(std::move(workspaceId)), _service(ApiClient::instance()) {
    setObjectName(QStringLiteral("alertsPage"));
    // _contentView() runs first, as an argument, and makes the chips and sections; build() then
    // makes the stack. Both must exist before _render(), which uses them.
    _states.build(this, QStringLiteral("alerts"), QStringLiteral("正在同步告警数据…"),
                  _contentView());
    // _loading starts out true and no events are held, so this puts up the loading view.
    _render();

    _startLoad(false);
    _refreshTimer = new QTimer(this);
    connect(_refreshTimer, &QTimer::timeout, this, [this] {
        // Only the timer's reloads are skipped. An action always reloads, even beside a running
        // load, which is why the loads are counted and not just flagged.
        if (_loadsRunning == 0) _startLoad(true);
    });
    // The period is read once here; a later change of refreshIntervalMs does not reach this page's
    // timer.
    _refreshTimer->start(refreshIntervalMs);
}

AlertsPage::~AlertsPage() {
    // Done in the destructor's body, before the members and child widgets go, so that coroutines
    // still waiting can tell the page has ended.
    _life.end();
}

bool AlertsPage::isRefreshing() const {
    return _refreshTimer && _refreshTimer->isActive();
}

// ---- loading ---------------------------------------------------------------------------------

void AlertsPage::_startLoad(bool silent) {
    spawn(_load(silent));
}

// `silent` only leaves out the loading state at the start; results and failures are handled alike
// in both cases. A failed events call ends the load without asking for the rules.
QCoro::Task<> AlertsPage::_load(bool silent) {
    const auto alive = _life.watch();
    // Raised before the first wait and lowered on both ways out that a living page can take. When
    // the page is gone the counter must not be touched.
    ++_loadsRunning;
    if (!silent) {
        // The loading view appears only while no events are held, as on the first load or a retry
        // from the error view.
        _loading = true;
        _render();
    }
    QList<AlertEvent> events;
    std::exception_ptr failure;
    try {
        // Kept in a local until the rules have answered too, so the page does not show new events
        // beside old rules in between.
        events = co_await _service.events(_workspaceId);
    } catch (...) {
        failure = std::current_exception();
    }
    // Must come before any use of a member. The caught failure is a local, so holding it over this
    // check is fine.
    if (!alive) co_return;
    if (failure) {
        --_loadsRunning;
        // Both lists keep what they held; the error shows only where no events are held.
        _loading = false;
        // Recorded even when held events keep the content on screen, so error() reports it until a
        // later load succeeds.
        _error = errorText(failure);
        _render();
        co_return;
    }
    // The rules are a bonus: without them the events still show, over an empty rule list.
    QList<AlertRule> rules;
    try {
        rules = co_await _service.rules(_workspaceId);
    } catch (...) {
        rules.clear();
    }
    if (!alive) co_return;
    --_loadsRunning;
    // From here to the end there is no wait, so the lists, the flags and the widgets change
    // together.
    _events = std::move(events);
    _rules = std::move(rules);
    _loading = false;
    _error.reset();
    // The sections are filled before _render() brings the content into view.
    _showEvents();
    _showRules();
    _render();
}

// Chooses one of the three views from the state. Held events outrank both loading and error: with
// 3 events on screen a failed reload leaves the content up. No events and no error also means
// content, with the empty text in the section.
void AlertsPage::_render() {
    if (_loading && _events.isEmpty()) {
        _states.showLoading();
        return;
    }
    if (_error && _events.isEmpty()) {
        // The retry is a loud load, so the loading view replaces the error while it runs.
        _states.showError(*_error, [this] { _startLoad(false); });
        return;
    }
    // Only the unhandled events are counted; the rest follow by subtraction. Of 5 events with 2
    // unhandled, the chips read 2 and 3.
    int open = 0;
    // Read through a const list: the card list shares it, and a non-const loop would copy it.
    for (const AlertEvent& e : std::as_const(_events)) open += e.isResolved ? 0 : 1;
    _openChip->setText(QStringLiteral("未处理 ") + QString::number(open));
    _resolvedChip->setText(QStringLiteral("已处理 ") + QString::number(_events.size() - open));
    _rulesChip->setText(QStringLiteral("规则 ") + QString::number(_rules.size()));
    _states.showContent();
}

// ---- the content -----------------------------------------------------------------------------

QScrollArea* AlertsPage::_contentView() {
    // Makes the chips and sections that the other methods reach through members, so it has to run
    // once, before the first _render(). The chips start without text, and _render() fills them.
    auto* inner = new QWidget;
    auto* layout = pageColumn(inner);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    _openChip = new StatChip(KitIcon::Warning, QString(), AppTheme::rose());
    _openChip->setObjectName(QStringLiteral("openChip"));
    _resolvedChip = new StatChip(KitIcon::CheckCircle, QString(), AppTheme::green());
    _resolvedChip->setObjectName(QStringLiteral("resolvedChip"));
    _rulesChip = new StatChip(KitIcon::List, QString(), AppTheme::teal());
    _rulesChip->setObjectName(QStringLiteral("rulesChip"));
    header->addWidget(_openChip);
    header->addWidget(_resolvedChip);
    header->addWidget(_rulesChip);
    header->addStretch(1);
    auto* create = newButton(QStringLiteral("新建规则"), QStringLiteral("newRuleButton"));
    connect(create, &QPushButton::clicked, this, [this] { spawn(_createRule()); });
    header->addWidget(create);
    layout->addLayout(header);
    layout->addSpacing(18);

    // The empty text is the body until a load brings items; showItems() then puts the card list in
    // its place.
    _eventsSection = new SectionCard(emptyText(QStringLiteral("暂无告警事件，一切正常")),
                                     KitIcon::Bell, QStringLiteral("告警事件"));
    _eventsSection->setObjectName(QStringLiteral("eventsSection"));
    layout->addWidget(_eventsSection);
    layout->addSpacing(18);
    _rulesSection = new SectionCard(emptyText(QStringLiteral("尚未配置告警规则")), KitIcon::List,
                                    QStringLiteral("告警规则"));
    _rulesSection->setObjectName(QStringLiteral("rulesSection"));
    layout->addWidget(_rulesSection);
    // Takes up the spare height, so the sections stay at the top when the content is shorter than
    // the view.
    layout->addStretch(1);
    return scrollingPage(QStringLiteral("alertsContent"), inner);
}

void AlertsPage::_showEvents() {
    showItems(
        _eventsSection, _eventList, _events, QStringLiteral("暂无告警事件，一切正常"), [this] {
            // The id tells which card belongs to which event, sameEvent() whether that card is
            // still good, and _eventCard() makes a new one.
            auto* list =
                new LazyCards<AlertEvent>([](const AlertEvent& e) { return e.id; }, sameEvent,
                                          [this](const AlertEvent& e) { return _eventCard(e); });
            // A kept card's "5 分钟前" moves on with the clock.
            list->setRefresh([](QWidget* card, const AlertEvent& e) {
                // Finds the label by the name _eventCard() gives it; the two names must stay
                // equal, or the times of kept cards stand still.
                if (auto* when = card->findChild<QLabel*>(QStringLiteral("eventTime")))
                    when->setText(fmtTime(e.createdAt));
            });
            return list;
        });
}

// Builds one card for the event's current state. An open event carries its tone in border and dot
// and has a severity label and a button; a handled one is grey and has neither.
QWidget* AlertsPage::_eventCard(const AlertEvent& event) {
    const QColor tone = severityColor(event.severity);
    auto* card =
        new RoundedFrame(AppTheme::alpha(AppTheme::raisedSurface(), 0.55),
                         event.isResolved ? AppTheme::outline() : AppTheme::alpha(tone, 0.40), 10);
    card->setObjectName(event.isResolved ? QStringLiteral("resolvedEvent")
                                         : QStringLiteral("openEvent"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 12, 12);
    row->setSpacing(12);
    auto* dot = new Dot(8, event.isResolved ? AppTheme::muted() : tone);
    dot->setObjectName(QStringLiteral("eventDot"));
    auto* dotColumn = new QVBoxLayout;
    // The 6 px above and the stretch below hold the dot near the title line instead of halfway
    // down the card.
    dotColumn->setContentsMargins(0, 6, 0, 0);
    dotColumn->addWidget(dot);
    dotColumn->addStretch(1);
    row->addLayout(dotColumn);

    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    // A missing name and an empty one are treated alike. The optional is dereferenced only in the
    // branch where it holds text.
    auto* title = new KitText(
        event.ruleName.value_or(QString()).isEmpty() ? QStringLiteral("未知规则") : *event.ruleName,
        AppTheme::font(13.5, 600), AppTheme::textPrimary());
    title->setObjectName(QStringLiteral("eventTitle"));
    titleLine->addWidget(title);
    if (!event.isResolved) {
        QFont font = AppTheme::font(10.5, 700);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        auto* severity = plainLabel(severityLabel(event.severity), font, tone);
        severity->setObjectName(QStringLiteral("eventSeverity"));
        titleLine->addWidget(severity);
    }
    titleLine->addStretch(1);
    text->addLayout(titleLine);
    auto* message =
        new ClampedText(event.message, AppTheme::font(12.5), AppTheme::textSecondary(), 2);
    message->setObjectName(QStringLiteral("eventMessage"));
    text->addWidget(message);
    auto* when = new QLabel(fmtTime(event.createdAt));
    when->setObjectName(QStringLiteral("eventTime"));
    when->setTextFormat(Qt::PlainText);
    monoStyle(10.5, AppTheme::muted()).applyTo(when);
    text->addWidget(when);
    row->addLayout(text, 1);

    // A handled event gets no button, so it cannot be marked a second time from its card.
    if (!event.isResolved) {
        auto* resolve = new QPushButton(kitQIcon(KitIcon::Check, AppTheme::green(), 16),
                                        QStringLiteral("处理"));
        resolve->setObjectName(QStringLiteral("resolveButton"));
        resolve->setProperty("kind", QStringLiteral("text"));
        resolve->setCursor(Qt::PointingHandCursor);
        resolve->setStyleSheet(QStringLiteral("QPushButton { color: %1; }"
                                              "QPushButton:hover { background-color: %2; }")
                                   .arg(AppTheme::css(AppTheme::green()),
                                        AppTheme::css(AppTheme::alpha(AppTheme::green(), 0.10))));
        // The event is captured by value, because a reload may replace the list that `event`
        // refers to before the click comes.
        connect(resolve, &QPushButton::clicked, this, [this, event] { spawn(_resolve(event)); });
        row->addWidget(resolve, 0, Qt::AlignVCenter);
    }
    return card;
}

void AlertsPage::_showRules() {
    // Needs no refresh function, unlike the events: nothing in a rule row depends on the clock.
    showItems(_rulesSection, _ruleList, _rules, QStringLiteral("尚未配置告警规则"), [this] {
        return new LazyCards<AlertRule>([](const AlertRule& r) { return r.id; }, sameRule,
                                        [this](const AlertRule& r) { return _ruleRow(r); });
    });
}

QWidget* AlertsPage::_ruleRow(const AlertRule& rule) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("ruleRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* dot = new Dot(7, rule.isEnabled ? AppTheme::green() : AppTheme::muted());
    dot->setObjectName(QStringLiteral("ruleDot"));
    layout->addWidget(dot);
    auto* name = new KitText(rule.name, AppTheme::font(13, 600), AppTheme::textPrimary());
    name->setObjectName(QStringLiteral("ruleName"));
    // The name takes all the spare width, which pushes the condition, switch and delete button to
    // the right edge.
    layout->addWidget(name, 1);

    auto* chip = new RoundedFrame(AppTheme::raisedSurface(), AppTheme::outline(), 6);
    auto* chipLayout = new QHBoxLayout(chip);
    chipLayout->setContentsMargins(8, 3, 8, 3);
    // For metric "cpu", operator ">" and threshold 80 this reads "CPU > 80".
    auto* condition = new ShownLabel(metricLabel(rule.metric) + QLatin1Char(' ') + rule.operator_ +
                                     QLatin1Char(' ') + thresholdText(rule.threshold));
    condition->setObjectName(QStringLiteral("ruleCondition"));
    monoStyle(11.5, AppTheme::textSecondary()).applyTo(condition);
    chipLayout->addWidget(condition);
    layout->addWidget(chip);

    // The switch moves only when the reload after the change brings the new state.
    const AlertRule copy = rule;
    // This handler and the delete button's use the copy, since a reload may replace the list
    // behind `rule` before they run.
    auto* toggle = new MiniSwitch(
        rule.isEnabled, [this, copy](bool enabled) { spawn(_toggleRule(copy, enabled)); });
    toggle->setObjectName(QStringLiteral("ruleSwitch"));
    // Set once here; it stays true because a change of isEnabled gives the rule a new row.
    toggle->setAccessibleName(rule.isEnabled ? QStringLiteral("已启用") : QStringLiteral("已停用"));
    layout->addWidget(toggle);
    auto* remove =
        new IconButton(KitIcon::Delete, QStringLiteral("删除规则"), AppTheme::rose(), 28);
    remove->setObjectName(QStringLiteral("ruleDelete"));
    connect(remove, &QAbstractButton::clicked, this, [this, copy] { spawn(_deleteRule(copy)); });
    layout->addWidget(remove);
    return row;
}

// ---- actions ---------------------------------------------------------------------------------

QCoro::Task<> AlertsPage::_resolve(AlertEvent event) {
    // The event is a by-value parameter, so the coroutine keeps its own copy while the reload
    // replaces the list and the card that was clicked.
    const auto alive = _life.watch();
    const CallOutcome outcome =
        co_await outcomeOf(_service.resolve(_workspaceId, event.ruleId, event.id));
    // The life check stands first, so a page that is gone is never handed to snackFailure().
    if (!alive || snackFailure(this, QStringLiteral("操作失败："), outcome)) co_return;
    // The reload is awaited before the snack, so the list has had its chance to update when the
    // message appears.
    co_await _load(true);
    if (!alive) co_return;
    showSnack(this, QStringLiteral("已标记为已处理"), kDoneMs);
}

QCoro::Task<> AlertsPage::_toggleRule(AlertRule rule, bool enabled) {
    // `enabled` is the state asked for, not the current one. There is no success snack, as the
    // moved switch shows the result.
    const auto alive = _life.watch();
    const CallOutcome outcome =
        co_await outcomeOf(_service.setEnabled(_workspaceId, rule.id, enabled));
    if (!alive || snackFailure(this, QStringLiteral("操作失败："), outcome)) co_return;
    // Nothing touches the page after this wait, so no further life check is needed.
    co_await _load(true);
}

QCoro::Task<> AlertsPage::_deleteRule(AlertRule rule) {
    const auto alive = _life.watch();
    // The page may close while the question is open, hence the check after it. A refusal ends
    // here, before any backend call.
    const bool confirmed =
        co_await confirmAction(this, QStringLiteral("删除规则"),
                               QStringLiteral("确定删除「") + rule.name + QStringLiteral("」吗？"),
                               QStringLiteral("删除"), true);
    if (!alive || !confirmed) co_return;
    const CallOutcome outcome = co_await outcomeOf(_service.del(_workspaceId, rule.id));
    if (!alive || snackFailure(this, QStringLiteral("删除失败："), outcome)) co_return;
    co_await _load(true);
}

QCoro::Task<> AlertsPage::_createRule() {
    const auto alive = _life.watch();
    auto* dialog = new CreateRuleDialog(this);
    const int result = co_await showDialog(dialog);
    // The life check must come first: the dialog was made with the page as its parent and may not
    // be read once the page is gone. An accepted dialog without a form also creates nothing.
    if (!alive || result != QDialog::Accepted || !dialog->result()) co_return;
    // Copied out before the next wait, so the request does not depend on how long the dialog
    // lives.
    const RuleFormData form = *dialog->result();
    const CallOutcome outcome =
        co_await outcomeOf(_service.create(_workspaceId, form.name, form.metric, form.op,
                                           form.threshold, form.durationSec, form.severity));
    if (!alive || snackFailure(this, QStringLiteral("创建失败："), outcome)) co_return;
    co_await _load(true);
    if (!alive) co_return;
    showSnack(this, QStringLiteral("规则已创建"), kDoneMs);
}
