/*
 * Starts wall processes, keeps their ids in one process-wide list and later kills them from it.
 * The same flag constant serves building and parsing, so a started process reads back the id it
 * was given.
 */
#include "core/wall_launcher.h"

#include <QCoreApplication>

#include "platform/process_runner.h"

namespace {

const QString kWallFlag = QStringLiteral("--wall");

// Created on first use and shared by the functions below without a lock, so they belong on one
// thread.
QList<qint64>& wallPids() {
    static QList<qint64> pids;
    return pids;
}

}  // namespace

std::optional<WallLaunchArgs> parseWallArgs(const QStringList& arguments) {
    const qsizetype at = arguments.indexOf(kWallFlag);
    if (at < 0) return std::nullopt;
    // With "--wall" alone, at is 0 and 1 < 1 fails, giving an empty id rather than no result.
    return WallLaunchArgs{at + 1 < arguments.size() ? arguments[at + 1] : QString()};
}

QStringList buildWallArgs(const QString& workspaceId) {
    return {kWallFlag, workspaceId};
}

bool launchWallWindow(const QString& workspaceId) {
    const QString program = QCoreApplication::applicationFilePath();
    if (program.isEmpty()) return false;
    const std::optional<qint64> pid = ProcessRunner::instance().startDetached(
        program, buildWallArgs(workspaceId), QCoreApplication::applicationDirPath());
    if (!pid) return false;
    wallPids().append(*pid);
    return true;
}

void closeWallWindows() {
    // Taken first, so the list is empty afterwards whatever a kill does.
    const QList<qint64> pids = std::exchange(wallPids(), {});
    for (const qint64 pid : pids) {
        (void)ProcessRunner::instance().kill(pid);
    }
}

QList<qint64> wallProcessIds() {
    return wallPids();
}
