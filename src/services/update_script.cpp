/*
 * Replaces the installed program from outside its own process. A batch file waits, copies the new
 * files over the installation folder, retries while that fails and starts the program again; a
 * small VBScript runs the batch file without a window. Both public launch calls reach handOver,
 * which builds and encodes the two texts, writes them, runs the script host and then closes the
 * wall windows. handOver returns while this program still runs, so the batch file's first wait and
 * its retries have to bridge the time until the files can be overwritten.
 */
#include "services/update_script.h"

#include <QDir>
#include <QSaveFile>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max below, not the macros
#endif
#include <windows.h>
#endif

#include "core/created_entries.h"
#include "core/safe_paths.h"
#include "core/wall_launcher.h"
#include "platform/process_runner.h"
#include "services/update_service.h"

namespace update_script {

namespace {

// Gives the path in the form batchQuoted makes for the batch file's set lines, or throws when it
// has none. `what` is UTF-8 text that tells the user which path was refused.
QString carried(const QString& path, const char* what) {
    const std::optional<QString> quoted = safe_paths::batchQuoted(path);
    if (!quoted) {
        throw UpdateException(QStringLiteral("%1路径含有更新脚本无法处理的字符，无法自动更新：%2")
                                  .arg(QString::fromUtf8(what), path));
    }
    return *quoted;
}

// Surrogate halves lie above 0x7f too, so characters outside the basic plane also count as not
// ASCII. Empty text passes.
bool isAscii(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() > 0x7f) return false;
    }
    return true;
}

#ifdef Q_OS_WIN
// `text` in a Windows code page, or no value when a character has no exact counterpart
// (best-fit mapping would silently name a different folder).
std::optional<QByteArray> inCodePage(const QString& text, UINT codePage) {
    const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
    // WideCharToMultiByte fails for CP_UTF8 when it is given a pointer for the lossy flag, so this
    // page is converted by Qt.
    if (codePage == CP_UTF8) return text.toUtf8();
    BOOL lossy = FALSE;
    // The first call has no output buffer and only measures; it already reports a lossy character.
    // Empty text gives 0 and so no value.
    const int n = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide, int(text.size()),
                                      nullptr, 0, nullptr, &lossy);
    if (n <= 0 || lossy) return std::nullopt;
    QByteArray out(n, Qt::Uninitialized);
    WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide, int(text.size()), out.data(), n,
                        nullptr, &lossy);
    if (lossy) return std::nullopt;
    return out;
}
#endif

// QSaveFile puts the content under the final name only at commit, so a failed write leaves no
// partial script there.
void writeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        throw UpdateIoError(QStringLiteral("无法写入 %1：%2")
                                .arg(QDir::toNativeSeparators(path), out.errorString()));
    }
}

// _Exit runs no destructors or exit handlers and need not flush open streams, hence the flush
// before it.
void endAtOnce(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace

std::function<void(int)> exitApplication = endAtOnce;

// The paths are set once as variables and used from there. `zip` chooses between unpacking a
// package with tar and copying a staged folder with xcopy; both overwrite files but leave those
// the new version lacks. The source is deleted only after a successful copy, and a failure opens a
// visible window, since the batch file itself runs hidden.
QString buildUpdaterBat(const QString& installFolder, const QString& executable, bool zip,
                        const QString& source) {
    const QString app = carried(installFolder, "安装文件夹");
    const QString exe = carried(executable, "程序");
    const QString src = carried(source, zip ? "安装包" : "暂存文件夹");
    // Five pings wait about 4 seconds before the first try, three pings about 2 seconds between
    // tries. The 20th failure goes to :fail, so there are at most 19 such waits, about 38 seconds.
    // The counter is read as !tries! because %tries% would be expanded once for the whole
    // parenthesized block, before the increment.
    const QStringList lines = {
        QStringLiteral("@echo off"),
        QStringLiteral("setlocal EnableDelayedExpansion"),
        QStringLiteral("set \"PATH=C:\\Windows\\System32;C:\\Windows;%PATH%\""),
        QStringLiteral("set \"APP_DIR=%1\"").arg(app),
        QStringLiteral("set \"EXE=%1\"").arg(exe),
        zip ? QStringLiteral("set \"ZIP=%1\"").arg(src)
            : QStringLiteral("set \"STAGE=%1\"").arg(src),
        QStringLiteral("ping -n 5 127.0.0.1 >nul"),
        QStringLiteral("set /a tries=0"),
        QStringLiteral(":retry"),
        zip ? QStringLiteral("tar -xf \"%ZIP%\" -C \"%APP_DIR%\" >nul 2>&1")
            : QStringLiteral("xcopy \"%STAGE%\\*\" \"%APP_DIR%\\\" /E /Y /I >nul 2>&1"),
        QStringLiteral("if errorlevel 1 ("),
        QStringLiteral("  set /a tries+=1"),
        QStringLiteral("  if !tries! GEQ 20 goto fail"),
        QStringLiteral("  ping -n 3 127.0.0.1 >nul"),
        QStringLiteral("  goto retry"),
        QStringLiteral(")"),
        zip ? QStringLiteral("del /f /q \"%ZIP%\" >nul 2>&1")
            : QStringLiteral("rd /s /q \"%STAGE%\" >nul 2>&1"),
        QStringLiteral("cd /d \"%APP_DIR%\""),
        QStringLiteral("start \"\" \"%EXE%\""),
        QStringLiteral("exit /b 0"),
        QStringLiteral(":fail"),
        QStringLiteral("start \"Corvane Update\" cmd /k \"echo Corvane update failed: could not "
                       "replace files. & "
                       "echo. & pause\""),
        QStringLiteral("exit /b 1"),
    };
    return lines.join(QStringLiteral("\r\n"));
}

QString buildUpdaterVbs(const QString& batFile) {
    // The path lands inside a VBScript string literal: a quote would end it, a control character
    // such as a line break would split it, and Run would expand a %NAME% pair as an environment
    // variable.
    const bool unsafe =
        batFile.isEmpty() || std::any_of(batFile.begin(), batFile.end(), [](QChar c) {
            return c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('"') ||
                   c == QLatin1Char('%');
        });
    if (unsafe) {
        throw UpdateException(
            QStringLiteral("更新文件夹路径含有更新脚本无法处理的字符，无法自动更新：%1")
                .arg(batFile));
    }
    // A doubled quote in a VBScript literal stands for one, so Run receives the path in quotes and
    // spaces survive. The 0 hides the window; False lets the script end without waiting for the
    // batch file.
    return QStringLiteral("Set s = CreateObject(\"WScript.Shell\")\r\n") +
           QStringLiteral("s.Run \"\"\"%1\"\"\", 0, False\r\n").arg(batFile);
}

QByteArray encodeScript(const QString& text, ScriptReader reader) {
    // ASCII has the same bytes in the encodings used here, so `reader` matters only for other
    // text.
    if (isAscii(text)) return text.toLatin1();
#ifdef Q_OS_WIN
    if (reader == ScriptReader::scriptHost) {
        // The script host reads UTF-16 when the file starts with its mark, whatever the locale.
        QByteArray out("\xFF\xFE", 2);
        // size() counts 16-bit units, hence the doubling; Windows keeps them low byte first, as
        // the mark announces.
        out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        return out;
    }
    // A hidden console starts in the OEM code page, and cmd.exe reads batch files in it.
    const std::optional<QByteArray> bytes = inCodePage(text, GetOEMCP());
    // Failing here keeps a batch file with a wrong path from ever being written.
    if (!bytes) {
        throw UpdateException(
            QStringLiteral("更新路径含有系统代码页无法表示的字符，无法自动更新。请将程序安装到只含"
                           "英文字符的文件夹后重试。"));
    }
    return *bytes;
#else
    Q_UNUSED(reader);
    return text.toUtf8();
#endif
}

// Throws when a script cannot be built, written or started; the wall windows are closed only after
// all of that has succeeded.
QCoro::Task<> handOver(bool zip, QString source, CreatedEntries& created) {
    const QString executable = QDir::toNativeSeparators(UpdateService::executablePath());
    const QString installFolder = QDir::toNativeSeparators(UpdateService::installDir());
    const QString updates = UpdateService::_updatesDir();
    const QString batFile = updates + QStringLiteral("/updater.bat");
    const QString vbsFile = updates + QStringLiteral("/updater.vbs");
    UpdateService::_clearForNewFile(batFile);
    UpdateService::_clearForNewFile(vbsFile);

    // Both texts are built before either file is written, so a path the scripts cannot carry
    // leaves no half-updated pair behind.
    const QByteArray bat = encodeScript(
        buildUpdaterBat(installFolder, executable, zip, QDir::toNativeSeparators(source)),
        ScriptReader::commandInterpreter);
    const QByteArray vbs =
        encodeScript(buildUpdaterVbs(QDir::toNativeSeparators(batFile)), ScriptReader::scriptHost);
    writeFile(batFile, bat);
    // Each file is recorded right after its own write, so the batch file is already in `created`
    // if writing the second script throws.
    created.add(UpdateService::_updatesRoot(), batFile, private_folder::Removal::file);
    writeFile(vbsFile, vbs);
    created.add(UpdateService::_updatesRoot(), vbsFile, private_folder::Removal::file);

    const QString host = UpdateService::systemTool(QStringLiteral("wscript.exe"));
    // Built outside the co_await: g++ 12 cannot keep an initializer list alive across it.
    const QStringList args{QDir::toNativeSeparators(vbsFile)};
    auto running = ProcessRunner::instance().run(host, args);
    const ProcessResult result = co_await std::move(running);
    if (!result.started) {
        throw UpdateIoError(
            QStringLiteral("无法启动 %1，更新脚本没有运行").arg(QDir::toNativeSeparators(host)));
    }
    // The script does not wait for the batch file, so 0 means only that the script host ended
    // normally, not that any file has been replaced.
    if (result.exitCode != 0) {
        throw UpdateException(
            QStringLiteral("更新脚本没有运行（wscript.exe exit %1）").arg(result.exitCode));
    }
    // The wall windows run this same executable; the script could not replace it while they
    // hold it open.
    closeWallWindows();
}

}  // namespace update_script

// ---- UpdateService's hand-over operations ------------------------------------------------------

QString UpdateService::buildUpdaterBat(const QString& installFolder, const QString& executable,
                                       bool zip, const QString& source) {
    return update_script::buildUpdaterBat(installFolder, executable, zip, source);
}

QCoro::Task<> UpdateService::launchUpdater(QString packageFile) {
    co_await _launch(true, std::move(packageFile));
}

QCoro::Task<> UpdateService::launchStagedUpdater(QString stagingFolder) {
    co_await _launch(false, std::move(stagingFolder));
}

// Both launch calls end here and differ only in the flag, which must match what `source` is: true
// for a package file, false for a folder. The scripts written are recorded in `_created`.
QCoro::Task<> UpdateService::_launch(bool zip, QString source) {
    co_await update_script::handOver(zip, std::move(source), _created);
}
