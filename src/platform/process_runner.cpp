/*
 * Runs, detaches and ends processes through a runner that can be swapped. run() starts a QProcess,
 * suspends on a ProcessEnd until the process ends, fails to start or times out, then fills a
 * ProcessResult from what the process left behind. The awaiter and the process both live in
 * run()'s coroutine frame, so they outlast the wait. instance() prefers the runner held by
 * installed() and falls back to one static system runner.
 */
#include "platform/process_runner.h"

#include <QProcess>
#include <QTimer>
#include <coroutine>

#include "platform/process_kill.h"
#include "platform/resume_later.h"

namespace {

// Resumes once the process has finished, has failed to start, or has run out of time. The
// signals are taken directly (never queued), so an ending that comes right after the start
// is not missed; the resume itself goes through the event loop, outside QProcess's handlers.
class ProcessEnd {
public:
    ProcessEnd(QProcess& process, int timeoutMs) : _process(&process), _timeoutMs(timeoutMs) {}

    // A start that failed at once leaves the process in NotRunning with no signal left to wait
    // for, so run() goes straight on and _timedOut stays false.
    bool await_ready() const noexcept { return _process->state() == QProcess::NotRunning; }

    void await_suspend(std::coroutine_handle<> handle) {
        auto* relay = new QObject;  // deleted by its own queued call, never inside it
        // The first caller decides the outcome. The timer can still fire while the resume is
        // queued, and _settled keeps that from queuing a second resume of the same coroutine.
        auto settle = [this, relay, handle](bool timedOut) {
            if (_settled) return;
            _settled = true;
            _timedOut = timedOut;
            QObject::disconnect(_process, nullptr, relay, nullptr);
            resumeLater(relay, handle);
        };
        QObject::connect(_process, &QProcess::finished, relay, [settle] { settle(false); });
        QObject::connect(_process, &QProcess::errorOccurred, relay,
                         [settle](QProcess::ProcessError error) {
                             // Other errors do not settle the wait: a crash is also followed by
                             // finished, which does.
                             if (error == QProcess::FailedToStart) settle(false);
                         });
        auto* timer = new QTimer(relay);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, relay, [settle] { settle(true); });
        timer->start(_timeoutMs);
    }

    bool await_resume() const noexcept { return _timedOut; }

private:
    QProcess* _process;
    int _timeoutMs;
    bool _settled = false;
    bool _timedOut = false;
};

std::unique_ptr<ProcessRunner>& installed() {
    static std::unique_ptr<ProcessRunner> runner;
    return runner;
}

}  // namespace

ProcessRunner& ProcessRunner::instance() {
    static SystemProcessRunner system;
    if (auto& runner = installed()) return *runner;
    return system;
}

// The old runner now belongs to the caller, so a reference taken from instance() earlier is valid
// only as long as the returned pointer is kept.
std::unique_ptr<ProcessRunner> ProcessRunner::setInstance(std::unique_ptr<ProcessRunner> runner) {
    return std::exchange(installed(), std::move(runner));
}

QCoro::Task<ProcessResult> SystemProcessRunner::run(QString program, QStringList args) {
    ProcessResult result;
    try {
        QProcess process;
        process.setProgram(program);
        process.setArguments(args);
        process.setStandardInputFile(QProcess::nullDevice());
        bool started = false;
        QObject::connect(&process, &QProcess::started, [&started] { started = true; });
        process.start();
        ProcessEnd end(process, runTimeoutMs);
        const bool timedOut = co_await end;
        // This wait blocks the thread, for one second at most, so the killed process can end
        // before its QProcess is destroyed.
        if (timedOut) {
            process.kill();
            process.waitForFinished(1000);
        }
        result.started = started || process.error() != QProcess::FailedToStart;
        if (!result.started) co_return result;
        result.stdOut = process.readAllStandardOutput();
        result.stdErr = process.readAllStandardError();
        // After a timeout or a crash the exit code stays -1, while the output gathered so far is
        // still returned.
        if (!timedOut && process.exitStatus() == QProcess::NormalExit)
            result.exitCode = process.exitCode();
    } catch (...) {
        // A platform call reports, it never throws.
    }
    co_return result;
}

std::optional<qint64> SystemProcessRunner::startDetached(QString program, QStringList args,
                                                         QString workingDir) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    process.setWorkingDirectory(workingDir);
    // Nothing shared with this process: no console, no pipes.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid) || pid <= 0) return std::nullopt;
    return pid;
}

bool SystemProcessRunner::kill(qint64 pid) {
    if (pid <= 0) return false;
    return terminateProcessById(pid);
}
