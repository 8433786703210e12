#pragma once
// The desktop shell of the main process: desktop notifications, the tray icon, close to tray
// and the system-wide hotkeys, the window toggling they share and the orderly exit.
//
// The tray and the hotkeys never know the home page: they raise the window and then run one of
// the four process-wide actions (services/app_actions.h) as it is at that moment, which does
// nothing while no home page has set it. The shell is a child of the main window, so it is
// taken down with the window, before the application object goes.
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class HotkeyBackend;
class MainWindow;
class Tray;
class TrayHost;
class WindowCloseListener;

class DesktopShell : public QObject {
    Q_OBJECT
public:
    // What the shell reaches the system through; each left empty means the real one.
    struct Seams {
        std::function<std::unique_ptr<TrayHost>()> makeTrayHost;
        // Called only when the hotkey service has no backend yet.
        std::function<std::unique_ptr<HotkeyBackend>()> makeHotkeyBackend;
        std::function<void()> closeWallWindows;
        // Ends the process with the code; the real one leaves the event loop, after which the
        // start-up code destroys the window and returns the code from main().
        std::function<void(int code)> exitProcess;
    };

    // The set-up of the main process (called once at start-up, after the main window is
    // shown): notifications, then the tray, then (only with a tray) close interception and
    // bounds saving, then the hotkeys, which come up with or without a tray.
    static DesktopShell* install(MainWindow& window, Seams seams = {});
    // The shell of this process, or null.
    static DesktopShell* current();

    ~DesktopShell() override;

    // Shows and focuses the main window, or hides it (minimises it when no tray icon came up)
    // when it is showing and `forceShow` is off. A minimised window counts as not showing and
    // is restored.
    void toggleWindow(bool forceShow = false);
    // Raises the main window, then runs `action`, which reads its process-wide action then.
    void activate(const std::function<void()>& action);
    // Ends the main process in order: bounds saved, wall processes ended, hotkeys released,
    // the tray icon removed, the window let go, exit code 0. Runs once.
    void exitApp();

    MainWindow* window() const { return _window; }
    Tray* tray() const { return _tray; }
    // Attached only when the tray came up.
    WindowCloseListener* closeListener() const { return _closeListener; }

private:
    DesktopShell(MainWindow& window, Seams seams);
    void _init();

    QPointer<MainWindow> _window;
    Seams _seams;
    Tray* _tray = nullptr;
    WindowCloseListener* _closeListener = nullptr;
    bool _trayUp = false;
    bool _exiting = false;
};
