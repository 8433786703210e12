#include "app/window_close_listener.h"

#include <QMetaObject>

#include "app/main_window.h"
#include "core/window_bounds_saver.h"
#include "core/window_prefs.h"

WindowCloseListener::WindowCloseListener(MainWindow& window, QString boundsKey, bool handlesClose,
                                         std::function<void()> exitApp)
    : QObject(&window),
      _window(&window),
      _handlesClose(handlesClose),
      _exitApp(std::move(exitApp)) {
    QPointer<MainWindow> target(&window);
    _saver = new WindowBoundsSaver(
        std::move(boundsKey),
        [target]() -> std::optional<QRectF> {
            if (!target) return std::nullopt;
            // Only normal bounds are worth keeping: a minimised window sits off screen on
            // some platforms, and a maximised or full-screen one is not where the user put
            // it. The last normal bounds stay saved.
            if (target->isMinimized() || target->isMaximized() || target->isFullScreen())
                return std::nullopt;
            return QRectF(QPointF(target->pos()), QSizeF(target->size()));
        },
        this);
    connect(&window, &MainWindow::moved, this, &WindowCloseListener::onWindowMoved);
    connect(&window, &MainWindow::resized, this, &WindowCloseListener::onWindowResized);
    // The window may outlive the listener (and, while it is being destroyed, its children go
    // before it does): the interceptor asks through a guard and lets the close pass once the
    // listener is gone.
    window.setCloseInterceptor([self = QPointer<WindowCloseListener>(this)] {
        return self ? self->onWindowClose() : true;
    });
}

WindowCloseListener::~WindowCloseListener() = default;

WindowCloseListener* WindowCloseListener::attachToWallWindow(MainWindow& window) {
    return new WindowCloseListener(window, WindowPrefs::wallBoundsKey, false);
}

void WindowCloseListener::onWindowMoved() {
    _saver->schedule();
}

void WindowCloseListener::onWindowResized() {
    _saver->schedule();
}

bool WindowCloseListener::onWindowClose() {
    try {
        if (!_handlesClose) {
            persistNow();
            return true;
        }
        if (WindowPrefs::instance().closeToTray) {
            if (_window) _window->hide();
            return false;
        }
        // Ending the application closes this very window again, which cannot happen inside
        // its own close event: it runs once the event has been handled.
        if (_exitApp) {
            QMetaObject::invokeMethod(
                this, [exit = _exitApp] { exit(); }, Qt::QueuedConnection);
        }
        return false;
    } catch (...) {
        // Whatever failed, the user asked to close: a wall window does, the main window stays
        // for the tray.
        return !_handlesClose;
    }
}

void WindowCloseListener::persistNow() {
    _saver->persistNow();
}

void WindowCloseListener::detach() {
    if (!_window) return;
    disconnect(_window, nullptr, this, nullptr);
    _window->setCloseInterceptor({});
    _window = nullptr;
}
