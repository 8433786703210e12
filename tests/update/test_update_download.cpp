// Digests, the per-file plan, the full package and the per-file downloads against a local
// update source.
#include <QtTest>

#include <limits>

#include "core/gzip_stream.h"
#include "core/safe_paths.h"
#include "services/update_service.h"
#include "support/qtest_coro.h"
#include "support/stub_backend.h"
#include "update_fixtures.h"

namespace {

// "SHA256 hash of <file>:" / the digest in spaced upper-case pairs / a closing line, CRLF.
QByteArray certutilOutput(const QString& hex,
                          const QString& file = QStringLiteral("C:\\x\\a.bin")) {
    // A digest starting "ba78" becomes "BA 78 ...", so the parser has to drop the blanks and lower
    // the case before it has a usable digest.
    QString spaced;
    for (int i = 0; i < hex.size(); i += 2) {
        if (i) spaced += QLatin1Char(' ');
        spaced += hex.mid(i, 2).toUpper();
    }
    // The two-argument arg() fills both places in one pass, so a "%2" inside the file name would
    // not be replaced by the digest.
    return (QStringLiteral("SHA256 hash of %1:\r\n%2\r\nCertUtil: -hashfile command completed "
                           "successfully.\r\n")
                .arg(file, spaced))
        .toLatin1();
}

// An exception_ptr hides its type, so the error is rethrown and the matching catch clause decides.
// Classes derived from E match too. The pointer must hold an exception, because rethrowing a null
// one is undefined behaviour.
template <class E>
bool failsWith(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
}

// One file of a fake release: the path as the manifest spells it, and the content before
// compression.
struct ServedFile {
    QString path;
    QByteArray content;
};

// A manifest whose files are served gzip-compressed below "/files" of `src`.
UpdateInfo serveFiles(StubBackend& src, const QList<ServedFile>& files, qint64 packageSize = 0) {
    // The manifest entries are derived from the content that is served, so the result is
    // consistent until a test alters it. With the default packageSize of 0 the size of the full
    // package counts as unknown.
    UpdateInfo info;
    info.version = QStringLiteral("2.0.0");
    info.url = src.origin() + QStringLiteral("/pkg.zip");
    info.size = packageSize;
    info.filesBase = src.origin() + QStringLiteral("/files");
    for (const ServedFile& f : files) {
        const QByteArray packed = gzipped(f.content);
        UpdateFile entry;
        entry.path = f.path;
        // Digest and size describe the unpacked content, while packed is the length of the gzip
        // body that travels over the network.
        entry.sha256 = sha256Hex(f.content);
        entry.size = f.content.size();
        entry.packed = packed.size();
        info.files.append(entry);
        // "/" is exempt from the encoding so that folders stay separate segments. A "\" in the
        // path is encoded as %5C, so a test with such a path has to register the "/" form itself.
        const QString urlPath = QStringLiteral("/files/") +
                                QString::fromLatin1(QUrl::toPercentEncoding(f.path, "/")) +
                                QStringLiteral(".gz");
        src.on("GET", urlPath, StubReply::text(packed, 200, "application/gzip"));
    }
    return info;
}

// Puts the whole manifest into the plan without calling planDelta, so download tests do not depend
// on what the temporary installation contains.
DeltaPlan allOf(const UpdateInfo& info) {
    return DeltaPlan{info.files};
}

}  // namespace

// The hasher, the stall timeout and the size margin are static members of UpdateService, shared by
// every service object in the process. Tests change them freely because init() and cleanup() put
// known values back around each test. Most tests start a task, let the event loop run until it is
// done, and then look at its value or error.
class TestUpdateDownload : public QObject {
    Q_OBJECT

private:
    // Read when the test object is constructed, which is before the first init() overwrites the
    // static value.
    UpdateService::Hasher _savedHasher = UpdateService::hasher;

private slots:
    // QtTest calls this before each test function and again for each data row, so a row never sees
    // settings left by the one before. The in-process hasher keeps the tests independent of a
    // certutil program.
    void init() {
        UpdateService::hasher = UpdateService::Hasher::inProcess;
        UpdateService::stallTimeoutMs = 60000;
        UpdateService::sizeMargin = 64 * 1024;
    }
    // Runs after a failed test as well, so a shortened timeout or a switched hasher cannot leak
    // into the next one.
    void cleanup() {
        UpdateService::hasher = _savedHasher;
        UpdateService::stallTimeoutMs = 60000;
        UpdateService::sizeMargin = 64 * 1024;
    }

    // ---- gzip ----

    void gunzipOutcomes_data() {
        // Eight bytes repeated 1000 times give 8000 bytes, the number from which the limits below
        // are counted.
        const QByteArray text = QByteArray("corvane ").repeated(1000);
        const QByteArray packed = gzipped(text);
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("whole") << packed << qint64(text.size()) << int(GzipInflater::Status::Ok)
                               << text;
        // Concatenated gzip members form one stream, and the ceiling applies to their sum: 8000 +
        // 4 = 8004 bytes fit exactly.
        QTest::newRow("two members") << packed + gzipped("tail") << qint64(text.size() + 4)
                                     << int(GzipInflater::Status::Ok) << text + "tail";
        // A limit of 0 is a real ceiling and does not mean "unlimited". A valid member without
        // content stays within it.
        QTest::newRow("empty content")
            << gzipped(QByteArray()) << qint64(0) << int(GzipInflater::Status::Ok) << QByteArray();
        // The limit is 7999 for 8000 bytes of output. Together with the first row this pins the
        // boundary: equal to the limit passes, one more byte fails.
        QTest::newRow("one byte over the ceiling")
            << packed << qint64(text.size() - 1) << int(GzipInflater::Status::TooLarge)
            << QByteArray();
        // A gzip member ends in an 8-byte trailer with checksum and length. Cutting 5 bytes leaves
        // the compressed data whole but the trailer incomplete, so output that looks finished must
        // still be rejected.
        QTest::newRow("cut short") << packed.left(packed.size() - 5) << qint64(text.size())
                                   << int(GzipInflater::Status::Corrupt) << QByteArray();
        // qCompress puts a 4-byte length before a zlib stream. Dropping it leaves valid zlib data,
        // which must fail because its header is not a gzip header.
        QTest::newRow("zlib framing is not gzip")
            << qCompress(text).mid(4) << qint64(text.size()) << int(GzipInflater::Status::Corrupt)
            << QByteArray();
        // The limit leaves 10 bytes to spare, so the three stray bytes fail as corrupt data and
        // not for their size.
        QTest::newRow("garbage after member") << packed + "xyz" << qint64(text.size() + 10)
                                              << int(GzipInflater::Status::Corrupt) << QByteArray();
        // No input at all is corrupt, unlike the "empty content" row, where a complete member
        // describes zero bytes.
        QTest::newRow("nothing") << QByteArray() << qint64(10) << int(GzipInflater::Status::Corrupt)
                                 << QByteArray();
    }
    void gunzipOutcomes() {
        QFETCH(QByteArray, input);
        QFETCH(qint64, limit);
        QFETCH(int, status);
        QFETCH(QByteArray, output);
        const GunzipResult whole = gunzip(input, limit);
        QCOMPARE(int(whole.status), status);
        // The output is compared for successful rows alone. The empty output listed in the failing
        // rows is a placeholder that nothing checks.
        if (status == int(GzipInflater::Status::Ok)) QCOMPARE(whole.data, output);
        if (status == int(GzipInflater::Status::Corrupt)) QVERIFY(!whole.error.isEmpty());

        // Fed one byte at a time, as a slow network would, the outcome is the same.
        GzipInflater inflater(limit);
        // The loop goes on feeding after an error and ignores the returned status, so the inflater
        // has to remember its first failure until finish() reports it.
        for (qsizetype i = 0; i < input.size(); ++i) inflater.feed(input.mid(i, 1));
        QCOMPARE(int(inflater.finish()), status);
        if (status == int(GzipInflater::Status::Ok)) QCOMPARE(inflater.output(), output);
    }

    // A small body that would inflate to 64 MiB stops at the ceiling.
    void gzipBombStopsAtCeiling() {
        // Deflate shrinks data by a factor of about 1000 at best, so 64 MiB of zeros become
        // roughly 65 KB, well under the 200 KiB checked next.
        const QByteArray bomb = gzipped(QByteArray(64 * 1024 * 1024, '\0'));
        QVERIFY(bomb.size() < 200 * 1024);
        GzipInflater inflater(4096);
        // The whole body goes in with one call, so the ceiling has to be enforced while inflating.
        // Checking the size after feed() would come too late, with 64 MiB already in memory.
        QCOMPARE(inflater.feed(bomb), GzipInflater::Status::TooLarge);
        QVERIFY(inflater.output().size() <= 4096);
    }

    // ---- digests ----

    void extractSha256_data() {
        // This is the well-known SHA-256 of the three bytes "abc", which verifyInProcess below
        // writes to a file.
        const QString hex =
            QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("digest");
        QTest::newRow("certutil spaced upper pairs") << certutilOutput(hex) << hex;
        QTest::newRow("plain lower line") << (hex + QStringLiteral("\n")).toLatin1() << hex;
        QTest::newRow("no line break at all") << hex.toUpper().toLatin1() << hex;
        // The digest is split after 32 digits, with tabs and blanks before and between the halves.
        // Whitespace inside a line has to go before the digits are counted.
        QTest::newRow("tabs and blanks")
            << ("\t " + hex.left(32) + " \t " + hex.mid(32) + "\r\n").toLatin1() << hex;
        // The file name holds 64 hex digits, but its line also contains other text. A line
        // qualifies as a whole, so a search for any run of 64 digits would return the name
        // instead.
        QTest::newRow("file name of hex digits is not the digest")
            << certutilOutput(hex, QStringLiteral("C:\\") + QString(64, QLatin1Char('a'))) << hex;
        QTest::newRow("first qualifying line wins")
            << (QString(64, QLatin1Char('1')) + QStringLiteral("\r\n") + hex).toLatin1()
            << QString(64, QLatin1Char('1'));
    }
    void extractSha256() {
        QFETCH(QByteArray, output);
        QFETCH(QString, digest);
        QCOMPARE(UpdateService::extractSha256(output), digest);
    }

    void extractSha256Fails_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("empty") << QByteArray();
        // Lengths on both sides of 64: a short line is not padded, and a 65-digit line is not cut
        // to its first 64 digits.
        QTest::newRow("63 digits") << QByteArray(63, 'a');
        QTest::newRow("65 digits") << QByteArray(65, 'a');
        // The length is right, but "g" is the first letter after the hex digits.
        QTest::newRow("not hex") << QByteArray(64, 'g');
        QTest::newRow("error text")
            << QByteArray("CertUtil: -hashfile command FAILED: 0x80070002\r\n");
    }
    void extractSha256Fails() {
        QFETCH(QByteArray, output);
        try {
            UpdateService::extractSha256(output);
            QFAIL("a digest was found");
        } catch (const UpdateException& e) {
            QCOMPARE(e.message, QStringLiteral("无法从 certutil 输出中解析 SHA256"));
        }
    }

    void verifyInProcess_data() {
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("verifies");
        const QString abc =
            QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        QTest::newRow("same") << abc << true;
        // A digest copied with surrounding blanks or in upper case still counts as equal.
        QTest::newRow("upper case with blanks")
            << QStringLiteral("  ") + abc.toUpper() + QStringLiteral(" \n") << true;
        QTest::newRow("other") << QString(64, QLatin1Char('0')) << false;
        // An empty expected digest must fail; otherwise a manifest that lacks one would let any
        // file through.
        QTest::newRow("empty never verifies") << QString() << false;
    }
    void verifyInProcess() {
        QFETCH(QString, expected);
        QFETCH(bool, verifies);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("a.bin"));
        QVERIFY(writeBytes(file, "abc"));
        UpdateService service;
        // runTask starts the coroutine and returns a record with done, value and error.
        // QTRY_VERIFY keeps the event loop turning until done is set, which has to happen before
        // value or error is read.
        auto r = runTask(service.verifySha256(file, expected));
        QTRY_VERIFY(r->done);
        QCOMPARE(!r->error, verifies);
        if (!verifies) QCOMPARE(errorMessage(r->error), QStringLiteral("SHA256 mismatch"));
    }

    // A file that cannot be read raises UpdateIoError, so a caller can tell it from the "SHA256
    // mismatch" of a file that was read and differs.
    void missingFileFailsVerification() {
        UpdateService service;
        auto r = runTask(
            service.verifySha256(QStringLiteral("/nonexistent/corvane.zip"), QString(64, 'a')));
        QTRY_VERIFY(r->done);
        QVERIFY(failsWith<UpdateIoError>(r->error));
    }

    // The Windows path: certutil by absolute path with an argument list, its output parsed.
    void certutilHashing() {
        UpdateService::hasher = UpdateService::Hasher::certutil;
        ScopedRunner runner;
        const QString hex = QString(64, QLatin1Char('c'));
        // The stub runner answers in place of a real process, so the test also runs where certutil
        // does not exist, and the file named below need not exist either.
        runner->answer = [hex](const RunCall&) {
            ProcessResult r;
            r.started = true;
            r.exitCode = 0;
            r.stdOut = certutilOutput(hex);
            return r;
        };
        UpdateService service;
        // The path contains a blank. It must arrive as a single list element without added quotes,
        // which the comparison of the arguments below confirms.
        auto r = runTask(service.sha256(QStringLiteral("/tmp/a b.zip")));
        QTRY_VERIFY(r->done);
        QVERIFY2(!r->error, qPrintable(errorMessage(r->error)));
        // The stub printed upper-case "CC" pairs, so equality with the lower-case hex shows that
        // the output went through the parser.
        QCOMPARE(*r->value, hex);
        QCOMPARE(runner->runs.size(), 1);
        QCOMPARE(runner->runs[0].program,
                 UpdateService::systemTool(QStringLiteral("certutil.exe")));
        QCOMPARE(runner->runs[0].args,
                 (QStringList{QStringLiteral("-hashfile"),
                              QDir::toNativeSeparators(QStringLiteral("/tmp/a b.zip")),
                              QStringLiteral("SHA256")}));
    }

    void certutilFailures() {
        UpdateService::hasher = UpdateService::Hasher::certutil;
        ScopedRunner runner;
        runner->answer = [](const RunCall&) {
            ProcessResult r;
            r.started = true;
            r.exitCode = 2;
            // The output holds a perfectly readable digest although the exit code is 2. The call
            // must fail all the same, so the exit code has to be looked at before the text is.
            r.stdOut = certutilOutput(QString(64, QLatin1Char('c')));
            return r;
        };
        UpdateService service;
        auto exited = runTask(service.sha256(QStringLiteral("/tmp/x")));
        QTRY_VERIFY(exited->done);
        QCOMPARE(errorMessage(exited->error), QStringLiteral("certutil 计算失败（exit 2）"));
        QVERIFY(failsWith<UpdateException>(exited->error));

        // A default ProcessResult stands for a program that was never started.
        runner->answer = [](const RunCall&) { return ProcessResult{}; };
        auto missing = runTask(service.sha256(QStringLiteral("/tmp/x")));
        QTRY_VERIFY(missing->done);
        // A tool that cannot start is the platform's failure, not a digest that differs.
        QVERIFY(failsWith<UpdateIoError>(missing->error));
    }

    // ---- the plan ----

    void planDelta() {
        TempInstall install;
        // Each file covers one reason. same.dll matches. length.dll has 5 bytes against 6 in the
        // manifest. content.dll has 4 bytes on both sides, so the digest alone tells them apart.
        // missing.dll is not created.
        QVERIFY(install.put(QStringLiteral("same.dll"), "same"));
        QVERIFY(install.put(QStringLiteral("bin/length.dll"), "short"));
        QVERIFY(install.put(QStringLiteral("content.dll"), "abcd"));
        // A folder sits where the manifest lists an empty file. It must count as changed instead
        // of being taken for a file of matching size.
        QVERIFY(QDir().mkpath(install.install() + QStringLiteral("/folder.dll")));
        UpdateInfo info;
        info.filesBase = QStringLiteral("https://h/f");
        const auto entry = [](const char* path, const QByteArray& content) {
            // Each entry gets a compressed size of 10, unrelated to its content, which makes the
            // byte total below easy to follow.
            return UpdateFile{QString::fromLatin1(path), sha256Hex(content), content.size(), 10};
        };
        info.files = {entry("missing.dll", "x"), entry("same.dll", "same"),
                      entry("bin\\length.dll", "longer"), entry("content.dll", "wxyz"),
                      entry("folder.dll", "")};
        UpdateService service;
        auto r = runTask(service.planDelta(info));
        QTRY_VERIFY(r->done);
        QVERIFY2(!r->error, qPrintable(errorMessage(r->error)));
        QStringList changed;
        for (const UpdateFile& f : r->value->changed) changed << f.path;
        // The plan keeps the manifest's order and its spelling, including the "\" in
        // bin\length.dll, even though the lookup on disk found the file under bin/.
        QCOMPARE(changed,
                 (QStringList{QStringLiteral("missing.dll"), QStringLiteral("bin\\length.dll"),
                              QStringLiteral("content.dll"), QStringLiteral("folder.dll")}));
        // Four changed files at 10 compressed bytes each; same.dll adds nothing.
        QCOMPARE(r->value->changedBytes(), 40);
    }

    void planOfMatchingInstallationIsEmpty() {
        TempInstall install;
        QVERIFY(install.put(QStringLiteral("a.dll"), "a"));
        QVERIFY(install.put(QStringLiteral("sub/b.dll"), "bb"));
        UpdateInfo info;
        info.filesBase = QStringLiteral("https://h/f");
        info.files = {UpdateFile{QStringLiteral("a.dll"), sha256Hex("a"), 1, 1},
                      UpdateFile{QStringLiteral("sub/b.dll"), sha256Hex("bb"), 2, 1}};
        UpdateService service;
        auto r = runTask(service.planDelta(info));
        QTRY_VERIFY(r->done);
        QVERIFY(r->value->changed.isEmpty());
        // The package size is unknown here, which favours a delta when there is something to
        // fetch. With an empty plan the answer is still no.
        QVERIFY(!UpdateService::deltaWorthwhile(info, *r->value));
    }

    // certutil that ran but failed marks the file changed; one that cannot start ends the plan.
    // Files whose length already differs are never hashed.
    void planWithCertutil() {
        TempInstall install;
        QVERIFY(install.put(QStringLiteral("a.dll"), "a"));
        QVERIFY(install.put(QStringLiteral("b.dll"), "bbbb"));
        UpdateService::hasher = UpdateService::Hasher::certutil;
        ScopedRunner runner;
        runner->answer = [](const RunCall&) {
            ProcessResult r;
            r.started = true;
            r.exitCode = 1;
            return r;
        };
        UpdateInfo info;
        // a.dll has the listed length and content, so it needs a hash, and the failing tool makes
        // it count as changed. b.dll has 4 bytes against a listed 1 and is settled without a hash,
        // hence a single run for two changed files.
        info.files = {UpdateFile{QStringLiteral("a.dll"), sha256Hex("a"), 1, 1},
                      UpdateFile{QStringLiteral("b.dll"), sha256Hex("b"), 1, 1}};
        UpdateService service;
        auto r = runTask(service.planDelta(info));
        QTRY_VERIFY(r->done);
        QVERIFY2(!r->error, qPrintable(errorMessage(r->error)));
        QCOMPARE(r->value->changed.size(), 2);
        QCOMPARE(runner->runs.size(), 1);

        // Same installation and manifest, but now the tool does not start. Listing a.dll as
        // changed would hide a fault of the machine behind a needless download.
        runner->answer = [](const RunCall&) { return ProcessResult{}; };
        auto failed = runTask(service.planDelta(info));
        QTRY_VERIFY(failed->done);
        QVERIFY(failsWith<UpdateIoError>(failed->error));
    }

    void deltaWorthwhile_data() {
        QTest::addColumn<qint64>("packageSize");
        QTest::addColumn<qint64>("changedBytes");
        QTest::addColumn<bool>("canDelta");
        QTest::addColumn<bool>("worthwhile");
        // Without a usable package size there is nothing to compare with, so even a large delta is
        // preferred. The negative size in the next row is treated alike.
        QTest::newRow("unknown package size") << qint64(0) << qint64(1000000) << true << true;
        QTest::newRow("negative package size") << qint64(-5) << qint64(10) << true << true;
        // The limit is four fifths of the package and includes the boundary: for 1000 bytes, 800
        // is still worthwhile and 801 is not.
        QTest::newRow("exactly four fifths") << qint64(1000) << qint64(800) << true << true;
        QTest::newRow("one byte more") << qint64(1000) << qint64(801) << true << false;
        QTest::newRow("small") << qint64(1000) << qint64(1) << true << true;
        QTest::newRow("no files base") << qint64(1000) << qint64(1) << false << false;
    }
    void deltaWorthwhile() {
        QFETCH(qint64, packageSize);
        QFETCH(qint64, changedBytes);
        QFETCH(bool, canDelta);
        QFETCH(bool, worthwhile);
        UpdateInfo info;
        info.size = packageSize;
        if (canDelta) info.filesBase = QStringLiteral("https://h/f");
        // The total is split over two files so that the sum is tested too. For 801 the integer
        // halves are 400 and 401, and no byte is lost to rounding.
        info.files = {UpdateFile{QStringLiteral("a"), QStringLiteral("x"), 1, changedBytes / 2},
                      UpdateFile{QStringLiteral("b"), QStringLiteral("x"), 1,
                                 changedBytes - changedBytes / 2}};
        const DeltaPlan plan{info.files};
        QCOMPARE(plan.changedBytes(), changedBytes);
        QCOMPARE(UpdateService::deltaWorthwhile(info, plan), worthwhile);
        // Whatever the sizes in the row, a plan without files is never worthwhile.
        QVERIFY(!UpdateService::deltaWorthwhile(info, DeltaPlan{}));
    }

    // The compressed sizes come from the manifest: their sum stays at the end of the range
    // rather than overflowing into a small or negative total that would look worthwhile.
    void changedBytesOfHugeSizes_data() {
        QTest::addColumn<QList<qint64>>("packed");
        QTest::addColumn<qint64>("changedBytes");
        QTest::addColumn<bool>("worthwhile");
        constexpr qint64 most = std::numeric_limits<qint64>::max();
        // The true sum is 18000000000000000000, above the largest qint64 of 9223372036854775807.
        // Wrapping round would give -446744073709551616, which is below any limit and would look
        // like a tiny download.
        QTest::newRow("two past the range")
            << QList<qint64>{9000000000000000000, 9000000000000000000} << most << false;
        QTest::newRow("the largest and one") << QList<qint64>{most, 1} << most << false;
        // This sum lands on the largest value without passing it, so the total is exact here and
        // not clamped.
        QTest::newRow("exactly the largest") << QList<qint64>{most - 1, 1} << most << false;
        QTest::newRow("small ones") << QList<qint64>{10, 20} << qint64(30) << true;
    }
    void changedBytesOfHugeSizes() {
        QFETCH(QList<qint64>, packed);
        QFETCH(qint64, changedBytes);
        QFETCH(bool, worthwhile);
        UpdateInfo info;
        // The limit is 800 bytes for this package: 30 passes, and a total held at the end of the
        // range does not.
        info.size = 1000;
        info.filesBase = QStringLiteral("https://h/f");
        for (const qint64 bytes : packed)
            info.files.append(UpdateFile{QStringLiteral("f%1").arg(info.files.size()),
                                         QStringLiteral("x"), 1, bytes});
        const DeltaPlan plan{info.files};
        QCOMPARE(plan.changedBytes(), changedBytes);
        QCOMPARE(UpdateService::deltaWorthwhile(info, plan), worthwhile);
    }

    // ---- full package ----

    void downloadPackage() {
        TempInstall install;
        StubBackend src{QString()};
        QVERIFY(src.start());
        QByteArray package(3 * 1024 * 1024 + 17, Qt::Uninitialized);
        // 131 is odd, so the pattern runs through all 256 byte values before it repeats, including
        // zero bytes and line breaks that a text-mode write could damage. The odd 17 bytes in the
        // size leave a partial block at the end.
        for (qsizetype i = 0; i < package.size(); ++i) package[i] = char((i * 131) & 0xff);
        src.on("GET", "/pkg.zip", StubReply::text(package, 200, "application/zip"));
        // An earlier package is replaced, not appended to.
        QVERIFY(writeBytes(install.updates() + QStringLiteral("/corvane-update.zip"),
                           QByteArray(10, 'x')));

        UpdateInfo info;
        info.url = src.origin() + QStringLiteral("/pkg.zip");
        info.size = package.size();
        QList<QPair<qint64, qint64>> reports;
        UpdateService service;
        auto r = runTask(service.download(info, [&](qint64 received, std::optional<qint64> total) {
            // An unknown total is stored as -1, so it would fail the comparison with the package
            // size below.
            reports.append({received, total.value_or(-1)});
        }));
        QTRY_VERIFY_WITH_TIMEOUT(r->done, 10000);
        QVERIFY2(!r->error, qPrintable(errorMessage(r->error)));
        QCOMPARE(*r->value, install.updates() + QStringLiteral("/corvane-update.zip"));
        QCOMPARE(readBytes(*r->value), package);
        QVERIFY(!reports.isEmpty());
        QCOMPARE(reports.last().first, package.size());
        for (qsizetype i = 0; i < reports.size(); ++i) {
            QCOMPARE(reports[i].second, package.size());
            // The received count has to rise strictly, so a report that repeats the previous count
            // is an error as well.
            if (i) QVERIFY(reports[i].first > reports[i - 1].first);
        }
        // The request asks for the body as it is. With a transfer compressed on the way, the byte
        // counts could not be compared with the manifest's size.
        QCOMPARE(src.requests().first().header("accept-encoding"), QByteArray("identity"));

        // The manifest above carries no digest and the download still succeeds, so checking the
        // content is a separate step that the caller makes with the returned path.
        auto verified = runTask(service.verifySha256(*r->value, sha256Hex(package)));
        QTRY_VERIFY(verified->done);
        QVERIFY(!verified->error);
    }

    void packageFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("manifestSize");
        QTest::addColumn<QString>("message");
        QTest::newRow("not found")
            << 404 << QByteArray("nope") << qint64(4) << "Download failed: HTTP 404";
        QTest::newRow("server error")
            << 503 << QByteArray() << qint64(4) << "Download failed: HTTP 503";
        // The body of 204800 bytes exceeds the listed 1000 even with the 64 KiB margin from init()
        // added, 66536 in all.
        QTest::newRow("larger than the manifest says")
            << 200 << QByteArray(200 * 1024, 'z') << qint64(1000)
            << "安装包大于清单所写的 1000 字节";
    }
    void packageFailures() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(qint64, manifestSize);
        QFETCH(QString, message);
        TempInstall install;
        const QString earlier = install.updates() + QStringLiteral("/corvane-update.zip");
        // An earlier package lies at the target path, so a failed download that had already opened
        // or truncated that file would show up below.
        QVERIFY(writeBytes(earlier, "earlier"));
        StubBackend src{QString()};
        QVERIFY(src.start());
        src.on("GET", "/pkg.zip", StubReply::text(body, status));
        UpdateInfo info;
        info.url = src.origin() + QStringLiteral("/pkg.zip");
        info.size = manifestSize;
        UpdateService service;
        // An empty callback is allowed; progress is then not reported.
        auto r = runTask(service.download(info, {}));
        QTRY_VERIFY(r->done);
        QCOMPARE(errorMessage(r->error), message);
        // Nothing half-written takes the package's place.
        QCOMPARE(readBytes(earlier), QByteArray("earlier"));
    }

    // A server that goes quiet fails the download instead of hanging the progress dialog.
    void silentPackageServer() {
        TempInstall install;
        StubBackend src{QString()};
        QVERIFY(src.start());
        src.on("GET", "/pkg.zip", StubReply::hanging());
        // Has to be set before the download starts. 200 ms lies far below the 5 seconds the test
        // waits, so running into the stall limit is clearly told from hanging.
        UpdateService::stallTimeoutMs = 200;
        UpdateInfo info;
        info.url = src.origin() + QStringLiteral("/pkg.zip");
        UpdateService service;
        auto r = runTask(service.download(info, {}));
        QTRY_VERIFY_WITH_TIMEOUT(r->done, 5000);
        // The text after the prefix is left open, because it depends on how the failure is
        // described.
        QVERIFY(errorMessage(r->error).startsWith(QStringLiteral("下载安装包失败：")));
    }

    // Silence in the middle of the body counts as much as silence before it.
    void stallInsideBody() {
        TempInstall install;
        TrickleServer server;
        // The header promises 100 bytes but 10 arrive, and the connection stays open. With neither
        // an end nor a disconnect to notice, the stall limit is what has to end the download.
        server.head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
        server.pieces = {QByteArray(10, 'a')};
        server.gapMs = 10;
        server.closeAtEnd = false;
        QVERIFY(server.start());
        UpdateService::stallTimeoutMs = 300;
        UpdateInfo info;
        info.url = server.origin() + QStringLiteral("/pkg.zip");
        UpdateService service;
        qint64 seen = 0;
        auto r = runTask(service.download(
            info, [&](qint64 received, std::optional<qint64>) { seen = received; }));
        QTRY_VERIFY_WITH_TIMEOUT(r->done, 5000);
        // The ten bytes were received and reported, which proves that the stall came after the
        // body had begun.
        QCOMPARE(seen, 10);
        QVERIFY(errorMessage(r->error).startsWith(QStringLiteral("下载安装包失败：")));
    }

    // Without an announced length the total is unknown to the progress callback.
    void packageWithoutLength() {
        TempInstall install;
        TrickleServer server;
        // With no Content-Length, closing the connection marks the end of the body. This must
        // count as a complete download, unlike a body that stops short of an announced length.
        server.head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
        server.pieces = {"abc", "def"};
        server.gapMs = 10;
        QVERIFY(server.start());
        UpdateInfo info;
        info.url = server.origin() + QStringLiteral("/pkg.zip");
        QList<std::optional<qint64>> totals;
        UpdateService service;
        auto r = runTask(
            service.download(info, [&](qint64, std::optional<qint64> total) { totals << total; }));
        QTRY_VERIFY_WITH_TIMEOUT(r->done, 5000);
        QVERIFY2(!r->error, qPrintable(errorMessage(r->error)));
        QCOMPARE(readBytes(*r->value), QByteArray("abcdef"));
        QVERIFY(!totals.isEmpty());
        for (const auto& t : totals) QVERIFY(!t.has_value());
    }

    void packageUrlMustBeHttp() {
        TempInstall install;
        UpdateInfo info;
        // The address names a file that exists on Unix systems, so the refusal has to come from
        // the scheme and not from a failed read.
        info.url = QStringLiteral("file:///etc/passwd");
        UpdateService service;
        auto r = runTask(service.download(info, {}));
        QTRY_VERIFY(r->done);
        QVERIFY(failsWith<UpdateException>(r->error));
        QVERIFY(!QFileInfo::exists(install.updates() + QStringLiteral("/corvane-update.zip")));
    }

    // ---- per-file downloads ----

    void downloadDeltaStagesFiles() {
        TempInstall install;
        StubBackend src{QString()};
        QVERIFY(src.start());
        // Three kinds of path: a plain name, a blank inside a folder, and a "\" followed by
        // characters outside ASCII.
        const QList<ServedFile> files = {
            {QStringLiteral("corvane.exe"), QByteArray("new executable ").repeated(300)},
            {QStringLiteral("docs/read me.txt"), "blank in the name"},
            {QStringLiteral("lib\\插件.dll"), QByteArray(5000, 'p')}};
        UpdateInfo info = serveFiles(src, files);
        // The files list uses "\" in one entry; the request uses "/" there and encodes the rest.
        src.on("GET", QStringLiteral("/files/lib/%E6%8F%92%E4%BB%B6.dll.gz"),
               StubReply::text(gzipped(files[2].content), 200));
        // A staging folder left from an earlier attempt is removed first.
        const QString staging = UpdateService::stagingDir(info.version);
        QVERIFY(writeBytes(staging + QStringLiteral("/stale.dll"), "stale"));

        QList<QList<qint64>> reports;
        UpdateService service;
        auto r = runTask(service.downloadDelta(info, allOf(info),
                                               [&](qint64 rec, qint64 total, int done, int count) {
                                                   reports.append({rec, total, done, count});
                                               }));
        QTRY_VERIFY_WITH_TIMEOUT(r->done, 10000);
        QVERIFY2(!r->error, qPrintable(errorMessage(r->error)));
        QCOMPARE(*r->value, staging);
        // absolutePath() of the staging path is its parent, so staging sits one level below a
        // folder named after the version.
        QCOMPARE(QFileInfo(staging).absolutePath(), install.updates() + QStringLiteral("/2.0.0"));
        QVERIFY(!QFileInfo::exists(staging + QStringLiteral("/stale.dll")));
        QCOMPARE(readBytes(staging + QStringLiteral("/corvane.exe")), files[0].content);
        QCOMPARE(readBytes(staging + QStringLiteral("/docs/read me.txt")), files[1].content);
        // The "\" from the manifest has become a real folder level; it is not part of a file name.
        QCOMPARE(readBytes(staging + QStringLiteral("/lib/插件.dll")), files[2].content);
        // The installation itself is untouched: only the script writes there.
        QCOMPARE(readBytes(install.executable()), QByteArray("old executable"));

        QStringList targets;
        for (const StubRequest& request : src.requests()) {
            targets << QString::fromLatin1(request.target);
            QCOMPARE(request.header("accept-encoding"), QByteArray("identity"));
        }
        // The files are requested one after the other in the order of the plan. The percent codes
        // are the UTF-8 bytes of the name, and ".gz" follows the encoded path.
        QCOMPARE(targets, (QStringList{QStringLiteral("/files/corvane.exe.gz"),
                                       QStringLiteral("/files/docs/read%20me.txt.gz"),
                                       QStringLiteral("/files/lib/%E6%8F%92%E4%BB%B6.dll.gz")}));

        // Progress is measured in compressed bytes, the sum of the packed sizes, and not in the
        // size of the unpacked files.
        const qint64 total = allOf(info).changedBytes();
        QVERIFY(!reports.isEmpty());
        QCOMPARE(reports.last(), (QList<qint64>{total, total, 3, 3}));
        int lastDone = 0;
        for (const QList<qint64>& report : reports) {
            QCOMPARE(report[1], total);
            QCOMPARE(report[3], 3);
            // The number of finished files may stay the same between reports but never goes back.
            QVERIFY(report[2] >= lastDone);
            lastDone = int(report[2]);
        }
    }

    void deltaFileFailures_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");  // the start of the failure's text
        // 99 bytes inflate cleanly where the manifest lists 100. The length is checked before the
        // digest, so the message names the sizes and not a failed digest.
        QTest::newRow("one byte short") << "short"
                                        << "b.dll 大小不符：解压后 99，清单写 100";
        QTest::newRow("digest differs") << "digest"
                                        << "b.dll 校验失败";
        QTest::newRow("not gzip") << "corrupt"
                                  << "b.dll 解压失败：";
        // The message says "more than 100" and gives no real size, because inflating stops at the
        // listed length.
        QTest::newRow("bomb") << "bomb"
                              << "b.dll 大小不符：解压后超过 100，清单写 100";
        QTest::newRow("missing on the server") << "404"
                                               << "下载 b.dll 失败：HTTP 404";
        QTest::newRow("compressed body too big") << "packed"
                                                 << "下载 b.dll 失败：压缩文件大于清单所写的";
    }
    void deltaFileFailures() {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        TempInstall install;
        StubBackend src{QString()};
        QVERIFY(src.start());
        const QByteArray good(100, 'g');
        UpdateInfo info = serveFiles(src, {{QStringLiteral("a.dll"), "first file"},
                                           {QStringLiteral("b.dll"), good},
                                           {QStringLiteral("c.dll"), "third"}});
        // The default margin of 64 KiB would swallow the 4096 extra bytes of the "packed" case;
        // with 16 they exceed the limit.
        UpdateService::sizeMargin = 16;
        QByteArray served = gzipped(good);
        int status = 200;
        if (fault == u"short") served = gzipped(good.left(99));
        if (fault == u"digest") served = gzipped(QByteArray(100, 'h'));
        if (fault == u"corrupt") served = QByteArray(20, 'x');
        if (fault == u"bomb") {
            // Honest about its compressed size, lying about what it inflates to.
            served = gzipped(QByteArray(32 * 1024 * 1024, 'g'));
            // The listed compressed size is raised to the real one, so the body passes the check
            // on compressed bytes and the limit on the inflated size is what fails.
            info.files[1].packed = served.size();
        }
        if (fault == u"404") status = 404;
        if (fault == u"packed") served = gzipped(good) + QByteArray(4096, '\0');
        // Registered after serveFiles() for the same path, so this reply takes the place of the
        // good one. a.dll and c.dll keep their correct replies.
        src.on("GET", "/files/b.dll.gz", StubReply::text(served, status));

        UpdateService service;
        auto r = runTask(service.downloadDelta(info, allOf(info), {}));
        QTRY_VERIFY_WITH_TIMEOUT(r->done, 10000);
        QVERIFY(r->error);
        QVERIFY2(errorMessage(r->error).startsWith(message), qPrintable(errorMessage(r->error)));
        const QString staging = UpdateService::stagingDir(info.version);
        // Files verified before the failure stay; the failing one never does; nothing after it
        // runs.
        QCOMPARE(readBytes(staging + QStringLiteral("/a.dll")), QByteArray("first file"));
        QVERIFY(!QFileInfo::exists(staging + QStringLiteral("/b.dll")));
        QVERIFY(!QFileInfo::exists(staging + QStringLiteral("/c.dll")));
        // c.dll comes after the failing file in the plan and must not even be requested.
        QCOMPARE(src.count("GET", "/files/c.dll.gz"), 0);
    }

    void deltaWithNothingToDo() {
        TempInstall install;
        UpdateInfo info;
        info.version = QStringLiteral("2.0");
        // An empty plan has to be refused before any connection is tried; otherwise the message
        // would be that of a network failure.
        info.filesBase = QStringLiteral("http://127.0.0.1:1/f");
        UpdateService service;
        auto r = runTask(service.downloadDelta(info, DeltaPlan{}, {}));
        QTRY_VERIFY(r->done);
        QCOMPARE(errorMessage(r->error), QStringLiteral("没有需要下载的文件"));
    }

    // A plan built by hand cannot smuggle a path past the manifest's check.
    void hostilePathsInPlanAreRefused_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("parent") << "../../outside.dll";
        QTest::newRow("absolute") << "/tmp/outside.dll";
        QTest::newRow("drive") << "C:\\Windows\\evil.dll";
        // "aux" is a reserved device name on Windows, and it stays reserved inside a folder.
        QTest::newRow("device") << "bin/aux";
    }
    void hostilePathsInPlanAreRefused() {
        QFETCH(QString, path);
        TempInstall install;
        StubBackend src{QString()};
        QVERIFY(src.start());
        UpdateInfo info;
        info.version = QStringLiteral("2.0");
        info.filesBase = src.origin() + QStringLiteral("/files");
        // The digest has the proper length and the sizes are plausible, so the path is the one
        // thing left to object to.
        info.files = {UpdateFile{path, QString(64, QLatin1Char('a')), 1, 1}};
        UpdateService service;
        auto r = runTask(service.downloadDelta(info, allOf(info), {}));
        QTRY_VERIFY(r->done);
        QVERIFY(failsWith<UpdateException>(r->error));
        // The refusal comes before the first request, so nothing is fetched and there is no
        // content to write.
        QVERIFY(src.requests().isEmpty());
        // Planning reads the files it is told about, so it has to refuse the same paths and not
        // look outside the installation.
        auto plan = runTask(service.planDelta(info));
        QTRY_VERIFY(plan->done);
        QVERIFY(failsWith<UpdateException>(plan->error));
    }

    // A version can only name a plain folder inside the updates folder.
    void hostileVersionStaysInUpdatesFolder() {
        TempInstall install;
        StubBackend src{QString()};
        QVERIFY(src.start());
        // A file next to the updates folder that a "../" version would reach.
        const QString neighbour =
            QFileInfo(install.updates()).absolutePath() + QStringLiteral("/files/keep.txt");
        QVERIFY(writeBytes(neighbour, "keep"));
        UpdateInfo info = serveFiles(src, {{QStringLiteral("a.dll"), "a"}});
        // Set after serveFiles(), which fills in 2.0.0. A staging folder is emptied before use, so
        // a version followed literally would cost the neighbouring file.
        info.version = QStringLiteral("../");
        UpdateService service;
        auto r = runTask(service.downloadDelta(info, allOf(info), {}));
        QTRY_VERIFY(r->done);
        // The version is not rejected: the download goes through, and its files land in a folder
        // that is still inside the updates folder.
        QVERIFY2(!r->error, qPrintable(errorMessage(r->error)));
        QVERIFY(safe_paths::isInside(*r->value, install.updates()));
        QCOMPARE(readBytes(neighbour), QByteArray("keep"));
    }

    void silentFileServer() {
        TempInstall install;
        StubBackend src{QString()};
        QVERIFY(src.start());
        UpdateInfo info = serveFiles(src, {{QStringLiteral("a.dll"), "a"}});
        src.on("GET", "/files/a.dll.gz", StubReply::hanging());
        UpdateService::stallTimeoutMs = 200;
        UpdateService service;
        auto r = runTask(service.downloadDelta(info, allOf(info), {}));
        QTRY_VERIFY_WITH_TIMEOUT(r->done, 5000);
        // The message names the file that stalled, unlike the one for the full package.
        QVERIFY(errorMessage(r->error).startsWith(QStringLiteral("下载 a.dll 失败：")));
    }

    void filesBaseMustBeHttp() {
        TempInstall install;
        UpdateInfo info;
        info.version = QStringLiteral("2.0");
        // The path and the sizes are acceptable here, so the scheme of the base address is what
        // makes the download fail.
        info.filesBase = QStringLiteral("file:///srv/files");
        info.files = {UpdateFile{QStringLiteral("a.dll"), QStringLiteral("x"), 1, 1}};
        UpdateService service;
        auto r = runTask(service.downloadDelta(info, allOf(info), {}));
        QTRY_VERIFY(r->done);
        QVERIFY(failsWith<UpdateException>(r->error));
    }
};

// Creates a QCoreApplication, whose event loop the network code and the tasks need, without
// requiring a display. The moc include after it is needed because the Q_OBJECT class is defined in
// a source file and not in a header.
QTEST_GUILESS_MAIN(TestUpdateDownload)
#include "test_update_download.moc"
