#pragma once
// The platform part of ending a process, free of Qt so it compiles on its own for each
// platform (process_runner_unix.cpp, process_runner_win.cpp).

// Ends the process with id `pid`; false when there is none or it could not be ended.
bool terminateProcessById(long long pid);
