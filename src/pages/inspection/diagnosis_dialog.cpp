/*
 * Shows one diagnosis run, follows it while it runs, and offers to stop, verify or export it. A
 * timer calls _tick, which starts _poll; a newer answer replaces _run and goes through _render,
 * which refreshes the title, the sections and the buttons. _stop and _verify share the _busy flag,
 * while exports are tracked apart in _exporting. The coroutines watch _life, because the dialog
 * may be destroyed during a request, and polling also heeds _closed, because a closed dialog can
 * live on for a while.
 */
#include "pages/inspection/diagnosis_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

#include "models/errors.h"
#include "models/json_readers.h"
#include "pages/inspection/export_action.h"
#include "pages/inspection/inspection_vocab.h"
#include "theme/app_theme.h"
#include "widgets/json_cards.h"
#include "widgets/kit.h"
#include "widgets/plain_widgets.h"
#include "widgets/snack_bar.h"

namespace inspection {
namespace {

// A label cut to `lines` lines with an ellipsis: long command output stays a glance.
QLabel* clippedText(const QString& text, const QFont& font, const QColor& color, int lines) {
    // Only line breaks count here: 15 lines with a limit of 12 become the first 12 plus "…". A
    // single long line passes uncut and is held back by the height limit below.
    QStringList all = text.split(u'\n');
    QString shown = text;
    if (all.size() > lines) {
        all = all.mid(0, lines);
        shown = all.join(u'\n') + QStringLiteral("…");
    }
    auto* label = plainLabel(shown, font, color);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Word wrap can turn a few long lines into many rows, so the height is capped too: the given
    // number of rows plus 4 pixels.
    label->setMaximumHeight(QFontMetrics(font).lineSpacing() * lines + 4);
    return label;
}

// One of the run's suggestions: its title over its detail; one that is no object is a title.
QWidget* suggestionCard(const Json& given) {
    // Wrapping a bare value as {"title": ...} lets the code below treat both forms alike; it then
    // has no detail and shows a title only.
    const Json s = given.is_object() ? given : Json{{"title", toStd(textForm(given))}};
    auto* body = new QWidget;
    auto* inner = new QVBoxLayout(body);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(6);
    auto* title = wrappedText(fieldText(s, "title"), 13, AppTheme::textPrimary());
    title->setFont(AppTheme::font(13, QFont::DemiBold));
    title->setObjectName(QStringLiteral("suggestionTitle"));
    inner->addWidget(title);
    const QString detail = fieldText(s, "detail");
    if (!detail.isEmpty()) {
        auto* label = wrappedText(detail, 12.5, AppTheme::textSecondary());
        label->setObjectName(QStringLiteral("suggestionDetail"));
        inner->addWidget(label);
    }
    auto* card = new KitCard(body, QMargins(12, 12, 12, 12));
    card->setObjectName(QStringLiteral("suggestionCard"));
    return card;
}

// Anything but an array gives an empty list, so callers need no type check of their own:
// _runSections then shows its "no steps" hint or leaves the suggestions out.
QList<Json> elements(const Json& list) {
    QList<Json> out;
    if (!list.is_array()) return out;
    for (const Json& e : list) out.append(e);
    return out;
}

}  // namespace

// ---- DiagStepCard ----------------------------------------------------------------------------

QColor DiagStepCard::statusColor(const QString& status) {
    // Every status other than "done" and "error" gets teal, an empty or unknown one included.
    if (status == u"done") return AppTheme::green();
    if (status == u"error") return AppTheme::rose();
    return AppTheme::teal();
}

// Builds the card from top to bottom: a head row with pill, reason and exit code, then command,
// stdout, stderr and judgment. Each of those four gets a label only when it has text, so a step
// with little to tell makes a short card.
DiagStepCard::DiagStepCard(const Json& given, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("stepCard"));
    // A step that is no object still shows, as its text under an unnamed tool.
    const Json step = given.is_object() ? given : Json{{"reason", toStd(textForm(given))}};
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    // Index 3 with the tool "shell" reads "#3 shell", in the colour of the step's status.
    auto* pill =
        new KitPill(QStringLiteral("#") + fieldText(step, "index") + u' ' + fieldText(step, "tool"),
                    statusColor(fieldText(step, "status")));
    pill->setObjectName(QStringLiteral("stepPill"));
    head->addWidget(pill);
    auto* reason =
        clippedText(fieldText(step, "reason"), AppTheme::font(12.5), AppTheme::textSecondary(), 2);
    reason->setObjectName(QStringLiteral("stepReason"));
    head->addWidget(reason, 1);
    // Asks whether the field is there, not what number it holds, so that an exit code of 0 is
    // shown as well.
    if (hasField(step, "exitCode")) {
        auto* exit = plainLabel(QStringLiteral("exit ") + fieldText(step, "exitCode"),
                                monoStyle(11.5).font, AppTheme::muted());
        exit->setObjectName(QStringLiteral("stepExit"));
        head->addWidget(exit);
    }
    column->addLayout(head);
    const QString command = fieldText(step, "command");
    if (!command.isEmpty()) {
        auto* label = wrappedText(command, 11.5, AppTheme::teal());
        label->setFont(monoStyle(11.5).font);
        label->setObjectName(QStringLiteral("stepCommand"));
        column->addWidget(label);
    }
    const QString out = fieldText(step, "stdout");
    if (!out.isEmpty()) {
        // Output may take 12 lines and errors 6, which keeps one talkative step from filling the
        // dialog.
        auto* label = clippedText(out, monoStyle(11.5).font, AppTheme::textSecondary(), 12);
        label->setObjectName(QStringLiteral("stepStdout"));
        column->addWidget(label);
    }
    const QString err = fieldText(step, "stderr");
    if (!err.isEmpty()) {
        auto* label = clippedText(err, monoStyle(11.5).font, AppTheme::rose(), 6);
        label->setObjectName(QStringLiteral("stepStderr"));
        column->addWidget(label);
    }
    const QString judgment = fieldText(step, "judgment");
    if (!judgment.isEmpty()) {
        auto* label = wrappedText(QStringLiteral("判断：") + judgment, 12, AppTheme::muted());
        label->setObjectName(QStringLiteral("stepJudgment"));
        column->addWidget(label);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new KitCard(body, QMargins(12, 12, 12, 12)));
}

// ---- DiagnosisDialog -------------------------------------------------------------------------

DiagnosisDialog::DiagnosisDialog(DiagnosisService& service, QString workspaceId, DiagnosisRun run,
                                 QWidget* parent)
    : AppDialog(run.title, parent),
      _service(service),
      _workspaceId(std::move(workspaceId)),
      _run(std::move(run)) {
    // The base class read run.title before the members were initialised, so the move into _run
    // came after it. From here on only _run holds the data; the parameter is spent.
    setObjectName(QStringLiteral("diagnosisDialog"));

    auto* titleRow = new QWidget;
    auto* titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 14);
    titleLayout->setSpacing(10);
    _titleText =
        new KitText(_run.title, AppTheme::font(18, QFont::DemiBold), AppTheme::textPrimary());
    _titleText->setObjectName(QStringLiteral("runTitle"));
    titleLayout->addWidget(_titleText, 1);
    // Text and colour are placeholders; _renderRun sets both from the run's status.
    _statusPill = new KitPill(QString(), AppTheme::muted());
    _statusPill->setObjectName(QStringLiteral("runStatus"));
    titleLayout->addWidget(_statusPill);
    _spinner = new KitSpinner(14, 2);
    _spinner->setObjectName(QStringLiteral("runSpinner"));
    titleLayout->addWidget(_spinner);
    useTitleRow(this, titleRow);

    QVBoxLayout* column = nullptr;
    QScrollArea* scroll = scrollingContent(760, 560, &column);
    // The run view is replaced when the run changes. A layout of its own keeps the new view in the
    // same place, above the repairs, where adding it straight to the column would put it last.
    _runHost = new QVBoxLayout;
    _runHost->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_runHost);
    _repairHost = new QVBoxLayout;
    _repairHost->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_repairHost);
    // The stretch takes the spare height, so short content stays at the top.
    column->addStretch(1);
    content()->addWidget(scroll);

    // The action buttons are made without handlers; _renderActions sets those to fit the state and
    // must run before the buttons can do anything.
    _stopButton = new KitButton(KitIcon::Stop, QStringLiteral("停止"), {}, true, AppTheme::rose());
    _stopButton->setObjectName(QStringLiteral("stopRun"));
    actions()->addWidget(_stopButton);
    _verifyButton = new KitButton(KitIcon::CheckCircle, QStringLiteral("复检"));
    _verifyButton->setObjectName(QStringLiteral("verifyRun"));
    actions()->addWidget(_verifyButton);
    _pdfButton = new KitButton(KitIcon::File, QStringLiteral("PDF"));
    _pdfButton->setObjectName(QStringLiteral("export-pdf"));
    actions()->addWidget(_pdfButton);
    _docxButton = new KitButton(KitIcon::File, QStringLiteral("DOCX"));
    _docxButton->setObjectName(QStringLiteral("export-docx"));
    actions()->addWidget(_docxButton);
    QPushButton* close = addButton(QStringLiteral("关闭"), ButtonKind::text);
    close->setObjectName(QStringLiteral("closeRun"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    // Comes after all widgets are made, because the render methods use them without checking for
    // null.
    _render();
    // A run that has already ended gets no timer, so isPolling and done have to allow for a null
    // _timer.
    if (_run.running()) {
        _timer = new QTimer(this);
        connect(_timer, &QTimer::timeout, this, [this] { _tick(); });
        _timer->start(pollIntervalMs);
    }
}

DiagnosisDialog::~DiagnosisDialog() {
    _life.end();
}

bool DiagnosisDialog::isPolling() const {
    return _timer && _timer->isActive();
}

// Overridden because QDialog's accept and reject both end here, so one place covers every button
// and the Escape key.
void DiagnosisDialog::done(int result) {
    // Closing ends the polling at once, before the dialog is deleted later.
    _closed = true;
    if (_timer) _timer->stop();
    AppDialog::done(result);
}

void DiagnosisDialog::_tick() {
    // The interval goes on while a request is slow; skipping ticks keeps requests from piling up.
    if (_closed || _pollsInFlight > 0) return;  // the previous poll has not answered yet
    spawn(_poll());
}

// Fetches the run and applies it only if no later poll has been applied. Called by the timer and
// directly by _stop, so two polls can overlap; hence a count of those in flight and a serial for
// each. Failures are swallowed here and never reach the caller.
QCoro::Task<> DiagnosisDialog::_poll() {
    const auto alive = _life.watch();
    const quint64 serial = ++_pollSerial;
    ++_pollsInFlight;
    std::optional<DiagnosisRun> fresh;
    try {
        DiagnosisRun fetched = co_await _service.get(_workspaceId, _run.id);
        fresh.emplace(std::move(fetched));
    } catch (...) {
        fresh.reset();  // the next tick tries again
    }
    if (!alive) co_return;
    // Must come before the next check: a failed or outdated poll also has to lower the count, or
    // _tick would skip every later tick.
    --_pollsInFlight;
    // If poll 3 is waiting when _stop sends poll 4 and 4 answers first, _appliedPoll becomes 4 and
    // the late answer 3 is dropped, so the dialog does not fall back to an older state.
    if (!fresh || _closed || serial <= _appliedPoll) co_return;
    _appliedPoll = serial;
    _run = std::move(*fresh);
    // Once a run has ended, the timer has nothing left to follow.
    if (!_run.running() && _timer) _timer->stop();
    _render();
}

QCoro::Task<> DiagnosisDialog::_stop() {
    const auto alive = _life.watch();
    // Set and rendered before the request, which takes the handlers off the stop and verify
    // buttons and so prevents a second click from sending another.
    _busy = true;
    _render();
    std::exception_ptr failure;
    try {
        const Json answer = co_await _service.stop(_workspaceId, _run.id);
        Q_UNUSED(answer);
        if (!alive) co_return;
        // Fetches the new state at once rather than at the next tick. As _poll keeps its own
        // errors, a failure caught below comes from the stop request; if just this poll fails, the
        // timer tries again.
        co_await _poll();
    } catch (...) {
        failure = std::current_exception();
    }
    // The exception was carried out of the handler so that this check comes before the message,
    // which needs a living dialog.
    if (!alive) co_return;
    if (failure)
        showSnack(this, errorText(failure), SnackBarHost::defaultDurationMs, SnackTone::error);
    _busy = false;
    _render();
}

// Asks for a new check of the run and reports the verdict in a snack bar. _run itself is not
// changed, so the sections stay as they were.
QCoro::Task<> DiagnosisDialog::_verify() {
    const auto alive = _life.watch();
    _busy = true;
    _render();
    std::exception_ptr failure;
    Json answer;
    try {
        answer = co_await _service.verify(_workspaceId, _run.id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    if (failure) {
        showSnack(this, errorText(failure), SnackBarHost::defaultDurationMs, SnackTone::error);
    } else {
        // An answer without a status is shown whole as JSON, so the user still sees what came
        // back.
        const QString verdict = hasField(answer, "status") ? fieldText(answer, "status")
                                                           : QString::fromUtf8(dumpJson(answer));
        showSnack(this, QStringLiteral("复检结论：") + verdict);
    }
    _busy = false;
    _render();
}

// The format is taken by value because the coroutine outlives the call that started it. _exporting
// names the format under way until the file is dealt with; _busy is left alone, so stopping and
// verifying stay possible meanwhile.
QCoro::Task<> DiagnosisDialog::_export(QString format) {
    const auto alive = _life.watch();
    _exporting = format;
    _renderActions();
    // Copies: the export finishes (and the file is written) even when the dialog has closed.
    DiagnosisService service(_service.client);
    const ExportOutcome outcome =
        co_await saveFetched(service.exportFile(_workspaceId, _run.id, format, _run.title));
    // If the dialog was destroyed during the export, the outcome is not reported and no member is
    // touched.
    if (!alive) co_return;
    tellExportOutcome(this, outcome);
    _exporting.reset();
    _renderActions();
}

// ---- what the dialog shows -------------------------------------------------------------------

QString DiagnosisDialog::_fingerprint(const DiagnosisRun& r) {
    // The prefix tells an absent text from an empty one: absent gives "0", empty gives "1", and
    // "abc" gives "1abc".
    const auto opt = [](const std::optional<QString>& v) {
        return v ? QStringLiteral("1") + *v : QStringLiteral("0");
    };
    // Holds what _runSections shows, so a field newly shown there must be added here too;
    // otherwise a poll that changes only that field would not rebuild the view.
    return QStringList{r.title,
                       r.goal,
                       r.trigger,
                       r.status,
                       opt(r.phase),
                       QString::fromUtf8(dumpJson(r.steps)),
                       opt(r.rootCause),
                       r.confidence ? QString::number(*r.confidence) : QString(),
                       opt(r.evidence),
                       opt(r.conclusion),
                       QString::fromUtf8(dumpJson(r.suggestions)),
                       opt(r.error)}
        .join(QChar(0x1F));
}

void DiagnosisDialog::_render() {
    _renderRun();
    _renderRepairs();
    _renderActions();
}

void DiagnosisDialog::_renderRun() {
    // These are updated on every render and stay outside the comparison below, as setting them
    // does not disturb the sections.
    _titleText->setText(_run.title);
    _statusPill->setText(statusText(_run.status));
    _statusPill->setColor(statusColor(_run.status));
    _spinner->setVisible(_run.running());
    // Rebuilt only when the run changed: a poll that brings nothing new keeps the reader's
    // place and selection.
    const QString print = _fingerprint(_run);
    if (_runView && print == _runShown) return;
    _runShown = print;
    if (_runView) {
        // deleteLater acts only when control returns to the event loop; hiding the old view first
        // keeps it from showing beside the new one.
        _runView->hide();
        _runView->deleteLater();
    }
    _runView = _runSections();
    _runHost->addWidget(_runView);
}

// Builds a fresh view from _run and leaves all members unchanged; _renderRun owns the swap.
// Optional parts are skipped when absent, while the goal and the evidence heading always appear.
QWidget* DiagnosisDialog::_runSections() const {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("runView"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* goalCaption = plainLabel(QStringLiteral("排查目标"), 11.5, AppTheme::muted());
    column->addWidget(goalCaption);
    auto* goal = wrappedText(_run.goal, 13, AppTheme::textSecondary());
    goal->setObjectName(QStringLiteral("runGoal"));
    column->addWidget(goal);

    auto* pills = new QHBoxLayout;
    pills->setSpacing(8);
    if (_run.phase) {
        auto* pill = new KitPill(QStringLiteral("阶段：") + *_run.phase, AppTheme::blue());
        pill->setObjectName(QStringLiteral("runPhase"));
        pills->addWidget(pill);
    }
    if (_run.confidence) {
        auto* pill = new KitPill(QStringLiteral("置信度 ") + QString::number(*_run.confidence),
                                 AppTheme::teal());
        pill->setObjectName(QStringLiteral("runConfidence"));
        pills->addWidget(pill);
    }
    if (!_run.trigger.isEmpty()) {
        auto* pill = new KitPill(_run.trigger, AppTheme::textSecondary());
        pill->setObjectName(QStringLiteral("runTrigger"));
        pills->addWidget(pill);
    }
    pills->addStretch(1);
    column->addLayout(pills);

    if (_run.error && !_run.error->isEmpty()) {
        auto* error = wrappedText(*_run.error, 12.5, AppTheme::rose());
        error->setObjectName(QStringLiteral("runError"));
        column->addWidget(error);
    }

    column->addWidget(heading(QStringLiteral("取证过程")));
    const QList<Json> steps = elements(_run.steps);
    // A run that has only just started may have no steps yet, so the section shows a hint rather
    // than an empty space.
    if (steps.isEmpty()) {
        auto* none = plainLabel(QStringLiteral("还没有步骤产出…"), 12.5, AppTheme::muted());
        none->setObjectName(QStringLiteral("noSteps"));
        column->addWidget(none);
    } else {
        column->addWidget(
            jsonCards(steps, column->spacing(), [](const Json& s) { return new DiagStepCard(s); }));
    }

    // The condition ensures that one of the two is set, which makes the dereference below valid.
    // When both are, the root cause is shown and the conclusion is not; the evidence appears only
    // inside this card.
    if (_run.rootCause || _run.conclusion) {
        column->addWidget(heading(QStringLiteral("根因结论")));
        auto* body = new QWidget;
        auto* inner = new QVBoxLayout(body);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->setSpacing(8);
        auto* cause = wrappedText(_run.rootCause ? *_run.rootCause : *_run.conclusion, 13.5,
                                  AppTheme::textPrimary());
        cause->setObjectName(QStringLiteral("runRootCause"));
        inner->addWidget(cause);
        if (_run.evidence && !_run.evidence->isEmpty()) {
            auto* evidence = wrappedText(*_run.evidence, 11.5, AppTheme::muted());
            evidence->setFont(monoStyle(11.5).font);
            evidence->setObjectName(QStringLiteral("runEvidence"));
            inner->addWidget(evidence);
        }
        column->addWidget(new KitCard(body));
    }

    const QList<Json> suggestions = elements(_run.suggestions);
    if (!suggestions.isEmpty()) {
        column->addWidget(heading(QStringLiteral("修复建议")));
        // As many as the run gives: built as they scroll into view, as the steps are.
        column->addWidget(jsonCards(suggestions, column->spacing(), suggestionCard));
    }
    return view;
}

// Sets visibility and handlers from _run, _busy and _exporting. While a run is going, stop is
// visible and verify has no handler; once it has ended, stop is hidden and verify works unless
// another request is busy.
void DiagnosisDialog::_renderActions() {
    const bool running = _run.running();
    _stopButton->setVisible(running);
    _stopButton->setOnPressed(_busy ? std::function<void()>() : [this] { spawn(_stop()); });
    _verifyButton->setOnPressed(_busy || running ? std::function<void()>()
                                                 : [this] { spawn(_verify()); });
    // One table for both formats keeps their buttons alike; another format needs a button and a
    // row here.
    const struct {
        KitButton* button;
        const char* format;
        const char* label;
    } exports[] = {{_pdfButton, "pdf", "PDF"}, {_docxButton, "docx", "DOCX"}};
    for (const auto& e : exports) {
        const QString format = QString::fromLatin1(e.format);
        // Both buttons are told which export is under way, so each can tell its own from the
        // other's. The handler captures the format by value, as the loop variable is gone by the
        // time of the click.
        showExportButton(e.button, format, QString::fromLatin1(e.label), _exporting,
                         [this, format] { spawn(_export(format)); });
    }
}

}  // namespace inspection
