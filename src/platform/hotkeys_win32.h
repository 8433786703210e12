#pragma once
// System-wide hotkeys through the Win32 API, free of Qt so the file compiles on its own
// (hotkeys_win32.cpp); hotkey_backend_win.cpp connects it to Qt's native events.
//
// The hotkeys belong to the calling thread (the UI thread): WM_HOTKEY arrives in its message
// queue, where Qt's native event filter sees it.

// Modifier bits of corvaneHotkeyRegister.
enum : unsigned {
    kCorvaneModAlt = 1u,
    kCorvaneModControl = 2u,
    kCorvaneModShift = 4u,
    kCorvaneModWin = 8u,
};

// Registers `modifiers` + the virtual key `virtualKey` ('A' … 'Z', '0' … '9') under `id`
// (0 … 0xBFFF). Holding the keys down does not repeat. False when the system refuses, e.g.
// because another application holds the combination.
bool corvaneHotkeyRegister(int id, unsigned modifiers, unsigned virtualKey);
// Releases the hotkey `id`; false when there was none.
bool corvaneHotkeyUnregister(int id);
// The id of the hotkey that the thread message `msg` (a MSG*) reports, or -1 when it is any
// other message.
int corvaneHotkeyFromMessage(const void* msg);
