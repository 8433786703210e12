#include "app/desktop_shell.h"

#include <QGuiApplication>
#include <qguiapplication_platform.h>

#include "app/main_window.h"
#include "app/tray.h"
#include "app/window_close_listener.h"
#include "core/wall_launcher.h"
#include "core/window_prefs.h"
#include "platform/hotkey_backend.h"
#include "services/alert_notifier.h"
#include "services/app_actions.h"
#include "services/hotkey_service.h"
#include "services/notifier_service.h"

namespace {

QPointer<DesktopShell> g_current;

std::unique_ptr<HotkeyBackend> platformHotkeyBackend() {
#ifdef Q_OS_WIN
    return makeWindowsHotkeyBackend();
#else
#if QT_CONFIG(xcb)
    // Null on any other platform plugin (Wayland, offscreen): no hotkeys there.
    if (auto* x11 =
            qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        return makeX11HotkeyBackend(x11->display());
    }
#endif
    return nullptr;
#endif
}

// New-alert notifications of the home page go through the notifier service.
class ShellAlertNotifier : public AlertNotifier {
public:
    void show(const QString& title, const QString& body, ClickAction onClick) override {
        NotifierService::instance().toast(title, body, std::move(onClick));
    }
};

}  // namespace

DesktopShell* DesktopShell::install(MainWindow& window, Seams seams) {
    auto* shell = new DesktopShell(window, std::move(seams));
    g_current = shell;
    shell->_init();
    return shell;
}

DesktopShell* DesktopShell::current() {
    return g_current;
}

DesktopShell::DesktopShell(MainWindow& window, Seams seams)
    : QObject(&window), _window(&window), _seams(std::move(seams)) {
    if (!_seams.makeTrayHost)
        _seams.makeTrayHost = [] { return std::make_unique<SystemTrayHost>(); };
    if (!_seams.makeHotkeyBackend) _seams.makeHotkeyBackend = &platformHotkeyBackend;
    if (!_seams.closeWallWindows) _seams.closeWallWindows = &::closeWallWindows;
    if (!_seams.exitProcess) _seams.exitProcess = [](int code) { QCoreApplication::exit(code); };
}

DesktopShell::~DesktopShell() {
    // The platform's hotkey and notification objects hang on the display connection and the
    // application object: they go with the window, never at static destruction.
    AlertNotifier::setInstance(nullptr);
    NotifierService::instance().reset();
    HotkeyService::instance().dispose();
    HotkeyService::instance().setBackend(nullptr);
}

void DesktopShell::_init() {
    // 1. Notifications, and the home page's new-alert notices through them.
    NotifierService::instance().init();
    AlertNotifier::setInstance(std::make_unique<ShellAlertNotifier>());

    // 2. The tray.
    Tray::Handlers handlers;
    handlers.toggleWindow = [this] { toggleWindow(); };
    handlers.showWall = [this] { activate([] { AppActions::run(AppActions::showWallAction); }); };
    handlers.showAlerts = [this] {
        activate([] { AppActions::run(AppActions::showAlertsAction); });
    };
    handlers.quickConnect = [this] {
        activate([] { AppActions::run(AppActions::quickConnectAction); });
    };
    handlers.exitApp = [this] { exitApp(); };
    std::unique_ptr<TrayHost> host;
    try {
        host = _seams.makeTrayHost();
    } catch (...) {
    }
    _tray = new Tray(std::move(host), std::move(handlers), this);
    const bool trayUp = _tray->init();
    _trayUp = trayUp;

    // 3. Only with a tray to come back from: close interception and bounds saving. Without
    // one the window closes the ordinary way, ending the application.
    if (trayUp && _window) {
        _closeListener = new WindowCloseListener(*_window, WindowPrefs::mainBoundsKey, true,
                                                 [this] { exitApp(); });
        // Hidden in the tray is not closed: only the exit item ends the application.
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            app->setQuitOnLastWindowClosed(false);
        NotifierService::instance().setFallback(
            std::make_unique<TrayNotifierBackend>(_tray->host()));
    }

    // 4. The hotkeys, with or without a tray.
    HotkeyService& hotkeys = HotkeyService::instance();
    if (!hotkeys.isInitialised() && !hotkeys.backend()) {
        try {
            hotkeys.setBackend(_seams.makeHotkeyBackend());
        } catch (...) {
        }
    }
    HotkeyService::Actions actions;
    actions.onOpenServer = [this](int index) {
        activate([index] { AppActions::runOpenServer(index); });
    };
    actions.onShowAlerts = [this] {
        activate([] { AppActions::run(AppActions::showAlertsAction); });
    };
    actions.onQuickConnect = [this] {
        activate([] { AppActions::run(AppActions::quickConnectAction); });
    };
    actions.onShowWall = [this] { activate([] { AppActions::run(AppActions::showWallAction); }); };
    actions.onToggleWindow = [this] { toggleWindow(); };
    hotkeys.init(std::move(actions));
}

void DesktopShell::toggleWindow(bool forceShow) {
    try {
        MainWindow* window = _window;
        if (!window) return;
        // Only visibility counts (a visible window behind others hides), but a minimised one
        // is out of sight: a toggle brings it back rather than hiding what cannot be seen.
        const bool showing = window->isVisible() && !window->isMinimized();
        if (showing && !forceShow) {
            // Hidden without a tray icon, only the same key could bring it back: minimise.
            if (_trayUp) {
                window->hide();
            } else {
                window->showMinimized();
            }
            return;
        }
        if (window->isMinimized())
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
        window->raise();
        window->activateWindow();
    } catch (...) {
    }
}

void DesktopShell::activate(const std::function<void()>& action) {
    toggleWindow(true);
    try {
        if (action) action();
    } catch (...) {
    }
}

void DesktopShell::exitApp() {
    if (_exiting) return;
    _exiting = true;
    // Every step is on its own: whatever fails, the exit is reached.
    try {
        if (_closeListener) _closeListener->persistNow();
    } catch (...) {
    }
    try {
        _seams.closeWallWindows();
    } catch (...) {
    }
    try {
        HotkeyService::instance().dispose();
    } catch (...) {
    }
    try {
        NotifierService::instance().setFallback(nullptr);
        if (_tray) (void)_tray->remove();
    } catch (...) {
    }
    try {
        if (_closeListener) _closeListener->detach();
        // The window is destroyed by its owner once the event loop has ended.
        if (_window) _window->close();
    } catch (...) {
    }
    _seams.exitProcess(0);
}
