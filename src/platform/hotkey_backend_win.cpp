// Windows hotkeys: RegisterHotKey on the UI thread, WM_HOTKEY picked out of its message queue
// by a native event filter.
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QHash>
#include <QObject>

#include "platform/hotkey_backend.h"
#include "platform/hotkeys_win32.h"

namespace {

// Keeps one entry in _actions per hotkey the system has granted, under the handle that doubles as
// the Win32 id. WM_HOTKEY carries that id back, which is how a key press finds its action.
class WindowsHotkeyBackend : public HotkeyBackend, public QAbstractNativeEventFilter {
public:
    WindowsHotkeyBackend() { QCoreApplication::instance()->installNativeEventFilter(this); }

    ~WindowsHotkeyBackend() override {
        // Null once the application object is gone, which may happen before the backend is
        // destroyed.
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
        for (const int handle : _actions.keys()) corvaneHotkeyUnregister(handle);
    }

    bool add(int handle, Qt::Key key, Qt::KeyboardModifiers modifiers,
             std::function<void()> onKeyDown) override {
        if (_actions.contains(handle)) return false;
        unsigned virtualKey = 0;
        // The virtual keys of letters and of the main row's digits are their ASCII codes.
        if (key >= Qt::Key_A && key <= Qt::Key_Z) virtualKey = 'A' + (key - Qt::Key_A);
        // Qt::Key_7 gives '0' + 7 = '7'; a key in neither range leaves 0 and is refused below.
        if (key >= Qt::Key_0 && key <= Qt::Key_9) virtualKey = '0' + (key - Qt::Key_0);
        if (virtualKey == 0) return false;
        unsigned mods = 0;
        if (modifiers & Qt::AltModifier) mods |= kCorvaneModAlt;
        if (modifiers & Qt::ControlModifier) mods |= kCorvaneModControl;
        if (modifiers & Qt::ShiftModifier) mods |= kCorvaneModShift;
        if (modifiers & Qt::MetaModifier) mods |= kCorvaneModWin;
        // Registered first, stored second: a refused combination leaves no entry, so the same
        // handle can be tried again.
        if (!corvaneHotkeyRegister(handle, mods, virtualKey)) return false;
        _actions.insert(handle, std::move(onKeyDown));
        return true;
    }

    bool remove(int handle) override {
        if (!_actions.contains(handle)) return false;
        _actions.remove(handle);
        return corvaneHotkeyUnregister(handle);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "windows_generic_MSG") return false;
        const int id = corvaneHotkeyFromMessage(message);
        if (id < 0) return false;
        const auto found = _actions.constFind(id);
        if (found == _actions.constEnd()) return false;
        // Queued, so the action runs from the event loop after this filter has returned. The call
        // holds its own copy, so one already queued still runs if remove() drops the entry
        // meanwhile. An empty action is skipped, yet the message counts as handled.
        if (*found) QMetaObject::invokeMethod(&_context, *found, Qt::QueuedConnection);
        return true;
    }

private:
    QHash<int, std::function<void()>> _actions;
    QObject _context;  // queued key-down actions die with the backend
};

}  // namespace

std::unique_ptr<HotkeyBackend> makeWindowsHotkeyBackend() {
    // The constructor installs its filter on the application object without a check, so one must
    // exist by now.
    if (!QCoreApplication::instance()) return nullptr;
    return std::make_unique<WindowsHotkeyBackend>();
}
