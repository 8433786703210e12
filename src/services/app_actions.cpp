/*
 * Keeps the four actions in static members together with the address of whoever set them, and runs
 * them on request.
 */
#include "services/app_actions.h"

#include <utility>

void AppActions::set(const void* owner, std::function<void()> showWall,
                     std::function<void()> showAlerts, std::function<void()> quickConnect,
                     std::function<void(int)> openServer) {
    _owner = owner;
    showWallAction = std::move(showWall);
    showAlertsAction = std::move(showAlerts);
    quickConnectAction = std::move(quickConnect);
    openServerAction = std::move(openServer);
}

// The owner is compared as an address and not dereferenced. If page A sets, then page B sets,
// clear(A) returns early and B's actions stay.
void AppActions::clear(const void* owner) {
    if (owner != _owner) return;
    _owner = nullptr;
    showWallAction = nullptr;
    showAlertsAction = nullptr;
    quickConnectAction = nullptr;
    openServerAction = nullptr;
}

bool AppActions::run(const std::function<void()>& action) {
    if (!action) return false;
    // A copy: the action may clear the actions (a sign-out) while it runs.
    const std::function<void()> copy = action;
    copy();
    return true;
}

bool AppActions::runOpenServer(int index) {
    if (!openServerAction) return false;
    // Copied for the same reason as in run(). The index is passed on unchecked.
    const std::function<void(int)> copy = openServerAction;
    copy(index);
    return true;
}
