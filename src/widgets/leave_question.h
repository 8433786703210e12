#pragma once
// "May I leave?": asked of a page before it goes away with whatever the user did in it (its
// tab switched, its page popped or replaced, the client ended, the user signed out) by the
// code about to remove it. A page that holds work the user would lose (an unsaved edit)
// answers it, asking the user itself when it must; any other widget may simply go.
//
// The answer may take a dialog (opened with open(), never exec()), so it is a task. A page
// with nothing to lose answers without suspending, so a removal that needs no question still
// happens at once, as if nothing had been asked.
#include <QList>
#include <QObject>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class LeaveQuestion {
public:
    // True when the page may go now; false keeps it (and whatever it holds) as it is. An
    // agreement holds until the user changes something, so a page asked again on the same way
    // out (the stack, then the window) answers yes at once.
    virtual QCoro::Task<bool> mayLeave() = 0;

protected:
    ~LeaveQuestion() = default;
};

// Asks each of `widgets` in turn that answers the question, stopping at the first that says
// no; true when all agreed. A widget gone by its turn is not asked.
QCoro::Task<bool> askMayLeave(QList<QWidget*> widgets);

// The answer of `widgets` when it came without anyone having to ask the user; no value while
// a question is open, and `later` then receives the answer, unless `context` has gone by then.
std::optional<bool> answerToLeave(const QList<QWidget*>& widgets, QObject* context,
                                  std::function<void(bool agreed)> later);

// Runs `leave` once `widgets` agreed to go: before returning when nobody had to be asked,
// else when the user has answered (and not at all when `context` has gone by then).
void leaveWhenAgreed(const QList<QWidget*>& widgets, QObject* context, std::function<void()> leave);
