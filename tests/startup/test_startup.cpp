// What start-up decides before any page exists: the wall command line, the wall
// processes a main process starts and ends, and the window preferences with the bounds text.
#include <QCoreApplication>
#include <QSettings>
#include <QtTest>

#include "core/preferences.h"
#include "core/wall_launcher.h"
#include "core/window_prefs.h"
#include "platform/process_runner.h"
#include "support/qtest_coro.h"
#include "support/test_helpers.h"

namespace {

// Records what was asked; answers with scripted process ids and kill results.
class RecordingRunner : public ProcessRunner {
public:
    // One recorded request, shared by both kinds of call; run() has no working directory to note,
    // so it leaves that field empty.
    struct Start {
        QString program;
        QStringList args;
        QString workingDir;
    };

    // Never suspends, so the task is complete with a default result as soon as it has run, and no
    // process is started.
    QCoro::Task<ProcessResult> run(QString program, QStringList args) override {
        runs.append({program, args, {}});
        co_return ProcessResult{};
    }
    // The request is recorded before its outcome is decided, so a refused start still shows in
    // starts. Each call uses up one scripted id from the front; an empty queue or an id of zero or
    // below reads as failure. With {-1, 77} the first call fails and the second returns 77.
    std::optional<qint64> startDetached(QString program, QStringList args,
                                        QString workingDir) override {
        starts.append({program, args, workingDir});
        if (nextPids.isEmpty()) return std::nullopt;
        const qint64 pid = nextPids.takeFirst();
        if (pid <= 0) return std::nullopt;
        return pid;
    }
    // Records the id even when it answers false, so a test can see that an attempt was made on a
    // process that had already ended.
    bool kill(qint64 pid) override {
        kills.append(pid);
        return !gone.contains(pid);
    }

    // Kept as two lists so that a test can show a detached start did not go through run().
    QList<Start> runs, starts;
    QList<qint64> nextPids, kills, gone;
};

}  // namespace

// Lets the optional types serve as columns of the bounds tables, where an empty optional stands
// for no text or no usable rectangle.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<QRectF>)

class TestStartup : public QObject {
    Q_OBJECT

    RecordingRunner* _runner = nullptr;

private Q_SLOTS:
    // Runs before each test function and each table row. The remembered wall processes outlive a
    // single test, so they are emptied here, and whatever kills that recorded are wiped so counts
    // start from zero.
    void init() {
        auto runner = std::make_unique<RecordingRunner>();
        // Taken before the move, which leaves the local pointer null; _runner only observes the
        // recorder and does not own it.
        _runner = runner.get();
        ProcessRunner::setInstance(std::move(runner));
        closeWallWindows();
        _runner->kills.clear();
    }

    // The walls are closed while the recorder is still installed: the ids are made up, and ending
    // them through a real runner could hit unrelated processes. Only then is the recorder
    // withdrawn and the observing pointer dropped.
    void cleanup() {
        closeWallWindows();
        ProcessRunner::setInstance(nullptr);
        _runner = nullptr;
        WindowPrefs::instance().close();
    }

    // ---- the wall command line -----------------------------------------------------------------

    void parseWallArgs_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("wall");
        QTest::addColumn<QString>("workspaceId");
        QTest::newRow("no arguments") << QStringList{} << false << "";
        QTest::newRow("others only") << QStringList{"--verbose", "ws1"} << false << "";
        QTest::newRow("wall and id") << QStringList{"--wall", "ws1"} << true << "ws1";
        // The flag alone already asks for a wall, so a result is present and only its id is empty,
        // unlike the rows without the flag.
        QTest::newRow("wall last: empty id") << QStringList{"--x", "--wall"} << true << "";
        QTest::newRow("twice: the first counts")
            << QStringList{"--wall", "a", "--wall", "b"} << true << "a";
        QTest::newRow("among others")
            << QStringList{"-v", "--wall", "工作区 2", "--x"} << true << "工作区 2";
        // Whatever follows the first flag is taken as the id, even when it looks like a flag
        // itself.
        QTest::newRow("id not checked") << QStringList{"--wall", "--wall"} << true << "--wall";
        QTest::newRow("case matters") << QStringList{"--WALL", "ws1"} << false << "";
        QTest::newRow("no equals form") << QStringList{"--wall=ws1"} << false << "";
        QTest::newRow("no single dash") << QStringList{"-wall", "ws1"} << false << "";
    }

    void parseWallArgs() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, wall);
        QFETCH(QString, workspaceId);
        // The leading :: is needed because this test method has the same name and would hide the
        // free function.
        const auto parsed = ::parseWallArgs(arguments);
        QCOMPARE(parsed.has_value(), wall);
        // A failed comparison above returns from the test, so here wall being true means the
        // optional holds a value and may be read.
        if (wall) QCOMPARE(parsed->workspaceId, workspaceId);
    }

    void buildWallArgsRoundTrips_data() {
        QTest::addColumn<QString>("workspaceId");
        QTest::newRow("plain") << "ws1";
        QTest::newRow("empty") << "";
        QTest::newRow("blanks and quotes stay one argument") << "a b \"c\"; rm -rf /";
    }

    void buildWallArgsRoundTrips() {
        QFETCH(QString, workspaceId);
        const QStringList args = buildWallArgs(workspaceId);
        // The inner parentheses keep the comma in the braces from splitting the macro's arguments.
        // Comparing the whole list also proves the id stays one element, whatever blanks or quotes
        // it holds.
        QCOMPARE(args, (QStringList{"--wall", workspaceId}));
        QCOMPARE(::parseWallArgs(args)->workspaceId, workspaceId);
    }

    // ---- wall processes ------------------------------------------------------------------------

    void launchStartsThisExecutableDetached() {
        _runner->nextPids = {4101, 4102};
        QVERIFY(launchWallWindow("ws1"));
        QVERIFY(launchWallWindow("ws1"));  // a second one for the same workspace is fine
        QCOMPARE(_runner->starts.size(), 2);
        for (const auto& start : _runner->starts) {
            QCOMPARE(start.program, QCoreApplication::applicationFilePath());
            QCOMPARE(start.args, (QStringList{"--wall", "ws1"}));
            QCOMPARE(start.workingDir, QCoreApplication::applicationDirPath());
        }
        QCOMPARE(wallProcessIds(), (QList<qint64>{4101, 4102}));
        QVERIFY(_runner->runs.isEmpty());
    }

    void failedLaunchIsNotRemembered() {
        // The -1 is a scripted failure placed ahead of a success, which an empty queue could not
        // express.
        _runner->nextPids = {-1, 77};
        QVERIFY(!launchWallWindow("ws1"));
        QVERIFY(wallProcessIds().isEmpty());
        QVERIFY(launchWallWindow("ws2"));
        QCOMPARE(wallProcessIds(), QList<qint64>{77});
    }

    void closeEndsEveryRememberedWall() {
        _runner->nextPids = {11, 12, 13};
        // && evaluates left to right, so a, b and c receive 11, 12 and 13 in that order, and the
        // kill order below can be checked.
        QVERIFY(launchWallWindow("a") && launchWallWindow("b") && launchWallWindow("c"));
        _runner->gone = {11};  // closed by the user already: ignored, the next one is tried
        closeWallWindows();
        QCOMPARE(_runner->kills, (QList<qint64>{11, 12, 13}));
        QVERIFY(wallProcessIds().isEmpty());
        closeWallWindows();
        QCOMPARE(_runner->kills.size(), 3);  // forgotten: nothing is ended twice
    }

    void systemRunnerTakesArgumentsLiterally() {
        // The real runner: an argument full of shell syntax reaches the program untouched.
        ProcessRunner::setInstance(nullptr);
        SystemProcessRunner runner;
        // The bar in the format shows where each argument ends. Had the text been split at blanks,
        // printf would reuse the format for each word and print "a|b;|echo|" and so on; one bar at
        // the very end means one argument arrived.
        auto result =
            runTask(runner.run(QStringLiteral("printf"),
                               {QStringLiteral("%s|"), QStringLiteral("a b; echo $HOME `id`")}));
        QTRY_VERIFY(result->done);
        QVERIFY(result->value->started);
        QCOMPARE(result->value->exitCode, 0);
        QCOMPARE(result->value->stdOut, QByteArray("a b; echo $HOME `id`|"));

        // A program that cannot be started is reported through the result, with started false and
        // exit code -1, not as an exception.
        auto missing = runTask(runner.run(QStringLiteral("/nonexistent/corvane-helper"), {}));
        QTRY_VERIFY(missing->done);
        QVERIFY(!missing->value->started);
        QCOMPARE(missing->value->exitCode, -1);
        // On POSIX, process id 0 addresses the caller's whole process group, so passing it on
        // would signal the test itself; the runner has to refuse it.
        QVERIFY(!runner.kill(0));
        QVERIFY(!runner.startDetached(QStringLiteral("/nonexistent/corvane-helper"), {},
                                      QDir::tempPath()));
    }

    // ---- window preferences --------------------------------------------------------------------

    void prefsFlags() {
        // Must come before the settings are opened, so that they are written to the throw-away
        // profile.
        TempProfile profile;
        WindowPrefs& prefs = WindowPrefs::instance();
        QVERIFY(!prefs.loadBoundsRaw(WindowPrefs::mainBoundsKey));  // nothing read before load
        {
            auto settings = Preferences::open();
            // The opposite of the default, so the change after load() can only come from the
            // stored value.
            settings->setValue("window_close_to_tray", false);
            settings->setValue("window_bounds", "10.0,20.0,1200.0,800.0");
            settings->sync();
        }
        // Storing values does not touch the live object: both flags keep their defaults and the
        // bounds stay unread until load().
        QVERIFY(prefs.closeToTray && prefs.rememberBounds);
        QVERIFY(!prefs.loadBoundsRaw(WindowPrefs::mainBoundsKey));
        prefs.load();
        QVERIFY(!prefs.closeToTray);
        QVERIFY(prefs.rememberBounds);  // absent means on
        QCOMPARE(prefs.loadBoundsRaw(WindowPrefs::mainBoundsKey),
                 std::optional<QString>("10.0,20.0,1200.0,800.0"));
        // The wall has a key of its own and does not fall back to the main window's bounds.
        QVERIFY(!prefs.loadBoundsRaw(WindowPrefs::wallBoundsKey));
    }

    void decodeWindowBounds_data() {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<std::optional<QRectF>>("rect");
        using R = std::optional<QRectF>;
        using T = std::optional<QString>;
        QTest::newRow("none") << T() << R();
        QTest::newRow("empty") << T("") << R();
        QTest::newRow("whole numbers as written")
            << T("100.0,200.0,1440.0,900.0") << R(QRectF(100, 200, 1440, 900));
        QTest::newRow("blanks around numbers")
            << T(" 100 , 200 ,\t1440 , 900 ") << R(QRectF(100, 200, 1440, 900));
        QTest::newRow("reals and negatives")
            << T("-12.5,-3.25,1500.5,900.75") << R(QRectF(-12.5, -3.25, 1500.5, 900.75));
        // Width and height are raised separately, 800 to 1080 and 600 to 680, while the position
        // is kept.
        QTest::newRow("small size raised to the minimum")
            << T("100,200,800,600") << R(QRectF(100, 200, 1080, 680));
        QTest::newRow("exponent") << T("1e2,0,1200,800") << R(QRectF(100, 0, 1200, 800));
        QTest::newRow("three parts") << T("1,2,3") << R();
        QTest::newRow("five parts") << T("1,2,3,4,5") << R();
        QTest::newRow("a letter") << T("1,2,3x,4") << R();
        QTest::newRow("empty part") << T("1,,1200,800") << R();
        // Qt's number parsing accepts "nan" and "inf", so a part that parses must still be checked
        // for being finite.
        QTest::newRow("not a number") << T("nan,0,1200,800") << R();
        QTest::newRow("infinite") << T("0,inf,1200,800") << R();
        // 1e999 is beyond the largest double, about 1.8e308.
        QTest::newRow("overflows to infinity") << T("0,0,1e999,800") << R();
        QTest::newRow("semicolons") << T("1;2;3;4") << R();
    }

    void decodeWindowBounds() {
        QFETCH(std::optional<QString>, text);
        QFETCH(std::optional<QRectF>, rect);
        QCOMPARE(::decodeWindowBounds(text), rect);
    }

    void resolveStartupBounds_data() {
        QTest::addColumn<QSizeF>("defaultSize");
        QTest::addColumn<QSizeF>("minSize");
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<QRectF>("rect");
        // The wall's minimum is below the main window's, so the minimum must come from the
        // argument: the 800 by 500 wall row gives 900 by 560, not 1080 by 680.
        const QSizeF mainDefault(1440, 900), mainMin(1080, 680), wallDefault(1600, 1000),
            wallMin(900, 560);
        using T = std::optional<QString>;
        QTest::newRow("nothing saved: default size at 0,0")
            << mainDefault << mainMin << T() << QRectF(0, 0, 1440, 900);
        QTest::newRow("unreadable: default")
            << mainDefault << mainMin << T("oops") << QRectF(0, 0, 1440, 900);
        QTest::newRow("kept as saved")
            << mainDefault << mainMin << T("120,80,1200,760") << QRectF(120, 80, 1200, 760);
        QTest::newRow("too small: minimum size, same place")
            << mainDefault << mainMin << T("300,200,800,600") << QRectF(300, 200, 1080, 680);
        // The right edge lies at -2000 + 1440 = -560, so nothing would show; x becomes 0 and y is
        // kept.
        QTest::newRow("far left pulled back")
            << mainDefault << mainMin << T("-2000,100,1440,900") << QRectF(0, 100, 1440, 900);
        // Here 440 units of the width remain visible, above the 160 needed.
        QTest::newRow("partly left stays")
            << mainDefault << mainMin << T("-1000,100,1440,900") << QRectF(-1000, 100, 1440, 900);
        // The width is first raised from 500 to 1080, which puts the right edge at 80, still short
        // of 160, so x becomes 0.
        QTest::newRow("left judged with the raised width")
            << mainDefault << mainMin << T("-1000,100,500,500") << QRectF(0, 100, 1080, 680);
        // -1280 + 1440 = 160, so the limit itself counts as visible enough.
        QTest::newRow("exactly 160 visible stays")
            << mainDefault << mainMin << T("-1280,0,1440,900") << QRectF(-1280, 0, 1440, 900);
        // The top has no such tolerance: even 5 units above it moves y to 0.
        QTest::newRow("above the top")
            << mainDefault << mainMin << T("100,-5,1440,900") << QRectF(100, 0, 1440, 900);
        QTest::newRow("right and bottom unchecked")
            << mainDefault << mainMin << T("9000,7000,1440,900") << QRectF(9000, 7000, 1440, 900);
        QTest::newRow("wall minimum")
            << wallDefault << wallMin << T("10,10,800,500") << QRectF(10, 10, 900, 560);
        QTest::newRow("wall default") << wallDefault << wallMin << T() << QRectF(0, 0, 1600, 1000);
    }

    void resolveStartupBounds() {
        QFETCH(QSizeF, defaultSize);
        QFETCH(QSizeF, minSize);
        QFETCH(std::optional<QString>, text);
        QFETCH(QRectF, rect);
        QCOMPARE(::resolveStartupBounds(defaultSize, minSize, text), rect);
    }

    // NaN makes every ordering comparison false, so a plain limit check would let it through. A
    // position that is not finite becomes 0, while the valid size is kept.
    void sanitizeNonFinite() {
        const qreal nan = std::numeric_limits<qreal>::quiet_NaN();
        const QRectF r = sanitizeWindowBounds(QRectF(nan, nan, 1200, 800), QSizeF(1080, 680));
        QCOMPARE(r, QRectF(0, 0, 1200, 800));
    }
};

// Supplies the application object that the executable path checks and the event loop waits above
// rely on.
QTEST_MAIN(TestStartup)
#include "test_startup.moc"
