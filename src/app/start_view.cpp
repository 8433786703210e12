#include "app/start_view.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>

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

QCoro::Task<> StartView::painted(MainWindow* window) {
    QPointer<StartView> view =
        window ? qobject_cast<StartView*>(window->stack()->current()) : nullptr;
    if (!view || view->_painted) co_return;
    QTimer wait;
    wait.setSingleShot(true);
    const auto now = [&wait] { wait.start(0); };
    QObject::connect(view, &StartView::framePainted, &wait, now);
    QObject::connect(view, &QObject::destroyed, &wait, now);
    wait.start(paintWaitMs);
    co_await wait;
}
