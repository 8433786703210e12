/*
 * Shows the workspace's cron jobs as a table and runs the actions on them. _load() fetches jobs
 * and servers, and _render() rebuilds the body from the state: loading, error, empty or table. The
 * row actions are coroutines that take their job by value; creating, editing, switching and
 * running set _busyId, which leaves the switches and the row buttons other than history without a
 * handler until the action ends. Code that goes on after a co_await checks alive before using the
 * tab, which may be gone by then.
 */
#include "pages/ops/cron_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <exception>

#include "core/api_client.h"
#include "models/errors.h"
#include "models/json_readers.h"
#include "pages/ops/cron_dialog.h"
#include "pages/ops/cron_history_dialog.h"
#include "theme/app_theme.h"
#include "widgets/dialogs.h"
#include "widgets/kit.h"
#include "widgets/mini_switch.h"
#include "widgets/plain_widgets.h"

namespace {

constexpr int kActionGap = 6;

// Ids of up to 8 characters stay whole; a1b2c3d4e5 becomes a1b2c3d4….
QString shortId(const QString& id) {
    return id.size() <= 8 ? id : id.left(8) + QStringLiteral("…");
}

}  // namespace

CronTab::CronTab(QString workspaceId, QWidget* parent)
    : OpsTab(std::move(workspaceId), parent),
      _svc(ApiClient::instance()),
      _serverSvc(ApiClient::instance()) {
    setObjectName(QStringLiteral("cronTab"));
    _toolbar->addWidget(new KitIconView(KitIcon::Clock, AppTheme::textSecondary(), 18));
    _count = plainLabel(QString(), 13, AppTheme::textSecondary());
    _count->setObjectName(QStringLiteral("cronCount"));
    _toolbar->addWidget(_count);
    _toolbar->addWidget(KitToolbar::gap());
    _refresh = new KitButton(KitIcon::Refresh, QStringLiteral("刷新"));
    _refresh->setObjectName(QStringLiteral("cronRefresh"));
    _toolbar->addWidget(_refresh);
    auto* create = new KitButton(
        KitIcon::Add, QStringLiteral("新建任务"), [this] { spawn(_openDialog(std::nullopt)); },
        true);
    create->setObjectName(QStringLiteral("cronCreate"));
    _toolbar->addWidget(create);
    _render();
    spawn(_load());
}

CronTab::~CronTab() {
    // Ends the watches held by running coroutines, so one that resumes later stops at its alive
    // check.
    _life.end();
}

// Falls back to the shortened id, which is what shows when the server list could not be loaded or
// does not contain the server.
QString CronTab::serverName(const QString& id) const {
    for (const Server& s : _servers)
        if (s.id == id) return s.name;
    return shortId(id);
}

QString CronTab::targetText(const CronJob& job) const {
    if (job.allServers()) return QStringLiteral("全部在线");
    QStringList names;
    for (const QString& id : job.targetServers) names << serverName(id);
    return names.join(QStringLiteral("、"));
}

// Turns the state into widgets: change _loading, _error, _items, _servers or _busyId first, then
// call it. The count comes from _items, which a reload leaves alone until it succeeds, so the old
// number stays meanwhile.
void CronTab::_render() {
    _count->setText(countText(_items.size(), QStringLiteral(" 条")));
    _refresh->setOnPressed(_loading ? std::function<void()>() : [this] { spawn(_load()); });
    _setBody(_content());
}

// The order of the checks matters: loading hides an earlier error, and an error hides jobs left
// from an earlier load.
QWidget* CronTab::_content() {
    if (_loading) return new KitLoading(QStringLiteral("加载计划任务…"));
    if (_error) return new KitError(*_error, [this] { spawn(_load()); });
    if (_items.isEmpty()) {
        return new KitEmpty(
            KitIcon::Clock, QStringLiteral("还没有计划任务"),
            QStringLiteral("新建一条 Cron 任务，让面板按周期在多台服务器上执行命令。"));
    }
    // The action column is as wide as its four buttons need.
    int actionsWidth = KitTableBase::slotGap + 3 * kActionGap;
    // Throwaway buttons are built just to measure their labels; four buttons have three gaps
    // between them, and slotGap is added on top. The labels must match those in _actions(), or the
    // width no longer fits the buttons.
    for (const char* label : {"执行", "历史", "编辑", "删除"})
        actionsWidth += KitButton(KitIcon::Play, QString::fromUtf8(label)).sizeHint().width();
    QList<KitColumn<CronJob>> columns{
        {.label = QStringLiteral("名称"),
         .flex = 2,
         .text = [](const CronJob& j) { return j.name; }},
        {.label = QStringLiteral("Cron"),
         .width = 130,
         .cell = [](const CronJob& j) -> QWidget* {
             return new KitText(j.cronExpr, monoStyle(12).font, AppTheme::teal());
         }},
        {.label = QStringLiteral("命令"),
         .flex = 3,
         .cell = [](const CronJob& j) -> QWidget* {
             return new KitText(j.command, monoStyle(12).font, AppTheme::textSecondary());
         }},
        {.label = QStringLiteral("目标"),
         .width = 150,
         .text = [this](const CronJob& j) { return targetText(j); }},
        {.label = QStringLiteral("启用"),
         .width = 64,
         .cell = [this](const CronJob& j) -> QWidget* {
             auto* box = new QWidget;
             auto* row = new QHBoxLayout(box);
             row->setContentsMargins(0, 0, 0, 0);
             std::function<void(bool)> changed;
             // While an action runs the switch gets an empty callback. The lambda holds its own
             // copy of the job, so it does not depend on _items staying unchanged.
             if (!_busyId) changed = [this, j](bool) { spawn(_toggle(j)); };
             auto* sw = new MiniSwitch(j.isEnabled, std::move(changed));
             sw->setObjectName(QStringLiteral("cronSwitch"));
             row->addWidget(sw);
             row->addStretch(1);
             return box;
         }},
        {.label = QStringLiteral("操作"),
         .width = qreal(actionsWidth),
         .cell = [this](const CronJob& j) { return _actions(j); }},
    };
    auto* table = new KitTable<CronJob>(std::move(columns), _items);
    table->setObjectName(QStringLiteral("cronTable"));
    return table;
}

QWidget* CronTab::_actions(const CronJob& job) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kActionGap);
    const bool idle = !_busyId;
    const auto when = [idle](std::function<void()> action) {
        return idle ? std::move(action) : std::function<void()>();
    };
    row->addWidget(new KitButton(KitIcon::Play, QStringLiteral("执行"),
                                 when([this, job] { spawn(_runNow(job)); })));
    row->addWidget(new KitButton(KitIcon::History, QStringLiteral("历史"),
                                 [this, job] { spawn(_history(job)); }));
    row->addWidget(new KitButton(KitIcon::Edit, QStringLiteral("编辑"),
                                 when([this, job] { spawn(_openDialog(job)); })));
    row->addWidget(new KitButton(KitIcon::Delete, QStringLiteral("删除"),
                                 when([this, job] { spawn(_delete(job)); }), false,
                                 AppTheme::rose()));
    row->addStretch(1);
    return box;
}

// Jobs are fetched first, and a failure there ends the load without asking for the servers. Both
// lists are collected in locals and moved into the members together, so no render pairs new jobs
// with old servers.
QCoro::Task<> CronTab::_load() {
    const auto alive = _life.watch();
    _loading = true;
    _error.reset();
    _render();
    std::exception_ptr failure;
    QList<CronJob> jobs;
    QList<Server> servers;
    try {
        jobs = co_await _svc.list(_workspaceId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    if (!failure) {
        // Without the server list the targets show their ids; nothing is said about it.
        try {
            servers = co_await _serverSvc.list(_workspaceId);
        } catch (...) {
            servers.clear();
        }
        if (!alive) co_return;
        _items = std::move(jobs);
        _servers = std::move(servers);
        _loading = false;
        _render();
        co_return;
    }
    _loading = false;
    _error = QStringLiteral("加载计划任务失败：") + errorText(failure);
    _render();
}

QCoro::Task<> CronTab::_openDialog(std::optional<CronJob> job) {
    const auto alive = _life.watch();
    // Without servers there would be no chip to choose, and the dialog refuses a draft that has no
    // target.
    if (_servers.isEmpty()) {
        _snack(QStringLiteral("当前工作区还没有服务器，无法设置执行目标"), true);
        co_return;
    }
    auto* dialog = new CronDialog(_svc, _workspaceId, _servers, job, this);
    const int result = co_await showDialog(dialog);
    if (!alive || result != QDialog::Accepted) co_return;
    // CronDialog::result() hides QDialog::result() and gives the draft; whether the dialog was
    // accepted is known from the value showDialog() returned.
    const CronDraft draft = dialog->result();
    // A new job has no id yet, and any value will do: the rows only ask whether _busyId is set.
    _busyId = job ? job->id : QStringLiteral("new");
    _render();
    std::exception_ptr failure;
    try {
        if (job) {
            // Named first: g++ 12 mishandles a braced temporary inside a co_await.
            CronJobChanges changes;
            changes.name = draft.name;
            changes.cronExpr = draft.cronExpr;
            changes.command = draft.command;
            changes.targetServers = draft.targetServers;
            CronJob saved = co_await _svc.update(_workspaceId, job->id, std::move(changes));
            Q_UNUSED(saved);
        } else {
            CronJob saved = co_await _svc.create(_workspaceId, draft.name, draft.cronExpr,
                                                 draft.command, draft.targetServers);
            Q_UNUSED(saved);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    if (!failure) {
        _snack(job ? QStringLiteral("计划任务已更新") : QStringLiteral("计划任务已创建"));
        // _busyId stays set during the reload, so the fresh rows come up without their change
        // handlers until the final _render().
        co_await _load();
        if (!alive) co_return;
    } else {
        _snack(errorText(failure), true);
    }
    _busyId.reset();
    _render();
}

// The job is a copy in the coroutine's frame, so it stays valid when the _render() below puts new
// rows in place of the one whose button started this.
QCoro::Task<> CronTab::_runNow(CronJob job) {
    const auto alive = _life.watch();
    _busyId = job.id;
    _render();
    std::exception_ptr failure;
    Json reply;
    try {
        reply = co_await _svc.runNow(_workspaceId, job.id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    if (failure) {
        _snack(errorText(failure), true);
    } else {
        // A reply object whose message is "queued" shows queued; a null message, a missing one or
        // a reply that is not an object gives the standard text.
        const bool hasMessage =
            reply.is_object() && reply.contains("message") && !reply["message"].is_null();
        _snack(hasMessage ? textForm(reply["message"]) : QStringLiteral("已触发执行"));
    }
    _busyId.reset();
    _render();
}

QCoro::Task<> CronTab::_toggle(CronJob job) {
    const auto alive = _life.watch();
    _busyId = job.id;
    _render();
    std::exception_ptr failure;
    try {
        // The opposite of what the row shows; the switch's own report is not used.
        CronJobChanges changes;
        changes.enabled = !job.isEnabled;
        CronJob saved = co_await _svc.update(_workspaceId, job.id, std::move(changes));
        Q_UNUSED(saved);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    if (!failure) {
        co_await _load();
        if (!alive) co_return;
    } else {
        // No reload follows a failure: the _render() below builds the switch anew from the
        // unchanged _items, which puts it back to its earlier position.
        _snack(errorText(failure), true);
    }
    _busyId.reset();
    _render();
}

// Nothing is removed unless the operator confirms. The lambda is itself a coroutine and reads this
// and job from its closure object, so the closure has to outlive the task it returns.
QCoro::Task<> CronTab::_delete(CronJob job) {
    const auto alive = _life.watch();
    const bool yes = co_await confirmAction(
        this, QStringLiteral("删除计划任务"),
        QStringLiteral("确定删除「") + job.name + QStringLiteral("」？该操作不可撤销。"),
        QStringLiteral("删除"));
    if (!alive || !yes) co_return;
    // Named first: g++ 12 destroys temporaries inside a co_await expression twice.
    auto change = _changeThenReload(
        [this, job]() -> QCoro::Task<> { co_await _svc.remove(_workspaceId, job.id); });
    co_await std::move(change);
}

// Only reads, so it neither sets _busyId nor waits for it. The runs are fetched before the dialog
// is built, so a failure gives a message and no dialog.
QCoro::Task<> CronTab::_history(CronJob job) {
    const auto alive = _life.watch();
    std::exception_ptr failure;
    QList<CronExecution> runs;
    try {
        runs = co_await _svc.jobExecutions(_workspaceId, job.id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    if (failure) {
        _snack(errorText(failure), true);
        co_return;
    }
    auto* dialog = new CronHistoryDialog(job.name, runs, this);
    co_await showDialog(dialog);
}
