/*
 * Lists a workspace's inspection reports in a table, opens one in a dialog and runs a new
 * inspection on demand. _load() fills the members, then _render() refreshes the toolbar and swaps
 * the body for whatever _content() picks from them. _generate() chains the rest: server choice,
 * backend run, _load(), then _open() for the new report; _open() itself reloads once its dialog
 * closes. After waiting, the coroutines test their watch on _life before they touch the tab again.
 */
#include "pages/inspection/reports_tab.h"

#include <QLabel>
#include <QVBoxLayout>
#include <exception>

#include "core/api_client.h"
#include "models/errors.h"
#include "pages/inspection/inspection_vocab.h"
#include "pages/inspection/list_tab_parts.h"
#include "pages/inspection/report_dialog.h"
#include "pages/inspection/server_picker.h"
#include "theme/app_theme.h"
#include "widgets/kit.h"
#include "widgets/snack_bar.h"

namespace inspection {

ReportsTab::ReportsTab(QString workspaceId, QWidget* parent)
    : QWidget(parent),
      _workspaceId(std::move(workspaceId)),
      _service(ApiClient::instance()),
      _serverService(ApiClient::instance()) {
    setObjectName(QStringLiteral("reportsTab"));
    _filter = new ServerFilter([this](std::optional<QString> id) {
        _serverId = std::move(id);
        spawn(_load());
    });
    KitToolbar* toolbar = serverToolbar(_filter);
    _body = toolbarOverBody(this, toolbar);
    const MainAction mainAction{KitIcon::Shield, QStringLiteral("一键巡检"),
                                QStringLiteral("generateReport")};
    // _refresh and _generateButton are null until this call fills them, and _renderTools()
    // dereferences both, so it has to come before the first _render().
    addRefreshAndAction(toolbar, QStringLiteral("refreshReports"), mainAction, _refresh,
                        _generateButton);
    _render();
    spawn(_load());
}

ReportsTab::~ReportsTab() {
    _life.end();
}

void ReportsTab::_render() {
    _renderTools();
    swapShown(_body, _shown, _content());
}

void ReportsTab::_renderTools() {
    // While a load runs, the refresh button gets an empty action. The server filter stays usable,
    // which is why loads can still overlap and need _loadSerial.
    _refresh->setOnPressed(_loading ? std::function<void()>() : [this] { spawn(_load()); });
    showBusyButton(_generateButton, _generating, QStringLiteral("巡检中…"),
                   QStringLiteral("一键巡检"), [this] { spawn(_generate()); });
    _filter->setServers(_servers, _serverId);
}

QWidget* ReportsTab::_content() {
    // The order matters: _reports keeps the previous list during a load and after a failed one, so
    // loading and error are tested before the list is looked at.
    if (_loading) return new KitLoading(QStringLiteral("加载巡检报告…"));
    if (_error) {
        return loadError(*_error, QStringLiteral("reportsError"), [this] { spawn(_load()); });
    }
    if (_reports.isEmpty()) {
        return new KitEmpty(
            KitIcon::Shield, QStringLiteral("还没有巡检报告"),
            QStringLiteral("点「一键巡检」对一台服务器做健康体检，产出可导出的报告。"));
    }
    const QList<Server> servers = _servers;
    auto* table = new KitTable<InspectionReport>(
        {titleColumn<InspectionReport>(QStringLiteral("reportRowTitle")),
         serverColumn<InspectionReport>(140, servers),
         statusColumn<InspectionReport>(90),
         {.label = QStringLiteral("健康分"),
          .width = 90,
          .numeric = true,
          .cell = [](const InspectionReport& r) -> QWidget* {
              auto* text =
                  new KitText(healthText(r.healthScore), monoStyle(12.5).font,
                              healthColor(r.healthScore), Qt::AlignRight | Qt::AlignVCenter);
              text->setObjectName(QStringLiteral("reportScore"));
              return text;
          }},
         {.label = QStringLiteral("触发"),
          .width = 80,
          .text = [](const InspectionReport& r) { return r.trigger; }},
         createdColumn<InspectionReport>()},
        _reports, [this](const InspectionReport& r) { spawn(_open(r)); });
    table->setObjectName(QStringLiteral("reportsTable"));
    return table;
}

QCoro::Task<> ReportsTab::_load() {
    const auto alive = _life.watch();
    // Example: a load for server A takes serial 1, the filter moves to B and that load takes 2.
    // When A's answer arrives, 1 != 2 and it returns without clearing _loading, which now belongs
    // to load 2.
    const quint64 serial = ++_loadSerial;
    _loading = true;
    _error.reset();
    _render();
    const QString ws = _workspaceId;
    const std::optional<QString> filter = _serverId;
    QList<InspectionReport> reports;
    std::exception_ptr failure;
    try {
        reports = co_await _service.list(ws, filter);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    QList<Server> servers;
    if (!failure) {
        servers = co_await serversOrNone(_serverService, ws);
        if (!alive) co_return;
    }
    if (serial != _loadSerial) co_return;  // a newer load owns the screen
    _loading = false;
    if (failure) {
        _error = QStringLiteral("加载巡检报告失败：") + errorText(failure);
    } else {
        _reports = std::move(reports);
        _servers = std::move(servers);
    }
    _render();
}

// Takes the report by value: the caller may hand in a table row, and a reload can replace the
// table and _reports while this waits.
QCoro::Task<> ReportsTab::_open(InspectionReport report) {
    const auto alive = _life.watch();
    InspectionReport shown = report;
    // A list entry may be a summary without its findings and text: fetch the whole report.
    if (report.findings.empty() && !report.markdown) {
        std::optional<InspectionReport> full;
        try {
            InspectionReport fetched = co_await _service.get(_workspaceId, report.id);
            full.emplace(std::move(fetched));
        } catch (...) {
            full.reset();  // the list's record is still worth showing
        }
        if (!alive) co_return;
        if (full) shown = std::move(*full);
    }
    const int closed = co_await showDialog(new ReportDialog(_service, _workspaceId, shown, this));
    Q_UNUSED(closed);
    if (!alive) co_return;
    co_await _load();
}

QCoro::Task<> ReportsTab::_generate() {
    const auto alive = _life.watch();
    const std::optional<QString> chosen =
        co_await pickServer(this, _servers, QStringLiteral("对哪台服务器执行巡检？"));
    if (!alive || !chosen) co_return;
    // Set only after a server was chosen, so a cancelled picker leaves the button as it was. It
    // stays set through _load() and _open(), that is until the report's dialog is closed.
    _generating = true;
    _renderTools();
    std::exception_ptr failure;
    try {
        InspectionReport created = co_await _service.generate(_workspaceId, *chosen);
        if (!alive) co_return;
        // The list reloads under the current filter: with A selected and the inspection run on B,
        // the new report may be absent from the table, yet _open() still shows it.
        co_await _load();
        if (!alive) co_return;
        co_await _open(created);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    if (failure) {
        showSnack(this, errorText(failure), SnackBarHost::defaultDurationMs, SnackTone::error);
    }
    _generating = false;
    _renderTools();
}

}  // namespace inspection
