/*
 * Translates the program's own modifier bits into Win32 ones and hotkey messages back into ids. It
 * keeps no state: the id travels in the message itself.
 */
#include "platform/hotkeys_win32.h"

#include <windows.h>

#ifndef MOD_NOREPEAT
#define MOD_NOREPEAT 0x4000
#endif

bool corvaneHotkeyRegister(int id, unsigned modifiers, unsigned virtualKey) {
    if (id < 0 || id > 0xBFFF) return false;
    UINT mods = MOD_NOREPEAT;
    if (modifiers & kCorvaneModAlt) mods |= MOD_ALT;
    if (modifiers & kCorvaneModControl) mods |= MOD_CONTROL;
    if (modifiers & kCorvaneModShift) mods |= MOD_SHIFT;
    if (modifiers & kCorvaneModWin) mods |= MOD_WIN;
    // Without a window the message goes to this thread's queue with a null hwnd, as
    // corvaneHotkeyFromMessage expects.
    return RegisterHotKey(nullptr, id, mods, virtualKey) != 0;
}

bool corvaneHotkeyUnregister(int id) {
    return UnregisterHotKey(nullptr, id) != 0;
}

int corvaneHotkeyFromMessage(const void* msg) {
    const MSG* message = static_cast<const MSG*>(msg);
    // A thread hotkey comes without a window.
    if (!message || message->message != WM_HOTKEY || message->hwnd != nullptr) return -1;
    const WPARAM id = message->wParam;
    // Registration refuses negative ids, so -1 cannot clash with a real one.
    return id <= 0xBFFF ? int(id) : -1;
}
