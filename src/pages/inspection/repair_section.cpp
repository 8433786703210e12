// The repair section of the diagnosis dialog: options from the templates or planned by the
// AI, each executable after its target's name has been typed, unless policy blocks it.
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <exception>

#include "models/errors.h"
#include "models/json_readers.h"
#include "pages/inspection/diagnosis_dialog.h"
#include "pages/inspection/inspection_vocab.h"
#include "pages/inspection/repair_confirm_dialog.h"
#include "theme/app_theme.h"
#include "widgets/kit.h"
#include "widgets/plain_widgets.h"
#include "widgets/snack_bar.h"

namespace inspection {

// ---- RepairOptionCard ------------------------------------------------------------------------

bool RepairOptionCard::isBlocked(const Json& option) {
    // The "blocked" field is flag and reason in one: any text in it blocks the option, and the
    // card shows that text below the command. Absent, null or empty means the option may run.
    return !fieldText(option, "blocked").isEmpty();
}

// The card is a snapshot: it has no way to change `busy` or the option later, so the section
// builds new cards instead. Optional parts without text are left out rather than shown empty.
RepairOptionCard::RepairOptionCard(const Json& option, bool busy,
                                   std::function<void(const Json&)> onExecute, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("repairOption"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    const QString risk = fieldText(option, "risk");
    auto* riskPill = new KitPill(riskText(risk), riskColor(risk));
    riskPill->setObjectName(QStringLiteral("optionRisk"));
    head->addWidget(riskPill);
    // Only the exact word "ai" counts; a missing or other source is labelled as a template.
    const bool ai = fieldText(option, "source") == u"ai";
    auto* source = ai ? new KitPill(QStringLiteral("AI 生成"), AppTheme::blue())
                      : new KitPill(QStringLiteral("模板"), AppTheme::muted());
    source->setObjectName(QStringLiteral("optionSource"));
    head->addWidget(source);
    auto* title = plainLabel(fieldText(option, "title"), 13, AppTheme::textPrimary(), nullptr,
                             QFont::DemiBold);
    title->setObjectName(QStringLiteral("optionTitle"));
    title->setWordWrap(true);
    // The stretch gives the title the row's spare width, so a long one wraps while the pills and
    // the button keep their size.
    head->addWidget(title, 1);
    const bool blocked = isBlocked(option);
    if (blocked) {
        auto* pill = new KitPill(QStringLiteral("已被策略拦截"), AppTheme::rose());
        pill->setObjectName(QStringLiteral("optionBlocked"));
        head->addWidget(pill);
    } else {
        // No action while busy disables the button.
        std::function<void()> run;
        // Callback and option are captured by copy, since the references passed to the constructor
        // may be gone when the button is pressed.
        if (!busy && onExecute) run = [onExecute, option] { onExecute(option); };
        auto* execute = new KitButton(KitIcon::Play, QStringLiteral("执行"), std::move(run), true,
                                      AppTheme::amber());
        execute->setObjectName(QStringLiteral("optionExecute"));
        head->addWidget(execute);
    }
    column->addLayout(head);

    const QString detail = fieldText(option, "detail");
    if (!detail.isEmpty()) {
        auto* label = wrappedText(detail, 12.5, AppTheme::textSecondary());
        label->setObjectName(QStringLiteral("optionDetail"));
        column->addWidget(label);
    }
    // The command box is there even when the command is empty: what would run is always shown.
    auto* command = wrappedText(fieldText(option, "command"), 11.5, AppTheme::textPrimary());
    command->setFont(monoStyle(11.5).font);
    command->setObjectName(QStringLiteral("optionCommand"));
    command->setContentsMargins(9, 9, 9, 9);
    command->setAutoFillBackground(true);
    command->setStyleSheet(QStringLiteral("QLabel#optionCommand { background-color: %1;"
                                          " border-radius: 8px; }")
                               .arg(AppTheme::css(AppTheme::raisedSurface())));
    // One text line plus the margins of 9 above and 9 below, hence 18; this keeps the box at full
    // height for an empty command.
    command->setMinimumHeight(command->fontMetrics().height() + 18);
    column->addWidget(command);
    if (blocked) {
        auto* reason = wrappedText(fieldText(option, "blocked"), 12, AppTheme::rose());
        reason->setObjectName(QStringLiteral("optionBlockedReason"));
        column->addWidget(reason);
    }
    const QString rollback = fieldText(option, "rollback");
    if (!rollback.isEmpty()) {
        auto* label = wrappedText(QStringLiteral("回滚：") + rollback, 11.5, AppTheme::muted());
        label->setFont(monoStyle(11.5).font);
        label->setObjectName(QStringLiteral("optionRollback"));
        column->addWidget(label);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new KitCard(body, QMargins(12, 12, 12, 12)));
}

// ---- the section in the dialog ---------------------------------------------------------------

void DiagnosisDialog::_renderRepairs() {
    // The view is rebuilt whole on each state change; the pointer is null the first time. The call
    // may come from a button inside the old view, because _loadRepairs runs up to its first wait
    // within the press. The old view is therefore hidden now and deleted later.
    if (_repairView) {
        _repairView->hide();
        _repairView->deleteLater();
    }
    _repairView = _repairSection();
    _repairHost->addWidget(_repairView);
}

// Draws the section purely from the dialog's members: _planning and _run decide the buttons,
// _repairError and _repairs the content, _busy the cards. Whoever changes one of them must render
// again for it to show.
QWidget* DiagnosisDialog::_repairSection() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("repairSection"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(10);

    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(heading(QStringLiteral("修复方案")));
    head->addStretch(1);
    // A diagnosis still running locks both buttons too, but they keep their names then; only
    // _planning switches them to the busy label.
    const bool locked = _planning || _run.running();
    const QString busyLabel = QStringLiteral("生成中…");
    auto* templates = new KitButton(
        KitIcon::Settings, _planning ? busyLabel : QStringLiteral("模板方案"),
        locked ? std::function<void()>() : [this] { spawn(_loadRepairs(false)); });
    templates->setObjectName(QStringLiteral("templateRepairs"));
    head->addWidget(templates, 0, Qt::AlignBottom);
    auto* planned = new KitButton(
        KitIcon::Bolt, _planning ? busyLabel : QStringLiteral("AI 生成方案"),
        locked ? std::function<void()>() : [this] { spawn(_loadRepairs(true)); }, true);
    planned->setObjectName(QStringLiteral("aiRepairs"));
    head->addWidget(planned, 0, Qt::AlignBottom);
    column->addLayout(head);

    // Error and options are independent, so a failed reload shows its message above the earlier
    // options.
    if (_repairError) {
        auto* error = wrappedText(*_repairError, 12.5, AppTheme::rose());
        error->setObjectName(QStringLiteral("repairError"));
        column->addWidget(error);
    }
    // Unset means no options have been loaded yet, and nothing is shown. An answer that yields no
    // options gets the notice below instead.
    if (_repairs) {
        // contains() is asked first because [] on a mutable Json would insert a missing key. An
        // answer of another shape counts as a null list.
        const QList<Json> options = asMapList(_repairs->is_object() && _repairs->contains("options")
                                                  ? (*_repairs)["options"]
                                                  : Json());
        if (options.isEmpty()) {
            auto* none =
                plainLabel(QStringLiteral("没有可用的修复方案。"), 12.5, AppTheme::muted());
            none->setObjectName(QStringLiteral("noRepairs"));
            column->addWidget(none);
        } else {
            for (const Json& option : options) {
                // _busy goes to every card, so one repair under way disables "执行" on all of them.
                column->addWidget(new RepairOptionCard(
                    option, _busy, [this](const Json& o) { spawn(_execute(o)); }));
            }
        }
    }
    return view;
}

QCoro::Task<> DiagnosisDialog::_loadRepairs(bool withAi) {
    // Taken before the first wait; afterwards it tells whether the dialog still exists.
    const auto alive = _life.watch();
    _planning = true;
    _repairError.reset();
    // Shows the busy label and locks both buttons before the request goes out, so a second press
    // cannot start another load.
    _renderRepairs();
    std::optional<Json> answer;
    std::exception_ptr failure;
    try {
        if (withAi) {
            Json planned = co_await _service.planRepairs(_workspaceId, _run.id);
            answer.emplace(std::move(planned));
        } else {
            Json templates = co_await _service.repairs(_workspaceId, _run.id);
            answer.emplace(std::move(templates));
        }
    } catch (...) {
        // The failure is carried out of the handler so that success and failure both pass the
        // `alive` test before a member is touched.
        failure = std::current_exception();
    }
    if (!alive) co_return;
    if (failure) {
        _repairError = errorText(failure);  // the options shown before stay below it
    } else {
        // The new answer replaces the old one whole: template options and AI options are never
        // merged.
        _repairs = std::move(answer);
    }
    // Reached after success and failure alike; without it the buttons would stay locked.
    _planning = false;
    _renderRepairs();
}

// The option is taken by value because the card it came from may be replaced while this coroutine
// waits.
QCoro::Task<> DiagnosisDialog::_execute(Json option) {
    const auto alive = _life.watch();
    // A blocked option has no "执行"; nothing reaches the backend for it whatever calls here.
    if (RepairOptionCard::isBlocked(option)) co_return;
    // The target sent comes from the option, not from the input field; confirmRepair has by then
    // made sure the two agree.
    const QString target = fieldText(option, "target");
    const bool confirmed = co_await confirmRepair(this, option);
    // `alive` is tested first, since the dialog can close while the confirmation is open.
    // Declining changes no state, so nothing has to be drawn again.
    if (!alive || !confirmed) co_return;
    // Set only after the confirmation and held through the request and the poll that follows.
    _busy = true;
    _render();
    std::exception_ptr failure;
    try {
        const Json answer = co_await _service.executeRepair(_workspaceId, _run.id,
                                                            fieldText(option, "key"), target);
        Q_UNUSED(answer);
        // The dialog may have gone during the request, and both calls below use it.
        if (!alive) co_return;
        showSnack(this, QStringLiteral("修复命令已下发"));
        // Still inside the try: if the poll throws, its error is shown even though the command was
        // already reported as sent.
        co_await _poll();
    } catch (...) {
        failure = std::current_exception();
    }
    // Covers the wait in _poll and the path through the handler, neither of which has checked yet.
    if (!alive) co_return;
    if (failure)
        showSnack(this, errorText(failure), SnackBarHost::defaultDurationMs, SnackTone::error);
    // Cleared on both outcomes, then drawn, so that the cards can be used again.
    _busy = false;
    _render();
}

}  // namespace inspection
