/*
 * Keeps two lists of one server, processes and containers, loaded through services and redrawn
 * from the page's fields. _load fetches the list of the current sub-tab, stores it and calls
 * _render, which updates the toolbar and picks a placeholder, the process view or the container
 * view. Timer ticks, refresh, retry and a sub-tab switch all go through _startLoad, while the
 * filter and the running-only switch just redraw the data already held. Requests are numbered per
 * kind, so a late answer cannot replace a newer one. Tab bar, toolbar and views must exist before
 * the first _render, which writes to them.
 */
#include "pages/server/processes/processes_page.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>
#include <tuple>

#include "core/api_client.h"
#include "models/errors.h"
#include "models/figures.h"
#include "models/json_readers.h"
#include "pages/server/processes/processes_cells.h"
#include "theme/app_theme.h"
#include "widgets/hover_button.h"
#include "widgets/kit.h"
#include "widgets/plain_widgets.h"
#include "widgets/shown_text.h"

namespace {

// A sub-tab of the page: icon and label, teal while selected, secondary ink otherwise.
class SubTabButton : public HoverButton {
public:
    SubTabButton(KitIcon icon, const QString& label, QWidget* parent = nullptr)
        : HoverButton(parent), _icon(icon) {
        setText(label);
        setAccessibleName(label);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setFont(AppTheme::font(13, QFont::DemiBold));
    }

    // Called for both buttons on every _render, so the checked state follows the page's _tab and
    // is never changed by the click itself.
    void select(bool on) {
        setChecked(on);
        update();
    }

    QSize sizeHint() const override {
        const int textWidth = fontMetrics().horizontalAdvance(text());
        // Left padding 14, icon 16, gap 8, text, right padding 14. paintEvent uses the same
        // numbers: its text starts at 14 + 16 + 8 = 38, so a change here has to be made there too.
        return {14 + 16 + 8 + textWidth + 14, 36};
    }

protected:
    void nextCheckState() override {}  // the page decides which sub-tab is selected

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Selection outranks hovering: the selected sub-tab stays teal under the pointer.
        const QColor ink = isChecked()   ? AppTheme::teal()
                           : isHovered() ? AppTheme::textPrimary()
                                         : AppTheme::textSecondary();
        if (isChecked()) {
            p.setPen(QPen(AppTheme::alpha(AppTheme::teal(), 0.45), 1));
            p.setBrush(AppTheme::alpha(AppTheme::teal(), 0.12));
            // Moved in by half a pixel so the one-pixel outline falls on whole pixels and is not
            // cut at the edge.
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        }
        paintKitIcon(p, QRectF(14, (height() - 16) / 2.0, 16, 16), _icon, ink);
        p.setPen(ink);
        p.setFont(font());
        p.drawText(QRectF(38, 0, width() - 38, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    KitIcon _icon;
};

QColor byThreshold(double value, double rose, double amber, const QColor& otherwise) {
    // Not a number gets the neutral colour. Both limits below are inclusive and the higher one is
    // tested first; with 70 and 25, a value of 70 is rose, 69.9 amber and 24.9 neutral.
    if (std::isnan(value)) return otherwise;
    if (value >= rose) return AppTheme::rose();
    if (value >= amber) return AppTheme::amber();
    return otherwise;
}

QString oneDecimal(double value) {
    // formatFigure may give no text for a number; the cells and tiles then show "0.0" rather than
    // nothing.
    return formatFigure(value, 1).value_or(QStringLiteral("0.0"));
}

QWidget* meterCell(double meterValue, const QColor& color, const QString& figure, qreal mono) {
    return new ProcessMeterCell(meterValue, color, figure, monoStyle(mono).font);
}

// Lets the stack of table and empty view take all the height the tiles leave, whichever of the two
// is on top.
QWidget* fillingBody(QStackedWidget* body) {
    body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return body;
}

// Swaps the empty view of a stack when its wording changes. The pointer is passed by reference, so
// the page's field follows the swap; it is null until the first empty result. The caller still has
// to make the view current.
void replaceEmpty(QStackedWidget* body, KitEmpty*& current, KitIcon icon, const QString& title,
                  const QString& subtitle) {
    // The title alone decides, because icon and subtitle are fixed for each stack. Typing on in a
    // filter that matches nothing thus keeps the widget instead of rebuilding it at every
    // keystroke.
    if (current && current->title() == title) return;
    auto* fresh = new KitEmpty(icon, title, subtitle);
    fresh->setObjectName(QStringLiteral("emptyView"));
    if (current) {
        // removeWidget only takes the view out of the stack and does not delete it, so the
        // deletion has to be asked for separately.
        body->removeWidget(current);
        current->deleteLater();
    }
    current = fresh;
    body->addWidget(fresh);
}

}  // namespace

// ---- what is shown ------------------------------------------------------------------------

QList<ProcessInfo> ProcessesPage::shownProcesses(const QList<ProcessInfo>& all,
                                                 const QString& filter) {
    // The needle is trimmed and lowered once, before the loop. A filter of blanks alone becomes
    // empty and lets every process through.
    const QString needle = filter.trimmed().toLower();
    QList<ProcessInfo> out;
    out.reserve(all.size());
    for (const ProcessInfo& p : all) {
        if (needle.isEmpty() || searchKey(p.name).contains(needle) ||
            QString::number(p.pid).contains(needle)) {
            out.append(p);
        }
    }
    // Highest CPU use first. The sort is stable, so processes with equal use keep the order they
    // arrived in and idle ones do not trade places within one answer.
    std::stable_sort(out.begin(), out.end(), [](const ProcessInfo& a, const ProcessInfo& b) {
        // Not a number sorts last rather than breaking the order.
        const double x = std::isnan(a.cpuPercent) ? -INFINITY : a.cpuPercent;
        const double y = std::isnan(b.cpuPercent) ? -INFINITY : b.cpuPercent;
        // Strictly greater, as the sort demands: two equal values, or two mapped to minus
        // infinity, must both answer false.
        return x > y;
    });
    return out;
}

QList<ContainerInfo> ProcessesPage::shownContainers(const QList<ContainerInfo>& all,
                                                    const QString& filter, bool runningOnly) {
    const QString needle = filter.trimmed().toLower();
    QList<ContainerInfo> out;
    for (const ContainerInfo& c : all) {
        // The state is tested before the text, so with the switch on a stopped container stays out
        // even when its name matches. The order of the list is left as received.
        if (runningOnly && c.state != u"running") continue;
        if (!needle.isEmpty() && !searchKey(c.name).contains(needle) &&
            !searchKey(c.image).contains(needle)) {
            continue;
        }
        out.append(c);
    }
    return out;
}

QColor ProcessesPage::processCpuColor(double value) {
    return byThreshold(value, 70, 25, AppTheme::blue());
}

QColor ProcessesPage::containerCpuColor(double value) {
    return byThreshold(value, 80, 40, AppTheme::blue());
}

QColor ProcessesPage::containerMemColor(double value) {
    return byThreshold(value, 80, 50, AppTheme::green());
}

QColor ProcessesPage::stateColor(const QString& state) {
    if (state == u"running") return AppTheme::green();
    if (state == u"dead") return AppTheme::rose();
    if (state == u"paused" || state == u"restarting") return AppTheme::amber();
    // Any other state text, known or not, ends in the neutral ink, so a new state needs no change
    // here to be shown.
    return AppTheme::textSecondary();
}

// ---- the page -----------------------------------------------------------------------------

ProcessesPage::ProcessesPage(QString workspaceId, QString serverId, QWidget* parent)
    : QWidget(parent),
      _workspaceId(std::move(workspaceId)),
      _serverId(std::move(serverId)),
      _processService(ApiClient::instance()),
      _containerService(ApiClient::instance()) {
    setObjectName(QStringLiteral("processesPage"));
    setAccessibleName(QStringLiteral("进程与容器"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_tabBar());
    column->addWidget(_toolbar());

    // One view is visible at a time: the placeholder for loading and errors, or the panel of the
    // current sub-tab. The render methods choose it by widget, not by index, so the order of
    // adding carries no meaning.
    _views = new QStackedWidget(this);
    _placeholderHost = new QWidget;
    _placeholderHost->setObjectName(QStringLiteral("processesPlaceholder"));
    auto* placeholderLayout = new QVBoxLayout(_placeholderHost);
    placeholderLayout->setContentsMargins(0, 0, 0, 0);
    _views->addWidget(_placeholderHost);
    _views->addWidget(_processPanel());
    _views->addWidget(_containerPanel());
    column->addWidget(_views, 1);

    _timer = new QTimer(this);
    connect(_timer, &QTimer::timeout, this, [this] {
        // A tick never stacks on a request of its kind that is still out.
        if (_inFlight[_tab] > 0) return;
        _startLoad(true);
    });

    // The order counts: the widgets above are built by now, the first drawing fills them, and the
    // first load is not silent, so it shows its progress and any failure.
    _render();
    _startLoad(false);
    _restartTimer();
}

ProcessesPage::~ProcessesPage() {
    // Ends what _load watches through _life. A request can still be out when the page goes, and
    // its coroutine must find out before it touches a field.
    _life.end();
}

std::optional<int> ProcessesPage::timerPeriod() const {
    // No value while automatic refresh is paused, otherwise the period in milliseconds.
    if (!_timer->isActive()) return std::nullopt;
    return _timer->interval();
}

QWidget* ProcessesPage::_tabBar() {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("processesTabs"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 16, 4);
    row->setSpacing(6);
    const std::array<std::pair<KitIcon, QString>, 2> tabs{{
        {KitIcon::Memory, QStringLiteral("进程")},
        {KitIcon::Storage, QStringLiteral("容器")},
    }};
    for (int i = 0; i < 2; ++i) {
        auto* button = new SubTabButton(tabs[i].first, tabs[i].second, bar);
        button->setObjectName(i == 0 ? QStringLiteral("processesTab")
                                     : QStringLiteral("containersTab"));
        // The button changes nothing itself; the page switches and the next _render marks the
        // chosen one.
        connect(button, &QAbstractButton::clicked, this, [this, i] { _switchTab(i); });
        _tabButtons[i] = button;
        row->addWidget(button);
    }
    row->addStretch(1);
    return bar;
}

QWidget* ProcessesPage::_toolbar() {
    // An explicit refresh is not silent: it can show the loading placeholder and report a failure,
    // where a timer tick does neither.
    auto* refresh =
        new KitButton(KitIcon::Refresh, QStringLiteral("刷新"), [this] { _startLoad(false); });
    refresh->setObjectName(QStringLiteral("processesRefresh"));
    _autoButton = new KitButton(KitIcon::Clock, QString(), [this] {
        // Resuming does not load at once; the first tick comes after one full period. The label
        // and icon of this button are written by _render, which is why it runs on each toggle.
        _autoRefresh = !_autoRefresh;
        _render();
        _restartTimer();
    });
    _autoButton->setObjectName(QStringLiteral("processesAutoRefresh"));
    _runningButton = new KitButton(KitIcon::Play, QStringLiteral("仅运行中"), [this] {
        _runningOnly = !_runningOnly;
        _render();
    });
    _runningButton->setObjectName(QStringLiteral("processesRunningOnly"));
    // Filtering works on the list already held, so typing sends no request. The text is shared by
    // both sub-tabs and survives a switch between them.
    _search = new KitSearch(QString(), 240, [this](const QString& text) {
        _filterText = text;
        _render();
    });
    _search->setObjectName(QStringLiteral("processesSearch"));
    return new KitToolbar({refresh, _autoButton, _runningButton, KitToolbar::gap(), _search});
}

// Builds the process view once: four tiles over a table. The tiles get only their icon and label
// here; _renderProcesses fills in values by index, so the order of the specs must match the
// indexes used there.
QWidget* ProcessesPage::_processPanel() {
    _procView = new QWidget;
    _procView->setObjectName(QStringLiteral("processesContent"));
    auto* column = new QVBoxLayout(_procView);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(14);
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    const std::array<std::pair<KitIcon, QString>, 4> specs{{
        {KitIcon::List, QStringLiteral("进程数")},
        {KitIcon::Chart, QStringLiteral("CPU 合计")},
        {KitIcon::Memory, QStringLiteral("内存合计")},
        {KitIcon::Bolt, QStringLiteral("最高占用")},
    }};
    for (int i = 0; i < 4; ++i) {
        _procTiles[i] =
            new KitTile(specs[i].first, specs[i].second, QString(), {}, AppTheme::teal());
        _procTiles[i]->setObjectName(QStringLiteral("processTile%1").arg(i));
        // One height for the row, whether a tile has its second line or not.
        _procTiles[i]->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        tiles->addWidget(_procTiles[i], 1);
    }
    column->addLayout(tiles);

    _procTable = new KitTable<ProcessInfo>(
        {{.label = QStringLiteral("名称"),
          .flex = 3,
          .cell =
              [](const ProcessInfo& p) {
                  return new ProcessNameCell(KitIcon::File, AppTheme::muted(), p.name);
              }},
         {.label = QStringLiteral("PID"),
          .width = 90,
          .numeric = true,
          .text = [](const ProcessInfo& p) { return QString::number(p.pid); }},
         {.label = QStringLiteral("CPU"),
          .width = 170,
          .numeric = true,
          .cell =
              [](const ProcessInfo& p) {
                  return meterCell(p.cpuPercent, processCpuColor(p.cpuPercent),
                                   oneDecimal(p.cpuPercent) + QLatin1Char('%'), 12);
              }},
         {.label = QStringLiteral("内存"),
          .width = 130,
          .numeric = true,
          .text =
              [](const ProcessInfo& p) { return oneDecimal(p.memMb) + QStringLiteral(" MB"); }}},
        {});
    _procTable->setObjectName(QStringLiteral("processTable"));
    // The rows are sorted anew at every refresh: a process keeps its row by its id.
    _procTable->setKey([](const ProcessInfo& p) { return QString::number(p.pid); });
    _procBody = new QStackedWidget;
    // The table is in the stack from the start; the empty view joins it when replaceEmpty first
    // needs it.
    _procBody->addWidget(_procTable);
    column->addWidget(fillingBody(_procBody), 1);
    return _procView;
}

QWidget* ProcessesPage::_containerPanel() {
    _contView = new QWidget;
    _contView->setObjectName(QStringLiteral("containersContent"));
    auto* column = new QVBoxLayout(_contView);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(14);
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    const std::array<std::tuple<KitIcon, QString, QColor>, 4> specs{{
        {KitIcon::Storage, QStringLiteral("容器数"), AppTheme::teal()},
        {KitIcon::Play, QStringLiteral("运行中"), AppTheme::green()},
        {KitIcon::Chart, QStringLiteral("CPU 合计"), AppTheme::teal()},
        {KitIcon::Memory, QStringLiteral("内存合计"), AppTheme::teal()},
    }};
    // Same pattern as the process tiles, with a colour of its own for each. The indexes are again
    // the ones the render method writes to.
    for (int i = 0; i < 4; ++i) {
        const auto& [icon, label, color] = specs[i];
        _contTiles[i] = new KitTile(icon, label, QString(), {}, color);
        _contTiles[i]->setObjectName(QStringLiteral("containerTile%1").arg(i));
        // One height for the row, whether a tile has its second line or not.
        _contTiles[i]->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        tiles->addWidget(_contTiles[i], 1);
    }
    column->addLayout(tiles);

    _contTable = new KitTable<ContainerInfo>(
        {{.label = QStringLiteral("容器"),
          .flex = 2,
          .cell = [](const ContainerInfo& c) -> QWidget* {
              auto* cell = new ProcessNameCell(KitIcon::Storage, AppTheme::blue(), c.name);
              // The id is too long to be worth a column, yet it is the row's key; the tooltip
              // keeps it within reach.
              cell->setToolTip(c.id);
              return cell;
          }},
         {.label = QStringLiteral("镜像"),
          .flex = 3,
          .cell = [](const ContainerInfo& c) -> QWidget* {
              auto* text = new KitText(c.image, monoStyle(11.5).font, AppTheme::textSecondary());
              text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
              return text;
          }},
         {.label = QStringLiteral("状态"),
          .width = 110,
          .cell = [](const ContainerInfo& c) -> QWidget* {
              auto* host = new QWidget;
              // The host lets the pill keep its natural width at the left; placed in the cell
              // directly it could be stretched over the whole column.
              auto* row = new QHBoxLayout(host);
              row->setContentsMargins(0, 0, 0, 0);
              auto* pill = new KitPill(c.state, stateColor(c.state));
              pill->setObjectName(QStringLiteral("statePill"));
              row->addWidget(pill, 0, Qt::AlignLeft | Qt::AlignVCenter);
              row->addStretch(1);
              return host;
          }},
         {.label = QStringLiteral("端口"),
          .width = 150,
          .text =
              [](const ContainerInfo& c) {
                  QStringList labels;
                  for (const ContainerPort& port : c.ports) labels << port.label();
                  // A container without ports shows a dash, so an empty cell is not mistaken for
                  // one that is still to be filled.
                  return labels.isEmpty() ? QStringLiteral("—") : labels.join(QStringLiteral(", "));
              }},
         {.label = QStringLiteral("CPU"),
          .width = 160,
          .numeric = true,
          .cell =
              [](const ContainerInfo& c) {
                  return meterCell(c.cpuPercent, containerCpuColor(c.cpuPercent),
                                   oneDecimal(c.cpuPercent) + QLatin1Char('%'), 12);
              }},
         {.label = QStringLiteral("内存"),
          .width = 190,
          .numeric = true,
          .cell =
              [](const ContainerInfo& c) {
                  // Bar and colour follow the percentage while the figure gives bytes used and the
                  // limit, so the cell tells both share and size.
                  return meterCell(c.memPercent, containerMemColor(c.memPercent),
                                   formatBytes(double(c.memUsage)) + QStringLiteral(" / ") +
                                       formatBytes(double(c.memLimit)),
                                   11.5);
              }}},
        {});
    _contTable->setObjectName(QStringLiteral("containerTable"));
    // Keyed by id rather than name, so a container keeps its row when its name changes or the list
    // comes back in another order.
    _contTable->setKey([](const ContainerInfo& c) { return c.id; });
    _contBody = new QStackedWidget;
    _contBody->addWidget(_contTable);
    column->addWidget(fillingBody(_contBody), 1);
    return _contView;
}

// ---- loading ------------------------------------------------------------------------------

void ProcessesPage::_startLoad(bool silent) {
    // Starts the coroutine without waiting for it. Errors do not surface here; _load catches what
    // the request throws and turns it into page state.
    spawn(_load(silent));
}

QCoro::Task<> ProcessesPage::_load(bool silent) {
    const auto alive = _life.watch();
    // The sub-tab is noted before the wait, because the user may switch while the request is out.
    // From here on kind tells whose answer this is, and _tab what is on screen.
    const int kind = _tab;
    // Each kind counts its own requests. The number fixes the order of asking, which the order of
    // answering need not follow.
    const quint64 serial = ++_issued[kind];
    // A silent load leaves the loading flag and the screen alone, so a timer tick does not
    // flicker.
    if (!silent) {
        _loading = true;
        _render();
    }
    ++_inFlight[kind];
    // The failure is carried out of the catch block, so success and failure pass the same checks
    // below: page alive, count lowered, answer not outdated.
    std::exception_ptr failure;
    QList<ProcessInfo> processes;
    QList<ContainerInfo> containers;
    try {
        if (kind == ProcessTab) {
            processes = co_await _processService.list(_workspaceId, _serverId);
        } else {
            containers = co_await _containerService.list(_workspaceId, _serverId);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Has to be the first thing after the wait. If the page was destroyed meanwhile, any access to
    // a field, even the counter, would touch freed memory.
    if (!alive) co_return;
    // Lowered before any of the later returns, for success and failure alike. If a path skipped
    // this, the count would stay above zero and the timer would stop loading this kind for good.
    --_inFlight[kind];
    // An answer older than one already shown would take the list back in time.
    if (serial < _applied[kind]) co_return;
    if (failure) {
        // A failed tick keeps the last good list and says nothing; the next tick tries again.
        if (silent) co_return;
        // The shared flags speak for the sub-tab on screen only.
        if (kind != _tab) co_return;
        _loading = false;
        try {
            // Thrown again only to sort it by type: an ApiException shows its own message,
            // anything else gets a prefix and the text from errorText.
            std::rethrow_exception(failure);
        } catch (const ApiException& e) {
            _error = e.message;
        } catch (...) {
            _error = QStringLiteral("加载失败：") + errorText(failure);
        }
        _render();
        co_return;
    }
    // Recorded only for answers that are taken, which is what the comparison above depends on.
    _applied[kind] = serial;
    if (kind == ProcessTab) {
        _processes = std::move(processes);
    } else {
        _containers = std::move(containers);
    }
    // An answer for the hidden sub-tab is stored, so its list is there on the next switch, but it
    // must not clear the loading or error state of the one on screen.
    if (kind == _tab) {
        _loading = false;
        _error.reset();
    }
    _render();
}

void ProcessesPage::_switchTab(int tab) {
    // Clicking the sub-tab already shown does nothing, and a number outside the two kinds is
    // refused, since _tab is used as an array index.
    if (tab == _tab || tab < ProcessTab || tab > ContainerTab) return;
    _tab = tab;
    // The error belongs to the sub-tab being left. Loading is set before the drawing, so a kind
    // that has no list yet opens on its progress view rather than flashing an empty table.
    _error.reset();
    _loading = true;
    _render();
    // The two kinds refresh at different periods, so the timer starts over with the one for the
    // new sub-tab.
    _restartTimer();
    _startLoad(false);
}

void ProcessesPage::_restartTimer() {
    // Stopping first makes the paused case complete: with automatic refresh off, the method
    // returns with no tick pending.
    _timer->stop();
    if (!_autoRefresh) return;
    _timer->start(_tab == ProcessTab ? processPeriodMs : containerPeriodMs);
}

// ---- drawing ------------------------------------------------------------------------------

void ProcessesPage::_render() {
    // The cast holds because _tabBar puts nothing but SubTabButton into this array.
    for (int i = 0; i < 2; ++i) static_cast<SubTabButton*>(_tabButtons[i])->select(i == _tab);
    const bool processTab = _tab == ProcessTab;
    if (_autoRefresh) {
        // The seconds are written out here and not worked out from processPeriodMs and
        // containerPeriodMs; whoever changes a period must change its label too.
        _autoButton->setLabel(processTab ? QStringLiteral("自动刷新 5s")
                                         : QStringLiteral("自动刷新 10s"));
        _autoButton->setIcon(KitIcon::Clock);
    } else {
        _autoButton->setLabel(QStringLiteral("已暂停"));
        _autoButton->setIcon(KitIcon::Pause);
    }
    _autoButton->setActive(_autoRefresh);
    // Running or not applies to containers only. The switch is hidden for processes but keeps its
    // setting for the way back.
    _runningButton->setVisible(!processTab);
    _runningButton->setActive(_runningOnly);
    _search->setPlaceholderText(processTab ? QStringLiteral("按名称或 PID 搜索…")
                                           : QStringLiteral("搜索容器或镜像…"));
    if (processTab) {
        _renderProcesses();
    } else {
        _renderContainers();
    }
}

void ProcessesPage::_showPlaceholder(bool loading, const QString& message) {
    auto* layout = _placeholderHost->layout();
    QWidget* current = layout->count() ? layout->itemAt(0)->widget() : nullptr;
    // The placeholder is kept if kind and message are both unchanged. Drawing happens on every
    // toggle and keystroke, and rebuilding each time would restart the view; the message is stored
    // as a property below for this comparison.
    const bool same = current &&
                      (loading ? current->objectName() == u"processesLoading"
                               : current->objectName() == u"processesError") &&
                      current->property("message").toString() == message;
    if (!same) {
        if (current) {
            layout->removeWidget(current);
            // Deleted later and not at once, because the retry action of the error view leads back
            // here through _startLoad: the view being replaced may still be running its own
            // handler.
            current->deleteLater();
        }
        QWidget* view = nullptr;
        if (loading) {
            view = new KitLoading(message);
            view->setObjectName(QStringLiteral("processesLoading"));
        } else {
            view = new KitError(message, [this] { _startLoad(false); });
            view->setObjectName(QStringLiteral("processesError"));
        }
        view->setProperty("message", message);
        layout->addWidget(view);
    }
    _views->setCurrentWidget(_placeholderHost);
}

void ProcessesPage::_renderProcesses() {
    // Loading is tested before the error, since a retry sets _loading but leaves the old _error in
    // place until an answer comes. The other way round, the old error would stay up during the
    // retry. A list already held skips both placeholders and stays visible while it is refreshed.
    if (_processes.isEmpty() && _loading) {
        _showPlaceholder(true, QStringLiteral("正在采集进程…"));
        return;
    }
    if (_processes.isEmpty() && _error) {
        _showPlaceholder(false, *_error);
        return;
    }
    const QList<ProcessInfo> shown = shownProcesses(_processes, _filterText);
    double cpu = 0;
    double mem = 0;
    // Points into shown, so that list must stay unchanged and in scope until the tiles are filled.
    const ProcessInfo* top = nullptr;
    for (const ProcessInfo& p : shown) {
        cpu += p.cpuPercent;
        mem += p.memMb;
        // Strictly greater keeps the first of several equal ones, which is also the top row, as
        // the list is sorted by CPU use.
        if (!top || p.cpuPercent > top->cpuPercent) top = &p;
    }
    _procTiles[0]->setValue(QString::number(shown.size()));
    // Compares counts and not the filter text, so a filter that every process matches still reads
    // as the full list.
    _procTiles[0]->setSub(shown.size() == _processes.size()
                              ? QStringLiteral("全部进程")
                              : QStringLiteral("共 %1 个，已过滤").arg(_processes.size()));
    _procTiles[1]->setValue(oneDecimal(cpu) + QLatin1Char('%'));
    _procTiles[1]->setSub(QStringLiteral("所有进程占用之和"));
    _procTiles[2]->setValue(formatFigure(mem, 0).value_or(QStringLiteral("0")) +
                            QStringLiteral(" MB"));
    _procTiles[2]->setSub(QStringLiteral("常驻内存之和"));
    if (top) {
        _procTiles[3]->setValue(top->name);
        _procTiles[3]->setSub(oneDecimal(top->cpuPercent) + QStringLiteral("% · PID ") +
                              QString::number(top->pid));
    } else {
        _procTiles[3]->setValue(QStringLiteral("—"));
        // Clears the second line as well; otherwise the figures of the last top process would
        // remain under the dash.
        _procTiles[3]->setSub(std::nullopt);
    }
    if (shown.isEmpty()) {
        replaceEmpty(_procBody, _procEmpty, KitIcon::Memory,
                     _filterText.trimmed().isEmpty() ? QStringLiteral("没有进程数据")
                                                     : QStringLiteral("没有匹配的进程"),
                     QStringLiteral("需要 agent 具备进程采集能力，Linux 与 Windows 均支持"));
        // The table is emptied although it is hidden, so it does not hold on to old rows behind
        // the empty view.
        _procTable->setRows({});
        _procBody->setCurrentWidget(_procEmpty);
    } else {
        _procTable->setRows(shown);
        _procBody->setCurrentWidget(_procTable);
    }
    _views->setCurrentWidget(_procView);
}

void ProcessesPage::_renderContainers() {
    // Same order of tests as for processes, for the same reason: a retry has to win over the error
    // it follows.
    if (_containers.isEmpty() && _loading) {
        _showPlaceholder(true, QStringLiteral("正在读取容器…"));
        return;
    }
    if (_containers.isEmpty() && _error) {
        _showPlaceholder(false, *_error);
        return;
    }
    // Everything below counts the filtered containers; only the second line of the first tile
    // gives the full number.
    const QList<ContainerInfo> shown = shownContainers(_containers, _filterText, _runningOnly);
    int running = 0;
    double cpu = 0;
    double mem = 0;
    for (const ContainerInfo& c : shown) {
        if (c.state == u"running") ++running;
        cpu += c.cpuPercent;
        // Added up as a double, the type formatBytes is given here, so the sum needs no integer
        // wide enough for it.
        mem += double(c.memUsage);
    }
    _contTiles[0]->setValue(QString::number(shown.size()));
    _contTiles[0]->setSub(QStringLiteral("全部 %1 个").arg(_containers.size()));
    _contTiles[1]->setValue(QString::number(running));
    _contTiles[2]->setValue(oneDecimal(cpu) + QLatin1Char('%'));
    _contTiles[3]->setValue(formatBytes(mem));
    if (shown.isEmpty()) {
        replaceEmpty(_contBody, _contEmpty, KitIcon::Storage,
                     !_filterText.trimmed().isEmpty() || _runningOnly
                         ? QStringLiteral("没有匹配的容器")
                         : QStringLiteral("这台服务器上没有容器"),
                     QStringLiteral("需要目标主机安装 Docker 并暴露给 agent"));
        _contTable->setRows({});
        _contBody->setCurrentWidget(_contEmpty);
    } else {
        _contTable->setRows(shown);
        _contBody->setCurrentWidget(_contTable);
    }
    _views->setCurrentWidget(_contView);
}
