#include "widgets/leave_question.h"

#include <QPointer>
#include <exception>
#include <memory>

namespace {

struct Answer {
    bool known = false;
    bool agreed = false;
    bool waited = false;  // the caller has returned and waits for `later`
};

// Fire and forget: the answer goes to `answer`, or to `later` once the caller stopped waiting
// for it. A failure anywhere counts as no: nothing is dropped on an error.
QCoro::Task<> ask(QList<QWidget*> widgets, std::shared_ptr<Answer> answer,
                  QPointer<QObject> context, std::function<void(bool)> later) {
    bool agreed = false;
    try {
        agreed = co_await askMayLeave(std::move(widgets));
    } catch (...) {
        agreed = false;
    }
    answer->known = true;
    answer->agreed = agreed;
    if (!answer->waited || !context || !later) co_return;
    try {
        later(agreed);
    } catch (...) {
        // Never out of an event handler.
    }
}

}  // namespace

QCoro::Task<bool> askMayLeave(QList<QWidget*> widgets) {
    // Guarded before the first question: an answer can take a while, and pages go meanwhile.
    QList<QPointer<QWidget>> asked;
    asked.reserve(widgets.size());
    for (QWidget* w : widgets) asked.append(w);
    for (const QPointer<QWidget>& widget : asked) {
        if (!widget) continue;
        auto* question = dynamic_cast<LeaveQuestion*>(widget.data());
        if (!question) continue;
        const bool agreed = co_await question->mayLeave();
        if (!agreed) co_return false;
    }
    co_return true;
}

std::optional<bool> answerToLeave(const QList<QWidget*>& widgets, QObject* context,
                                  std::function<void(bool agreed)> later) {
    auto answer = std::make_shared<Answer>();
    {
        // Runs now up to its first suspension, to its end when nobody had to be asked. Left
        // suspended, the task runs on by itself and hands its answer to `later`.
        QCoro::Task<> running = ask(widgets, answer, context, std::move(later));
        answer->waited = true;
    }
    if (answer->known) return answer->agreed;
    return std::nullopt;
}

void leaveWhenAgreed(const QList<QWidget*>& widgets, QObject* context,
                     std::function<void()> leave) {
    const std::optional<bool> now = answerToLeave(widgets, context, [leave](bool agreed) {
        if (agreed) leave();
    });
    if (now == true) leave();
}
