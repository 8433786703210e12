#pragma once
// Start at login: one string value in the current user's Run key, written and removed with the
// system's registry tool (reg.exe). Nothing about it lives in the application's own
// preferences; the registry is asked every time.
//
// The tool is run through `runner`, which tests replace with one that records the argument
// lists. The default one starts reg.exe from the system folder by absolute path, with a list of
// arguments (never a command line for a shell). Where there is no such folder (anywhere but
// Windows) nothing is started and every operation reports failure.
#include <QString>
#include <QStringList>
#include <functional>

#include <qcoro/qcorotask.h>

#include "platform/process_runner.h"

class StartupRegistry {
public:
    StartupRegistry() = delete;

    static inline const QString registryKey =
        QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    static inline const QString valueName = QStringLiteral("Corvane");
    static inline const QString valueType = QStringLiteral("REG_SZ");

    // Runs reg.exe with `args` without asking the user anything and waits for it to end.
    using Runner = std::function<QCoro::Task<ProcessResult>(QStringList args)>;
    static Runner runner;
    // The runner reg.exe normally goes through.
    static QCoro::Task<ProcessResult> runSystemRegExe(QStringList args);
    // Absolute path of reg.exe in the system folder; empty where there is none.
    static QString regExePath();

    // Whether the value exists. False when the tool fails or cannot run; never throws.
    static QCoro::Task<bool> isEnabled();
    // Writes the value for the running executable (true) or removes it (false). True exactly
    // when reg.exe ended with code 0; never throws.
    static QCoro::Task<bool> setEnabled(bool enable);

    static QStringList buildQueryArgs();
    static QStringList buildEnableArgs(const QString& executablePath);
    static QStringList buildDisableArgs();
    // The value data: the path in double quotes, so a path with blanks stays one program.
    static QString commandFor(const QString& executablePath);
    // Only the value name is looked for: a value that still names an older location of the
    // executable counts as on (enabling again rewrites it).
    static bool parseQuery(const QString& output, int exitCode);

    // The running executable's full path with the platform's separators.
    static QString executablePath();
};
