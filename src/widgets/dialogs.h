#pragma once
// Dialogs: how they open, how they look, and the two confirmations pages share.
//
// Never exec(): a nested event loop lets replies and timers run into a page that believes it
// is waiting. showDialog() opens the dialog window-modal and resumes the calling coroutine when
// it finishes (see pages/page_support.h for the whole pattern).
#include <QDialog>
#include <QString>

#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

// Opens `dialog` with open() and resumes with its result once it has finished; with
// QDialog::Rejected when the dialog is destroyed before that (its parent page closed). The
// dialog is deleted later (deleteLater) after it finished: read its fields right after the
// co_await, before awaiting anything else.
QCoro::Task<int> showDialog(QDialog* dialog);

// The common frame: a title, a content column and a row of actions at the bottom right, on
// the surface colour every dialog of the program uses.
class AppDialog : public QDialog {
    Q_OBJECT
public:
    enum class ButtonKind { text, filled, danger };

    explicit AppDialog(const QString& title, QWidget* parent = nullptr);

    QVBoxLayout* content() const { return _content; }
    // Appends an action button; filled ones are the default (Enter) button.
    QPushButton* addButton(const QString& text, ButtonKind kind);
    QLabel* titleLabel() const { return _title; }
    // The row of actions, for a dialog whose actions are not plain push buttons.
    QHBoxLayout* actions() const { return _actions; }

private:
    QLabel* _title;
    QVBoxLayout* _content;
    QHBoxLayout* _actions;
};

// A confirmation that enables its button only while the typed text, trimmed, equals `name`
// exactly (case and inner blanks included) as it is shown: a direction control in the name
// shows, and is typed, as its escape ("\u202E"), so the name reads in its stored order.
// Accepted means confirmed.
class TypedNameDialog : public AppDialog {
    Q_OBJECT
public:
    TypedNameDialog(const QString& title, const QString& prompt, const QString& name,
                    const QString& confirmLabel, QWidget* parent = nullptr);

    static bool matches(const QString& typed, const QString& name) {
        return typed.trimmed() == shownForm(name);
    }
    // The name as the dialog shows it.
    static QString shownForm(const QString& name);

    QLineEdit* input() const { return _input; }
    QPushButton* confirmButton() const { return _confirm; }

private:
    QLineEdit* _input;
    QPushButton* _confirm;
};

// True once the user typed `name` and confirmed; false for "取消", closing, or a parent that
// went away meanwhile.
QCoro::Task<bool> confirmTypedName(QWidget* parent, QString title, QString prompt, QString name,
                                   QString confirmLabel);

// A plain yes/no question with "取消" and `confirmLabel`; `destructive` paints the button rose.
QCoro::Task<bool> confirmAction(QWidget* parent, QString title, QString message,
                                QString confirmLabel, bool destructive = false);
