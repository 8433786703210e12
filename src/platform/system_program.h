#pragma once
// System tools (reg.exe, certutil.exe, wscript.exe) are started by absolute path from the
// system folder: a search through PATH or the current folder could pick up a planted program
// of the same name.
#include <QString>

// The path of `exe` in the system folder ("C:\Windows\System32\reg.exe"), or empty where
// this platform has no such folder.
QString systemProgramPath(const QString& exe);
