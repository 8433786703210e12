#pragma once
// Start-up of both kinds of process: the main window, or a monitor wall with --wall <id>.
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/wall_launcher.h"

class CredentialStore;
class MainWindow;
class SingleInstance;

int runCorvane(int argc, char* argv[]);

// Sets the process's time zone up as the client runs in it (before the application exists);
// the benchmarks call it too.
void useClientTimeZone();

// The windows of a process; they must go before the QApplication does.
struct StartupWindows {
    StartupWindows();
    ~StartupWindows();
    std::unique_ptr<SingleInstance> instance;
    std::unique_ptr<MainWindow> window;
};

// Shows the window of the process (the main window, or the wall's for `wall`) with its start
// view at once, then reads the session (from `credentials`, the platform keychain when null),
// however long the store takes, and shows the first page; the main window's desktop shell
// follows once that page has been painted, or after `shellWaitMs` at the latest. `windows`
// must outlive the task.
inline int shellWaitMs = 500;
QCoro::Task<> startWindows(StartupWindows& windows, std::optional<WallLaunchArgs> wall,
                           std::unique_ptr<CredentialStore> credentials = nullptr);
