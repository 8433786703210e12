/*
 * Asks the user to confirm one repair option and reports the decision as a bool. The constructor
 * fills the dialog from the option's JSON and adds the input field only when there is a target.
 * confirms() is the single rule behind the button's first state, its updates while typing and the
 * final check on click. confirmRepair shows the dialog and turns its result into the answer the
 * caller awaits.
 */
#include "pages/inspection/repair_confirm_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "pages/inspection/inspection_vocab.h"
#include "theme/app_theme.h"
#include "widgets/kit_display.h"
#include "widgets/plain_widgets.h"

namespace inspection {

// Only the typed side is trimmed: " web-1 " confirms "web-1". An empty text confirms an empty
// target, which is how an option without a target passes without a special case.
bool RepairConfirmDialog::confirms(const QString& typed, const QString& target) {
    return typed.trimmed() == target;
}

RepairConfirmDialog::RepairConfirmDialog(const Json& option, QWidget* parent)
    : AppDialog(QStringLiteral("执行修复"), parent), _target(fieldText(option, "target")) {
    setObjectName(QStringLiteral("repairConfirm"));
    setFixedWidth(520);
    const QString risk = fieldText(option, "risk");
    auto* riskRow = new QHBoxLayout;
    auto* pill = new KitPill(riskText(risk), riskColor(risk));
    pill->setObjectName(QStringLiteral("confirmRisk"));
    riskRow->addWidget(pill);
    riskRow->addStretch(1);
    content()->addLayout(riskRow);

    auto* title = wrappedText(fieldText(option, "title"), 13.5, AppTheme::textPrimary());
    title->setFont(AppTheme::font(13.5, QFont::DemiBold));
    title->setObjectName(QStringLiteral("confirmTitle"));
    content()->addWidget(title);

    auto* command = wrappedText(fieldText(option, "command"), 12, AppTheme::textSecondary());
    command->setFont(monoStyle(12).font);
    command->setObjectName(QStringLiteral("confirmCommand"));
    content()->addWidget(new KitCard(command, QMargins(12, 10, 12, 10)));

    // Only an option with a target asks for it to be typed.
    if (!_target.isEmpty()) {
        auto* prompt =
            wrappedText(QStringLiteral("为确认你清楚影响范围，请输入目标名称：") + _target, 12.5,
                        AppTheme::textSecondary());
        prompt->setObjectName(QStringLiteral("confirmPrompt"));
        content()->addWidget(prompt);

        _input = new QLineEdit(this);
        _input->setObjectName(QStringLiteral("confirmTarget"));
        _input->setPlaceholderText(QStringLiteral("输入目标名称"));
        _input->setFont(monoStyle(12.5).font);
        content()->addWidget(_input);
    }

    QPushButton* cancel = addButton(QStringLiteral("取消"), ButtonKind::text);
    cancel->setObjectName(QStringLiteral("confirmCancel"));
    _execute = addButton(QStringLiteral("执行"), ButtonKind::filled);
    _execute->setObjectName(QStringLiteral("confirmExecute"));
    // Nothing is typed yet, so the button starts enabled only when the target is empty.
    _execute->setEnabled(confirms(QString(), _target));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_execute, &QPushButton::clicked, this, [this] {
        // Checked again at the click, so acceptance rests on the field's present text and not on
        // the button's state alone.
        if (confirms(_typed(), _target)) accept();
    });
    // _input stays null without a target; the button then keeps the state set above.
    if (_input) {
        connect(_input, &QLineEdit::textChanged, this,
                [this](const QString& text) { _execute->setEnabled(confirms(text, _target)); });
        _input->setFocus();
    }
}

QString RepairConfirmDialog::_typed() const {
    return _input ? _input->text() : QString();
}

QCoro::Task<bool> confirmRepair(QWidget* parent, Json option) {
    // The parent may be destroyed while the dialog is open. The pointer then turns null and the
    // answer is false, whatever the result was.
    QPointer<QWidget> guard(parent);
    const int result = co_await showDialog(new RepairConfirmDialog(option, parent));
    co_return guard&& result == QDialog::Accepted;
}

}  // namespace inspection
