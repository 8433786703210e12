#pragma once
// The seam over the system's hotkey service: key combinations that fire while another
// application has the focus.
//
// One backend per platform (hotkeys on Windows through RegisterHotKey, on X11 through a key
// grab on the root window); tests put a recording one in its place. No call throws: a
// combination the system refuses (another application holds it, or there is no hotkey service
// at all) is reported as false.
#include <Qt>
#include <functional>
#include <memory>

class HotkeyBackend {
public:
    virtual ~HotkeyBackend() = default;

    // Registers `modifiers` + `key` system-wide under `handle`; `onKeyDown` runs on the UI
    // thread each time the combination goes down (holding it down does not repeat). `key` is a
    // letter (Qt::Key_A … Qt::Key_Z) or a digit of the main key row (Qt::Key_0 … Qt::Key_9).
    virtual bool add(int handle, Qt::Key key, Qt::KeyboardModifiers modifiers,
                     std::function<void()> onKeyDown) = 0;
    // Releases the combination registered under `handle`; false when there was none or the
    // system refused.
    virtual bool remove(int handle) = 0;
};

// A backend that refuses everything: where no hotkey service can be reached (Wayland, a
// headless display).
class NoHotkeyBackend : public HotkeyBackend {
public:
    bool add(int, Qt::Key, Qt::KeyboardModifiers, std::function<void()>) override { return false; }
    bool remove(int) override { return false; }
};

// The platform's backends; each gives null where it cannot work in this build.
// RegisterHotKey and WM_HOTKEY (Windows builds only).
std::unique_ptr<HotkeyBackend> makeWindowsHotkeyBackend();
// A passive key grab on the root window of `display` (an Xlib Display*, the one the
// application's X11 connection uses, so the key presses arrive among its own events).
std::unique_ptr<HotkeyBackend> makeX11HotkeyBackend(void* display);
