// The staging folder of updates is the user's own: nothing another local user planted there
// (a link for the folder or for any file the client writes, a folder of theirs, a folder
// others may write into) is ever written through; and a failed update leaves nothing behind.
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

#include "core/safe_paths.h"
#include "services/update_service.h"
#include "support/hostile_names.h"
#include "support/qtest_coro.h"
#include "support/stub_backend.h"
#include "update_fixtures.h"

namespace {

// A file outside the updates folder that a planted link points at: it must stay as it is.
struct Victim {
    // Both members are initialised before the body runs, so the file is written with the final
    // path and content. The root must exist already, so a test creates its TempInstall first.
    explicit Victim(const QString& root) : path(root + QStringLiteral("/victim.txt")) {
        writeBytes(path, original);
    }
    // A missing or unreadable file reads as empty bytes, so removing the victim also counts as
    // touching it.
    bool untouched() const { return readBytes(path) == original; }
    QString path;
    QByteArray original = "the other user's file";
};

// Gives an empty text when there is no exception, so it can be used in a failure message without a
// check first.
QString errorOf(const std::exception_ptr& e) {
    return e ? errorText(e) : QString();
}

}  // namespace

// Each test sets up its own TempInstall, then plants something in the updates folder or spoils it,
// and only then lets a fresh service work on it. The checks look at the disk afterwards, not just
// at the reported error.
class TestUpdateStaging : public QObject {
    Q_OBJECT

private slots:
    // A link where the package, a script or a staged file goes is removed and a real file
    // written; what the link pointed at is unchanged.
    void aPlantedFileLinkIsReplacedNeverFollowed_data() {
        // The name also selects the operation in the test body: the archive is written by
        // download, the staged file by downloadDelta and both scripts by launchUpdater.
        QTest::addColumn<QString>("name");
        QTest::newRow("package") << "corvane-update.zip";
        QTest::newRow("batch script") << "updater.bat";
        QTest::newRow("script host file") << "updater.vbs";
        QTest::newRow("staged file") << "2.0.0/files/corvane.exe";
    }

    void aPlantedFileLinkIsReplacedNeverFollowed() {
        QFETCH(QString, name);
        TempInstall install;
        ScopedRunner runner;
        runner->answer = [](const RunCall&) {
            ProcessResult r;
            r.started = true;
            r.exitCode = 0;
            return r;
        };
        Victim victim(install.root());
        const QString planted = install.updates() + u'/' + name;
        // Every missing parent is made accessible to the owner alone. For
        // "2.0.0/files/corvane.exe" that means "2.0.0" and "files"; with wider rights the service
        // would refuse the folder and never reach the link.
        QVERIFY(writeBytes(planted + QStringLiteral(".tmp"), ""));  // makes its folder
        QFile::remove(planted + QStringLiteral(".tmp"));
        // The first argument is the target, the second the link that is created.
        QVERIFY(QFile::link(victim.path, planted));

        StubBackend src{QString()};
        QVERIFY(src.start());
        const QByteArray content = "new executable";
        // The same bytes are served plain as the package and gzipped as the single file, so one
        // manifest serves both kinds of download.
        src.on("GET", "/pkg.zip", StubReply::text(content, 200));
        src.on("GET", "/files/corvane.exe.gz", StubReply::text(gzipped(content), 200));
        UpdateInfo info;
        info.version = QStringLiteral("2.0.0");
        info.url = src.origin() + QStringLiteral("/pkg.zip");
        info.filesBase = src.origin() + QStringLiteral("/files");
        // Digest and first size describe the unpacked file, the last number the gzipped transfer.
        info.files.append({QStringLiteral("corvane.exe"), sha256Hex(content), content.size(),
                           gzipped(content).size()});

        UpdateService service;
        std::exception_ptr error;
        if (name.endsWith(u".zip")) {
            auto r = runTask(service.download(info, nullptr));
            QTRY_VERIFY_WITH_TIMEOUT(r->done, 10000);
            error = r->error;
        } else if (name.startsWith(u"2.0.0")) {
            auto r = runTask(service.downloadDelta(info, DeltaPlan{info.files}, nullptr));
            QTRY_VERIFY_WITH_TIMEOUT(r->done, 10000);
            error = r->error;
        } else {
            // The package need not exist for this: the hand-over writes both scripts, and
            // whichever one was planted as a link is replaced on the way.
            auto r = runTask(service.launchUpdater(UpdateService::packagePath()));
            QTRY_VERIFY_WITH_TIMEOUT(r->done, 10000);
            error = r->error;
        }
        QVERIFY2(!error, qPrintable(errorOf(error)));
        // An untouched victim alone would also pass if nothing had been written. The two checks
        // after it show that a real file took the link's place; isFile() follows links, so it
        // could not show that by itself.
        QVERIFY(victim.untouched());
        QVERIFY(!QFileInfo(planted).isSymLink());
        QVERIFY(QFileInfo(planted).isFile());
    }

    // The folders themselves: a link, another user's folder or one others may write into is
    // refused with a clear message, before anything is written.
    void anUnsafeFolderIsRefused_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("updates folder is a link") << "link"
                                                  << "是一个链接";
        QTest::newRow("version folder is a link") << "version link"
                                                  << "是一个链接";
        // Any bit for the group or the others is too wide: either could plant or read a file.
        QTest::newRow("world-readable (0777)") << "mode 0777"
                                               << "可被其他用户访问";
        QTest::newRow("others may read (0705)") << "mode 0705"
                                                << "可被其他用户访问";
        QTest::newRow("group may read (0750)") << "mode 0750"
                                               << "可被其他用户访问";
        QTest::newRow("group may write (0770)") << "mode 0770"
                                                << "可被其他用户访问";
        QTest::newRow("group may only enter (0710)") << "mode 0710"
                                                     << "可被其他用户访问";
        QTest::newRow("another user's") << "owner"
                                        << "属于其他用户";
    }

    void anUnsafeFolderIsRefused() {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        TempInstall install;
        const QString updates = install.updates();
        const QString elsewhere = install.root() + QStringLiteral("/elsewhere");
        QVERIFY(QDir().mkpath(elsewhere));
        if (fault == u"link") {
            // TempInstall has already made this folder, and a link cannot be created over an
            // existing entry.
            QVERIFY(QDir(updates).removeRecursively());
            QVERIFY(QFile::link(elsewhere, updates));
        } else if (fault == u"version link") {
            // Here the updates folder itself is in order, so the check has to go down to the
            // version folder as well.
            QVERIFY(QFile::link(elsewhere, updates + QStringLiteral("/2.0.0")));
        } else if (fault.startsWith(u"mode ")) {
            // Skips the five characters of "mode " and reads the rest as octal: "mode 0750" gives
            // 0750, which is 488 in decimal.
            const auto mode = mode_t(fault.mid(5).toUInt(nullptr, 8));
            // The mode is set with chmod because the process's umask could remove bits from a
            // newly made folder. The owner keeps full rights in each row, so writing would succeed
            // and only a check of the mode can refuse it.
            QVERIFY(::chmod(QFile::encodeName(updates).constData(), mode) == 0);
        } else if (::geteuid() != 0) {
            // Changing a folder's owner needs root, so an ordinary run skips this one row and
            // still covers the others.
            QSKIP("only root can hand a folder to another user");
        } else {
            // Root can write into the folder even after giving it away, so the refusal has to come
            // from comparing owners, not from a failed write.
            QVERIFY(::chown(QFile::encodeName(updates).constData(), 65534, 65534) == 0);
        }

        StubBackend src{QString()};
        QVERIFY(src.start());
        const QByteArray content = "new";
        // The file is served correctly, so a missing or broken download cannot be the cause of the
        // error.
        src.on("GET", "/files/a.dll.gz", StubReply::text(gzipped(content), 200));
        UpdateInfo info;
        info.version = QStringLiteral("2.0.0");
        info.filesBase = src.origin() + QStringLiteral("/files");
        info.files.append(
            {QStringLiteral("a.dll"), sha256Hex(content), content.size(), gzipped(content).size()});
        UpdateService service;
        auto r = runTask(service.downloadDelta(info, DeltaPlan{info.files}, nullptr));
        QTRY_VERIFY_WITH_TIMEOUT(r->done, 10000);
        QVERIFY(r->error);
        QVERIFY2(errorOf(r->error).contains(message), qPrintable(errorOf(r->error)));
        // The folder is checked before the network is used: not a single request may have arrived.
        QCOMPARE(src.requests().size(), 0);
        // In the two link rows this is where a followed link would have put the files.
        QVERIFY(QDir(elsewhere).isEmpty());
    }

    // The client makes its folders private to the user.
    void theFoldersItMakesArePrivate() {
        TempInstall install;
        // TempInstall made this folder and its parent private itself. Both are removed so that the
        // modes checked below are the client's doing and not the fixture's.
        QVERIFY(QDir(install.updates()).removeRecursively());
        QVERIFY(QDir(QFileInfo(install.updates()).absolutePath()).removeRecursively());
        StubBackend src{QString()};
        QVERIFY(src.start());
        src.on("GET", "/pkg.zip", StubReply::text("pkg", 200));
        UpdateInfo info;
        info.url = src.origin() + QStringLiteral("/pkg.zip");
        UpdateService service;
        auto r = runTask(service.download(info, nullptr));
        QTRY_VERIFY_WITH_TIMEOUT(r->done, 10000);
        QVERIFY2(!r->error, qPrintable(errorOf(r->error)));
        for (const QString& folder :
             {QFileInfo(install.updates()).absolutePath(), install.updates()}) {
            // Hides the UpdateInfo of the same name inside the loop. The word struct is needed
            // because stat is also the name of a function.
            struct stat info {};
            // lstat describes the entry itself, so a link in place of the folder would not pass
            // with its target's mode.
            QVERIFY(::lstat(QFile::encodeName(folder).constData(), &info) == 0);
            // The mask removes the file type bits, which st_mode holds as well; 0700 leaves
            // nothing for the group or others.
            QCOMPARE(int(info.st_mode & 0777), 0700);
        }
    }

    // A failed update takes back what it wrote and nothing else: an earlier package, earlier
    // scripts, another version's staged files and a version folder that was there before it
    // (and what is in it) stay as they were.
    void aFailedUpdateTakesBackOnlyWhatItWrote_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QStringList>("earlier");  // below the updates folder
        QTest::addColumn<QStringList>("left");     // the updates folder's entries afterwards
        // Another version's staged file is part of each row, so a clean-up that swept the whole
        // updates folder would be noticed.
        const QString other = QStringLiteral("1.9.0/files/keep.dll");
        // The last column lists top-level entries in name order, so "1.9.0/files/keep.dll" appears
        // as "1.9.0". No row has an earlier copy of a file that its update manages to overwrite,
        // since the old bytes could not come back; this one therefore has scripts but no package.
        QTest::newRow("package fails its check")
            << "digest" << QStringList{"updater.bat", "updater.vbs", other}
            << QStringList{"1.9.0", "updater.bat", "updater.vbs"};
        // The download fails before it has a replacement, so the earlier package must survive with
        // its old bytes.
        QTest::newRow("package not served")
            << "404" << QStringList{"corvane-update.zip", "updater.vbs", other}
            << QStringList{"1.9.0", "corvane-update.zip", "updater.vbs"};
        QTest::newRow("package hand-over fails")
            << "package hand-over" << QStringList{other} << QStringList{"1.9.0"};
        QTest::newRow("staged hand-over fails")
            << "staged hand-over" << QStringList{"corvane-update.zip", other}
            << QStringList{"1.9.0", "corvane-update.zip"};
        // Staging adds "2.0.0/files" beside the notes. The clean-up must remove that part but keep
        // the folder, which it did not create.
        QTest::newRow("staged into a version folder that was there")
            << "staged hand-over" << QStringList{"2.0.0/notes.txt", other}
            << QStringList{"1.9.0", "2.0.0"};
    }

    void aFailedUpdateTakesBackOnlyWhatItWrote() {
        QFETCH(QString, failure);
        QFETCH(QStringList, earlier);
        QFETCH(QStringList, left);
        TempInstall install;
        ScopedRunner runner;
        runner->answer = [](const RunCall&) { return ProcessResult{}; };  // no script host
        for (const QString& name : earlier)
            QVERIFY(writeBytes(install.updates() + u'/' + name, "earlier " + name.toUtf8()));
        // Taken after the earlier files are written and before the service exists, so any later
        // difference is the update's doing.
        const QMap<QString, QByteArray> before = tree(install.updates());

        StubBackend src{QString()};
        QVERIFY(src.start());
        const QByteArray content = "new a";
        src.on("GET", "/pkg.zip",
               failure == u"404" ? StubReply::text("gone", 404) : StubReply::text("pkg", 200));
        src.on("GET", "/files/a.dll.gz", StubReply::text(gzipped(content), 200));
        UpdateInfo info;
        info.version = QStringLiteral("2.0.0");
        info.url = src.origin() + QStringLiteral("/pkg.zip");
        // Well formed but not the digest of "pkg". The download still succeeds with it; only
        // verifySha256 compares it.
        info.sha256 = QString(64, u'a');
        info.filesBase = src.origin() + QStringLiteral("/files");
        info.files.append(
            {QStringLiteral("a.dll"), sha256Hex(content), content.size(), gzipped(content).size()});

        UpdateService service;
        // True only if the task ended within ten seconds and with an error; a timeout or a success
        // gives false. QTRY_VERIFY cannot be used here, as it leaves the function with a plain
        // return and this lambda has to return a bool.
        const auto failed = [](const auto& r) {
            return QTest::qWaitFor([&] { return r->done; }, 10000) && r->error;
        };
        if (failure.startsWith(u"staged")) {
            auto staged = runTask(service.downloadDelta(info, DeltaPlan{info.files}, nullptr));
            QTRY_VERIFY_WITH_TIMEOUT(staged->done, 10000);
            // Staging has to succeed first, so that there is something to take back when the
            // hand-over fails.
            QVERIFY2(!staged->error, qPrintable(errorOf(staged->error)));
            QVERIFY(failed(runTask(service.launchStagedUpdater(*staged->value))));
        } else {
            auto downloaded = runTask(service.download(info, nullptr));
            // In this row the download itself is the failing step. In the others it must succeed,
            // and its result goes on to the digest check or the hand-over.
            if (failure == u"404") {
                QVERIFY(failed(downloaded));
            } else {
                QTRY_VERIFY_WITH_TIMEOUT(downloaded->done, 10000);
                QVERIFY2(!downloaded->error, qPrintable(errorOf(downloaded->error)));
                QVERIFY(failed(failure == u"digest"
                                   ? runTask(service.verifySha256(*downloaded->value, info.sha256))
                                   : runTask(service.launchUpdater(*downloaded->value))));
            }
        }
        // Called on the service that did the work, after the failure: the failed steps above are
        // not expected to have cleaned up by themselves.
        service.discardCreated();

        QCOMPARE(tree(install.updates()), before);
        // The comparison before this covers files only, so an empty "2.0.0" folder left behind
        // would show up only in this list.
        QStringList entries =
            QDir(install.updates()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
        QCOMPARE(entries, left);
    }

    // A manifest naming the version and a file by a hostile name: the manifest is refused as a
    // whole, or the file is staged inside the version's staging folder and nothing else
    // anywhere changes.
    void everyHostileManifestNameStaysInside_data() { hostile_names::addRows(); }
    void everyHostileManifestNameStaysInside() {
        QFETCH(QString, name);
        TempInstall install;
        // Both sentinel files lie below the root whose tree is compared at the end, so a name that
        // climbs out of the staging folder and overwrites one is caught.
        const QString outside = install.root() + QStringLiteral("/outside.txt");
        QVERIFY(writeBytes(outside, "sentinel"));
        QVERIFY(install.put(QStringLiteral("keep.dll"), "installed"));
        StubBackend src{QString()};
        QVERIFY(src.start());

        const QByteArray content = "staged bytes";
        const QByteArray packed = gzipped(content);
        // One hostile name serves as version and as file path, so folder naming and path checking
        // are both tried with it.
        const Json manifest = {
            {"version", name.toStdString()},
            {"url", (src.origin() + QStringLiteral("/pkg.zip")).toStdString()},
            {"files_base", (src.origin() + QStringLiteral("/files")).toStdString()},
            {"files", Json::array({{{"path", name.toStdString()},
                                    {"sha256", sha256Hex(content).toStdString()},
                                    {"size", content.size()},
                                    {"packed", packed.size()}}})}};
        const UpdateInfo info = UpdateInfo::fromJson(manifest);

        // The version always becomes one plain folder inside the updates folder.
        const QString staging = UpdateService::stagingDir(info.version);
        // The staging folder is the last part of updates/version/files, so one step up is the
        // version folder and two are the updates folder. For "2.0.0" the segment checked is
        // "2.0.0".
        const QString versionFolder = QFileInfo(staging).absolutePath();
        QVERIFY(safe_paths::isPlainSegment(QFileInfo(versionFolder).fileName()));
        QCOMPARE(QFileInfo(versionFolder).absolutePath(), install.updates());

        // Decides which outcome to expect: no value means the path must be refused. The name is
        // trimmed because the manifest reports a refused path in trimmed form.
        const std::optional<QStringList> segments = safe_paths::relativeSegments(name.trimmed());
        if (!segments) {
            // Refused: the manifest says which path, and offers no per-file update at all.
            QVERIFY(info.files.isEmpty());
            QVERIFY(!info.canDelta());
            // A blank path leaves no name to report, so only the refusal itself is checked for it.
            if (!name.trimmed().isEmpty()) QCOMPARE(info.unsafePath, name.trimmed());
            return;
        }
        QCOMPARE(info.files.size(), 1);
        QVERIFY(!info.unsafePath);
        QByteArray encoded = "/files";
        // Segments are encoded one by one so that the slashes between them stay separators: "a b"
        // and "c" give "/files/a%20b/c", and ".gz" is added after the last.
        for (const QString& segment : *segments) encoded += '/' + QUrl::toPercentEncoding(segment);
        src.on("GET", QString::fromLatin1(encoded + ".gz"),
               StubReply::text(packed, 200, "application/gzip"));

        const QMap<QString, QByteArray> before = tree(install.root());
        UpdateService service;
        auto r = runTask(service.downloadDelta(info, DeltaPlan{info.files}, {}));
        QTRY_VERIFY_WITH_TIMEOUT(r->done, 10000);
        QMap<QString, QByteArray> after = tree(install.root());
        const QString staged = staging + u'/' + segments->join(u'/');
        // Either outcome is accepted, because it depends on the file system whether it can hold
        // the name. What is not accepted is an error without a message or a file left after one.
        if (r->error) {
            // A name the local file system cannot hold fails clearly, writing nothing.
            QVERIFY2(!errorOf(r->error).isEmpty(), "a failure without a reason");
            QVERIFY(!after.contains(staged));
        } else {
            QCOMPARE(readBytes(staged), content);
            QVERIFY(safe_paths::isInside(staged, staging));
            // With the one permitted new file taken out, the tree must equal the earlier one,
            // names and bytes; after an error nothing is taken out, so a partial file would show.
            after.remove(staged);
        }
        QCOMPARE(after, before);
    }
};

// The stub backend and the tasks need an event loop but no display.
QTEST_GUILESS_MAIN(TestUpdateStaging)
#include "test_update_staging.moc"
