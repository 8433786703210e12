/*
 * Suspends the caller until the widget paints, is destroyed or the limit passes, all three through
 * one single-shot timer.
 */
#include "app/first_paint.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotimer.h>
#include <utility>

namespace {

class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* widget, std::function<void()> onPaint) : _onPaint(std::move(onPaint)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Emptied before it runs, so later paints do nothing.
        if (event->type() == QEvent::Paint && _onPaint) std::exchange(_onPaint, {})();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> _onPaint;
};

}  // namespace

QCoro::Task<> firstPaintOf(QWidget* widget, int limitMs) {
    if (!widget) co_return;
    QTimer over;
    over.setSingleShot(true);
    // Restarting at zero resumes the caller from the event loop, not from inside the paint's event
    // filter.
    PaintWatch watch(widget, [&over] { over.start(0); });
    QObject::connect(widget, &QObject::destroyed, &over, [&over] { over.start(0); });
    over.start(limitMs);
    co_await over;
}
