/*
 * Keeps a workspace's diagnosis runs on screen and lets the user filter, reload, start and open
 * them. The filter, the refresh button and a closed run dialog lead to _load, which fetches the
 * runs, then the servers and the queue state, stores them and calls _render. _render rebuilds the
 * body from that stored state, while _renderTools updates just the toolbar. The coroutines check
 * the tab's life after an await before they touch members, because the tab can be destroyed while
 * they wait.
 */
#include "pages/inspection/diagnoses_tab.h"

#include <QLabel>
#include <QVBoxLayout>
#include <exception>

#include "core/api_client.h"
#include "models/errors.h"
#include "models/json_readers.h"
#include "pages/inspection/diagnosis_dialog.h"
#include "pages/inspection/goal_dialog.h"
#include "pages/inspection/inspection_vocab.h"
#include "pages/inspection/list_tab_parts.h"
#include "pages/inspection/server_picker.h"
#include "theme/app_theme.h"
#include "widgets/kit.h"
#include "widgets/snack_bar.h"

namespace inspection {

// The order of the keys decides: {"queued": 4, "pending": 9} gives "4". With none of the three the
// result is empty and _renderTools hides the pill.
std::optional<QString> DiagnosesTab::queueDepth(const Json& queue) {
    for (const char* key : {"depth", "queued", "pending"}) {
        if (hasField(queue, key)) return fieldText(queue, key);
    }
    return std::nullopt;
}

DiagnosesTab::DiagnosesTab(QString workspaceId, QWidget* parent)
    : QWidget(parent),
      _workspaceId(std::move(workspaceId)),
      _service(ApiClient::instance()),
      _serverService(ApiClient::instance()) {
    setObjectName(QStringLiteral("diagnosesTab"));
    _filter = new ServerFilter([this](std::optional<QString> id) {
        _serverId = std::move(id);
        spawn(_load());
    });
    KitToolbar* toolbar = serverToolbar(_filter);
    _body = toolbarOverBody(this, toolbar);
    _queuePill = new KitPill(QString(), AppTheme::amber());
    _queuePill->setObjectName(QStringLiteral("queuePill"));
    _queuePill->hide();
    toolbar->addWidget(_queuePill);
    const MainAction mainAction{KitIcon::Search, QStringLiteral("发起排查"),
                                QStringLiteral("startDiagnosis")};
    addRefreshAndAction(toolbar, QStringLiteral("refreshDiagnoses"), mainAction, _refresh,
                        _startButton);
    // Needs the filter, the pill and both buttons to exist, as _renderTools uses them unchecked.
    // _loading starts out true, so this first frame shows the loading view.
    _render();
    spawn(_load());
}

DiagnosesTab::~DiagnosesTab() {
    // Coroutines still waiting see their watch turn false and return without touching the
    // destroyed tab.
    _life.end();
}

void DiagnosesTab::_render() {
    _renderTools();
    swapShown(_body, _shown, _content());
}

void DiagnosesTab::_renderTools() {
    // No handler while loading, so the button cannot start a second load; the filter still can,
    // which is why _load counts serials.
    _refresh->setOnPressed(_loading ? std::function<void()>() : [this] { spawn(_load()); });
    showBusyButton(_startButton, _submitting, QStringLiteral("提交中…"), QStringLiteral("发起排查"),
                   [this] { spawn(_start()); });
    _filter->setServers(_servers, _serverId);
    const std::optional<QString> depth = queueDepth(_queue);
    if (depth) _queuePill->setText(QStringLiteral("队列 ") + *depth);
    _queuePill->setVisible(depth.has_value());
}

QWidget* DiagnosesTab::_content() {
    // Loading comes before the error and the error before the empty list, so "no runs" appears
    // only after a load that succeeded.
    if (_loading) return new KitLoading(QStringLiteral("加载排查记录…"));
    if (_error) {
        return loadError(*_error, QStringLiteral("diagnosesError"), [this] { spawn(_load()); });
    }
    if (_runs.isEmpty()) {
        return new KitEmpty(
            KitIcon::Search, QStringLiteral("还没有排查记录"),
            QStringLiteral("描述一个故障现象，AI 会多步取证、定位根因并给出修复方案。"));
    }
    // The column gets its own list, independent of _servers, which a later load replaces.
    const QList<Server> servers = _servers;
    auto* table = new KitTable<DiagnosisRun>(
        {titleColumn<DiagnosisRun>(QStringLiteral("runRowTitle")),
         serverColumn<DiagnosisRun>(130, servers),
         statusColumn<DiagnosisRun>(100),
         {.label = QStringLiteral("阶段"),
          .width = 120,
          .text = [](const DiagnosisRun& r) { return r.phase.value_or(QStringLiteral("—")); }},
         {.label = QStringLiteral("置信度"),
          .width = 80,
          .numeric = true,
          .cell = [](const DiagnosisRun& r) -> QWidget* {
              return new KitText(
                  r.confidence ? QString::number(*r.confidence) : QStringLiteral("—"),
                  monoStyle(12.5).font, AppTheme::textSecondary(),
                  Qt::AlignRight | Qt::AlignVCenter);
          }},
         createdColumn<DiagnosisRun>()},
        _runs, [this](const DiagnosisRun& r) { spawn(_open(r)); });
    table->setObjectName(QStringLiteral("diagnosesTable"));
    return table;
}

QCoro::Task<> DiagnosesTab::_load() {
    const auto alive = _life.watch();
    // If load 1 is still waiting when a filter change starts load 2, load 1 finds 1 != 2 on its
    // return and leaves; _loading stays true until load 2 ends.
    const quint64 serial = ++_loadSerial;
    _loading = true;
    _error.reset();
    _render();
    const QString ws = _workspaceId;
    // Copied because the user can change _serverId while the requests are under way.
    const std::optional<QString> filter = _serverId;
    QList<DiagnosisRun> runs;
    std::exception_ptr failure;
    try {
        runs = co_await _service.list(ws, filter);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    QList<Server> servers;
    std::optional<Json> queue;
    if (!failure) {
        // Both asked at once: neither answer depends on the other.
        auto serversCall = serversOrNone(_serverService, ws);
        auto queueCall = _service.queue(ws);
        servers = co_await std::move(serversCall);
        if (!alive) co_return;
        try {
            Json state = co_await std::move(queueCall);
            queue.emplace(std::move(state));
        } catch (...) {
            queue.reset();  // the pill keeps what it showed
        }
        if (!alive) co_return;
    }
    if (serial != _loadSerial) co_return;  // a newer load owns the screen
    _loading = false;
    if (failure) {
        // _runs and _servers keep their earlier values here, but _content shows the error in place
        // of the table.
        _error = QStringLiteral("加载排查记录失败：") + errorText(failure);
    } else {
        _runs = std::move(runs);
        _servers = std::move(servers);
        if (queue) _queue = std::move(*queue);
    }
    _render();
}

// Takes the run by value, since the caller's reference may be gone once the coroutine waits. The
// list is reloaded however the dialog was closed, as the run may have moved on meanwhile.
QCoro::Task<> DiagnosesTab::_open(DiagnosisRun run) {
    const auto alive = _life.watch();
    const int closed = co_await showDialog(new DiagnosisDialog(_service, _workspaceId, run, this));
    Q_UNUSED(closed);
    if (!alive) co_return;
    co_await _load();
}

QCoro::Task<> DiagnosesTab::_start() {
    const auto alive = _life.watch();
    const std::optional<QString> server =
        co_await pickServer(this, _servers, QStringLiteral("排查哪台服务器？"));
    // Backing out of either question ends here or below, before _submitting is set, so there is
    // nothing to undo.
    if (!alive || !server) co_return;
    const std::optional<QString> goal = co_await askGoal(this);
    if (!alive || !goal) co_return;
    _submitting = true;
    // Updates the toolbar alone; the table stays as it is while the request runs.
    _renderTools();
    std::exception_ptr failure;
    try {
        const Json answer = co_await _service.start(_workspaceId, *server, *goal);
        if (!alive) co_return;
        const QString id = fieldText(answer, "id");
        showSnack(this, QStringLiteral("已提交排查任务"));
        co_await _load();
        if (!alive) co_return;
        // Without an id in the answer there is no run to open, and the reloaded list is the only
        // result.
        if (!id.isEmpty()) {
            DiagnosisRun fresh = co_await _service.get(_workspaceId, id);
            if (!alive) co_return;
            // Waits for the dialog to close and for the reload after it, so the start button stays
            // in its submitting state until then.
            co_await _open(fresh);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    if (failure) {
        showSnack(this, errorText(failure), SnackBarHost::defaultDurationMs, SnackTone::error);
    }
    _submitting = false;
    _renderTools();
}

}  // namespace inspection
