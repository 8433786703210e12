// The update dialogs driven as the operator would, against a local update source, with a
// recording process runner in place of the script host and a recorded process exit.
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include "core/api_config.h"
#include "services/update_script.h"
#include "services/update_service.h"
#include "support/qtest_coro.h"
#include "support/stub_backend.h"
#include "update_fixtures.h"
#include "widgets/snack_bar.h"
#include "widgets/update_dialog.h"

namespace {

// Records every dialog that is shown, and every message the progress dialog shows.
class DialogWatcher : public QObject {
public:
    // Installing on the application object lets the filter see events for any widget, so dialogs
    // need not be known in advance. Create the watcher before the check starts, or the first
    // dialogs go unrecorded.
    DialogWatcher() { qApp->installEventFilter(this); }
    ~DialogWatcher() override { qApp->removeEventFilter(this); }

    QStringList shown;     // object names, in order
    QStringList messages;  // progress messages, each change once
    // One entry per change signal, repeats included, unlike messages. An empty optional is stored
    // as it comes.
    QList<std::optional<double>> progress;
    int rejectedWhileRunning = 0;

protected:
    // Works from Show events, so a dialog that opens and closes again between two polls is still
    // recorded. visibleDialog() would miss such a dialog.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* dialog = qobject_cast<QDialog*>(watched)) {
                shown << dialog->objectName();
                if (auto* p = qobject_cast<UpdateProgressDialog*>(dialog)) _follow(p);
            }
        }
        // False lets the event go on to the dialog; true would swallow the Show event and change
        // the behaviour under test.
        return false;
    }

private:
    // Takes one sample at once and then one per change signal. The watcher is the connection's
    // context and the dialog its sender, so the connection ends when either is destroyed and the
    // captured pointers are not used after that.
    void _follow(UpdateProgressDialog* dialog) {
        const auto record = [this, dialog] {
            // Compares with the last entry alone, so a message that comes back after a different
            // one is stored again and the order of phases stays readable.
            if (messages.isEmpty() || messages.last() != dialog->message())
                messages << dialog->message();
            progress << dialog->progress();
        };
        // What the dialog already holds when it is shown was set before the connection existed and
        // would raise no signal here. Without this call the opening message could be missed.
        record();
        connect(dialog, &UpdateProgressDialog::changed, this, record);
    }
};

// Finds a dialog by object name among the top-level widgets; a QDialog with a parent is still a
// window of its own and so is listed. Returns null when none is visible, which lets callers poll
// it as a condition. The caller does not own the result.
QDialog* visibleDialog(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (dialog && dialog->isVisible() && dialog->objectName() == name) return dialog;
    }
    return nullptr;
}

QList<QDialog*> visibleDialogs() {
    QList<QDialog*> out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) out << dialog;
    }
    return out;
}

// Matches the whole caption, at any depth in the dialog, and returns null when no button has it.
// The captions are the operator's texts, so changing one in the client means changing it here.
QPushButton* button(QDialog* dialog, const QString& text) {
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        if (b->text() == text) return b;
    }
    return nullptr;
}

// Gives whole label texts. The tests call contains() on the list, which compares entire entries,
// so a label with the right sentence plus something extra does not match.
QStringList labelTexts(QDialog* dialog) {
    QStringList out;
    for (QLabel* label : dialog->findChildren<QLabel*>()) out << label->text();
    return out;
}

// Builds the manifest of a full package; the default version is newer than the 1.0.9 the client
// reports in these tests. The digest is put in upper case here, while oneUpdateAtATime passes it
// as sha256Hex returns it, and the client has to accept both.
Json manifestFor(const StubBackend& src, const QByteArray& package,
                 const QString& version = QStringLiteral("2.0.0")) {
    return Json{{"version", toStd(version)},
                {"url", toStd(src.origin() + QStringLiteral("/pkg.zip"))},
                {"sha256", toStd(sha256Hex(package).toUpper())},
                {"notes", "修复若干问题"},
                {"size", package.size()}};
}

// Adds the per-file part to a manifest and serves the gzip copies.
void offerFiles(StubBackend& src, Json& manifest, const QList<QPair<QString, QByteArray>>& files) {
    // The base ends in a slash because a file's address is the base, its path and ".gz" put
    // together: "bin/b.dll" is served at /files/bin/b.dll.gz.
    manifest["files_base"] = toStd(src.origin() + QStringLiteral("/files/"));
    Json list = Json::array();
    for (const auto& [path, content] : files) {
        // The digest and "size" describe the unpacked content, while "packed" is the length of the
        // gzip copy, which is what travels over the network.
        const QByteArray packed = gzipped(content);
        list.push_back(Json{{"path", toStd(path)},
                            {"sha256", toStd(sha256Hex(content))},
                            {"size", content.size()},
                            {"packed", packed.size()}});
        src.on("GET", QStringLiteral("/files/") + path + QStringLiteral(".gz"),
               StubReply::text(packed, 200));
    }
    // Replaces any list already in the manifest, so a test that wants an extra entry has to append
    // it after this call.
    manifest["files"] = list;
}

}  // namespace

// QtTest calls init() before and cleanup() after each test row, so a row gets its own
// installation, runner, server and window. The client's settings are static, though, and have to
// be set and put back by hand.
class TestUpdateDialogs : public QObject {
    Q_OBJECT

private:
    // Owns _page and _snack as Qt children, so deleting the window deletes them as well.
    QWidget* _window = nullptr;
    QWidget* _page = nullptr;
    SnackBarHost* _snack = nullptr;
    // Codes passed to the exit hook. The hook returns instead of ending the process, so a list of
    // exactly {0} means one clean exit, and an empty list means the client would have kept
    // running.
    QList<int> _exits;
    std::unique_ptr<TempInstall> _install;
    std::unique_ptr<ScopedRunner> _runner;
    std::unique_ptr<StubBackend> _src;
    QByteArray _package;

    // Accepts the confirmation once it shows.
    bool acceptConfirmation() {
        // The polling lambda assigns and tests in one step, so after a successful wait the pointer
        // is the visible dialog and can be clicked without a second lookup.
        QDialog* confirm = nullptr;
        if (!QTest::qWaitFor(
                [&] { return (confirm = visibleDialog(QStringLiteral("updateConfirmDialog"))); },
                5000)) {
            return false;
        }
        button(confirm, QStringLiteral("立即更新"))->click();
        return true;
    }

    // Answers the manifest request with `answer` and starts a check, as the operator's click
    // (or, silent, the automatic one) would.
    std::shared_ptr<TaskResult<void>> startCheck(const StubReply& answer,
                                                 UpdatePromptOptions options = {}) {
        // The answer has to be registered first, because runTask starts the coroutine at once and
        // the request may go out before it returns.
        _src->on("GET", "/version.json", answer);
        return runTask(checkAndPromptUpdate(_page, options));
    }

    // Offers `manifest`, accepts it and waits for the update to end; false when no
    // confirmation showed or the update did not end in time.
    bool acceptedUpdateEnds(const Json& manifest) {
        // The short circuit skips the second wait when no confirmation appeared. True says that
        // the task ended, not how; callers look at _exits, the messages or the request counts for
        // that.
        auto r = startCheck(StubReply::json(manifest));
        return acceptConfirmation() && QTest::qWaitFor([&] { return r->done; }, 10000);
    }

    // The failure dialog once it shows; null when it does not.
    static QDialog* failureDialog() {
        // The wait's own result is not needed: each poll overwrites the pointer, so it is null
        // after a timeout and the visible dialog otherwise.
        QDialog* failure = nullptr;
        QTest::qWaitFor(
            [&] { return (failure = visibleDialog(QStringLiteral("updateFailureDialog"))); },
            10000);
        return failure;
    }

    // Every name a failed update would clean up, in a folder that stands for the updates
    // folder, one of them a file the client never writes.
    static bool writeBait(const QString& updates) {
        // The 1.0.10 entries are found by an update only if its manifest offers that version, as
        // aRefusedLinkedFolderIsLeftAsItWas does.
        for (const QString& name :
             {QStringLiteral("corvane-update.zip"), QStringLiteral("updater.bat"),
              QStringLiteral("updater.vbs"), QStringLiteral("1.0.10/files/a.dll"),
              QStringLiteral("1.0.10/files/bin/b.dll"),
              QStringLiteral("1.0.10/files/never-written.txt")}) {
            // The content includes the file's name, so a comparison of the tree notices an
            // exchanged or overwritten file as well as a missing one.
            if (!writeBytes(updates + u'/' + name, "bait " + name.toUtf8())) return false;
        }
        return true;
    }

private slots:
    void init() {
        _exits.clear();
        // Replaces the real exit, which would end the test program in the middle of a row.
        update_script::exitApplication = [this](int code) { _exits << code; };
        // Hashing inside the process keeps the recorded runs to the hand-over alone, which is why
        // tests can expect exactly one run.
        UpdateService::hasher = UpdateService::Hasher::inProcess;
        _install = std::make_unique<TempInstall>();
        _runner = std::make_unique<ScopedRunner>();
        _src = std::make_unique<StubBackend>(QString());
        QVERIFY(_src->start());
        // Read after start(), since the origin has to name the server that is now listening.
        ApiConfig::updateBaseUrl = _src->origin();
        // The text is 27 bytes long, so the package has 27 × 40000 = 1080000 bytes, which _mb
        // shows as "1.0". It starts like a zip file but is not one; nothing here unpacks it.
        _package = QByteArray("PK\x03\x04 corvane 2.0.0 package ").repeated(40000);
        _src->on("GET", "/pkg.zip", StubReply::text(_package, 200, "application/zip"));

        _window = new QWidget;
        _window->resize(900, 600);
        // A child of the window rather than of the page, so it survives a test that deletes the
        // page.
        _snack = new SnackBarHost(_window);
        _page = new QWidget(_window);
        _window->show();
        QVERIFY(QTest::qWaitForWindowExposed(_window));
    }
    // Runs after a failed test too, so it has to cope with open dialogs, an unfinished update and
    // a page that is already gone.
    void cleanup() {
        // A failed QVERIFY leaves its test at once, with its dialog possibly still open.
        // deleteLater() is harmless if deleting the window takes the dialog along first, because
        // destroying an object also drops its pending events.
        for (QDialog* d : visibleDialogs()) d->deleteLater();
        delete _window;
        _window = nullptr;
        _runner.reset();
        _src.reset();
        _install.reset();
        // This setting and the ones below are static and would otherwise carry over into the next
        // test.
        ApiConfig::updateBaseUrl.clear();
        UpdateService::manifestTimeoutMs = 15000;
        // The recording hook captures this fixture. An empty one takes its place so that no later
        // call can reach the fixture after it is gone.
        update_script::exitApplication = [](int) {};
    }

    void mb_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0.0";
        // 1572864 is 1.5 × 1048576, so a megabyte here is 1024 × 1024 bytes.
        QTest::newRow("one and a half") << qint64(1572864) << "1.5";
        QTest::newRow("rounds up") << qint64(104858) << "0.1";
        // 52000 / 1048576 is about 0.0496, just under the 0.05 at which one decimal would turn
        // into "0.1".
        QTest::newRow("rounds down") << qint64(52000) << "0.0";
        // The first factor is widened before multiplying, because 10737418240 does not fit in a
        // 32-bit int. The expected text also fixes that large sizes stay in megabytes, without
        // digit grouping.
        QTest::newRow("large") << qint64(10) * 1024 * 1024 * 1024 << "10240.0";
    }
    void mb() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(_mb(bytes), text);
    }

    // The automatic check shows nothing at all unless a newer release exists.
    void silentCheckShowsNothing_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("unreachable") << "unreachable";
        QTest::newRow("server error") << "500";
        // No branch in the test handles this value, so /version.json is simply left unregistered
        // on the stub.
        QTest::newRow("no manifest") << "404";
        QTest::newRow("current") << "current";
        QTest::newRow("not json") << "garbage";
    }
    // Sets up its own answers rather than calling startCheck, which registers one for every check;
    // the unreachable and 404 rows need the request to meet none.
    void silentCheckShowsNothing() {
        QFETCH(QString, answer);
        if (answer == u"unreachable")
            ApiConfig::updateBaseUrl = QStringLiteral("http://127.0.0.1:1");
        if (answer == u"500") _src->on("GET", "/version.json", StubReply::text("x", 500));
        if (answer == u"current") {
            _src->on("GET", "/version.json",
                     StubReply::json(manifestFor(*_src, _package, QStringLiteral("1.0.9"))));
        }
        if (answer == u"garbage") _src->on("GET", "/version.json", StubReply::text("<html>", 200));
        DialogWatcher watcher;
        auto r = runTask(checkAndPromptUpdate(_page, {.silent = true}));
        QTRY_VERIFY_WITH_TIMEOUT(r->done, 10000);
        // The failure must be absorbed inside the coroutine: an error that escaped it would show
        // up here even though the operator saw nothing.
        QVERIFY(!r->error);
        QVERIFY(watcher.shown.isEmpty());
        QVERIFY(!_snack->isShowing());
    }

    void interactiveCheckWhenCurrent() {
        DialogWatcher watcher;
        // The delay keeps the request open for a while, so the check really passes through its
        // loading phase.
        auto r = startCheck(
            StubReply::json(manifestFor(*_src, _package, QStringLiteral("1.0.9"))).after(100));
        QTRY_VERIFY(r->done);
        QCOMPARE(watcher.shown, QStringList{QStringLiteral("updateLoadingDialog")});
        // Waited for separately, because the loading dialog may still be closing when the task
        // reports that it is done.
        QTRY_VERIFY(visibleDialogs().isEmpty());
        QVERIFY(_snack->isShowing());
        QCOMPARE(_snack->text(), QStringLiteral("已是最新版本（v1.0.9）"));
    }

    void interactiveCheckFailure() {
        auto r = startCheck(StubReply::text("boom", 500));
        QDialog* failure = nullptr;
        QTRY_VERIFY((failure = visibleDialog(QStringLiteral("updateFailureDialog"))));
        // The loading dialog has to be gone by the time the failure shows, so that the operator
        // never faces both.
        QVERIFY(!visibleDialog(QStringLiteral("updateLoadingDialog")));
        QCOMPARE(failure->windowTitle(), QStringLiteral("检查更新失败"));
        // The label holds the reason, an empty line and then the advice. The whole text is
        // compared, so a change to any of the three parts shows here.
        QVERIFY(labelTexts(failure).contains(
            QStringLiteral("更新源返回 HTTP 500\n\n请检查网络连接后重试。")));
        // The check is still waiting for the operator's answer; it ends only after the button
        // below is clicked.
        QVERIFY(!r->done);
        button(failure, QStringLiteral("知道了"))->click();
        QTRY_VERIFY(r->done);
        QVERIFY(!_snack->isShowing());
    }

    // The loading dialog goes away with the check even when the page has gone first; nothing
    // else is shown then.
    void pageClosedDuringCheck() {
        DialogWatcher watcher;
        // The answer is an error on purpose: with the page still there it would open a failure
        // dialog. The delay leaves time to delete the page while the request is under way.
        auto r = startCheck(StubReply::text("boom", 500).after(200));
        QTRY_VERIFY(visibleDialog(QStringLiteral("updateLoadingDialog")));
        delete _page;
        // The window no longer knows the deleted page, so cleanup() is unaffected; clearing the
        // pointer keeps it from dangling.
        _page = nullptr;
        QTRY_VERIFY(r->done);
        QTRY_VERIFY(visibleDialogs().isEmpty());
        QCOMPARE(watcher.shown, QStringList{QStringLiteral("updateLoadingDialog")});
    }

    void confirmationText_data() {
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("shown");
        // The tags in the notes come from the update source and must appear as typed, not as bold
        // text.
        QTest::newRow("notes") << "修复若干问题\n<b>不是标记</b>"
                               << "当前版本：v1.0.9\n\n修复若干问题\n<b>不是标记</b>";
        QTest::newRow("no notes") << ""
                                  << "当前版本：v1.0.9\n\n推荐尽快更新。";
    }
    void confirmationText() {
        QFETCH(QString, notes);
        QFETCH(QString, shown);
        Json manifest = manifestFor(*_src, _package);
        manifest["notes"] = toStd(notes);
        // A silent check still asks when a newer release exists; being silent covers just the
        // loading, up-to-date and failure cases.
        auto r = startCheck(StubReply::json(manifest), {.silent = true});
        QDialog* confirm = nullptr;
        QTRY_VERIFY((confirm = visibleDialog(QStringLiteral("updateConfirmDialog"))));
        QCOMPARE(confirm->windowTitle(), QStringLiteral("发现新版本 v2.0.0"));
        auto* body = confirm->findChild<QLabel*>(QStringLiteral("updateNotes"));
        QVERIFY(body);
        QCOMPARE(body->text(), shown);
        // text() returns the same string whether or not the label interprets markup, so the
        // comparison above cannot tell. By default a QLabel guesses the format and would render
        // the tags.
        QCOMPARE(body->textFormat(), Qt::PlainText);
        QVERIFY(button(confirm, QStringLiteral("稍后")));
        button(confirm, QStringLiteral("稍后"))->click();
        QTRY_VERIFY(r->done);
    }

    // "稍后", and closing the dialog without an answer, download nothing.
    void declineDownloadsNothing_data() {
        QTest::addColumn<bool>("later");
        QTest::newRow("later") << true;
        QTest::newRow("closed") << false;
    }
    void declineDownloadsNothing() {
        QFETCH(bool, later);
        DialogWatcher watcher;
        auto r = startCheck(StubReply::json(manifestFor(*_src, _package)));
        QDialog* confirm = nullptr;
        QTRY_VERIFY((confirm = visibleDialog(QStringLiteral("updateConfirmDialog"))));
        if (later) {
            button(confirm, QStringLiteral("稍后"))->click();
        } else {
            // Escape makes a QDialog reject itself, which stands for closing the confirmation
            // without choosing a button.
            QTest::keyClick(confirm, Qt::Key_Escape);
        }
        QTRY_VERIFY(r->done);
        QCOMPARE(_src->count("GET", "/pkg.zip"), 0);
        // Asks the watcher rather than the screen, so a progress dialog that appeared briefly and
        // closed again would be noticed too.
        QVERIFY(!watcher.shown.contains(QStringLiteral("updateProgressDialog")));
        QVERIFY(_exits.isEmpty());
    }

    void fullPackageUpdate() {
        DialogWatcher watcher;
        QVERIFY(acceptedUpdateEnds(manifestFor(*_src, _package)));
        QCOMPARE(_exits, QList<int>{0});
        QVERIFY(visibleDialogs().isEmpty());

        QCOMPARE(watcher.messages.first(), QStringLiteral("准备下载..."));
        // Both places in the message are filled by one arg() call, since it replaces every
        // occurrence of %1: the 1080000 bytes give "下载中 1.0 MB / 1.0 MB".
        const QString total = _mb(_package.size());
        QVERIFY(watcher.messages.contains(QStringLiteral("下载中 %1 MB / %1 MB").arg(total)));
        // The last two messages fix the order: the package is verified before the restart is
        // prepared.
        QCOMPARE(watcher.messages.mid(watcher.messages.size() - 2),
                 (QStringList{QStringLiteral("校验文件完整性..."),
                              QStringLiteral("正在准备重启并应用更新...")}));
        QVERIFY(watcher.progress.contains(std::optional<double>(1.0)));

        QCOMPARE((*_runner)->runs.size(), 1);
        QCOMPARE((*_runner)->runs[0].program,
                 UpdateService::systemTool(QStringLiteral("wscript.exe")));
        // The script tells the two kinds of update apart: it sets ZIP for a full package and STAGE
        // for staged files, as deltaUpdate checks.
        const QByteArray bat = readBytes(_install->updates() + QStringLiteral("/updater.bat"));
        QVERIFY(bat.contains("set \"ZIP="));
        // After the hand-over the package has to remain on disk, in contrast to digestMismatch,
        // where it is removed.
        QCOMPARE(readBytes(_install->updates() + QStringLiteral("/corvane-update.zip")), _package);
    }

    // A package whose digest differs ends in the failure dialog, and the client keeps running.
    void digestMismatch() {
        Json manifest = manifestFor(*_src, _package);
        // It has the length of a SHA-256 digest in hex, so it is wrong by its value and not by its
        // form.
        manifest["sha256"] = std::string(64, 'a');
        auto r = startCheck(StubReply::json(manifest));
        QVERIFY(acceptConfirmation());
        QDialog* failure = failureDialog();
        QVERIFY(failure);
        QVERIFY(!visibleDialog(QStringLiteral("updateProgressDialog")));
        QCOMPARE(failure->windowTitle(), QStringLiteral("更新失败"));
        QVERIFY(labelTexts(failure).contains(QStringLiteral("SHA256 mismatch\n\n请稍后重试。")));
        QVERIFY((*_runner)->runs.isEmpty());
        // The package that failed its check is gone.
        QVERIFY(!QFileInfo::exists(_install->updates() + QStringLiteral("/corvane-update.zip")));
        button(failure, QStringLiteral("知道了"))->click();
        QTRY_VERIFY(r->done);
        QVERIFY(_exits.isEmpty());
        // The flag has to be cleared on failure as well, or no further update could be started
        // until the client is restarted.
        QVERIFY(!isUpdateInProgress());
    }

    // A manifest that names a path outside the installation is trusted with nothing: the
    // update fails naming the path, and neither the files nor the package are fetched.
    void aManifestWithAnUnsafePathInstallsNothing_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("parent") << "../x";
        QTest::newRow("drive") << "C:\\x";
        // Enters a, leaves it and goes up once more, so it resolves to ../b although it does not
        // start with "..".
        QTest::newRow("parent inside") << "a/../../b";
        // CON is a device name reserved by Windows, so it is refused although it contains no
        // separator or "..".
        QTest::newRow("device") << "CON";
    }

    void aManifestWithAnUnsafePathInstallsNothing() {
        QFETCH(QString, path);
        Json manifest = manifestFor(*_src, _package);
        // The first entry is valid and served, so its request count below shows that one bad path
        // stops the good files too.
        offerFiles(*_src, manifest, {{QStringLiteral("a.dll"), "new a"}});
        manifest["files"].push_back(Json{
            {"path", toStd(path)}, {"sha256", std::string(64, 'b')}, {"size", 1}, {"packed", 1}});
        auto r = startCheck(StubReply::json(manifest));
        QVERIFY(acceptConfirmation());
        QDialog* failure = failureDialog();
        QVERIFY(failure);
        QCOMPARE(failure->windowTitle(), QStringLiteral("更新失败"));
        QVERIFY2(labelTexts(failure).contains(
                     QStringLiteral("更新清单包含不安全的路径：%1\n\n请稍后重试。").arg(path)),
                 qPrintable(labelTexts(failure).join(u'|')));
        // Other per-file problems fall back to the full package, as in deltaFailsOnSecondFile. An
        // unsafe path must not, because it puts the whole manifest in doubt.
        QCOMPARE(_src->count("GET", "/pkg.zip"), 0);
        QCOMPARE(_src->count("GET", "/files/a.dll.gz"), 0);
        QVERIFY((*_runner)->runs.isEmpty());
        button(failure, QStringLiteral("知道了"))->click();
        QTRY_VERIFY(r->done);
        QVERIFY(_exits.isEmpty());
    }

    // Without the script host (as on this platform) the hand-over fails after the per-file
    // copies passed: the update fails, the package is not fetched as well, and the staged
    // copies do not stay behind; nothing exits.
    void missingScriptHost() {
        (*_runner)->answer = [](const RunCall&) { return ProcessResult{}; };
        Json manifest = manifestFor(*_src, _package);
        offerFiles(*_src, manifest, {{QStringLiteral("a.dll"), "new a"}});
        DialogWatcher watcher;
        auto r = startCheck(StubReply::json(manifest));
        QVERIFY(acceptConfirmation());
        QDialog* failure = failureDialog();
        QVERIFY(failure);
        // The per-file copies passed; the hand-over failing is the update's failure, and the
        // package is not fetched as well.
        QCOMPARE((*_runner)->runs.size(), 1);
        // A fallback would have announced itself with this prefix, so its absence shows that the
        // failure was not treated as a reason to try the package.
        QVERIFY(std::none_of(
            watcher.messages.begin(), watcher.messages.end(),
            [](const QString& m) { return m.startsWith(QStringLiteral("增量更新不可用")); }));
        QCOMPARE(_src->count("GET", "/pkg.zip"), 0);
        // Staged copies and script are both removed, so a later attempt does not start from the
        // leftovers of this one.
        QVERIFY(!QFileInfo::exists(UpdateService::stagingDir(QStringLiteral("2.0.0"))));
        QVERIFY(!QFileInfo::exists(_install->updates() + QStringLiteral("/updater.bat")));
        button(failure, QStringLiteral("知道了"))->click();
        QTRY_VERIFY(r->done);
        QVERIFY(_exits.isEmpty());
    }

    // With the update folder, or the client's folder above it, a link to somewhere else, the
    // update is refused by name, and what the link points at is left exactly as it was: an
    // earlier package, both scripts and the version's staged files there, one of them a file
    // this client never wrote.
    void aRefusedLinkedFolderIsLeftAsItWas_data() {
        QTest::addColumn<QString>("linked");
        QTest::addColumn<bool>("perFile");
        QTest::newRow("client folder, package only") << "Corvane" << false;
        QTest::newRow("client folder, per-file") << "Corvane" << true;
        QTest::newRow("updates folder, package only") << "Corvane/updates" << false;
        QTest::newRow("updates folder, per-file") << "Corvane/updates" << true;
    }
    void aRefusedLinkedFolderIsLeftAsItWas() {
        QFETCH(QString, linked);
        QFETCH(bool, perFile);
        const QString cache = _install->root() + QStringLiteral("/local");
        const QString link = cache + u'/' + linked;
        const QString target = _install->root() + QStringLiteral("/elsewhere");
        // The target looks like what the link stands for, so every name the client would
        // clean up is there.
        QVERIFY(writeBait(linked == u"Corvane" ? target + QStringLiteral("/updates") : target));
        // Taken before the link exists, as the reference for the comparison at the end, which
        // covers names and contents.
        const QMap<QString, QByteArray> bait = tree(target);
        // QFile::link does not replace an existing entry, so the real folder has to make room
        // first.
        QVERIFY(QDir(link).removeRecursively());
        QVERIFY(QFile::link(target, link));

        // This version matches the bait's 1.0.10 folder, so following the link would hit those
        // files. It also counts as newer than 1.0.9 only if the parts are compared as numbers; as
        // text, "1.0.10" sorts before "1.0.9".
        Json manifest = manifestFor(*_src, _package, QStringLiteral("1.0.10"));
        if (perFile) {
            offerFiles(
                *_src, manifest,
                {{QStringLiteral("a.dll"), "new a"}, {QStringLiteral("bin/b.dll"), "new b"}});
        }
        DialogWatcher watcher;
        auto r = startCheck(StubReply::json(manifest));
        QVERIFY(acceptConfirmation());
        QDialog* failure = failureDialog();
        QVERIFY(failure);
        // The message names the link itself, not its target, even when the link is the parent of
        // the updates folder.
        const QString refusal = QStringLiteral("更新文件夹 %1 是一个链接，已拒绝使用")
                                    .arg(QDir::toNativeSeparators(link));
        QVERIFY2(labelTexts(failure).contains(refusal + QStringLiteral("\n\n请稍后重试。")),
                 qPrintable(labelTexts(failure).join(u'|')));
        // The per-file attempt meets the link first and gives the refusal as its reason for
        // falling back; the full package then meets the same link, and that refusal ends the
        // update.
        if (perFile) {
            QVERIFY(watcher.messages.contains(
                QStringLiteral("增量更新不可用（%1），改用完整安装包...").arg(refusal)));
        }
        QCOMPARE(tree(target), bait);
        QVERIFY(QFileInfo(link).isSymLink());
        // The refusal comes before the download, so nothing is requested that would have nowhere
        // to go.
        QCOMPARE(_src->count("GET", "/pkg.zip"), 0);
        QVERIFY((*_runner)->runs.isEmpty());
        button(failure, QStringLiteral("知道了"))->click();
        QTRY_VERIFY(r->done);
        QVERIFY(_exits.isEmpty());
    }

    // A folder swapped for a link while the update runs (here while the package is hashed) is
    // not cleaned up through: the package that failed its check stays where it was written
    // rather than a file of the same name going behind the link.
    void aFolderSwappedForALinkMidUpdateIsNotCleanedThrough_data() {
        QTest::addColumn<QString>("linked");
        QTest::newRow("client folder") << "Corvane";
        QTest::newRow("updates folder") << "Corvane/updates";
    }
    void aFolderSwappedForALinkMidUpdateIsNotCleanedThrough() {
        QFETCH(QString, linked);
        const QString link = _install->root() + QStringLiteral("/local/") + linked;
        const QString target = _install->root() + QStringLiteral("/elsewhere");
        // When the link replaces the client's folder, the updates folder lies one level below the
        // target; otherwise the target itself stands for the updates folder. Either way the bait
        // sits exactly where a path through the link would lead.
        QVERIFY(writeBait(linked == u"Corvane" ? target + QStringLiteral("/updates") : target));
        const QMap<QString, QByteArray> bait = tree(target);
        // This hasher goes through the process runner, which gives the test a moment when the
        // package is written but not yet verified. init() sets the in-process hasher again for the
        // next row.
        UpdateService::hasher = UpdateService::Hasher::certutil;
        (*_runner)->answer = [&](const RunCall&) {
            // The swap is made once; on a further call the path is already a link and must not be
            // moved away.
            if (!QFileInfo(link).isSymLink()) {
                // The real folder, with the downloaded package in it, moves aside and frees its
                // name for the link.
                QDir().rename(link, _install->root() + QStringLiteral("/moved"));
                QFile::link(target, link);
            }
            ProcessResult r;
            r.started = true;
            r.exitCode = 0;
            r.stdOut = QByteArray(64, 'b');  // a digest that does not match
            return r;
        };

        auto r = startCheck(StubReply::json(manifestFor(*_src, _package)));
        QVERIFY(acceptConfirmation());
        QDialog* failure = failureDialog();
        QVERIFY(failure);
        QVERIFY(labelTexts(failure).contains(QStringLiteral("SHA256 mismatch\n\n请稍后重试。")));
        // The bait contains a file with the package's name. Deleting by path after the failed
        // check would go through the link and remove that one.
        QCOMPARE(tree(target), bait);
        button(failure, QStringLiteral("知道了"))->click();
        QTRY_VERIFY(r->done);
        QVERIFY(_exits.isEmpty());
    }

    // A link left in an earlier attempt's staging tree (for the staging folder itself, a
    // folder or a file in it), or planted in the tree while the update runs, goes as a link:
    // what it points at is never emptied, and the update goes on as if it were not there.
    void aLinkInTheStagingTreeIsRemovedAsALink_data() {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<bool>("beforeTheRun");
        QTest::newRow("staging folder, before") << "" << true;
        QTest::newRow("folder in it, before") << "bin" << true;
        QTest::newRow("file in it, before") << "a.dll" << true;
        QTest::newRow("folder in it, at hand-over") << "extra" << false;
        QTest::newRow("file in it, at hand-over") << "extra.dll" << false;
    }
    void aLinkInTheStagingTreeIsRemovedAsALink() {
        QFETCH(QString, planted);
        QFETCH(bool, beforeTheRun);
        const QString victim = _install->root() + QStringLiteral("/victim");
        QVERIFY(writeBytes(victim + QStringLiteral("/keep.txt"), "keep"));
        QVERIFY(writeBytes(victim + QStringLiteral("/sub/deep.txt"), "deep"));
        const QString victimFile = _install->root() + QStringLiteral("/victim.txt");
        QVERIFY(writeBytes(victimFile, "victim file"));
        const QMap<QString, QByteArray> untouched = tree(victim);

        const QString staging = UpdateService::stagingDir(QStringLiteral("2.0.0"));
        // An empty name makes the staging folder itself the link; otherwise the link lies inside
        // it, for example at bin.
        const QString linkPath = planted.isEmpty() ? staging : staging + u'/' + planted;
        // Names ending in .dll link to the single file, the others to the folder, so both kinds of
        // link are covered.
        const QString linkTarget = planted.endsWith(u".dll") ? victimFile : victim;
        const auto plant = [&] {
            // A link cannot be created in a folder that does not exist, and before the run the
            // staging tree may not be there yet.
            makePrivateFolders(QFileInfo(linkPath).absolutePath());
            return QFile::link(linkTarget, linkPath);
        };
        if (beforeTheRun) {
            QVERIFY(plant());
        } else {
            // The script host is missing; just before it is asked for, a link appears among
            // the staged files.
            (*_runner)->answer = [&](const RunCall&) {
                plant();
                // The default result stands for a script host that did not start. The hand-over
                // therefore fails, and the clean-up runs with the link in the tree.
                return ProcessResult{};
            };
        }

        Json manifest = manifestFor(*_src, _package);
        offerFiles(*_src, manifest,
                   {{QStringLiteral("a.dll"), "new a"}, {QStringLiteral("bin/b.dll"), "new b"}});
        DialogWatcher watcher;
        auto r = startCheck(StubReply::json(manifest));
        QVERIFY(acceptConfirmation());
        if (beforeTheRun) {
            QTRY_VERIFY_WITH_TIMEOUT(r->done, 10000);
            // Staged over the link, and handed over without falling back to the package.
            QCOMPARE(_exits, QList<int>{0});
            QCOMPARE(_src->count("GET", "/pkg.zip"), 0);
            // The link has been replaced by the real thing: in the "bin" row, for example, it is
            // now a folder holding b.dll.
            QVERIFY(!QFileInfo(linkPath).isSymLink());
            QCOMPARE(readBytes(staging + QStringLiteral("/a.dll")), QByteArray("new a"));
            QCOMPARE(readBytes(staging + QStringLiteral("/bin/b.dll")), QByteArray("new b"));
        } else {
            QDialog* failure = failureDialog();
            QVERIFY(failure);
            QVERIFY(!QFileInfo(linkPath).isSymLink());
            // The link must not stop the clean-up either: the staging folder goes completely, link
            // included.
            QVERIFY(!QFileInfo::exists(staging));
            button(failure, QStringLiteral("知道了"))->click();
            QTRY_VERIFY(r->done);
        }
        // Removing the staging tree through a folder link would have deleted keep.txt and
        // sub/deep.txt here.
        QCOMPARE(tree(victim), untouched);
        // This guards against writing through a link: in the "a.dll" row, opening the staged path
        // without removing the link first would have put "new a" into this file.
        QCOMPARE(readBytes(victimFile), QByteArray("victim file"));
    }

    void deltaWhenInstallationMatches() {
        // The installed file equals the offered one, so there is nothing to fetch file by file
        // although the version is newer. The update then takes the full package instead of ending
        // without a change.
        QVERIFY(_install->put(QStringLiteral("a.dll"), "same a"));
        Json manifest = manifestFor(*_src, _package);
        offerFiles(*_src, manifest, {{QStringLiteral("a.dll"), "same a"}});
        DialogWatcher watcher;
        QVERIFY(acceptedUpdateEnds(manifest));
        QVERIFY(watcher.messages.contains(
            QStringLiteral("增量更新不可用（本地文件已与清单一致），改用完整安装包...")));
        QCOMPARE(_src->count("GET", "/pkg.zip"), 1);
        QCOMPARE(_src->count("GET", "/files/a.dll.gz"), 0);
        QCOMPARE(_exits, QList<int>{0});
    }

    void deltaNotWorthwhile() {
        // A changed file that hardly compresses and outweighs the whole package.
        QByteArray noise(_package.size(), Qt::Uninitialized);
        // A fixed seed gives the same bytes in each run, so the outcome does not depend on chance.
        quint32 state = 12345;
        for (char& c : noise) {
            state = state * 1103515245u + 12345u;
            // The top byte is used because the low bits of such a generator repeat after short
            // cycles, which gzip could compress.
            c = char(state >> 24);
        }
        Json manifest = manifestFor(*_src, _package);
        offerFiles(*_src, manifest, {{QStringLiteral("a.dll"), noise}});
        DialogWatcher watcher;
        QVERIFY(acceptedUpdateEnds(manifest));
        QVERIFY(watcher.messages.contains(
            QStringLiteral("增量更新不可用（整包更省），改用完整安装包...")));
        // The choice is made from the sizes in the manifest, so no file is fetched before the
        // package is preferred.
        QCOMPARE(_src->count("GET", "/files/a.dll.gz"), 0);
    }

    void deltaFailsOnSecondFile() {
        Json manifest = manifestFor(*_src, _package);
        offerFiles(*_src, manifest,
                   {{QStringLiteral("a.dll"), "new a"},
                    {QStringLiteral("b.dll"), "new b"},
                    {QStringLiteral("c.dll"), "c"}});
        // Registering the route again overrides the answer offerFiles has set, so the second of
        // the three files fails after the first could be fetched.
        _src->on("GET", "/files/b.dll.gz", StubReply::text("gone", 404));
        DialogWatcher watcher;
        QVERIFY(acceptedUpdateEnds(manifest));
        const int fallback = int(watcher.messages.indexOf(
            QStringLiteral("增量更新不可用（下载 b.dll 失败：HTTP 404），改用完整安装包...")));
        // indexOf gives -1 when the message is missing. Zero is ruled out as well, because the
        // fallback has to come after earlier messages.
        QVERIFY(fallback > 0);
        // The very next message is a download again: the package starts straight after the
        // fallback, with no further question to the operator.
        QVERIFY(watcher.messages.mid(fallback + 1).first().startsWith(QStringLiteral("下载中 ")));
        QCOMPARE(_src->count("GET", "/pkg.zip"), 1);
        QCOMPARE(_exits, QList<int>{0});
    }

    // The counter reads 1/3, 2/3, 3/3 and never 4/3; the staged files are handed over.
    void deltaUpdate() {
        Json manifest = manifestFor(*_src, _package);
        // None of the three is put into the installation, so they all count as changed; one lies
        // in a subfolder to cover nested paths.
        offerFiles(*_src, manifest,
                   {{QStringLiteral("a.dll"), QByteArray(3000, 'a')},
                    {QStringLiteral("bin/b.dll"), QByteArray(2000, 'b')},
                    {QStringLiteral("c.dll"), QByteArray(1000, 'c')}});
        DialogWatcher watcher;
        QVERIFY(acceptedUpdateEnds(manifest));
        QCOMPARE(_exits, QList<int>{0});
        QCOMPARE(_src->count("GET", "/pkg.zip"), 0);

        QStringList counters;
        for (const QString& m : watcher.messages) {
            QVERIFY(!m.contains(QStringLiteral("4/3")));
            // Download messages carry the counter after a " · " separator; section(..., 1) keeps
            // what follows the first one, such as "1/3 个文件".
            if (m.startsWith(QStringLiteral("下载中 ")))
                counters << m.section(QStringLiteral(" · "), 1);
        }
        // The size part changes more often than the counter, so the same counter turns up
        // repeatedly. Removing duplicates keeps first occurrences in their order, which gives the
        // sequence to compare.
        counters.removeDuplicates();
        QCOMPARE(counters, (QStringList{QStringLiteral("1/3 个文件"), QStringLiteral("2/3 个文件"),
                                        QStringLiteral("3/3 个文件")}));
        QVERIFY(std::any_of(watcher.messages.begin(), watcher.messages.end(), [](const QString& m) {
            return m.startsWith(QStringLiteral("增量更新 3 个文件，共 "));
        }));
        // endsWith on a list compares its last entry, so this has to be the final message and not
        // merely one of them.
        QVERIFY(
            watcher.messages.endsWith(QStringLiteral("增量校验通过，正在准备重启并应用更新...")));
        const QByteArray bat = readBytes(_install->updates() + QStringLiteral("/updater.bat"));
        QVERIFY(bat.contains("set \"STAGE="));
        // The staged copy is the unpacked content under its relative path, not the gzip data that
        // was downloaded.
        QCOMPARE(readBytes(UpdateService::stagingDir(QStringLiteral("2.0.0")) +
                           QStringLiteral("/bin/b.dll")),
                 QByteArray(2000, 'b'));
    }

    // A server that announces no length gives an indeterminate bar and the received size only.
    // Meanwhile the progress dialog cannot be dismissed.
    void packageWithoutLength() {
        TrickleServer server;
        // Without a Content-Length header the body ends when the server closes the connection, so
        // the client cannot know the total beforehand.
        server.head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
        // The first 1000 bytes arrive alone and the other 1079000 after the gap, which keeps the
        // progress dialog open long enough for the attempts to dismiss it.
        server.pieces = {_package.left(1000), _package.mid(1000)};
        server.gapMs = 100;
        QVERIFY(server.start());
        Json manifest = manifestFor(*_src, _package);
        // Only the package moves to this server; the manifest still comes from the stub, and its
        // digest still fits because the bytes are the same.
        manifest["url"] = toStd(server.origin() + QStringLiteral("/pkg.zip"));
        DialogWatcher watcher;
        auto r = startCheck(StubReply::json(manifest));
        QVERIFY(acceptConfirmation());
        QDialog* progress = nullptr;
        QTRY_VERIFY((progress = visibleDialog(QStringLiteral("updateProgressDialog"))));
        QTest::keyClick(progress, Qt::Key_Escape);
        // reject() and close() are separate ways out of a QDialog, besides the Escape key, and the
        // progress dialog has to withstand all three.
        progress->reject();
        progress->close();
        QVERIFY(progress->isVisible());
        // A QProgressBar whose minimum and maximum are both 0 shows a busy indicator instead of a
        // percentage.
        QCOMPARE(static_cast<UpdateProgressDialog*>(progress)->bar()->maximum(),
                 0);  // indeterminate

        QTRY_VERIFY_WITH_TIMEOUT(r->done, 10000);
        QCOMPARE(_exits, QList<int>{0});
        bool sawDownload = false;
        for (qsizetype i = 0; i < watcher.messages.size(); ++i) {
            const QString& m = watcher.messages[i];
            if (!m.startsWith(QStringLiteral("下载中 "))) continue;
            sawDownload = true;
            // A slash would mean that a total is shown. The manifest does state a size, but the
            // message must not present it as the length of this download.
            QVERIFY2(!m.contains(QLatin1Char('/')), qPrintable(m));
        }
        // Without this the loop would also pass if no download message had been recorded at all.
        QVERIFY(sawDownload);
        QVERIFY(
            watcher.messages.contains(QStringLiteral("下载中 %1 MB").arg(_mb(_package.size()))));
    }

    // Two confirmations accepted at once start one update.
    void oneUpdateAtATime() {
        // The delay keeps the first update in its download while the second is started and the
        // flag is checked.
        _src->on("GET", "/pkg.zip", StubReply::text(_package, 200).after(200));
        UpdateInfo info;
        info.version = QStringLiteral("2.0.0");
        info.url = _src->origin() + QStringLiteral("/pkg.zip");
        info.sha256 = sha256Hex(_package);
        // Calls the update step directly, skipping check and confirmation. The first call runs up
        // to its first wait before the second begins, so the second finds an update in progress.
        auto first = runTask(_downloadAndApply(_page, info));
        auto second = runTask(_downloadAndApply(_page, info));
        // No event loop has run since the second call, so it must have returned at once without
        // waiting for anything.
        QVERIFY(second->done);
        QVERIFY(isUpdateInProgress());
        QTRY_VERIFY_WITH_TIMEOUT(first->done, 10000);
        QCOMPARE(_src->count("GET", "/pkg.zip"), 1);
        QCOMPARE(_exits, QList<int>{0});
        QVERIFY(!isUpdateInProgress());
    }
};

// Creates the QApplication the widgets need and runs the private slots as tests. The include after
// it is needed because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestUpdateDialogs)
#include "test_update_dialogs.moc"
