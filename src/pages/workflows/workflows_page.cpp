/*
 * Shows a workspace's workflows beside the selected one's steps and runs that workflow on a chosen
 * server. Coroutines fetch data into the page's members, and _render then builds the whole view
 * anew from those members, while _renderRun replaces just the run section. After a wait, a
 * coroutine first tests that the page still lives, then compares the counter it noted at its start
 * (_loadSerial for loads, _generation for runs) with the current one, so an overtaken answer is
 * dropped. A run goes from _startRun through _ensurePolling to _poll, which repeats on the timer
 * until the run ends, a poll fails or _endPoll is called.
 */
#include "pages/workflows/workflows_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

#include "core/api_client.h"
#include "models/errors.h"
#include "models/json_readers.h"
#include "theme/app_theme.h"
#include "widgets/clamped_text.h"
#include "widgets/kit_chooser.h"
#include "widgets/kit_controls.h"
#include "widgets/kit_display.h"
#include "widgets/kit_states.h"
#include "widgets/lazy_cards.h"
#include "widgets/plain_widgets.h"
#include "widgets/snack_bar.h"

namespace {

// Deletion waits for the event loop because the caller is often a handler of a widget inside the
// one being replaced, such as a clicked row or button. Taking the parent away at once removes it
// from its layout and keeps findChild on the page from finding the old view's widgets.
void retire(QWidget* widget) {
    if (!widget) return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

// A member's text form, or none when it is absent or null.
std::optional<QString> optText(const Json& object, const char* key) {
    // An empty string is not null, so it counts as present.
    const Json& v = models::member(object, key);
    if (v.is_null()) return std::nullopt;
    return textForm(v);
}

// A workflow's step with its place in the workflow, which its card shows.
struct NumberedStep {
    // Counted from 1; it is also the key of the step's card in the list that _detail builds.
    int number;
    Json step;
};

// One workflow in the list: name, step count and state; a click selects it.
class WorkflowRow : public QWidget {
public:
    // The selection is fixed for the row's lifetime, in the name's colour and the tint behind it:
    // choosing another workflow builds new rows instead of updating these.
    WorkflowRow(const Workflow& w, bool selected, std::function<void(const QString&)> onSelect)
        : _id(w.id), _selected(selected), _onSelect(std::move(onSelect)) {
        setObjectName(QStringLiteral("workflowRow"));
        setAccessibleName(w.name);
        setCursor(Qt::PointingHandCursor);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 10, 14, 10);
        column->setSpacing(3);
        auto* name = new KitText(w.name, AppTheme::font(13, QFont::DemiBold),
                                 selected ? AppTheme::teal() : AppTheme::textPrimary());
        name->setObjectName(QStringLiteral("workflowName"));
        column->addWidget(name);
        // Steps that are not an array count as 0, in line with _detail, which then lists none.
        const int steps = w.steps.is_array() ? int(w.steps.size()) : 0;
        auto* sub =
            new KitText(QStringLiteral("%1 步 · ").arg(steps) +
                            (w.enabled ? QStringLiteral("已启用") : QStringLiteral("已停用")),
                        AppTheme::font(11.5), AppTheme::muted());
        sub->setObjectName(QStringLiteral("workflowSub"));
        column->addWidget(sub);
    }
    bool selected() const { return _selected; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (_selected) p.fillRect(rect(), AppTheme::alpha(AppTheme::teal(), 0.08));
        // The line takes the bottom pixel row, inside the row's own height, and is drawn after the
        // tint so that it shows on a selected row too.
        p.fillRect(QRect(0, height() - 1, width(), 1), AppTheme::divider());
    }
    void mousePressEvent(QMouseEvent* event) override {
        // A press of another button clears the flag, so it also calls off a left click under way.
        _pressed = event->button() == Qt::LeftButton;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A click is a left press and a left release both on the row; dragging off before letting
        // go cancels it.
        const bool click = _pressed && event->button() == Qt::LeftButton &&
                           rect().contains(event->position().toPoint());
        _pressed = false;
        event->accept();
        // Selecting leads to _render, which retires the view this row belongs to. The copies let
        // the call run to its end without reading the row's members.
        const auto select = _onSelect;
        const QString id = _id;
        if (click && select) select(id);
    }

private:
    QString _id;
    bool _selected;
    bool _pressed = false;
    std::function<void(const QString&)> _onSelect;
};

// Heads the two sections of the detail, the steps and the run's result; both captions carry the
// same object name.
QLabel* caption(const QString& text) {
    auto* label = plainLabel(text, 13, AppTheme::textPrimary(), nullptr, QFont::DemiBold);
    label->setObjectName(QStringLiteral("detailCaption"));
    return label;
}

// A status other than "running" and "done" is coloured as a failure.
QColor runStatusColor(const QString& status) {
    if (status == u"running") return AppTheme::teal();
    if (status == u"done") return AppTheme::green();
    return AppTheme::rose();
}

// Here an unknown status falls back to teal, the colour of work in progress, and only "error" is
// rose; runStatusColor falls back the other way.
QColor stepStatusColor(const QString& status) {
    if (status == u"done") return AppTheme::green();
    if (status == u"error") return AppTheme::rose();
    return AppTheme::teal();
}

// A step of the run: its status, name, exit code and output.
QWidget* runStepCard(const WorkflowRunStep& step) {
    auto* inner = new QWidget;
    auto* stepColumn = new QVBoxLayout(inner);
    stepColumn->setContentsMargins(0, 0, 0, 0);
    stepColumn->setSpacing(8);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* pill = new KitPill(step.status, stepStatusColor(step.status));
    pill->setObjectName(QStringLiteral("runStepStatus"));
    line->addWidget(pill);
    auto* name =
        new KitText(step.name, AppTheme::font(13, QFont::DemiBold), AppTheme::textPrimary());
    name->setObjectName(QStringLiteral("runStepName"));
    // The stretch gives the name the spare width, which puts the exit code at the right edge.
    line->addWidget(name, 1);
    // The test is whether there is a code, not its value: a step that ended with 0 shows "exit 0".
    if (step.exitCode) {
        auto* exit = new QLabel(QStringLiteral("exit %1").arg(*step.exitCode));
        exit->setObjectName(QStringLiteral("runStepExit"));
        exit->setTextFormat(Qt::PlainText);
        monoStyle(11.5, AppTheme::muted()).applyTo(exit);
        line->addWidget(exit);
    }
    stepColumn->addLayout(line);
    // Absent and empty output are treated alike: the card is then just its top line.
    if (step.output && !step.output->isEmpty()) {
        auto* output =
            new ClampedText(*step.output, monoStyle(11.5).font, AppTheme::textSecondary(), 10);
        output->setFullTextTip();
        output->setObjectName(QStringLiteral("runStepOutput"));
        stepColumn->addWidget(output);
    }
    auto* card = new KitCard(inner, QMargins(14, 10, 14, 10));
    card->setObjectName(QStringLiteral("runStepCard"));
    return card;
}

}  // namespace

WorkflowsPage::WorkflowsPage(QString workspaceId, QWidget* parent)
    : QWidget(parent),
      _workspaceId(std::move(workspaceId)),
      _workflowService(ApiClient::instance()),
      _serverService(ApiClient::instance()) {
    setObjectName(QStringLiteral("WorkflowsPage"));
    // Needed before the first _render, since _setContent adds the view to this layout.
    _root = new QVBoxLayout(this);
    _root->setContentsMargins(0, 0, 0, 0);
    _pollTimer = new QTimer(this);
    // _loading starts out true, so this first view is the loading one.
    _render();
    spawn(_load());
}

WorkflowsPage::~WorkflowsPage() {
    // Ends the life that the coroutines watch: one still waiting for an answer finds alive false
    // when it resumes and returns before it touches a member of the deleted page.
    _life.end();
    _pollTimer->stop();
}

bool WorkflowsPage::isPolling() const {
    // Tells whether the timer runs, not whether a request is under way: between two ticks it is
    // true with nothing being asked.
    return _pollTimer->isActive();
}

QString WorkflowsPage::toolName(const Json& tools, const QString& tool) {
    // The order decides when both catalogues hold the id: the builtin entry is found first and
    // ends the search.
    for (const char* catalogue : {"builtin", "mcp"}) {
        for (const Json& entry : asMapList(models::member(tools, catalogue))) {
            const Json& id = models::member(entry, "id");
            const Json& name = models::member(entry, "name");
            const Json& key = id.is_null() ? name : id;
            if (key.is_null() || textForm(key) != tool) continue;
            // A match ends the search even without a name: for the tool "a", an entry with the id
            // "a" and no name gives "a", and a later entry that has a name is not looked for.
            return name.is_null() ? tool : textForm(name);
        }
    }
    return tool;
}

// The pointer leads into _workflows and holds only until _load replaces that list, so it must not
// be kept across a co_await. Null means that nothing is selected or that the selected id is no
// longer listed.
const Workflow* WorkflowsPage::_selected() const {
    if (!_selectedWorkflowId) return nullptr;
    for (const Workflow& w : _workflows)
        if (w.id == *_selectedWorkflowId) return &w;
    return nullptr;
}

void WorkflowsPage::_snack() {
    showSnack(this, QStringLiteral("服务端没有返回 runId"), SnackBarHost::defaultDurationMs,
              SnackTone::error);
}

// ---- loading ---------------------------------------------------------------------------------

QCoro::Task<> WorkflowsPage::_load() {
    const auto alive = _life.watch();
    // Each load takes the next number, and only the holder of the latest may change the page. If
    // load 1 is still waiting when load 2 starts, _loadSerial is 2 and load 1 ends without a
    // trace.
    const quint64 serial = ++_loadSerial;
    _loading = true;
    _loadError.reset();
    _render();
    QList<Workflow> workflows;
    std::exception_ptr failure;
    try {
        auto listing = _workflowService.list(_workspaceId);
        workflows = co_await std::move(listing);
    } catch (...) {
        // Kept for after the try block, so that the test of alive comes before anything touches
        // the page.
        failure = std::current_exception();
    }
    if (!alive) co_return;
    if (failure) {
        // An overtaken load must not clear _loading or show its error while the newer one is still
        // under way.
        if (serial != _loadSerial) co_return;
        _loading = false;
        _loadError = QStringLiteral("加载工作流失败：") + errorText(failure);
        _render();
        co_return;
    }
    // Without servers "运行" stays disabled; without the catalogue tools show their ids.
    QList<Server> servers;
    try {
        auto listing = _serverService.list(_workspaceId);
        servers = co_await std::move(listing);
    } catch (...) {
        servers.clear();
    }
    // Tested before the next request, which already reads the page's service and workspace id.
    if (!alive) co_return;
    Json tools = Json::object();
    try {
        auto catalogue = _workflowService.tools(_workspaceId);
        tools = co_await std::move(catalogue);
    } catch (...) {
        tools = Json::object();
    }
    // Up to here the results are in locals only, so a load that stops at this point leaves the
    // previous lists, selection and loading state as they were.
    if (!alive || serial != _loadSerial) co_return;
    _workflows = std::move(workflows);
    _servers = std::move(servers);
    _tools = std::move(tools);
    _loading = false;
    // A reload keeps the selection while its id is still listed. Otherwise the first workflow is
    // taken, or none when the list is empty.
    if (!_selected()) {
        if (_workflows.isEmpty())
            _selectedWorkflowId.reset();
        else
            _selectedWorkflowId = _workflows.first().id;
    }
    // The same rule for the server. A failed listing leaves no servers, so the choice is then
    // cleared and the run button gets no handler.
    bool serverListed = false;
    for (const Server& s : _servers)
        serverListed = serverListed || (_selectedServerId && s.id == *_selectedServerId);
    if (!serverListed) {
        if (_servers.isEmpty())
            _selectedServerId.reset();
        else
            _selectedServerId = _servers.first().id;
    }
    _render();
}

// ---- selection and runs ----------------------------------------------------------------------

void WorkflowsPage::_selectWorkflow(const QString& id) {
    // Choosing a workflow, even the one already selected, drops the run shown and its error. A
    // start still under way is not cancelled on the backend, but _endPoll moves the generation on
    // and _startRun then ignores its answer.
    _selectedWorkflowId = id;
    _run.reset();
    _runError.reset();
    _endPoll();
    _render();
}

void WorkflowsPage::_endPoll() {
    _pollTimer->stop();
    disconnect(_pollTimer, &QTimer::timeout, this, nullptr);
    // Coroutines that noted the old number see the difference when they resume and leave the run's
    // state alone.
    ++_generation;
    // A poll of the ended generation returns without touching this flag. Left set, it would make
    // every poll of the next run return at once.
    _pollInFlight = false;
}

// Starts the selected workflow on the selected server, asks for the first state straight away and
// follows the run only if that state is still running. While _starting is set, a second call
// returns at once, so there is one start at a time.
QCoro::Task<> WorkflowsPage::_startRun() {
    const Workflow* workflow = _selected();
    if (!workflow || !_selectedServerId || _starting) co_return;
    // Copied before the first wait, because a reload meanwhile may replace the list that workflow
    // points into, and the user may pick another server.
    const QString workflowId = workflow->id;
    const QString serverId = *_selectedServerId;
    const auto alive = _life.watch();
    _endPoll();
    // Read after _endPoll, which has just raised it; the number from before would make this run
    // look overtaken from the start.
    const quint64 generation = _generation;
    _starting = true;
    _runError.reset();
    _run.reset();
    _render();

    QString runId;
    std::optional<WorkflowRun> first;
    std::exception_ptr failure;
    try {
        auto starting = _workflowService.run(_workspaceId, serverId, workflowId);
        runId = co_await std::move(starting);
        // Without an id there is nothing to poll; first stays empty, and the case is reported
        // below.
        if (!runId.isEmpty()) {
            auto polling = _workflowService.pollRun(_workspaceId, runId);
            WorkflowRun got = co_await std::move(polling);
            first.emplace(std::move(got));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    // Cleared before the generation is compared: even when another workflow was chosen meanwhile,
    // the run button must come back.
    _starting = false;
    // Another workflow was chosen meanwhile: this run is no longer the one followed.
    if (generation != _generation) {
        _render();
        co_return;
    }
    if (failure) {
        // Covers a failure of the start as well as of the first poll; in both cases the run is not
        // followed.
        _runError = errorText(failure);
        _render();
        co_return;
    }
    if (runId.isEmpty()) {
        _render();
        _snack();
        co_return;
    }
    // With no failure and a non-empty id, the first poll has answered, so first holds a value and
    // _run can be read below.
    _run = std::move(first);
    _render();
    // A run that has already ended is not asked about again.
    if (_run->running()) _ensurePolling(runId);
}

void WorkflowsPage::_ensurePolling(const QString& runId) {
    _pollTimer->stop();
    // Every call connects a new lambda. Without the disconnect, the earlier ones would go on
    // firing on the same timer.
    disconnect(_pollTimer, &QTimer::timeout, this, nullptr);
    const quint64 generation = _generation;
    connect(_pollTimer, &QTimer::timeout, this,
            [this, runId, generation] { spawn(_poll(runId, generation)); });
    // The timer repeats, and its first tick comes one full period from now; _startRun has already
    // fetched the state to show until then.
    _pollTimer->start(pollIntervalMs);
}

// The id is taken by value because the coroutine can outlast the lambda that passed it: _endPoll
// may disconnect that lambda while the answer is awaited.
QCoro::Task<> WorkflowsPage::_poll(QString runId, quint64 generation) {
    // One poll at a time: an answer overtaken by a later one could show an older state.
    if (generation != _generation || _pollInFlight) co_return;
    const auto alive = _life.watch();
    _pollInFlight = true;
    std::optional<WorkflowRun> state;
    std::exception_ptr failure;
    try {
        auto polling = _workflowService.pollRun(_workspaceId, runId);
        WorkflowRun got = co_await std::move(polling);
        state.emplace(std::move(got));
    } catch (...) {
        failure = std::current_exception();
    }
    // An overtaken poll leaves _pollInFlight alone: _endPoll has already cleared it, and by now it
    // may be set for a poll of the next run.
    if (!alive || generation != _generation) co_return;
    _pollInFlight = false;
    // A final state once shown stays: nothing after it may bring the run back to life.
    if (_run && !_run->running()) co_return;
    if (failure) {
        // One failed poll ends the following. _run keeps its last state, which is shown beneath
        // the error.
        _pollTimer->stop();
        _runError = errorText(failure);
        _renderRun();
        co_return;
    }
    _run = std::move(state);
    if (!_run->running()) _pollTimer->stop();
    _renderRun();
}

// ---- views -----------------------------------------------------------------------------------

void WorkflowsPage::_setContent(QWidget* content) {
    // On the first call _content is still null, which retire passes over.
    retire(_content);
    _content = content;
    _root->addWidget(content);
}

void WorkflowsPage::_render() {
    // These point into the view about to be retired. Cleared here, they stay null in the loading
    // and error views, which is how _renderRun knows that it has nowhere to draw.
    _detailScroll = nullptr;
    _runHost = nullptr;
    _runContent = nullptr;
    if (_loading) {
        auto* loading = new KitLoading(QStringLiteral("加载工作流…"));
        loading->setObjectName(QStringLiteral("workflowsLoading"));
        _setContent(loading);
        return;
    }
    if (_loadError) {
        auto* error = new KitError(*_loadError, [this] { spawn(_load()); });
        error->setObjectName(QStringLiteral("workflowsError"));
        _setContent(error);
        return;
    }
    // Read before _setContent retires the old view. The position carries over from one main view
    // to the next, as when a run starts; after a loading or error view there is no such area, and
    // the detail starts at the top.
    const int scrolled = [this] {
        auto* old = _content ? _content->findChild<QScrollArea*>(QStringLiteral("workflowDetail"))
                             : nullptr;
        return old ? old->verticalScrollBar()->value() : 0;
    }();
    auto* main = new QWidget;
    main->setObjectName(QStringLiteral("workflowsMain"));
    auto* row = new QHBoxLayout(main);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(_listColumn());
    auto* divider = new QWidget;
    divider->setFixedWidth(1);
    fillBackground(divider, AppTheme::outline());
    row->addWidget(divider);
    row->addWidget(_detail(), 1);
    _setContent(main);
    // The new scroll bar has no useful range until its content is laid out, so the position is set
    // from the event loop. With area as the context, the call is dropped if the area is deleted
    // first. A position past the new end is held to it: 300 becomes 120 if the maximum is 120.
    if (_detailScroll && scrolled > 0) {
        QScrollArea* area = _detailScroll;
        QTimer::singleShot(0, area,
                           [area, scrolled] { area->verticalScrollBar()->setValue(scrolled); });
    }
}

QWidget* WorkflowsPage::_listColumn() {
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("workflowList"));
    // The list keeps this width; the detail, added with a stretch, takes the rest.
    column->setFixedWidth(280);
    fillBackground(column, AppTheme::scaffold());
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new KitToolbar;
    bar->addWidget(plainLabel(QStringLiteral("工作流"), 12.5, AppTheme::textSecondary()));
    bar->addWidget(KitToolbar::gap());
    auto* refresh =
        new KitButton(KitIcon::Refresh, QStringLiteral("刷新"), [this] { spawn(_load()); });
    refresh->setObjectName(QStringLiteral("workflowsRefresh"));
    bar->addWidget(refresh);
    layout->addWidget(bar);
    if (_workflows.isEmpty()) {
        auto* empty = new KitEmpty(KitIcon::Hub, QStringLiteral("还没有工作流"));
        empty->setObjectName(QStringLiteral("workflowsEmpty"));
        layout->addWidget(empty, 1);
        return column;
    }
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* rows = new QWidget;
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    // Made anew with every view of the list (the selection is part of each row): none is kept.
    auto* list = new LazyCards<Workflow>(
        [](const Workflow& w) { return w.id; },
        [](const Workflow&, const Workflow&) { return false; },
        [this](const Workflow& w) -> QWidget* {
            const bool selected = _selectedWorkflowId && w.id == *_selectedWorkflowId;
            return new WorkflowRow(w, selected, [this](const QString& id) { _selectWorkflow(id); });
        });
    list->setItems(_workflows);
    rowsLayout->addWidget(list);
    // Keeps a short list at the top of the column.
    rowsLayout->addStretch(1);
    scroll->setWidget(rows);
    layout->addWidget(scroll, 1);
    return column;
}

// Besides returning the view, it sets _detailScroll and _runHost for _render and _renderRun. With
// no workflow selected both stay null, as _render left them.
QWidget* WorkflowsPage::_detail() {
    const Workflow* w = _selected();
    if (!w) {
        auto* empty =
            new KitEmpty(KitIcon::Hub, QStringLiteral("选择一个工作流"),
                         QStringLiteral("工作流把多个运维步骤串起来，可以对一台服务器依次执行。"));
        empty->setObjectName(QStringLiteral("workflowDetailEmpty"));
        return empty;
    }
    _detailScroll = new QScrollArea;
    _detailScroll->setObjectName(QStringLiteral("workflowDetail"));
    _detailScroll->setFrameShape(QFrame::NoFrame);
    _detailScroll->setWidgetResizable(true);
    _detailScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(22, 20, 22, 22);
    column->setSpacing(0);

    // Header: name, description, trigger.
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* name = plainLabel(w->name, 18, AppTheme::textPrimary(), nullptr, QFont::DemiBold);
    name->setObjectName(QStringLiteral("workflowTitle"));
    name->setWordWrap(true);
    titles->addWidget(name);
    if (w->description && !w->description->isEmpty()) {
        auto* description = plainLabel(*w->description, 13, AppTheme::textSecondary());
        description->setObjectName(QStringLiteral("workflowDescription"));
        description->setWordWrap(true);
        titles->addWidget(description);
    }
    head->addLayout(titles, 1);
    if (w->trigger && !w->trigger->isEmpty()) {
        auto* trigger = new KitPill(*w->trigger, AppTheme::textSecondary());
        trigger->setObjectName(QStringLiteral("workflowTrigger"));
        head->addWidget(trigger, 0, Qt::AlignTop);
    }
    column->addLayout(head);
    column->addSpacing(18);

    // Target row.
    auto* target = new QHBoxLayout;
    target->setSpacing(10);
    target->addWidget(plainLabel(QStringLiteral("目标服务器"), 12.5, AppTheme::textSecondary()));
    auto* servers = new KitChooser;
    servers->setObjectName(QStringLiteral("serverCombo"));
    servers->setMinimumWidth(200);
    servers->setFont(AppTheme::font(13));
    // The id travels as the item's data, by which the choice is found again below and read back
    // when the user changes it. Two servers with the same name thus stay apart.
    for (const Server& s : _servers) servers->addShownItem(s.name, s.id);
    servers->setCurrentIndex(_selectedServerId ? servers->findData(*_selectedServerId) : -1);
    // Sent only when the user picks an item, not when the index is set from code as above.
    connect(servers, &QComboBox::activated, this, [this, servers](int index) {
        if (index < 0) return;
        _selectedServerId = servers->itemData(index).toString();
        // Only the button's state follows; the combo keeps its own.
        if (auto* button = findChild<KitButton*>(QStringLiteral("runButton"))) {
            // During a start the button is left without a handler; the _render at the start's end
            // adds it.
            if (!_starting) button->setOnPressed([this] { spawn(_startRun()); });
        }
    });
    target->addWidget(servers);
    auto* run = new KitButton(
        KitIcon::Play, _starting ? QStringLiteral("启动中…") : QStringLiteral("运行"), {}, true);
    run->setObjectName(QStringLiteral("runButton"));
    // The handler is given on the same terms on which _startRun goes ahead: a server is chosen and
    // no start is under way.
    if (!_starting && _selectedServerId) run->setOnPressed([this] { spawn(_startRun()); });
    target->addWidget(run);
    target->addStretch(1);
    column->addLayout(target);
    column->addSpacing(22);

    // Steps.
    column->addWidget(caption(QStringLiteral("步骤")));
    column->addSpacing(10);
    if (w->steps.is_array()) {
        QList<NumberedStep> steps;
        // The size before the append gives the place: the first step finds 0 and gets number 1.
        for (const Json& step : w->steps) steps.append({int(steps.size()) + 1, step});
        auto* list = new LazyCards<NumberedStep>(
            [](const NumberedStep& n) { return QString::number(n.number); },
            [](const NumberedStep& a, const NumberedStep& b) { return a.step == b.step; },
            [this](const NumberedStep& n) { return _stepCard(n.number, n.step); });
        list->setItems(steps);
        column->addWidget(list);
    }
    column->addSpacing(16);

    column->addWidget(caption(QStringLiteral("运行结果")));
    column->addSpacing(10);
    _runHost = new QVBoxLayout;
    _runHost->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_runHost);
    column->addStretch(1);
    _detailScroll->setWidget(content);
    // Must follow the making of _runHost. It shows the run already held in the state, so a view
    // built anew, say after a reload, still has its result.
    _renderRun();
    return _detailScroll;
}

// A member that is missing or null costs only its own part of the card: no pill for the kind, no
// label for the name, and a muted dash for the tool.
QWidget* WorkflowsPage::_stepCard(int number, const Json& step) const {
    auto* inner = new QWidget;
    auto* line = new QHBoxLayout(inner);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    line->addWidget(new KitPill(QString::number(number), AppTheme::textSecondary()));
    if (!step.is_object()) {
        // Not a step this client can read: show what came, as text.
        auto* raw = new KitText(textForm(step), monoStyle(12).font, AppTheme::muted());
        raw->setObjectName(QStringLiteral("stepRaw"));
        line->addWidget(raw, 1);
    } else {
        const std::optional<QString> kind = optText(step, "kind");
        if (kind) {
            auto* kindPill = new KitPill(*kind, AppTheme::blue());
            kindPill->setObjectName(QStringLiteral("stepKind"));
            line->addWidget(kindPill);
        }
        const std::optional<QString> tool = optText(step, "tool");
        // When the catalogue could not be loaded, _tools is an empty object and toolName gives
        // back the id.
        auto* toolText =
            new KitText(tool ? toolName(_tools, *tool) : QStringLiteral("—"), AppTheme::font(13),
                        tool ? AppTheme::textPrimary() : AppTheme::muted());
        toolText->setObjectName(QStringLiteral("stepTool"));
        line->addWidget(toolText, 1);
        if (const std::optional<QString> stepName = optText(step, "name")) {
            auto* label = plainLabel(*stepName, 12, AppTheme::muted());
            label->setObjectName(QStringLiteral("stepName"));
            line->addWidget(label);
        }
    }
    auto* card = new KitCard(inner, QMargins(14, 10, 14, 10), QMargins(0, 0, 0, 8));
    card->setObjectName(QStringLiteral("stepCard"));
    return card;
}

// Rebuilds only the section under the result caption, so a poll's answer leaves the server chooser
// and the step cards in place.
void WorkflowsPage::_renderRun() {
    if (!_runHost) return;  // the loading or error view is shown: the run waits in the state
    retire(_runContent);
    _runContent = new QWidget;
    _runContent->setObjectName(QStringLiteral("runSection"));
    auto* column = new QVBoxLayout(_runContent);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // An error and a run can appear together: when a later poll fails, the message stands above
    // the last state received.
    if (_runError) {
        auto* error = plainLabel(*_runError, 12.5, AppTheme::rose());
        error->setObjectName(QStringLiteral("runError"));
        error->setWordWrap(true);
        column->addWidget(error);
    }
    if (!_run && !_runError) {
        auto* idle = plainLabel(QStringLiteral("尚未运行。选好服务器后点「运行」。"), 12.5,
                                AppTheme::muted());
        idle->setObjectName(QStringLiteral("runIdle"));
        column->addWidget(idle);
    }
    if (_run) {
        auto* head = new QHBoxLayout;
        head->setSpacing(10);
        auto* status = new KitPill(_run->status, runStatusColor(_run->status));
        status->setObjectName(QStringLiteral("runStatus"));
        head->addWidget(status);
        if (_run->running()) {
            auto* spinner = new KitSpinner(14, 2);
            spinner->setObjectName(QStringLiteral("runSpinner"));
            head->addWidget(spinner);
        }
        head->addStretch(1);
        column->addLayout(head);
        auto* steps = new LazyCards<WorkflowRunStep>(
            [](const WorkflowRunStep& step) { return step.name; },
            [](const WorkflowRunStep& a, const WorkflowRunStep& b) {
                return a.name == b.name && a.status == b.status && a.output == b.output &&
                       a.exitCode == b.exitCode;
            },
            runStepCard);
        steps->setSpacing(column->spacing());
        steps->setItems(_run->steps);
        column->addWidget(steps);
        // The run's closing parts are independent of its status: text and error are each shown
        // whenever they are there.
        if (!_run->text.isEmpty()) {
            auto* text = plainLabel(_run->text, 13, AppTheme::textPrimary());
            text->setObjectName(QStringLiteral("runText"));
            text->setWordWrap(true);
            // Lets the user select the text and copy it.
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            column->addWidget(text);
        }
        // This is the error the run itself reports, whereas _runError above is a request of this
        // page that failed.
        if (_run->error) {
            auto* error = plainLabel(*_run->error, 12.5, AppTheme::rose());
            error->setObjectName(QStringLiteral("runFailure"));
            error->setWordWrap(true);
            column->addWidget(error);
        }
    }
    _runHost->addWidget(_runContent);
}
