/*
 * Turns start at login on, off or into a yes/no answer by running the registry tool and judging
 * its outcome. isEnabled and setEnabled build an argument list, hand it to the replaceable runner
 * and reduce the ProcessResult to a bool. No state is kept between calls except the runner itself,
 * so each answer reflects the registry at that moment.
 */
#include "core/startup_registry.h"

#include <QCoreApplication>
#include <QDir>
#include <exception>

#include "platform/system_program.h"

StartupRegistry::Runner StartupRegistry::runner = &StartupRegistry::runSystemRegExe;

QString StartupRegistry::regExePath() {
    return systemProgramPath(QStringLiteral("reg.exe"));
}

QCoro::Task<ProcessResult> StartupRegistry::runSystemRegExe(QStringList args) {
    const QString program = regExePath();
    // Reported like a program that failed to start; no search for a "reg.exe" elsewhere.
    if (program.isEmpty()) co_return ProcessResult{};
    // Named before it is awaited: g++ 12 mishandles temporaries of a co_await initializer.
    auto running = ProcessRunner::instance().run(program, std::move(args));
    ProcessResult result = co_await std::move(running);
    co_return result;
}

QStringList StartupRegistry::buildQueryArgs() {
    return {QStringLiteral("query"), registryKey, QStringLiteral("/v"), valueName};
}

QStringList StartupRegistry::buildEnableArgs(const QString& executablePath) {
    // "/f" overwrites an existing value without a prompt; without it the tool would ask for
    // confirmation, which nobody is there to answer.
    return {QStringLiteral("add"), registryKey, QStringLiteral("/v"), valueName,
            QStringLiteral("/t"),  valueType,   QStringLiteral("/d"), commandFor(executablePath),
            QStringLiteral("/f")};
}

QStringList StartupRegistry::buildDisableArgs() {
    return {QStringLiteral("delete"), registryKey, QStringLiteral("/v"), valueName,
            QStringLiteral("/f")};
}

QString StartupRegistry::commandFor(const QString& executablePath) {
    return QLatin1Char('"') + executablePath + QLatin1Char('"');
}

bool StartupRegistry::parseQuery(const QString& output, int exitCode) {
    // The exit code comes first: reg.exe ends with 1 when the value is absent, so its output then
    // counts for nothing. The name match is case-sensitive.
    return exitCode == 0 && output.contains(valueName);
}

QString StartupRegistry::executablePath() {
    return QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
}

QCoro::Task<bool> StartupRegistry::isEnabled() {
    ProcessResult result;
    try {
        auto running = runner(buildQueryArgs());
        result = co_await std::move(running);
    } catch (...) {
        // A runner that throws counts as one that could not start the tool.
        co_return false;
    }
    if (!result.started) co_return false;
    // The name looked for is plain ASCII, so a path with other characters in the output does not
    // affect the match.
    co_return parseQuery(QString::fromLocal8Bit(result.stdOut), result.exitCode);
}

QCoro::Task<bool> StartupRegistry::setEnabled(bool enable) {
    ProcessResult result;
    try {
        // Built inside the try, so a failure while putting the arguments together also ends as
        // false.
        const QStringList args = enable ? buildEnableArgs(executablePath()) : buildDisableArgs();
        auto running = runner(args);
        result = co_await std::move(running);
    } catch (...) {
        co_return false;
    }
    // Removing a value that is already absent gives false too, because reg.exe then ends with 1.
    co_return result.started&& result.exitCode == 0;
}
