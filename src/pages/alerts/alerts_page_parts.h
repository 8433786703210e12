#pragma once
// The pieces the alerts page and the monitors page are both made of: the loading / error /
// content stack, the scrolling column with its "新建…" button, and the backend actions that
// report a failure in a snack.
#include <QString>
#include <exception>
#include <functional>

#include <qcoro/qcorotask.h>

class KitError;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

namespace alerts_parts {

// How long the snack after an action stays: a success briefly, a failure a little longer.
inline constexpr int kDoneMs = 2000;
inline constexpr int kFailedMs = 3000;

// The page's three views. The object names are `name` + "Loading", "ErrorHost", "Error";
// the content keeps whatever name it was given.
class PageStates {
public:
    // Fills `page` edge to edge with the stack: the loading view, the error host, `content`.
    void build(QWidget* page, const QString& name, const QString& loadingText,
               QScrollArea* content);

    void showLoading();
    // The error view is made again only when the message changes, so a repeated failure
    // leaves the one on screen (and its focus) alone.
    void showError(const QString& message, std::function<void()> retry);
    void showContent();

private:
    // The stack's pages, in the order build() adds them.
    enum Index { loadingIndex, errorIndex, contentIndex };

    QString _name;
    QStackedWidget* _views = nullptr;
    QWidget* _errorHost = nullptr;
    KitError* _errorView = nullptr;
};

// The column of a page's content, with the 20 px margins both pages keep.
QVBoxLayout* pageColumn(QWidget* inner);
// A frameless scroll area around `inner` that scrolls only up and down.
QScrollArea* scrollingPage(const QString& objectName, QWidget* inner);
// The teal "新建…" button at the right end of a page's header.
QPushButton* newButton(const QString& text, const QString& objectName);

// What a backend call threw, if anything. A task cannot hand back a bare exception_ptr: QCoro
// keeps its own failure in one.
struct CallOutcome {
    std::exception_ptr failure;
};

// Runs `call` to its end; the caller checks its page is alive before it reacts.
template <class T>
QCoro::Task<CallOutcome> outcomeOf(QCoro::Task<T> call) {
    CallOutcome outcome;
    try {
        co_await std::move(call);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

// Shows "`prefix``the error`" in an error snack on `page` when the call failed.
bool snackFailure(QWidget* page, const QString& prefix, const CallOutcome& outcome);

}  // namespace alerts_parts
