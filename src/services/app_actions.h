#pragma once
// The four process-wide actions through which the tray menu and the system-wide hotkeys act on
// the home page without knowing it.
//
// Only the home page writes them: it sets all four after every attempt to load its server list
// and clears them when it closes. Each is empty while no home page has loaded a list (or when
// the user has no workspace); a tray item or hotkey then only raises the window. Readers run
// an action on the UI thread, after raising the window themselves.
#include <functional>

class AppActions {
public:
    AppActions() = delete;

    // Selects the monitor wall entry of the rail.
    static inline std::function<void()> showWallAction;
    // Selects the alerts entry of the rail (also the click on a new-alert notification).
    static inline std::function<void()> showAlertsAction;
    // Opens quick connect for the workspace that was current when the actions were set.
    static inline std::function<void()> quickConnectAction;
    // Opens the detail page of the i-th server (zero-based) of the full list; any other index
    // does nothing.
    static inline std::function<void(int)> openServerAction;

    // Sets all four and remembers who set them.
    static void set(const void* owner, std::function<void()> showWall,
                    std::function<void()> showAlerts, std::function<void()> quickConnect,
                    std::function<void(int)> openServer);
    // Empties all four, but only when `owner` set them last: a home page closing late, after a
    // newer one has registered, must not take the newer page's actions away.
    static void clear(const void* owner);
    static const void* owner() { return _owner; }

    // Runs an action when it is set; false when it is empty.
    static bool run(const std::function<void()>& action);
    static bool runOpenServer(int index);

private:
    static inline const void* _owner = nullptr;
};
