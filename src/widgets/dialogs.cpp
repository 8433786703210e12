/*
 * Opens dialogs without a nested event loop and builds the common frame and the confirmations on
 * top. confirmTypedName() and confirmAction() create a dialog, pass it to showDialog() and turn
 * its result into a bool. showDialog() suspends in DialogAwaiter until the dialog finishes or is
 * destroyed, then queues the deletion of a dialog that still exists. The buttons of both
 * confirmations only call accept() or reject(), and everything after that runs through the
 * awaiting coroutine.
 */
#include "widgets/dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <coroutine>

#include "models/visible_marks.h"
#include "platform/resume_later.h"
#include "theme/app_theme.h"
#include "widgets/shown_label.h"
#include "widgets/shown_text.h"

namespace {

// Resumes the awaiting coroutine once the dialog finished or was destroyed, whichever comes
// first, always from the event loop: never inside QDialog::done() or a destructor, where the
// caller's next steps (reading fields, deleting the dialog, closing the page) would run in
// the middle of Qt's own handling.
class DialogAwaiter {
public:
    explicit DialogAwaiter(QDialog* dialog) : _dialog(dialog) {}

    // A dialog that is already gone sends no more signals, so the coroutine does not suspend and
    // gets the initial Rejected.
    bool await_ready() const noexcept { return _dialog.isNull(); }

    void await_suspend(std::coroutine_handle<> handle) {
        auto* relay = new QObject;  // outlives the dialog, so the queued resume is never lost
        auto settle = [this, relay, handle](int result) {
            // The dialog can finish and then be destroyed before the queued resume runs. Only the
            // first of the two counts, since resuming the same suspension twice is undefined.
            if (_settled) return;
            _settled = true;
            _result = result;
            // The awaiter ends soon after the coroutine goes on, and showDialog() then deletes the
            // dialog. Without disconnecting, that `destroyed` signal would run this lambda on an
            // awaiter that no longer exists.
            QObject::disconnect(_finished);
            QObject::disconnect(_destroyed);
            resumeLater(relay, handle);
        };
        _finished = QObject::connect(_dialog.data(), &QDialog::finished, relay, settle);
        // QObject sends `destroyed` from its own destructor, when the QDialog part is already
        // gone, so no result can be read from it and Rejected stands in.
        _destroyed = QObject::connect(_dialog.data(), &QObject::destroyed, relay,
                                      [settle] { settle(QDialog::Rejected); });
    }

    int await_resume() const noexcept { return _result; }

private:
    QPointer<QDialog> _dialog;
    QMetaObject::Connection _finished;
    QMetaObject::Connection _destroyed;
    int _result = QDialog::Rejected;
    bool _settled = false;
};

}  // namespace

QCoro::Task<int> showDialog(QDialog* dialog) {
    if (!dialog) co_return QDialog::Rejected;
    // The dialog may be destroyed during the wait, for instance along with its parent. The guard
    // is null then, while the raw pointer would dangle.
    QPointer<QDialog> guard(dialog);
    dialog->open();
    const int result = co_await DialogAwaiter(dialog);
    // Queued rather than immediate, so the caller can still read the dialog's fields when it
    // resumes with the result.
    if (guard) guard->deleteLater();
    co_return result;
}

// ---- AppDialog -------------------------------------------------------------------------------

AppDialog::AppDialog(const QString& title, QWidget* parent) : QDialog(parent) {
    // A title may name a backend record; a window title is plain text, so it gets the escapes
    // only, the title line the marks.
    setWindowTitle(shownName(title));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(0);

    _title = new ShownLabel(title, this);
    _title->setFont(AppTheme::font(18, QFont::DemiBold));
    AppTheme::setTextColor(_title, AppTheme::textPrimary());
    column->addWidget(_title);
    column->addSpacing(16);

    _content = new QVBoxLayout;
    _content->setSpacing(10);
    // The content takes all spare height, which keeps the actions at the bottom when the dialog
    // grows.
    column->addLayout(_content, 1);
    column->addSpacing(20);

    _actions = new QHBoxLayout;
    _actions->setSpacing(8);
    // The stretch comes first, so buttons appended later gather at the right edge in the order
    // they were added.
    _actions->addStretch(1);
    column->addLayout(_actions);
}

QPushButton* AppDialog::addButton(const QString& text, ButtonKind kind) {
    auto* button = new QPushButton(text, this);
    button->setCursor(Qt::PointingHandCursor);
    switch (kind) {
        case ButtonKind::text:
            button->setProperty("kind", QStringLiteral("text"));
            // Push buttons in a dialog are auto-default, so a focused one takes Enter. Turning
            // that off leaves Enter to the default button.
            button->setAutoDefault(false);
            break;
        case ButtonKind::filled:
            button->setDefault(true);
            break;
        case ButtonKind::danger:
            button->setProperty("kind", QStringLiteral("danger"));
            button->setDefault(true);
            break;
    }
    _actions->addWidget(button);
    return button;
}

// ---- TypedNameDialog -------------------------------------------------------------------------

TypedNameDialog::TypedNameDialog(const QString& title, const QString& prompt, const QString& name,
                                 const QString& confirmLabel, QWidget* parent)
    : AppDialog(title, parent) {
    auto* promptLabel = new ShownLabel(prompt, this);
    promptLabel->setWordWrap(true);
    promptLabel->setFont(AppTheme::font(13));
    AppTheme::setTextColor(promptLabel, AppTheme::textSecondary());
    content()->addWidget(promptLabel);

    // A placeholder is plain text and cannot carry marks, so it gets the escaped form, which is
    // also what has to be typed.
    const QString shown = shownForm(name);
    auto* nameLabel = new ShownLabel(name, this);
    nameLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    monoStyle(13, AppTheme::textPrimary()).applyTo(nameLabel);
    content()->addWidget(nameLabel);

    _input = new QLineEdit(this);
    _input->setPlaceholderText(shown);
    _input->setMinimumWidth(340);
    content()->addWidget(_input);

    QPushButton* cancel = addButton(QStringLiteral("取消"), ButtonKind::text);
    _confirm = addButton(confirmLabel, ButtonKind::filled);
    // Disabled by hand because textChanged comes only with the first edit.
    _confirm->setEnabled(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // `name` is captured by value: the constructor's reference may be gone by the time of a click.
    // The text is compared again here, so accepting does not rest on the button's enabled state
    // alone.
    connect(_confirm, &QPushButton::clicked, this, [this, name] {
        if (matches(_input->text(), name)) accept();
    });
    connect(_input, &QLineEdit::textChanged, this,
            [this, name](const QString& text) { _confirm->setEnabled(matches(text, name)); });
    // Enter in the field presses the default button, which stays disabled until the name matches.
    _input->setFocus();
}

// The placeholder and matches() both use this form, so what the field suggests and what is
// accepted cannot drift apart.
QString TypedNameDialog::shownForm(const QString& name) {
    return visible_marks::marked(name, visible_marks::Marked::directionControls);
}

// The strings are taken by value because a coroutine keeps its parameters in its frame, while a
// reference could dangle across the wait. `dialog` is not touched after the co_await, as it may
// already be destroyed.
QCoro::Task<bool> confirmTypedName(QWidget* parent, QString title, QString prompt, QString name,
                                   QString confirmLabel) {
    auto* dialog = new TypedNameDialog(title, prompt, name, confirmLabel, parent);
    const int result = co_await showDialog(dialog);
    co_return result == QDialog::Accepted;
}

// Only the confirm button accepts. Cancel, Escape and a dialog destroyed while open all give
// Rejected, hence false. As above, the strings are copies that last through the wait.
QCoro::Task<bool> confirmAction(QWidget* parent, QString title, QString message,
                                QString confirmLabel, bool destructive) {
    auto* dialog = new AppDialog(title, parent);
    auto* text = new ShownLabel(message, dialog);
    text->setWordWrap(true);
    text->setMinimumWidth(340);
    text->setFont(AppTheme::font(14));
    AppTheme::setTextColor(text, AppTheme::textSecondary());
    dialog->content()->addWidget(text);
    QPushButton* cancel = dialog->addButton(QStringLiteral("取消"), AppDialog::ButtonKind::text);
    QPushButton* confirm = dialog->addButton(
        confirmLabel, destructive ? AppDialog::ButtonKind::danger : AppDialog::ButtonKind::filled);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    const int result = co_await showDialog(dialog);
    co_return result == QDialog::Accepted;
}
