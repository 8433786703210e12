/*
 * Lists the uptime monitors of a workspace and lets the user create, switch, delete and inspect
 * them. _load fetches the tasks and _render picks the loading, error or content view; the actions
 * are coroutines that call the service and, on success, run _load again, so the cards show what
 * the server reports and not a local guess. While a switch or a deletion runs, _busy counts it by
 * monitor id and the card's controls are disabled. Each coroutine takes a watch from _life and
 * checks it after a wait, because the page may be gone by then.
 */
#include "pages/alerts/monitors_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>

#include "core/api_client.h"
#include "models/errors.h"
#include "pages/alerts/alerts_page_parts.h"
#include "pages/alerts/alerts_widgets.h"
#include "pages/alerts/create_monitor_dialog.h"
#include "pages/alerts/monitor_results_dialog.h"
#include "theme/app_theme.h"
#include "widgets/dialogs.h"
#include "widgets/kit_display.h"
#include "widgets/mini_switch.h"
#include "widgets/monitor_glyphs.h"
#include "widgets/plain_widgets.h"
#include "widgets/snack_bar.h"

namespace {

using namespace alerts_parts;

// The property that ties a card to its monitor: _monitorCard writes it and _applyBusyTo reads it
// to look up the busy state.
const char* const kMonitorId = "monitorId";

// The card shown while the workspace has no monitors.
QWidget* emptyCard() {
    auto* card = new RoundedFrame(AppTheme::surface(), AppTheme::outline(), 14);
    card->setObjectName(QStringLiteral("monitorsEmpty"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 48, 20, 48);
    column->setSpacing(10);
    column->addWidget(new AnyIconView(MonitorGlyph::HeartMonitor, AppTheme::muted(), 40), 0,
                      Qt::AlignHCenter);
    column->addWidget(
        centredLabel(QStringLiteral("还没有监控任务"), 13.5, AppTheme::textSecondary()));
    column->addWidget(centredLabel(QStringLiteral("新建 HTTP / TCP / Ping 探测来监控站点可用性"),
                                   12, AppTheme::muted()));
    return card;
}

// The monitor type in capitals on a tile tinted with its colour.
QWidget* typeBadge(const QString& type, const QColor& color) {
    auto* badge = new RoundedFrame(AppTheme::alpha(color, 0.12), AppTheme::alpha(color, 0.40), 6);
    badge->setObjectName(QStringLiteral("typeBadge"));
    auto* layout = new QHBoxLayout(badge);
    layout->setContentsMargins(8, 4, 8, 4);
    auto* label = plainLabel(type.toUpper(), AppTheme::font(10.5, 700), color);
    label->setObjectName(QStringLiteral("typeText"));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    // Short names such as "TCP" get the same tile width as slightly longer ones, so the monitor
    // names beside them line up; a text too wide for it still stretches the tile.
    badge->setMinimumWidth(52);
    return badge;
}

// Covers the id and the fields that _monitorCard uses. Add a field here when the card starts to
// show it, or a change in it would count as no change.
bool sameTask(const MonitorTask& a, const MonitorTask& b) {
    return a.id == b.id && a.name == b.name && a.type == b.type && a.target == b.target &&
           a.intervalSec == b.intervalSec && a.timeoutMs == b.timeoutMs &&
           a.isEnabled == b.isEnabled;
}

// Deletes the items and the widgets they hold directly. A nested layout would go, but the widgets
// in it would stay, so use this for layouts that hold plain widgets.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

}  // namespace

QColor MonitorsPage::typeColor(const QString& type) {
    if (type == u"http") return AppTheme::teal();
    if (type == u"ping") return AppTheme::blue();
    if (type == u"tcp") return AppTheme::amber();
    // "dns" ends here too, together with types the page doesn't know.
    return AppTheme::textSecondary();
}

MonitorsPage::MonitorsPage(QString workspaceId, QWidget* parent)
    : QWidget(parent), _workspaceId(std::move(workspaceId)), _service(ApiClient::instance()) {
    setObjectName(QStringLiteral("monitorsPage"));
    // _contentView runs first, as an argument, and creates _count and _listLayout. _render uses
    // both, so it must not be called before this line.
    _states.build(this, QStringLiteral("monitors"), QStringLiteral("正在加载监控任务…"),
                  _contentView());
    _render(false);
    _startLoad();
}

MonitorsPage::~MonitorsPage() {
    // Makes the watches of running coroutines false, so those that resume later return before they
    // use the page.
    _life.end();
}

// ---- loading ---------------------------------------------------------------------------------

void MonitorsPage::_startLoad() {
    spawn(_load());
}

QCoro::Task<> MonitorsPage::_load() {
    const auto alive = _life.watch();
    _loading = true;
    _error.reset();
    // With no tasks yet this shows the loading view; during a reload the present cards stay on
    // screen.
    _render(false);
    QList<MonitorTask> tasks;
    std::exception_ptr failure;
    try {
        tasks = co_await _service.list(_workspaceId);
    } catch (...) {
        // Kept for later: the page may be gone, so _error must not be written before alive is
        // checked.
        failure = std::current_exception();
    }
    if (!alive) co_return;
    _loading = false;
    if (failure) {
        // The backend's own message stands alone; anything else says what failed.
        try {
            // Throwing the stored exception again is how its type is found out: an ApiException
            // takes the first handler, everything else the second.
            std::rethrow_exception(failure);
        } catch (const ApiException& e) {
            _error = e.message;
        } catch (...) {
            _error = QStringLiteral("加载失败：") + errorText(failure);
        }
        _render(false);
        co_return;
    }
    // Reached only on success, so a failed load leaves the earlier tasks in place.
    _tasks = std::move(tasks);
    _render(true);
}

// The loading and error views appear only while no tasks are held; otherwise the list stays.
// `freshData` says that _tasks was just replaced. Without it the list is filled only if it is
// still empty, so a render at the start of a reload doesn't rebuild it.
void MonitorsPage::_render(bool freshData) {
    if (_loading && _tasks.isEmpty()) {
        _states.showLoading();
        return;
    }
    if (_error && _tasks.isEmpty()) {
        // The handler passed along starts the whole load again, which also clears _error.
        _states.showError(*_error, [this] { _startLoad(); });
        return;
    }
    if (freshData || _listLayout->isEmpty()) {
        if (_tasks.isEmpty()) {
            clearLayout(_listLayout);
            _listLayout->addWidget(emptyCard());
        } else {
            // The card list is made once and then given new items. Before that the layout may hold
            // the empty card, which has to go first.
            if (!_cards) {
                clearLayout(_listLayout);
                _cards = new LazyCards<MonitorTask>(
                    [](const MonitorTask& t) { return t.id; }, sameTask,
                    [this](const MonitorTask& t) { return _monitorCard(t); });
                _cards->setSpacing(10);
                _listLayout->addWidget(_cards);
            }
            _cards->setItems(_tasks);
        }
        _count->setText(QStringLiteral("共 ") + QString::number(_tasks.size()) +
                        QStringLiteral(" 个监控任务"));
        _applyBusy();
    }
    _states.showContent();
}

// ---- the content -----------------------------------------------------------------------------

QScrollArea* MonitorsPage::_contentView() {
    auto* inner = new QWidget;
    auto* layout = pageColumn(inner);

    auto* header = new QHBoxLayout;
    // Has no text until _render fills the list and writes the number of tasks.
    _count = plainLabel(QString(), 12.5, AppTheme::textSecondary());
    _count->setObjectName(QStringLiteral("monitorsCount"));
    header->addWidget(_count);
    header->addStretch(1);
    auto* create = newButton(QStringLiteral("新建监控"), QStringLiteral("newMonitorButton"));
    connect(create, &QPushButton::clicked, this, [this] { spawn(_create()); });
    header->addWidget(create);
    layout->addLayout(header);
    layout->addSpacing(14);

    _list = new QWidget;
    _list->setObjectName(QStringLiteral("monitorsList"));
    _listLayout = new QVBoxLayout(_list);
    _listLayout->setContentsMargins(0, 0, 0, 0);
    _listLayout->setSpacing(10);
    layout->addWidget(_list);
    layout->addStretch(1);
    return scrollingPage(QStringLiteral("monitorsContent"), inner);
}

// Builds one card on request of the card list. It is told the busy state before it is returned, so
// a card built in the middle of a call starts with its controls disabled.
QWidget* MonitorsPage::_monitorCard(const MonitorTask& task) {
    auto* card = new RoundedFrame(AppTheme::surface(),
                                  task.isEnabled ? AppTheme::outline() : AppTheme::divider(), 12);
    card->setObjectName(QStringLiteral("monitorCard"));
    card->setProperty(kMonitorId, task.id);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 12, 12);
    row->setSpacing(12);
    row->addWidget(typeBadge(task.type, typeColor(task.type)), 0, Qt::AlignVCenter);

    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    auto* name = new KitText(task.name, AppTheme::font(13.5, 600), AppTheme::textPrimary());
    name->setObjectName(QStringLiteral("monitorName"));
    text->addWidget(name);
    QFont mono = monoStyle(11.5).font;
    // With target "host:port", 60 and 5000 the line reads "host:port · 每 60s · 超时 5000ms".
    auto* detail = new KitText(task.target + QStringLiteral(" · 每 ") +
                                   QString::number(task.intervalSec) + QStringLiteral("s · 超时 ") +
                                   QString::number(task.timeoutMs) + QStringLiteral("ms"),
                               mono, AppTheme::muted());
    detail->setObjectName(QStringLiteral("monitorDetail"));
    text->addWidget(detail);
    row->addLayout(text, 1);

    // The handlers below run long after this call, when the referenced task may have been replaced
    // by a reload, so they capture a copy.
    const MonitorTask copy = task;
    auto* results =
        new IconButton(KitIcon::Chart, QStringLiteral("最近结果"), AppTheme::textSecondary(), 30);
    results->setObjectName(QStringLiteral("monitorResults"));
    connect(results, &QAbstractButton::clicked, this, [this, copy] { _showResults(copy); });
    row->addWidget(results);
    // The switch moves only when the reload after the change brings the new state.
    auto* toggle = new MiniSwitch(task.isEnabled,
                                  [this, copy](bool enabled) { spawn(_toggle(copy, enabled)); });
    toggle->setObjectName(QStringLiteral("monitorSwitch"));
    toggle->setAccessibleName(task.isEnabled ? QStringLiteral("已启用") : QStringLiteral("已停用"));
    row->addWidget(toggle);
    auto* remove = new IconButton(KitIcon::Delete, QStringLiteral("删除"), AppTheme::rose(), 30);
    remove->setObjectName(QStringLiteral("monitorDelete"));
    connect(remove, &QAbstractButton::clicked, this, [this, copy] { spawn(_delete(copy)); });
    row->addWidget(remove);
    _applyBusyTo(card);
    return card;
}

// ---- busy marks ------------------------------------------------------------------------------

void MonitorsPage::_markBusy(const QString& id, bool busy) {
    int& running = _busy[id];
    running += busy ? 1 : -1;
    // Removing the entry ends the life of `running`, so it must not be used after this.
    if (running <= 0) _busy.remove(id);
    _applyBusy();
}

void MonitorsPage::_applyBusy() {
    // Before the first list there are no cards to mark; cards built later ask for their state
    // themselves.
    if (!_cards) return;
    for (QWidget* card : _cards->builtCards()) _applyBusyTo(card);
}

void MonitorsPage::_applyBusyTo(QWidget* card) {
    const bool busy = isBusy(card->property(kMonitorId).toString());
    if (auto* toggle = card->findChild<MiniSwitch*>(QStringLiteral("monitorSwitch")))
        toggle->setEnabled(!busy);
    if (auto* remove = card->findChild<QWidget*>(QStringLiteral("monitorDelete")))
        remove->setEnabled(!busy);
}

// ---- actions ---------------------------------------------------------------------------------

QCoro::Task<> MonitorsPage::_toggle(MonitorTask task, bool enabled) {
    const auto alive = _life.watch();
    // Set before the call, so a second click can't start another change; _reloadUnlessFailed takes
    // the mark off again.
    _markBusy(task.id, true);
    const CallOutcome outcome =
        co_await outcomeOf(_service.setEnabled(_workspaceId, task.id, enabled));
    if (!alive) co_return;
    co_await _reloadUnlessFailed(QStringLiteral("操作失败："), outcome, task.id);
}

QCoro::Task<> MonitorsPage::_delete(MonitorTask task) {
    const auto alive = _life.watch();
    const bool confirmed =
        co_await confirmAction(this, QStringLiteral("删除监控任务"),
                               QStringLiteral("确定删除「") + task.name + QStringLiteral("」吗？"),
                               QStringLiteral("删除"), true);
    if (!alive || !confirmed) co_return;
    // Only after the confirmation: a cancelled question returns above and leaves no mark to undo.
    _markBusy(task.id, true);
    const CallOutcome outcome = co_await outcomeOf(_service.del(_workspaceId, task.id));
    if (!alive) co_return;
    co_await _reloadUnlessFailed(QStringLiteral("删除失败："), outcome, task.id);
}

// The common end of _toggle and _delete, called with the busy mark for `id` set. snackFailure
// reports a failed outcome and returns true, which skips the reload. The arguments are values
// because they must outlast the wait for _load.
QCoro::Task<> MonitorsPage::_reloadUnlessFailed(QString prefix, CallOutcome outcome, QString id) {
    const auto alive = _life.watch();
    if (!snackFailure(this, prefix, outcome)) {
        // The mark stays on during the reload, so the switch isn't released while it still shows
        // the old state.
        co_await _load();
        if (!alive) co_return;
    }
    // The controls come back either way: after a failure the card still shows the old state.
    _markBusy(id, false);
}

QCoro::Task<> MonitorsPage::_create() {
    const auto alive = _life.watch();
    auto* dialog = new CreateMonitorDialog(this);
    const int result = co_await showDialog(dialog);
    // alive is tested first because the dialog is a child of the page and is destroyed with it.
    // dialog->result() is the form data and hides the exit code of QDialog, which is in the local
    // `result`.
    if (!alive || result != QDialog::Accepted || !dialog->result()) co_return;
    // Copied before the next wait, as the dialog doesn't live on after showDialog has finished
    // with it.
    const MonitorFormData form = *dialog->result();
    const CallOutcome outcome = co_await outcomeOf(_service.create(
        _workspaceId, form.name, form.type, form.target, form.intervalSec, form.timeoutMs));
    if (!alive || snackFailure(this, QStringLiteral("创建失败："), outcome)) co_return;
    co_await _load();
    if (!alive) co_return;
    // The monitor exists even when the reload that follows failed.
    showSnack(this, QStringLiteral("监控任务已创建"), kDoneMs);
}

void MonitorsPage::_showResults(const MonitorTask& task) {
    // Not awaited: the page goes on while the dialog is open; showDialog deletes it afterwards.
    spawn(showDialog(new MonitorResultsDialog(_workspaceId, task, this)));
}
