#pragma once
// Listens to a window's moves, resizes and close requests: saves its bounds a while after it
// comes to rest, and decides what closing means.
//
// The main window (handlesClose) hides to the tray when closing to the tray is on, and ends
// the application in order otherwise. A wall window saves its bounds at once and closes; the
// process ends with its last window.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class MainWindow;
class WindowBoundsSaver;

class WindowCloseListener : public QObject {
    Q_OBJECT
public:
    // Attaches to `window` (and becomes its child): bounds saving at once, and the close
    // interception when `handlesClose`. `exitApp` is what closing means with closing to the
    // tray off; it runs after the close event has been handled.
    WindowCloseListener(MainWindow& window, QString boundsKey, bool handlesClose,
                        std::function<void()> exitApp = {});
    ~WindowCloseListener() override;

    // The listener of a wall window: its bounds under "wall_window_bounds", no close handling.
    static WindowCloseListener* attachToWallWindow(MainWindow& window);

    void onWindowMoved();
    void onWindowResized();
    // True when the window may close now.
    bool onWindowClose();
    // Cancels a pending save and saves now (while remembering bounds is on).
    void persistNow();
    // Stops intercepting the window's close; it then closes the platform's ordinary way.
    void detach();

    bool handlesClose() const { return _handlesClose; }
    WindowBoundsSaver* saver() const { return _saver; }

private:
    QPointer<MainWindow> _window;
    bool _handlesClose;
    std::function<void()> _exitApp;
    WindowBoundsSaver* _saver;
};
