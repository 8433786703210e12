#pragma once
// The seam over starting and ending processes.
//
// Always a program and a list of arguments, never a shell command line: nothing that came
// from a user or the backend can turn into shell syntax. No call throws; a failure is reported
// in the result. Tests replace the process-wide runner with one that records what was asked.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

struct ProcessResult {
    bool started = false;  // false when the program could not be run at all
    int exitCode = -1;     // -1 unless it ran to a normal exit
    QByteArray stdOut;
    QByteArray stdErr;
};

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;

    // Runs `program` to its end and collects its exit code and output.
    virtual QCoro::Task<ProcessResult> run(QString program, QStringList args) = 0;
    // Starts `program` detached (no shared console or pipes; nobody waits for it). Its process
    // id, or none when it did not start.
    virtual std::optional<qint64> startDetached(QString program, QStringList args,
                                                QString workingDir) = 0;
    // Terminates a process; false when there is no such process or it could not be ended.
    virtual bool kill(qint64 pid) = 0;

    // The process-wide runner: the system's unless a test has put its own in place.
    static ProcessRunner& instance();
    // Installs `runner` (null puts the system runner back); the previous one is returned.
    static std::unique_ptr<ProcessRunner> setInstance(std::unique_ptr<ProcessRunner> runner);
};

// Runs real processes through QProcess.
class SystemProcessRunner : public ProcessRunner {
public:
    // A run that has not ended after this long is killed and reported with exit code -1, so
    // a hung helper program can never hold its caller forever.
    static inline int runTimeoutMs = 60000;

    QCoro::Task<ProcessResult> run(QString program, QStringList args) override;
    std::optional<qint64> startDetached(QString program, QStringList args,
                                        QString workingDir) override;
    bool kill(qint64 pid) override;
};
