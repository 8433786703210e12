#pragma once
// Toast notifications through the Windows Runtime, free of Qt so the file compiles on its own
// (toast_win32.cpp); notifier_toast_win.cpp connects it to the notifier.
//
// A desktop program's toasts are shown under an application id that a Start menu shortcut
// carries; the shortcut is created when it is missing.

// Runs on a system thread when the user clicks a toast; `context` is the value given to show.
typedef void (*CorvaneToastClicked)(unsigned long long context);

// Sets the process's application id to `appId`, makes sure the Start menu shortcut
// `shortcutName`.lnk exists (pointing to `executablePath`, carrying `appId`) and opens the
// toast notifier. False when toasts cannot be shown on this system.
bool corvaneToastInit(const wchar_t* appId, const wchar_t* shortcutName,
                      const wchar_t* executablePath);
// Shows one toast with `title` and `body` (plain text). False when it could not be shown.
bool corvaneToastShow(const wchar_t* title, const wchar_t* body, CorvaneToastClicked onClicked,
                      unsigned long long context);
