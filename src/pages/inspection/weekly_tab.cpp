/*
 * Builds a report over a chosen number of days, for one server or all, and offers it for download.
 * _choose() records the choice, _build() requests the report for it and _download() fetches a file
 * for the current _days and _serverId. _render() refreshes the toolbar and replaces the body with
 * the view _content() picks, while _renderTools() and _renderDownloads() update buttons in place.
 * The export buttons belong to the report view, so their pointers are null while another view is
 * shown.
 */
#include "pages/inspection/weekly_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>

#include "core/api_client.h"
#include "models/errors.h"
#include "models/json_readers.h"
#include "pages/inspection/export_action.h"
#include "pages/inspection/inspection_vocab.h"
#include "pages/inspection/plain_text_view.h"
#include "theme/app_theme.h"
#include "widgets/flow_layout.h"
#include "widgets/kit.h"
#include "widgets/plain_widgets.h"

namespace inspection {
namespace {

// _renderTools() pairs these with _dayButtons by index, so the buttons must be created in this
// order. _days starts at 7, which has to stay in the list for a button to be active at first.
constexpr int kWindows[] = {7, 14, 30};

}  // namespace

WeeklyTab::WeeklyTab(QString workspaceId, QWidget* parent)
    : QWidget(parent),
      _workspaceId(std::move(workspaceId)),
      _service(ApiClient::instance()),
      _serverService(ApiClient::instance()) {
    setObjectName(QStringLiteral("weeklyTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* toolbar = new KitToolbar;
    toolbar->addWidget(plainLabel(QStringLiteral("统计窗口"), 12.5, AppTheme::textSecondary()));
    for (const int days : kWindows) {
        // Choosing a window only sets it: the next "生成周报" asks for it.
        auto* button = new KitButton(KitIcon::Clock, QString::number(days) + QStringLiteral(" 天"),
                                     [this, days] { _choose(days, _serverId); });
        button->setObjectName(QStringLiteral("window-%1").arg(days));
        toolbar->addWidget(button);
        _dayButtons.append(button);
    }
    _filter =
        new ServerFilter([this](std::optional<QString> id) { _choose(_days, std::move(id)); });
    toolbar->addWidget(_filter);
    toolbar->addWidget(KitToolbar::gap());
    _buildButton = new KitButton(KitIcon::Bolt, QStringLiteral("生成周报"), {}, true);
    _buildButton->setObjectName(QStringLiteral("buildWeekly"));
    toolbar->addWidget(_buildButton);
    column->addWidget(toolbar);

    _body = new QVBoxLayout;
    _body->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_body, 1);
    _render();
    spawn(_loadServers());
}

WeeklyTab::~WeeklyTab() {
    // Coroutines still waiting on a request see their watch ended when they resume, and return
    // instead of touching a destroyed tab.
    _life.end();
}

void WeeklyTab::_choose(int days, std::optional<QString> serverId) {
    // Clicking the window already chosen, say 7 days while _days is 7, must not throw away the
    // report on screen.
    if (days == _days && serverId == _serverId) return;
    _days = days;
    _serverId = std::move(serverId);
    // A report of another window or server would disagree with what its export fetches: the
    // tab goes back to waiting for "生成周报". A failure stays, as its retry asks for the
    // choice made now.
    const bool reportShown = _report && !_loading && !_error;
    // The report goes even while the spinner or an error covers it, so it cannot reappear under
    // the new choice. In those two cases the body would not change, so only the toolbar is
    // refreshed. reportShown is taken first because the reset would falsify it.
    _report.reset();
    if (reportShown) {
        _render();
    } else {
        _renderTools();
    }
}

void WeeklyTab::_render() {
    _renderTools();
    if (_shown) {
        // The retry button of the error view can lead here from its own click, so the old view is
        // only scheduled for deletion; hiding it keeps it from showing beside the new one until
        // then.
        _shown->hide();
        _shown->deleteLater();
    }
    // These point into the view being dropped. They are cleared before _content(), which sets them
    // again only when it builds a report view.
    _mdButton = nullptr;
    _docxButton = nullptr;
    _shown = _content();
    _body->addWidget(_shown);
    _renderDownloads();
}

void WeeklyTab::_renderTools() {
    for (int i = 0; i < _dayButtons.size(); ++i) _dayButtons[i]->setActive(kWindows[i] == _days);
    _filter->setServers(_servers, _serverId);
    _buildButton->setLabel(_loading ? QStringLiteral("生成中…") : QStringLiteral("生成周报"));
    // With no action during a build, a second one cannot be started from here. _build() therefore
    // keeps no serial number and compares the choice instead.
    _buildButton->setOnPressed(_loading ? std::function<void()>() : [this] { spawn(_build()); });
}

void WeeklyTab::_renderDownloads() {
    const struct {
        KitButton* button;
        const char* format;
        const char* label;
    } downloads[] = {{_mdButton, "md", "Markdown"}, {_docxButton, "docx", "DOCX"}};
    for (const auto& d : downloads) {
        if (!d.button) continue;
        const QString format = QString::fromLatin1(d.format);
        showExportButton(d.button, format, QString::fromLatin1(d.label), _exporting,
                         [this, format] { spawn(_download(format)); });
    }
}

QWidget* WeeklyTab::_content() {
    if (_loading) return new KitLoading(QStringLiteral("正在汇总并生成周报…"));
    if (_error) {
        auto* view = new KitError(*_error, [this] { spawn(_build()); });
        view->setObjectName(QStringLiteral("weeklyError"));
        return view;
    }
    if (!_report) {
        return new KitEmpty(KitIcon::Chart, QStringLiteral("还没有生成周报"),
                            QStringLiteral("选好统计窗口后点「生成周报」，把周期内的排查与告警汇总"
                                           "成可导出的报告。"));
    }
    return _reportView();
}

// Needs _report to hold a value, which _content() has checked. The export buttons made here have
// no action until _render() calls _renderDownloads().
QWidget* WeeklyTab::_reportView() {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("weeklyReport"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    auto* tiles = new QWidget;
    auto* flow = new FlowLayout(tiles, 12, 12);
    auto* window = new KitTile(KitIcon::Clock, QStringLiteral("统计窗口"),
                               QString::number(_report->windowDays) + QStringLiteral(" 天"),
                               std::nullopt, AppTheme::teal(), 150);
    window->setObjectName(QStringLiteral("statTile"));
    flow->addWidget(window);
    if (_report->stats.is_object()) {
        int shown = 0;
        for (auto it = _report->stats.begin(); it != _report->stats.end(); ++it) {
            // The count before the increment is compared: the first six entries see 0 to 5 and get
            // tiles, the seventh sees 6 and ends the loop.
            if (shown++ == maxStatTiles) break;
            auto* tile = new KitTile(KitIcon::Chart, toQString(it.key()), textForm(it.value()),
                                     std::nullopt, AppTheme::teal(), 150);
            tile->setObjectName(QStringLiteral("statTile"));
            flow->addWidget(tile);
        }
    }
    column->addWidget(tiles);

    auto* downloads = new QHBoxLayout;
    downloads->setSpacing(8);
    downloads->addStretch(1);
    _mdButton = new KitButton(KitIcon::List, QStringLiteral("Markdown"));
    _mdButton->setObjectName(QStringLiteral("download-md"));
    downloads->addWidget(_mdButton);
    _docxButton = new KitButton(KitIcon::File, QStringLiteral("DOCX"), {}, true);
    _docxButton->setObjectName(QStringLiteral("download-docx"));
    downloads->addWidget(_docxButton);
    column->addLayout(downloads);

    auto* text =
        new PlainTextView(_report->markdown, AppTheme::font(13), AppTheme::textSecondary(), 1.65);
    text->setObjectName(QStringLiteral("weeklyMarkdown"));
    column->addWidget(new KitCard(text, QMargins(16, 16, 16, 16)));
    column->addStretch(1);
    scroll->setWidget(page);
    return scroll;
}

QCoro::Task<> WeeklyTab::_loadServers() {
    const auto alive = _life.watch();
    QList<Server> servers;
    bool loaded = false;
    try {
        servers = co_await _serverService.list(_workspaceId);
        loaded = true;
    } catch (...) {
        loaded = false;  // the drop-down offers only "全部服务器"
    }
    if (!alive || !loaded) co_return;
    _servers = std::move(servers);
    // Just the toolbar: the body does not depend on the servers, and a build may be under way in
    // it.
    _renderTools();
}

QCoro::Task<> WeeklyTab::_build() {
    const auto alive = _life.watch();
    _loading = true;
    _error.reset();
    _render();
    const int days = _days;
    const std::optional<QString> serverId = _serverId;
    std::optional<WeeklyReport> built;
    std::exception_ptr failure;
    try {
        WeeklyReport report = co_await _service.weekly(_workspaceId, days, serverId);
        built.emplace(std::move(report));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    _loading = false;
    // Example: a build for 7 days is waiting when 30 is chosen. 7 != 30, so its report or error is
    // dropped and the empty hint appears, _choose() having cleared _report. Going back to 7 in
    // time makes the answer count again.
    if (days != _days || serverId != _serverId) {
        // The choice changed while this was on its way: it answers for neither.
    } else if (failure) {
        // The previous report stays, hidden behind the error until the next good build.
        _error = QStringLiteral("生成周报失败：") + errorText(failure);
    } else {
        _report = std::move(built);
    }
    _render();
}

QCoro::Task<> WeeklyTab::_download(QString format) {
    const auto alive = _life.watch();
    _exporting = format;
    _renderDownloads();
    // The window and server chosen now, which are those of the report on screen.
    ReportService service(_service.client);
    // service lives in the coroutine's frame, so it outlasts a tab closed during the download.
    // _days and _serverId are read before the wait, so a later choice does not alter this request.
    const ExportOutcome outcome =
        co_await saveFetched(service.weeklyDownload(_workspaceId, format, _days, _serverId));
    if (!alive) co_return;
    tellExportOutcome(this, outcome);
    _exporting.reset();
    _renderDownloads();
}

}  // namespace inspection
