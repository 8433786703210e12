/*
 * Registers a fixed table of hotkeys with the backend in init(), matching rows to actions by
 * position, and releases them in dispose(). setBackend() has to come before init(), as it is
 * ignored afterwards. Successful registrations are kept in _hotKeys, which registeredIds() and
 * dispose() read.
 */
#include "services/hotkey_service.h"

#include "platform/hotkey_backend.h"
#include "services/guarded_callback.h"

HotkeyService& HotkeyService::instance() {
    static HotkeyService service;
    return service;
}

// Defined here because destroying the unique_ptr needs the complete HotkeyBackend, which the
// header only forward-declares.
HotkeyService::~HotkeyService() = default;

QList<HotkeyService::Binding> HotkeyService::bindings() {
    QList<Binding> out{
        {QStringLiteral("toggle-window"), Qt::Key_P},
        {QStringLiteral("monitor-wall"), Qt::Key_M},
        {QStringLiteral("alerts"), Qt::Key_A},
        {QStringLiteral("quick-connect"), Qt::Key_K},
    };
    // i = 0 gives "connect-0" on key 1 and i = 8 gives "connect-8" on key 9.
    for (int i = 0; i < 9; ++i) {
        out.append({QStringLiteral("connect-%1").arg(i), Qt::Key(Qt::Key_1 + i)});
    }
    return out;
}

void HotkeyService::setBackend(std::unique_ptr<HotkeyBackend> backend) {
    if (_initialised) return;
    _backend = std::move(backend);
}

void HotkeyService::init(Actions actions) {
    if (_initialised) return;
    // Stays true even if keys are refused, so they are not tried again until after dispose().
    _initialised = true;
    const QList<Binding> table = bindings();
    // Must keep the order of the first four rows of bindings(); a fixed row added there also
    // changes the 4 used below.
    const std::function<void()> fixed[] = {actions.onToggleWindow, actions.onShowWall,
                                           actions.onShowAlerts, actions.onQuickConnect};
    for (int row = 0; row < table.size(); ++row) {
        std::function<void()> action;
        if (row < 4) {
            action = fixed[row];
        } else if (actions.onOpenServer) {
            // The digit minus one: Control+Shift+1 opens the first server.
            const int index = row - 4;
            action = [open = actions.onOpenServer, index] { open(index); };
        }
        (void)_register(table[row].id, table[row].key, std::move(action));
    }
}

bool HotkeyService::_register(const QString& id, Qt::Key key, std::function<void()> action) {
    if (!_backend) return false;
    // A number is used up even when add() fails, and dispose() does not reset the counter, so
    // handles do not repeat.
    const int handle = _nextHandle++;
    bool ok = false;
    try {
        ok = _backend->add(handle, key, modifiers, guardedCallback(std::move(action)));
    } catch (...) {
        ok = false;
    }
    if (ok) _hotKeys.append({id, handle});
    return ok;
}

void HotkeyService::dispose() {
    // Emptied before the removals, so a second dispose() finds nothing to release.
    const QList<HotKey> keys = std::exchange(_hotKeys, {});
    for (const HotKey& hotKey : keys) {
        try {
            if (_backend) (void)_backend->remove(hotKey.handle);
        } catch (...) {
        }
    }
    _initialised = false;
}

QStringList HotkeyService::registeredIds() const {
    QStringList ids;
    for (const HotKey& hotKey : _hotKeys) ids.append(hotKey.id);
    return ids;
}
