#include "app/start_view.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <coroutine>
#include <utility>

#include "app/main_window.h"
#include "pages/login/login_page.h"
#include "theme/app_theme.h"
#include "widgets/kit_states.h"

StartView::StartView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("StartView"));
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    column->addWidget(new KitSpinner(36, 3, AppTheme::teal(), this), 0, Qt::AlignHCenter);
    column->addStretch(1);
}

void StartView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintLoginBackdrop(painter, size());
    if (!_painted) {
        _painted = true;
        // The window's backing store is flushed right after its paint events.
        QTimer::singleShot(0, this, &StartView::framePainted);
    }
}

namespace {

// What painted() waits on. Its end resumes the caller at once, within the signal that ended
// it: a queued resumption would wait behind the spinner's next frame, and that frame waits
// for the display server to take the first one, so the caller would start no earlier.
struct FrameWait {
    bool over = false;
    std::coroutine_handle<> waiting;

    void end() {
        if (over) return;
        over = true;
        if (const std::coroutine_handle<> next = std::exchange(waiting, {})) next.resume();
    }
};

struct FrameAwaiter {
    FrameWait* wait;
    bool await_ready() const noexcept { return wait->over; }
    void await_suspend(std::coroutine_handle<> caller) noexcept { wait->waiting = caller; }
    void await_resume() const noexcept {}
};

}  // namespace

QCoro::Task<> StartView::painted(MainWindow* window) {
    QPointer<StartView> view =
        window ? qobject_cast<StartView*>(window->stack()->current()) : nullptr;
    if (!view || view->_painted) co_return;
    FrameWait wait;
    QTimer limit;
    limit.setSingleShot(true);
    // `limit` is the context of all three: they go with this frame.
    QObject::connect(view, &StartView::framePainted, &limit, [&wait] { wait.end(); });
    QObject::connect(&limit, &QTimer::timeout, &limit, [&wait] { wait.end(); });
    // Never from within the view's destructor: the caller goes on once it is gone.
    QObject::connect(view, &QObject::destroyed, &limit, [&limit] { limit.start(0); });
    limit.start(paintWaitMs);
    co_await FrameAwaiter{&wait};
}
