#pragma once
// The monitor-wall command line and the wall processes this process started.
//
// A wall process is the same executable started with "--wall <workspace id>"; it shows only
// the monitor wall of that workspace in a window of its own (for a second screen). The main
// process remembers the ones it started and ends them when it exits in order.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct WallLaunchArgs {
    QString workspaceId;  // may be empty: "--wall" as the last argument
};

// Reads the arguments after the program name. The first argument exactly "--wall" makes a
// wall process, with the argument right after it as the workspace id; none without "--wall".
std::optional<WallLaunchArgs> parseWallArgs(const QStringList& arguments);

// "--wall" and the workspace id, as two separate arguments.
QStringList buildWallArgs(const QString& workspaceId);

// Starts this executable as a detached wall process in its own folder; true when it started
// (and is then remembered). Any number may run, several for one workspace included.
bool launchWallWindow(const QString& workspaceId);

// Ends every remembered wall process, ignoring the ones that are already gone, and forgets
// them all.
void closeWallWindows();

// The remembered wall processes, in start order.
QList<qint64> wallProcessIds();
