// System-wide hotkeys under X11: a passive grab of the key combination on the root window,
// made on the application's own X connection, so the key presses arrive among Qt's events
// and a native event filter picks them out.
//
// A grab matches the modifier state exactly, and Caps Lock and Num Lock count as modifiers
// there: every combination is grabbed four times (with neither, either and both), or the
// hotkey would die whenever Num Lock is on.
#include "platform/hotkey_backend.h"

#ifdef CORVANE_HAS_X11

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

// X11 last: its macros (None, Bool, KeyPress …) collide with names in Qt's headers.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xproto.h>

namespace {

// The modifiers a hotkey is told apart by; lock keys and the rest are ignored.
constexpr unsigned kRelevantMods = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// Collects the errors of the grabs in flight. Xlib reports them asynchronously through a
// process-wide handler, so one is installed for the duration of a grab and the reply of an
// XSync round trip tells whether the server refused (BadAccess: another client holds it).
class GrabErrorTrap {
public:
    explicit GrabErrorTrap(Display* display) : _display(display) {
        XSync(_display, False);
        s_failed = false;
        _previous = XSetErrorHandler(&GrabErrorTrap::handler);
    }
    ~GrabErrorTrap() { XSetErrorHandler(_previous); }

    // Waits for the server to have handled everything sent so far.
    bool failed() {
        XSync(_display, False);
        return s_failed;
    }

private:
    static int handler(Display*, XErrorEvent*) {
        s_failed = true;
        return 0;
    }

    static inline bool s_failed = false;
    Display* _display;
    XErrorHandler _previous = nullptr;
};

KeySym keysymFor(Qt::Key key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return KeySym(XK_a + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return KeySym(XK_0 + (key - Qt::Key_0));
    return NoSymbol;
}

unsigned maskFor(Qt::KeyboardModifiers modifiers) {
    unsigned mask = 0;
    if (modifiers & Qt::ShiftModifier) mask |= ShiftMask;
    if (modifiers & Qt::ControlModifier) mask |= ControlMask;
    if (modifiers & Qt::AltModifier) mask |= Mod1Mask;
    if (modifiers & Qt::MetaModifier) mask |= Mod4Mask;
    return mask;
}

// The modifier bit Num Lock sets on this server (usually Mod2).
unsigned numLockMask(Display* display) {
    unsigned mask = 0;
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    if (XModifierKeymap* map = XGetModifierMapping(display)) {
        for (int mod = 0; mod < 8 && numLock != 0; ++mod) {
            for (int k = 0; k < map->max_keypermod; ++k) {
                if (map->modifiermap[mod * map->max_keypermod + k] == numLock) mask = 1u << mod;
            }
        }
        XFreeModifiermap(map);
    }
    return mask ? mask : unsigned(Mod2Mask);
}

class X11HotkeyBackend : public HotkeyBackend, public QAbstractNativeEventFilter {
public:
    explicit X11HotkeyBackend(Display* display)
        : _display(display), _root(DefaultRootWindow(display)), _numLock(numLockMask(display)) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~X11HotkeyBackend() override {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
        for (const int handle : _grabs.keys()) remove(handle);
    }

    bool add(int handle, Qt::Key key, Qt::KeyboardModifiers modifiers,
             std::function<void()> onKeyDown) override {
        if (_grabs.contains(handle)) return false;
        const KeySym sym = keysymFor(key);
        if (sym == NoSymbol) return false;
        const KeyCode code = XKeysymToKeycode(_display, sym);
        if (code == 0) return false;
        const Grab grab{code, maskFor(modifiers), std::move(onKeyDown)};
        bool refused = false;
        {
            GrabErrorTrap trap(_display);
            for (const unsigned lock : lockVariants())
                XGrabKey(_display, code, grab.mask | lock, _root, True, GrabModeAsync,
                         GrabModeAsync);
            refused = trap.failed();
        }
        if (refused) {
            // Whatever part of it was granted goes back, so no half grab lingers.
            ungrab(grab);
            return false;
        }
        _grabs.insert(handle, grab);
        return true;
    }

    bool remove(int handle) override {
        if (!_grabs.contains(handle)) return false;
        ungrab(_grabs.take(handle));
        return true;
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t" || !message) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const uint8_t type = event->response_type & 0x7f;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
        if (type == XCB_KEY_RELEASE) {
            _down.remove(key->detail);
            _lastRelease.insert(key->detail, key->time);
            return false;
        }
        for (const Grab& grab : std::as_const(_grabs)) {
            if (grab.code != key->detail || (key->state & kRelevantMods) != grab.mask) continue;
            // Holding the keys down repeats the press, either with no release in between or
            // with a release of the very same time stamp; only the first press counts.
            const bool repeat =
                _down.contains(key->detail) || _lastRelease.value(key->detail, ~0u) == key->time;
            _down.insert(key->detail);
            if (!repeat && grab.onKeyDown) {
                // Run after the X event has been handled, not from inside Qt's event reader.
                QMetaObject::invokeMethod(&_context, grab.onKeyDown, Qt::QueuedConnection);
            }
            return true;
        }
        return false;
    }

private:
    struct Grab {
        KeyCode code;
        unsigned mask;
        std::function<void()> onKeyDown;
    };

    QList<unsigned> lockVariants() const {
        return {0u, unsigned(LockMask), _numLock, unsigned(LockMask) | _numLock};
    }

    void ungrab(const Grab& grab) {
        for (const unsigned lock : lockVariants())
            XUngrabKey(_display, grab.code, grab.mask | lock, _root);
        XFlush(_display);
    }

    Display* _display;
    Window _root;
    unsigned _numLock;
    QHash<int, Grab> _grabs;
    QSet<uint8_t> _down;
    QHash<uint8_t, uint32_t> _lastRelease;
    QObject _context;  // queued key-down actions die with the backend
};

}  // namespace

std::unique_ptr<HotkeyBackend> makeX11HotkeyBackend(void* display) {
    if (!display || !QCoreApplication::instance()) return nullptr;
    return std::make_unique<X11HotkeyBackend>(static_cast<Display*>(display));
}

#else

std::unique_ptr<HotkeyBackend> makeX11HotkeyBackend(void*) {
    return nullptr;
}

#endif
