#pragma once
// Where the operating system keeps its own programs, free of Qt so that the Windows side
// compiles on its own (system_folder_win32.cpp, system_folder_unix.cpp).
//
// System tools such as reg.exe are started from there by absolute path: a search through PATH
// or the current folder could pick up a planted program of the same name.

// Writes the system folder (no trailing separator, no terminating zero counted) into `buffer`
// and its length into `length`. False when this platform has no such folder or it does not
// fit into `capacity` characters.
bool corvaneSystemFolder(wchar_t* buffer, unsigned capacity, unsigned* length);
