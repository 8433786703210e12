/*
 * Shows a multi-line input and hands its trimmed text back through a coroutine. The start button
 * runs a length check that either keeps the dialog open with an error or accepts it, and the
 * waiting coroutine reads the text only after acceptance.
 */
#include "pages/inspection/goal_dialog.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/app_theme.h"
#include "widgets/plain_widgets.h"
#include "widgets/snack_bar.h"

namespace inspection {

GoalDialog::GoalDialog(QWidget* parent) : AppDialog(QStringLiteral("描述现象 / 目标"), parent) {
    setObjectName(QStringLiteral("goalDialog"));
    _field = new QPlainTextEdit(this);
    _field->setObjectName(QStringLiteral("goalField"));
    setFieldHint(_field, QStringLiteral("例如：网站 502，帮我定位根因（至少 4 个字）"));
    _field->setFont(AppTheme::font(13.5));
    // Tab moves on to the buttons instead of typing a tab character.
    _field->setTabChangesFocus(true);
    _field->setFixedWidth(520);
    const int line = _field->fontMetrics().lineSpacing();
    // Room for three to four lines plus 16 pixels: a line spacing of 18 gives 70 to 88.
    _field->setMinimumHeight(line * 3 + 16);
    _field->setMaximumHeight(line * 4 + 16);
    content()->addWidget(_field);
    QPushButton* cancel = addButton(QStringLiteral("取消"), ButtonKind::text);
    cancel->setObjectName(QStringLiteral("goalCancel"));
    QPushButton* start = addButton(QStringLiteral("开始排查"), ButtonKind::filled);
    start->setObjectName(QStringLiteral("goalStart"));
    // Enter writes a new line in the field; only the button starts.
    start->setDefault(false);
    start->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(start, &QPushButton::clicked, this, &GoalDialog::_start);
    _field->setFocus();
}

void GoalDialog::_start() {
    // Characters as the user counts them: one per code point, not per UTF-16 unit.
    if (goal().toUcs4().size() < minGoalLength) {
        showSnack(this, QStringLiteral("现象描述至少 4 个字"), SnackBarHost::defaultDurationMs,
                  SnackTone::error);
        return;
    }
    accept();
}

QString GoalDialog::goal() const {
    return _field->toPlainText().trimmed();
}

QCoro::Task<std::optional<QString>> askGoal(QWidget* parent) {
    // The parent can be destroyed while the coroutine is suspended, taking its child dialog with
    // it; guarded pointers turn null then, where raw ones would dangle.
    QPointer<QWidget> guard(parent);
    QPointer<GoalDialog> dialog(new GoalDialog(parent));
    const int result = co_await showDialog(dialog.data());
    // The null checks come first, so the dialog is read only while it still exists.
    if (!guard || !dialog || result != QDialog::Accepted) co_return std::nullopt;
    co_return dialog->goal();
}

}  // namespace inspection
