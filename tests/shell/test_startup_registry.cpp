// Start at login: the exact argument lists reg.exe gets through a recording runner, how its
// answers are read, and the system runner here, where there is no reg.exe to find.
#include <QtTest>

#include "core/startup_registry.h"
#include "platform/process_runner.h"
#include "support/qtest_coro.h"

namespace {

const QString kRunKey = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");

// Stands in for reg.exe: records every argument list and answers as told.
struct RecordingRegExe {
    QList<QStringList> calls;
    // By default the command ran, exited with 0 and printed nothing.
    ProcessResult answer{true, 0, {}, {}};
};

// recordedRun is a free function and finds the current case's recorder through this pointer. It is
// set only between init() and cleanup().
RecordingRegExe* g_regExe = nullptr;

// The arguments are taken by value so that they live in the coroutine's own frame. The answer is
// copied when the call is made, so a case sets it beforehand.
QCoro::Task<ProcessResult> recordedRun(QStringList args) {
    g_regExe->calls.append(args);
    co_return g_regExe->answer;
}

// A process runner that refuses to run anything and notes that it was asked.
class NoProcesses : public ProcessRunner {
public:
    // The list belongs to the test, since setInstance takes ownership of the runner.
    explicit NoProcesses(QStringList& asked) : _asked(asked) {}
    QCoro::Task<ProcessResult> run(QString program, QStringList) override {
        _asked.append(program);
        co_return ProcessResult{};
    }
    std::optional<qint64> startDetached(QString program, QStringList, QString) override {
        _asked.append(program);
        return std::nullopt;
    }
    bool kill(qint64) override { return false; }

private:
    QStringList& _asked;
};

// Runs the event loop until the task is done. The lambda is there because QTRY_VERIFY returns
// without a value. A task that yields no value counts as false.
bool await(QCoro::Task<bool> task) {
    auto result = runTask(std::move(task));
    [&] { QTRY_VERIFY(result->done); }();
    return result->value.value_or(false);
}

}  // namespace

// Lets ProcessResult be a column of test data. It specialises a Qt template, so it stands outside
// the anonymous namespace and ahead of its first use.
Q_DECLARE_METATYPE(ProcessResult)

class TestStartupRegistry : public QObject {
    Q_OBJECT

    RecordingRegExe _regExe;
    // The runner is static and outlives a case, so the real one is kept here for cleanup() to put
    // back.
    StartupRegistry::Runner _saved;

private Q_SLOTS:
    void init() {
        // init() runs before every data row, so no row sees the calls or the answer of the one
        // before.
        _regExe = {};
        g_regExe = &_regExe;
        _saved = StartupRegistry::runner;
        StartupRegistry::runner = &recordedRun;
    }
    void cleanup() {
        StartupRegistry::runner = _saved;
        g_regExe = nullptr;
    }

    void eachOperationRunsItsArgumentList_data() {
        QTest::addColumn<int>("operation");  // 0 query, 1 enable, 2 disable
        QTest::addColumn<QStringList>("args");
        const QString exe = StartupRegistry::executablePath();
        QTest::newRow("query") << 0 << QStringList{"query", kRunKey, "/v", "Corvane"};
        // The quotes around the path are part of the stored value. Without /f, reg.exe would ask
        // before overwriting an existing value, and nobody is there to answer.
        QTest::newRow("enable") << 1 << QStringList{"add", kRunKey,  "/v", "Corvane",
                                                    "/t",  "REG_SZ", "/d", '"' + exe + '"',
                                                    "/f"};
        QTest::newRow("disable") << 2 << QStringList{"delete", kRunKey, "/v", "Corvane", "/f"};
    }
    void eachOperationRunsItsArgumentList() {
        QFETCH(int, operation);
        QFETCH(QStringList, args);
        if (operation == 0) {
            (void)await(StartupRegistry::isEnabled());
        } else {
            (void)await(StartupRegistry::setEnabled(operation == 1));
        }
        // Comparing the whole list also proves that there was just one call: switching does not
        // query first.
        QCOMPARE(_regExe.calls, QList<QStringList>{args});
    }

    void aPathWithBlanksStaysOneQuotedArgument() {
        const QString path = QStringLiteral("C:\\Program Files\\Corvane App\\corvane.exe");
        const QStringList args = StartupRegistry::buildEnableArgs(path);
        QCOMPARE(args.size(), 9);
        // Index 7 is the data after /d. Its quotes keep the blanks in the path from splitting the
        // command at login.
        QCOMPARE(args.at(7), QStringLiteral("\"C:\\Program Files\\Corvane App\\corvane.exe\""));
        QCOMPARE(StartupRegistry::commandFor(path), args.at(7));
    }

    void queryAnswerIsRead_data() {
        QTest::addColumn<ProcessResult>("answer");
        QTest::addColumn<bool>("enabled");
        const QByteArray listed =
            "\r\nHKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\r\n"
            "    Corvane    REG_SZ    \"C:\\Old Place\\corvane.exe\"\r\n\r\n";
        // Only the value's name counts; the path it holds is not compared with the running
        // program.
        QTest::newRow("listed, even at an old path") << ProcessResult{true, 0, listed, {}} << true;
        QTest::newRow("exit 1: no such value")
            << ProcessResult{true, 1, {}, "ERROR: The system was unable to find the specified"}
            << false;
        // This row and the next show that neither sign is enough alone: the exit code must be 0
        // and the name must be in the output.
        QTest::newRow("exit 0 without the name") << ProcessResult{true, 0, "\r\n", {}} << false;
        QTest::newRow("name but a failure code") << ProcessResult{true, 2, listed, {}} << false;
        QTest::newRow("could not start") << ProcessResult{false, -1, {}, {}} << false;
    }
    void queryAnswerIsRead() {
        QFETCH(ProcessResult, answer);
        QFETCH(bool, enabled);
        _regExe.answer = answer;
        QCOMPARE(await(StartupRegistry::isEnabled()), enabled);
    }

    void switchSucceedsOnlyWithExitZero_data() {
        QTest::addColumn<ProcessResult>("answer");
        QTest::addColumn<bool>("ok");
        QTest::newRow("exit 0")
            << ProcessResult{true, 0, "The operation completed successfully.", {}} << true;
        QTest::newRow("access denied")
            << ProcessResult{true, 1, {}, "ERROR: Access is denied."} << false;
        QTest::newRow("killed or hung") << ProcessResult{true, -1, {}, {}} << false;
        QTest::newRow("could not start") << ProcessResult{false, -1, {}, {}} << false;
    }
    void switchSucceedsOnlyWithExitZero() {
        QFETCH(ProcessResult, answer);
        QFETCH(bool, ok);
        _regExe.answer = answer;
        QCOMPARE(await(StartupRegistry::setEnabled(true)), ok);
        QCOMPARE(await(StartupRegistry::setEnabled(false)), ok);
    }

    void aRunnerThatThrowsCountsAsFailure() {
        // Without a co_return this lambda is no coroutine, so it throws from the call itself,
        // before there is a Task to carry the exception.
        StartupRegistry::runner = [](QStringList) -> QCoro::Task<ProcessResult> {
            throw std::runtime_error("no runner");
        };
        QVERIFY(!await(StartupRegistry::isEnabled()));
        QVERIFY(!await(StartupRegistry::setEnabled(true)));
    }

    void withoutASystemFolderNothingIsStarted() {
#ifdef Q_OS_WIN
        QSKIP("Windows has a system folder");
#endif
        // Undoes the replacement made by init(): this case is about the real runner.
        StartupRegistry::runner = _saved;
        QCOMPARE(StartupRegistry::regExePath(), QString());
        QStringList asked;
        auto previous = ProcessRunner::setInstance(std::make_unique<NoProcesses>(asked));
        const bool enabled = await(StartupRegistry::isEnabled());
        const bool switched = await(StartupRegistry::setEnabled(true));
        // Put back before the checks, because a failing QVERIFY leaves the function at once and
        // NoProcesses would stay installed with a reference to a list that is gone.
        ProcessRunner::setInstance(std::move(previous));
        QVERIFY(!enabled);
        QVERIFY(!switched);
        // Never a "reg.exe" looked up through PATH.
        QVERIFY(asked.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestStartupRegistry)
#include "test_startup_registry.moc"
