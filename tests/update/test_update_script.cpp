// The updater scripts, byte for byte, and the hand-over that writes them and starts the
// script host.
#include <QtTest>

#include "core/safe_paths.h"
#include "core/wall_launcher.h"
#include "services/update_script.h"
#include "services/update_service.h"
#include "support/qtest_coro.h"
#include "update_fixtures.h"

namespace {

// The raw string literals below hold bare line feeds, while the script is expected with CRLF line
// ends. The input must not hold a carriage return already: "\r\n" would come out as "\r\r\n".
QString crlf(const QByteArray& text) {
    return QString::fromUtf8(text).replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
}

// The script either variant writes, but for the line that names the source, the one that copies
// it over the installation and the one that removes it afterwards.
QString expectedBat(const char* source, const char* copy, const char* tidy) {
    // The three pieces land at indexes 5, 9 and 16 of the script's 23 lines. The counter goes up
    // after a failed copy, so the 20th failure jumps to :fail, with at most 19 waits before it. It
    // is read as !tries! because %tries% would be expanded when the whole bracketed block is read,
    // before the increment. No line break follows the last line.
    return crlf(QByteArray(R"BAT(@echo off
setlocal EnableDelayedExpansion
set "PATH=C:\Windows\System32;C:\Windows;%PATH%"
set "APP_DIR=C:\Program Files\Corvane"
set "EXE=C:\Program Files\Corvane\corvane.exe"
)BAT") + source +
                R"BAT(
ping -n 5 127.0.0.1 >nul
set /a tries=0
:retry
)BAT" + copy + R"BAT(
if errorlevel 1 (
  set /a tries+=1
  if !tries! GEQ 20 goto fail
  ping -n 3 127.0.0.1 >nul
  goto retry
)
)BAT" + tidy + R"BAT(
cd /d "%APP_DIR%"
start "" "%EXE%"
exit /b 0
:fail
start "Corvane Update" cmd /k "echo Corvane update failed: could not replace files. & echo. & pause"
exit /b 1)BAT");
}

// Both must match the APP_DIR and EXE lines spelled out in expectedBat. The space in "Program
// Files" makes the quotes in the script count: without them a command would see two arguments.
const QString kApp = QStringLiteral("C:\\Program Files\\Corvane");
const QString kExe = QStringLiteral("C:\\Program Files\\Corvane\\corvane.exe");
const QString kZip =
    QStringLiteral("C:\\Users\\Op Name\\AppData\\Local\\Corvane\\updates\\corvane-update.zip");
const QString kStage =
    QStringLiteral("C:\\Users\\Op Name\\AppData\\Local\\Corvane\\updates\\2.0.0\\files");

// Forgets the remembered wall processes while the recording runner is still in place, so a
// made-up process id never reaches the real runner.
struct ForgetWalls {
    // Locals are destroyed in reverse order, so a test must declare this after its ScopedRunner.
    // Declared before it, the walls would be closed only once the recorder is gone.
    ~ForgetWalls() { closeWallWindows(); }
};

}  // namespace

// The text builders are checked first as pure functions, then the whole hand-over against a
// temporary installation and a recording runner, then the path helpers. No test starts a real
// script host, so the script's own behaviour is pinned by its text alone.
class TestUpdateScript : public QObject {
    Q_OBJECT

private slots:
    void zipVariant() {
        const QString expected = expectedBat(
            R"BAT(set "ZIP=C:\Users\Op Name\AppData\Local\Corvane\updates\corvane-update.zip")BAT",
            R"BAT(tar -xf "%ZIP%" -C "%APP_DIR%" >nul 2>&1)BAT",
            R"BAT(del /f /q "%ZIP%" >nul 2>&1)BAT");
        // The flag picks the variant: true takes the source as an archive to unpack, false as a
        // folder to copy. The whole text is compared, so a change to the script has to be made in
        // expectedBat as well.
        const QString text = UpdateService::buildUpdaterBat(kApp, kExe, true, kZip);
        QCOMPARE(text, expected);
        QVERIFY(!text.contains(QStringLiteral("STAGE")));
    }

    void stageVariant() {
        const QString expected = expectedBat(
            R"BAT(set "STAGE=C:\Users\Op Name\AppData\Local\Corvane\updates\2.0.0\files")BAT",
            R"BAT(xcopy "%STAGE%\*" "%APP_DIR%\" /E /Y /I >nul 2>&1)BAT",
            R"BAT(rd /s /q "%STAGE%" >nul 2>&1)BAT");
        // The same paths with false: the source line, the copy command and the removal change,
        // while the retry loop and the restart stay as they are in the archive variant.
        const QString text = UpdateService::buildUpdaterBat(kApp, kExe, false, kStage);
        QCOMPARE(text, expected);
        QVERIFY(!text.contains(QStringLiteral("ZIP")));
    }

    // "%" would start a variable reference; doubled, the interpreter reads it literally.
    void percentIsDoubled() {
        const QString text =
            UpdateService::buildUpdaterBat(QStringLiteral("D:\\100% Apps\\Corvane"),
                                           QStringLiteral("D:\\100% Apps\\Corvane\\corvane.exe"),
                                           true, QStringLiteral("D:\\%TEMP%\\u.zip"));
        const QStringList lines = text.split(QStringLiteral("\r\n"));
        // The last line has no line end, so the split gives exactly 23 parts; a trailing CRLF
        // would add an empty 24th. Checking the size first also keeps the indexes below in range.
        QCOMPARE(lines.size(), 23);
        // Index 3 follows "@echo off", setlocal and the PATH line. Only inserted paths are
        // doubled: the script's own %PATH% and %APP_DIR% must stay single to be expanded.
        QCOMPARE(lines[3], QStringLiteral("set \"APP_DIR=D:\\100%% Apps\\Corvane\""));
        QCOMPARE(lines[4], QStringLiteral("set \"EXE=D:\\100%% Apps\\Corvane\\corvane.exe\""));
        // Left single, %TEMP% would be replaced by the temporary folder's path and the script
        // would look for the package elsewhere.
        QCOMPARE(lines[5], QStringLiteral("set \"ZIP=D:\\%%TEMP%%\\u.zip\""));
    }

    // Characters no quoting carries through cmd.exe with delayed expansion: the update fails
    // with a reason instead of running a script that does something else.
    void uncarriablePaths_data() {
        QTest::addColumn<QString>("install");
        QTest::addColumn<QString>("source");
        QTest::newRow("quote in source") << kApp << QStringLiteral("C:\\a\"b\\u.zip");
        // Delayed expansion, which the retry counter needs, treats "!" as the start of a variable
        // and drops a lone one, so the script would work on "C:\Wow\Corvane".
        QTest::newRow("bang in install") << QStringLiteral("C:\\Wow!\\Corvane") << kZip;
        // The text after the break would become a command line of its own, here a del.
        QTest::newRow("line break in source") << kApp << QStringLiteral("C:\\a\r\ndel C:\\x");
        // A backslash right before the closing quote, as in -C "C:\", is read by many programs as
        // an escaped quote, so the argument would run on into the next one.
        QTest::newRow("trailing backslash") << QStringLiteral("C:\\") << kZip;
        QTest::newRow("empty source") << kApp << QString();
    }
    void uncarriablePaths() {
        QFETCH(QString, install);
        QFETCH(QString, source);
        try {
            // The executable is derived from the installation folder, so a bad character there
            // reaches both arguments. The call sits in a try block because the message is examined
            // too, not just the exception type.
            UpdateService::buildUpdaterBat(install, install + QStringLiteral("\\corvane.exe"), true,
                                           source);
            QFAIL("the script was built");
        } catch (const UpdateException& e) {
            QVERIFY(e.message.contains(QStringLiteral("无法自动更新")));
        }
    }

    void vbsText() {
        const QString vbs = update_script::buildUpdaterVbs(
            QStringLiteral("C:\\Users\\Op Name\\AppData\\Local\\Corvane\\updates\\updater.bat"));
        // Inside a script string two quotes stand for one, so three in a row open the string and
        // put a literal quote before the path. Run thus gets a quoted path, which the space in "Op
        // Name" requires. The 0 hides the window and False returns at once, so the host's exit
        // code says nothing about how the batch file ends.
        QCOMPARE(vbs,
                 QStringLiteral(
                     "Set s = CreateObject(\"WScript.Shell\")\r\n"
                     "s.Run \"\"\"C:\\Users\\Op Name\\AppData\\Local\\Corvane\\updates\\updater.bat"
                     "\"\"\", 0, False\r\n"));
    }

    // The script host expands %NAME% in what it runs, and a quote would end the string.
    void vbsRefuses_data() {
        QTest::addColumn<QString>("bat");
        QTest::newRow("percent") << "C:\\%USERNAME%\\updater.bat";
        QTest::newRow("quote") << "C:\\a\"\\updater.bat";
        QTest::newRow("line break") << "C:\\a\n\\updater.bat";
    }
    void vbsRefuses() {
        QFETCH(QString, bat);
        QVERIFY_THROWS_EXCEPTION(UpdateException, update_script::buildUpdaterVbs(bat));
    }

    void asciiScriptsAreWrittenAsIs() {
        const QString text = UpdateService::buildUpdaterBat(kApp, kExe, true, kZip);
        // Pure ASCII text must come out the same for both readers, whatever either needs for other
        // characters.
        for (auto reader : {update_script::ScriptReader::commandInterpreter,
                            update_script::ScriptReader::scriptHost}) {
            const QByteArray bytes = update_script::encodeScript(text, reader);
            QCOMPARE(bytes, text.toUtf8());
            // The command interpreter would take a byte order mark as part of the first command,
            // and "@echo off" would not be recognised.
            QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        }
    }

    // ---- hand-over ----

    void handOverWritesScriptsAndStartsHost_data() {
        QTest::addColumn<bool>("zip");
        QTest::newRow("package") << true;
        QTest::newRow("staging folder") << false;
    }
    void handOverWritesScriptsAndStartsHost() {
        QFETCH(bool, zip);
        // The installation comes first because it redirects the updates folder and sets the
        // executable the service works with. The runner must be in place before the wall window is
        // launched, or a real process would be started.
        TempInstall install;
        ScopedRunner runner;
        ForgetWalls forget;
        QVERIFY(launchWallWindow(QStringLiteral("ws-1")));
        // Copied before the hand-over, which empties the list; afterwards there would be nothing
        // to compare the killed ids with.
        const QList<qint64> walls = wallProcessIds();
        // Neither source is created on disk. The hand-over only writes its path into the script,
        // and the recorder runs nothing that would open it.
        const QString source = zip ? install.updates() + QStringLiteral("/corvane-update.zip")
                                   : UpdateService::stagingDir(QStringLiteral("2.0.0"));

        UpdateService service;
        auto r = zip ? runTask(service.launchUpdater(source))
                     : runTask(service.launchStagedUpdater(source));
        // The task finishes through the event loop, which this macro keeps running while it waits.
        // The error may be read only once done is set.
        QTRY_VERIFY(r->done);
        QVERIFY2(!r->error, qPrintable(errorMessage(r->error)));

        const QString bat = install.updates() + QStringLiteral("/updater.bat");
        const QString vbs = install.updates() + QStringLiteral("/updater.vbs");
        // This local hides the helper function of the same name. The expected text comes from the
        // builder itself, whose output zipVariant and stageVariant pin; here only the arguments
        // and the written bytes are in question.
        const QString expectedBat = UpdateService::buildUpdaterBat(
            QDir::toNativeSeparators(install.install()),
            QDir::toNativeSeparators(install.executable()), zip, QDir::toNativeSeparators(source));
        QCOMPARE(readBytes(bat), expectedBat.toUtf8());
        QCOMPARE(readBytes(vbs),
                 update_script::buildUpdaterVbs(QDir::toNativeSeparators(bat)).toUtf8());

        // The recorder lists run() calls but not startDetached() calls, so launching the wall
        // window does not count and the script host is the single entry.
        QCOMPARE(runner->runs.size(), 1);
        QCOMPARE(runner->runs[0].program, UpdateService::systemTool(QStringLiteral("wscript.exe")));
        QCOMPARE(runner->runs[0].args, QStringList{QDir::toNativeSeparators(vbs)});
        // Wall windows run the same executable; they are gone before the script replaces it.
        QCOMPARE(runner->killed, walls);
        QVERIFY(wallProcessIds().isEmpty());
    }

    void handOverTwiceRewrites() {
        TempInstall install;
        ScopedRunner runner;
        UpdateService service;
        // The first package has the longer name, so the second script is shorter. If the file were
        // overwritten without being truncated, the tail of the first would remain.
        auto first = runTask(
            service.launchUpdater(install.updates() + QStringLiteral("/a-long-name-first.zip")));
        QTRY_VERIFY(first->done);
        auto second = runTask(service.launchUpdater(install.updates() + QStringLiteral("/b.zip")));
        QTRY_VERIFY(second->done);
        QVERIFY(!second->error);
        const QByteArray bat = readBytes(install.updates() + QStringLiteral("/updater.bat"));
        QCOMPARE(bat.count("@echo off"), 1);
        QVERIFY(!bat.contains("a-long-name-first"));
        // The script ends in "exit /b 1" without a line end, so a CRLF here would mean the text
        // was changed or something was added on writing.
        QVERIFY(!bat.endsWith("\r\n"));
        QCOMPARE(
            readBytes(install.updates() + QStringLiteral("/updater.vbs")).count("CreateObject"), 1);
    }

    // A script host that fails or cannot start is a failure: the client must keep running,
    // and so must its wall windows.
    void scriptHostFailures_data() {
        QTest::addColumn<bool>("started");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("exit 1") << true << 1;
        // A host that started and then died differs from one that never started only in the first
        // column; both must end in an error.
        QTest::newRow("killed") << true << -1;
        QTest::newRow("not started") << false << -1;
    }
    void scriptHostFailures() {
        QFETCH(bool, started);
        QFETCH(int, exitCode);
        TempInstall install;
        ScopedRunner runner;
        // Replaces the recorder's default answer of a started program that exited with 0. The
        // values are captured by copy, so the answer does not depend on the fetched locals.
        runner->answer = [started, exitCode](const RunCall&) {
            ProcessResult r;
            r.started = started;
            r.exitCode = exitCode;
            return r;
        };
        ForgetWalls forget;
        QVERIFY(launchWallWindow(QStringLiteral("ws-1")));
        UpdateService service;
        auto r = runTask(
            service.launchUpdater(install.updates() + QStringLiteral("/corvane-update.zip")));
        QTRY_VERIFY(r->done);
        QVERIFY(r->error);
        QVERIFY(!errorMessage(r->error).isEmpty());
        // An empty list shows the order inside the hand-over: walls are closed only after the host
        // has reported success. ForgetWalls closes the remaining one later, after these checks.
        QVERIFY(runner->killed.isEmpty());
        QCOMPARE(wallProcessIds().size(), 1);
    }

    // A path the script cannot carry stops the hand-over before anything is written or run.
    void uncarriableInstallStopsHandOver() {
        TempInstall install;
        ScopedRunner runner;
        const QString odd = install.root() + QStringLiteral("/Wow!/corvane.exe");
        QVERIFY(writeBytes(odd, "x"));
        // The path from TempInstall holds no "!", so it is replaced by one that does. No reset is
        // needed, as the TempInstall destructor clears the override.
        UpdateService::executableOverride = odd;
        UpdateService service;
        auto r = runTask(
            service.launchUpdater(install.updates() + QStringLiteral("/corvane-update.zip")));
        QTRY_VERIFY(r->done);
        QVERIFY(r->error);
        QVERIFY(runner->runs.isEmpty());
        // The script text has to be built before either file is opened, or a refused path would
        // leave an empty or half-written script behind.
        QVERIFY(!QFileInfo::exists(install.updates() + QStringLiteral("/updater.bat")));
        QVERIFY(!QFileInfo::exists(install.updates() + QStringLiteral("/updater.vbs")));
    }

    // ---- names ----

    void versionFolderName_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << "2.0.1"
                               << "2.0.1";
        QTest::newRow("suffix kept") << "2.0.1-beta_3"
                                     << "2.0.1-beta_3";
        // Dropping the slashes leaves "....x", and the leading dots go as well, so nothing is left
        // that could climb to a parent folder.
        QTest::newRow("parent") << "../../x"
                                << "x";
        // Nothing usable remains, and an empty name would make the version folder the updates
        // folder itself, so a fixed word stands in.
        QTest::newRow("only dots") << ".."
                                   << "unknown";
        QTest::newRow("separators and blanks") << "v2 /\\ 1"
                                               << "v21";
        QTest::newRow("script syntax") << "1.0\" & del %x%!"
                                       << "1.0delx";
        // Windows ignores a trailing dot in a folder name, so the name asked for and the one on
        // disk would differ.
        QTest::newRow("trailing dot") << "2.0."
                                      << "2.0";
        // Windows reserves "con" for the console in any folder; the prefix turns it into an
        // ordinary name.
        QTest::newRow("device") << "con"
                                << "vcon";
        QTest::newRow("unicode dropped") << QStringLiteral("版本2") << "2";
        QTest::newRow("bounded") << QString(100, QLatin1Char('9')) << QString(64, QLatin1Char('9'));
    }
    void versionFolderName() {
        QFETCH(QString, version);
        QFETCH(QString, folder);
        QCOMPARE(safe_paths::versionFolderName(version), folder);
    }

    void isInside() {
        QTemporaryDir dir;
        const QString base = dir.filePath(QStringLiteral("updates"));
        QVERIFY(QDir().mkpath(base + QStringLiteral("/v1")));
        // "files" does not exist here, so the check must also work for a path that is yet to be
        // created.
        QVERIFY(safe_paths::isInside(base + QStringLiteral("/v1/files"), base));
        QVERIFY(!safe_paths::isInside(base, base));
        // This resolves to a sibling of the folder although its text begins with the folder's
        // path.
        QVERIFY(!safe_paths::isInside(base + QStringLiteral("/../other"), base));
        // "updates-sibling" begins with "updates", so a plain prefix comparison without the
        // separator would accept it.
        QVERIFY(!safe_paths::isInside(base + QStringLiteral("-sibling/x"), base));
        // A link inside the folder that points out of it does not count as inside.
        QVERIFY(QFile::link(dir.path(), base + QStringLiteral("/escape")));
        // The link leads to the parent of the updates folder, so the path really means "files"
        // beside it. "files" itself does not exist, so the link has to be resolved in the part of
        // the path that does.
        QVERIFY(!safe_paths::isInside(base + QStringLiteral("/escape/files"), base));
    }
};

// Gives the tests an event loop without needing a display. The class is defined in a source file,
// so its generated meta-object code has to be included below.
QTEST_GUILESS_MAIN(TestUpdateScript)
#include "test_update_script.moc"
