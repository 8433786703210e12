// The update check: reading the manifest, comparing versions, choosing the source and the
// exchange with it.
#include <QtTest>

#include "core/api_config.h"
#include "services/update_service.h"
#include "support/qtest_coro.h"
#include "support/refused_port.h"
#include "support/stub_backend.h"
#include "update_fixtures.h"

namespace {

// Builds the smallest manifest that can be offered as a full package. It has no "files" or
// "files_base", so a test that wants a file list must add both. The default host ends in .invalid,
// a reserved name that never resolves, so a stray download could not reach a real server.
Json manifest(const QString& version,
              const QString& url = QStringLiteral("https://example.invalid/pkg.zip")) {
    return Json{{"version", toStd(version)},
                {"url", toStd(url)},
                {"sha256", "ab"},
                {"notes", "n"},
                {"size", 10}};
}

// The sizes are Json rather than int so that a caller can pass them as text, as manifestReading
// does with "3" and "2". The digest is upper case on purpose: reading it back as "ab" shows that
// entry digests are lowered.
Json fileEntry(const char* path, Json size = 1, Json packed = 1) {
    return Json{{"path", path}, {"sha256", "AB"}, {"size", size}, {"packed", packed}};
}

}  // namespace

// The tests of pure functions are tables of rows. The tests of the check share one order: start a
// local server, point updateBaseUrl at it, create the service, run the task, wait for done, and
// only then read error or value. The source address and both limits are static, so they are shared
// by the whole process and must be reset between tests.
class TestUpdateManifest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and before each row of a data-driven one, so a
    // limit lowered by one test cannot reach the next. The values are a 15 second wait and 8 MiB.
    void init() {
        ApiConfig::updateBaseUrl.clear();
        UpdateService::manifestTimeoutMs = 15000;
        UpdateService::maxManifestBytes = 8 * 1024 * 1024;
    }
    // Also runs after a failed test, where an early return from QVERIFY or QCOMPARE would have
    // skipped a reset written at the end of the test body.
    void cleanup() { init(); }

    // ---- versions ----

    void compareVersions_data() {
        QTest::addColumn<QString>("version");
        // Sign of the given version against the built-in one, which these rows place at 1.0.9: 1
        // means the given version is newer, -1 older.
        QTest::addColumn<int>("sign");
        // Segments compare as numbers, so 10 beats 9; compared as text, "1.0.10" would sort before
        // "1.0.9".
        QTest::newRow("patch above two digits") << "1.0.10" << 1;
        QTest::newRow("leading v") << "v1.1" << 1;
        QTest::newRow("leading V") << "V1.1" << 1;
        QTest::newRow("extra zero segment") << "1.0.9.0" << 0;
        QTest::newRow("same") << "1.0.9" << 0;
        // A segment that is not wholly a number counts as 0, so this is 1.0.0 against 1.0.9. By
        // the same rule a suffix on the last segment of a newer release would hide it.
        QTest::newRow("suffix reads as zero") << "1.0.9-beta" << -1;
        QTest::newRow("blanks around") << "  2  " << 1;
        QTest::newRow("older") << "1.0.8" << -1;
        QTest::newRow("shorter older") << "1" << -1;
        QTest::newRow("empty") << "" << -1;
        // What remains is "v2", whose only segment is not a number and reads as 0.
        QTest::newRow("only one v removed") << "vv2" << -1;
        QTest::newRow("sign allowed") << "1.0.+10" << 1;
        QTest::newRow("negative segment") << "1.0.-1" << -1;
        // Above the 32-bit maximum of 2147483647 but within 64 bits. A segment parser limited to
        // 32 bits would reject it, read 0 and turn the answer to -1.
        QTest::newRow("huge segment does not wrap") << "1.0.99999999999" << 1;
        // Twenty digits exceed even the 64-bit maximum, so parsing fails and the segment falls
        // back to 0 like any other unreadable text.
        QTest::newRow("overflowing segment reads as zero") << "1.0.99999999999999999999" << -1;
    }
    void compareVersions() {
        QFETCH(QString, version);
        QFETCH(int, sign);
        const int result = UpdateService::compareVersions(version);
        // Reduces the result to -1, 0 or 1, so the function may return any magnitude and only its
        // sign is fixed here.
        QCOMPARE((result > 0) - (result < 0), sign);
    }

    void versionSegments_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qint64>>("segments");
        QTest::newRow("plain") << "1.0.9" << QList<qint64>{1, 0, 9};
        // One leading v is dropped, then "x" and "3rc" each become 0. The digits in front of "rc"
        // are not salvaged.
        QTest::newRow("non-numeric pieces") << "v2.x.3rc" << QList<qint64>{2, 0, 0};
        // Empty pieces keep their place as zeros. Dropping them would move the 2 from the third
        // position to the second and change how the version compares.
        QTest::newRow("empty pieces") << "1..2." << QList<qint64>{1, 0, 2, 0};
        QTest::newRow("hex is not decimal") << "0x10" << QList<qint64>{0};
    }
    void versionSegments() {
        QFETCH(QString, text);
        QFETCH(QList<qint64>, segments);
        QCOMPARE(UpdateService::_versionSegments(text), segments);
    }

    // ---- manifest fields ----

    void intOrNull_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<qint64>("expected");  // -1 for no value
        QTest::newRow("integer") << "42" << qint64(42);
        QTest::newRow("decimal text") << "\"1234\"" << qint64(1234);
        QTest::newRow("text with blanks") << "\" 7 \"" << qint64(7);
        QTest::newRow("fraction") << "3.5" << qint64(-1);
        // The JSON type decides, not the value: a number written with a decimal point is parsed as
        // floating point, so even 3.0 gives no value.
        QTest::newRow("whole real") << "3.0" << qint64(-1);
        QTest::newRow("text fraction") << "\"3.5\"" << qint64(-1);
        QTest::newRow("hex text") << "\"0x10\"" << qint64(-1);
        QTest::newRow("null") << "null" << qint64(-1);
        QTest::newRow("bool") << "true" << qint64(-1);
        // This is 2^64 - 1, which the parser can hold as unsigned but which lies above the signed
        // maximum of 9223372036854775807.
        QTest::newRow("beyond 64 bits") << "18446744073709551615" << qint64(-1);
    }
    void intOrNull() {
        QFETCH(QString, json);
        QFETCH(qint64, expected);
        // The column holds JSON source, so the inner quotes matter: 42 arrives as a number and
        // "1234" as a string, and both are accepted.
        const std::optional<qint64> v = UpdateFile::_intOrNull(parseJson(json.toUtf8()));
        QCOMPARE(v.value_or(-1), expected);
    }

    // Puts the odd but tolerated forms into one manifest, because the fields follow different
    // rules: some are trimmed, some kept as sent and some converted.
    void manifestReading() {
        const Json object = {
            {"version", " 2.0 "},
            {"url", 5},
            {"sha256", " ABC "},
            {"notes", nullptr},
            {"size", "2048"},
            {"files_base", "  https://h/files/// "},
            {"extra", "ignored"},
            {"files", Json::array({fileEntry(" bin/a.dll "), fileEntry("b.txt", "3", "2")})}};
        const UpdateInfo info = UpdateInfo::fromJson(object);
        QCOMPARE(info.version, QStringLiteral(" 2.0 "));  // not trimmed
        QCOMPARE(info.url, QStringLiteral("5"));          // text form of a non-text
        QCOMPARE(info.sha256, QStringLiteral(" ABC "));   // compared later, kept as is
        // A null becomes an empty string, not the text "null", although the number in "url" is
        // turned into text.
        QCOMPARE(info.notes, QString());
        QCOMPARE(info.size, 2048);
        // Outer blanks go first, then all trailing slashes, so a file path can be appended with
        // exactly one separator.
        QCOMPARE(info.filesBase, QStringLiteral("https://h/files"));
        QCOMPARE(info.files.size(), 2);
        QCOMPARE(info.files[0].path, QStringLiteral("bin/a.dll"));
        // Entry digests are lowered, unlike the package digest above, which keeps its case and
        // blanks.
        QCOMPARE(info.files[0].sha256, QStringLiteral("ab"));
        QCOMPARE(info.files[1].size, 3);
        QCOMPARE(info.files[1].packed, 2);
        // Both conditions are met here: a files base and a non-empty list. fileListRejected shows
        // that losing the list alone turns this off.
        QVERIFY(info.canDelta());
    }

    // A size that yields no integer falls back to 0, the same as a missing one. 10.5 is not cut
    // down to 10, and neither case rejects the manifest.
    void manifestSizeFraction() {
        QCOMPARE(UpdateInfo::fromJson(Json{{"size", 10.5}}).size, 0);
        QCOMPARE(UpdateInfo::fromJson(Json::object()).size, 0);
    }

    // One bad element empties the whole list; the full package stays on offer.
    void fileListRejected_data() {
        QTest::addColumn<QString>("files");
        // The two good entries come first, so a reader that merely stopped at or skipped the bad
        // one would leave two files and fail the test.
        QTest::newRow("third lacks packed")
            << "[{\"path\":\"a\",\"sha256\":\"x\",\"size\":1,\"packed\":1},{\"path\":\"b\","
               "\"sha256\":\"x\",\"size\":1,\"packed\":1},{\"path\":\"c\",\"sha256\":\"x\","
               "\"size\":1}]";
        QTest::newRow("parent path")
            << "[{\"path\":\"../evil.dll\",\"sha256\":\"x\",\"size\":1,\"packed\":1}]";
        QTest::newRow("negative size")
            << "[{\"path\":\"a\",\"sha256\":\"x\",\"size\":-1,\"packed\":1}]";
        // The digest is a single blank, so it has to be trimmed before the test for emptiness.
        QTest::newRow("empty digest")
            << "[{\"path\":\"a\",\"sha256\":\" \",\"size\":1,\"packed\":1}]";
        QTest::newRow("not an object")
            << "[{\"path\":\"a\",\"sha256\":\"x\",\"size\":1,\"packed\":1}, \"b\"]";
        QTest::newRow("not an array") << "{\"path\":\"a\"}";
    }
    void fileListRejected() {
        QFETCH(QString, files);
        Json object = manifest(QStringLiteral("2.0"));
        // With a valid base in place, only the rejected list can be the reason that canDelta() is
        // false.
        object["files_base"] = "https://h/f";
        object["files"] = parseJson(files.toUtf8());
        const UpdateInfo info = UpdateInfo::fromJson(object);
        QVERIFY(info.files.isEmpty());
        QVERIFY(!info.canDelta());
        QCOMPARE(info.url, QStringLiteral("https://example.invalid/pkg.zip"));
    }

    // Paths that could leave the installation folder or cannot exist on Windows.
    void filePathSafety_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("nested") << "bin/plugins/a.dll" << true;
        QTest::newRow("backslashes") << "bin\\a.dll" << true;
        // Two dots are refused only as a whole segment. Inside a name they are ordinary
        // characters, and so is a leading dot.
        QTest::newRow("dots inside") << "a..b/.config" << true;
        QTest::newRow("unicode") << QStringLiteral("文档/说明.txt") << true;
        QTest::newRow("parent first") << "../a" << false;
        // Starts inside the folder, but "bin" followed by two parent steps ends one level above
        // it, so looking at the first segment alone is not enough.
        QTest::newRow("parent inside") << "bin/../../a" << false;
        QTest::newRow("parent with backslash") << "bin\\..\\..\\a" << false;
        QTest::newRow("dot segment") << "./a" << false;
        QTest::newRow("leading slash") << "/etc/passwd" << false;
        QTest::newRow("leading backslash") << "\\Windows\\a" << false;
        QTest::newRow("unc") << "\\\\server\\share\\a" << false;
        QTest::newRow("drive") << "C:/Windows/a" << false;
        // Without a slash after the colon, Windows resolves the path against the current folder of
        // drive C, not the installation folder.
        QTest::newRow("drive relative") << "C:a" << false;
        // On NTFS a colon after a file name addresses an alternate data stream of that file.
        QTest::newRow("stream") << "a.txt:evil" << false;
        QTest::newRow("doubled separator") << "a//b" << false;
        QTest::newRow("trailing separator") << "a/" << false;
        // Windows drops trailing dots and blanks from names, so "b." would land on the same file
        // as "b".
        QTest::newRow("trailing dot") << "a/b." << false;
        // The blank sits in the middle because blanks at the ends of the whole path are trimmed
        // before the check, as " bin/a.dll " in manifestReading shows.
        QTest::newRow("trailing blank") << "a/b /c" << false;
        QTest::newRow("device") << "con" << false;
        // Device names stay reserved in any folder, in any letter case and with an extension
        // added.
        QTest::newRow("device with extension") << "bin/NUL.txt" << false;
        QTest::newRow("device port") << "lpt1" << false;
        QTest::newRow("reserved character") << "a?b" << false;
        QTest::newRow("control character") << QStringLiteral("a\u0001b") << false;
        QTest::newRow("too long") << QString(256, QLatin1Char('a')) << false;
    }
    void filePathSafety() {
        QFETCH(QString, path);
        QFETCH(bool, accepted);
        // The other fields are valid, so acceptance depends on the path alone.
        const Json element = {{"path", toStd(path)}, {"sha256", "x"}, {"size", 1}, {"packed", 1}};
        QCOMPARE(UpdateFile::tryParse(element).has_value(), accepted);
    }

    // ---- the source ----

    void resolveBaseUrl_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("resolved");
        QTest::newRow("trailing slashes") << " https://panel.example/downloads/// "
                                          << "https://panel.example/downloads";
        QTest::newRow("empty") << "" << UpdateService::defaultBaseUrl();
        QTest::newRow("blanks") << "   " << UpdateService::defaultBaseUrl();
        // Nothing is left once the slashes are removed, so the fallback to the default must be
        // decided after the clean-up, not before it.
        QTest::newRow("slashes only") << "///" << UpdateService::defaultBaseUrl();
    }
    void resolveBaseUrl() {
        QFETCH(QString, setting);
        QFETCH(QString, resolved);
        ApiConfig::updateBaseUrl = setting;
        QCOMPARE(UpdateService::resolveBaseUrl(), resolved);
    }

    // Fixes the scheme and path of the built-in source but leaves its host open. The path has no
    // trailing slash, the same form that resolveBaseUrl gives a configured address.
    void defaultSourceIsHttpsDownloads() {
        const QUrl url(UpdateService::defaultBaseUrl());
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QCOMPARE(url.path(), QStringLiteral("/downloads"));
        QVERIFY(!url.host().isEmpty());
    }

    // ---- the check ----

    void offersNewerRelease() {
        StubBackend src{QString()};
        QVERIFY(src.start());
        src.on("GET", "/dl/version.json", StubReply::json(manifest(QStringLiteral("1.0.10"))));
        // The surplus slashes are deliberate: the target checked below shows that the cleaned base
        // and the file name are joined by a single slash.
        ApiConfig::updateBaseUrl = src.origin() + QStringLiteral("/dl///");
        UpdateService service;
        auto r = runTask(service.checkForUpdate());
        QTRY_VERIFY(r->done);
        QVERIFY2(!r->error, qPrintable(errorMessage(r->error)));
        // There are two layers: r->value is the result of the finished task, and the optional
        // inside it is the offer, empty when there is nothing to install.
        QVERIFY(r->value->has_value());
        QCOMPARE((*r->value)->version, QStringLiteral("1.0.10"));
        QCOMPARE(src.requests().size(), 1);
        const StubRequest& request = src.requests().first();
        QCOMPARE(request.target, QByteArray("/dl/version.json"));
        // The update source gets no credentials from the client.
        QVERIFY(!request.hasHeader("authorization"));
    }

    // Answers that mean "no update" rather than a failure.
    void noUpdate_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("404") << 404 << QByteArray("missing");
        QTest::newRow("same version")
            << 200 << QByteArray("{\"version\":\"1.0.9\",\"url\":\"https://h/p.zip\"}");
        QTest::newRow("older") << 200
                               << QByteArray("{\"version\":\"1.0.8\",\"url\":\"https://h/p.zip\"}");
        // A newer version without a package address cannot be installed, so it is not offered.
        QTest::newRow("newer without url")
            << 200 << QByteArray("{\"version\":\"2.0.0\",\"url\":\"\"}");
        QTest::newRow("no version") << 200 << QByteArray("{\"url\":\"https://h/p.zip\"}");
        // Valid JSON of the wrong shape counts as "no update", while a body that is not JSON at
        // all is an error, as undecodableManifestFailsWithParserError shows.
        QTest::newRow("top level array") << 200 << QByteArray("[{\"version\":\"2.0.0\"}]");
        QTest::newRow("top level null") << 200 << QByteArray("null");
    }
    void noUpdate() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        StubBackend src{QString()};
        QVERIFY(src.start());
        src.on("GET", "/version.json", StubReply::text(body, status, "application/json"));
        ApiConfig::updateBaseUrl = src.origin();
        UpdateService service;
        auto r = runTask(service.checkForUpdate());
        QTRY_VERIFY(r->done);
        // Checked before the value, so a failed check is reported with its message and cannot pass
        // for "no update".
        QVERIFY2(!r->error, qPrintable(errorMessage(r->error)));
        QVERIFY(!r->value->has_value());
    }

    void failures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");  // exact, or a prefix when ending in "…"
        QTest::newRow("server error") << 500 << QByteArray("{}") << "更新源返回 HTTP 500";
        QTest::newRow("forbidden") << 403 << QByteArray() << "更新源返回 HTTP 403";
        // A redirect with no target cannot be followed, so its own status is reported like any
        // other failure. Of the statuses tried here, only 404 is taken as "no update".
        QTest::newRow("moved without location") << 301 << QByteArray() << "更新源返回 HTTP 301";
    }
    void failures() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        StubBackend src{QString()};
        QVERIFY(src.start());
        src.on("GET", "/version.json", StubReply::text(body, status));
        ApiConfig::updateBaseUrl = src.origin();
        UpdateService service;
        auto r = runTask(service.checkForUpdate());
        QTRY_VERIFY(r->done);
        QVERIFY(r->error);
        QCOMPARE(errorMessage(r->error), message);
    }

    // Parser errors reach the caller with their own type, not wrapped in UpdateException, so
    // callers have to handle both kinds.
    void undecodableManifestFailsWithParserError_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not json") << QByteArray("<html>");
        // The JSON syntax is correct, but the bytes 0xFF and 0xFE can never occur in UTF-8.
        QTest::newRow("invalid utf-8") << QByteArray("{\"version\":\"\xff\xfe\"}");
        // An empty body is not a JSON document, unlike the literal null, which noUpdate accepts.
        QTest::newRow("empty") << QByteArray();
    }
    void undecodableManifestFailsWithParserError() {
        QFETCH(QByteArray, body);
        StubBackend src{QString()};
        QVERIFY(src.start());
        src.on("GET", "/version.json", StubReply::text(body, 200, "application/json"));
        ApiConfig::updateBaseUrl = src.origin();
        UpdateService service;
        auto r = runTask(service.checkForUpdate());
        QTRY_VERIFY(r->done);
        QVERIFY(r->error);
        bool parserError = false;
        // A stored exception can only be examined by throwing it again. The catch-all keeps
        // another type from escaping the test, so it shows up as a failed check below.
        try {
            std::rethrow_exception(r->error);
        } catch (const Json::parse_error&) {
            parserError = true;
        } catch (...) {
        }
        QVERIFY(parserError);
    }

    // A source cannot make the client hold an endless manifest in memory.
    void oversizedManifest() {
        StubBackend src{QString()};
        QVERIFY(src.start());
        Json object = manifest(QStringLiteral("2.0.0"));
        // The notes alone are four times the limit of 1024 bytes set below, while the manifest is
        // otherwise a valid offer.
        object["notes"] = std::string(4096, 'n');
        src.on("GET", "/version.json", StubReply::json(object));
        ApiConfig::updateBaseUrl = src.origin();
        UpdateService::maxManifestBytes = 1024;
        UpdateService service;
        auto r = runTask(service.checkForUpdate());
        QTRY_VERIFY(r->done);
        // The message names the limit, not the size received.
        QCOMPARE(errorMessage(r->error), QStringLiteral("更新清单超过 1024 字节，已放弃读取"));
    }

    void unreachableSource() {
        RefusedPort refused;
        QVERIFY(refused.isBound());
        ApiConfig::updateBaseUrl = refused.url(QStringLiteral("http"));
        UpdateService service;
        auto r = runTask(service.checkForUpdate());
        QTRY_VERIFY(r->done);
        QVERIFY(r->error);
        QVERIFY(errorMessage(r->error).startsWith(QStringLiteral("连接更新源失败：")));
        // The fixed prefix must be followed by some detail about the cause.
        QVERIFY(errorMessage(r->error).size() > QStringLiteral("连接更新源失败：").size());
    }

    // Losing a connection is reported with the same prefix as failing to open one, so callers see
    // a single kind of connection failure.
    void droppedConnection() {
        StubBackend src{QString()};
        QVERIFY(src.start());
        src.on("GET", "/version.json", StubReply::dropped());
        ApiConfig::updateBaseUrl = src.origin();
        UpdateService service;
        auto r = runTask(service.checkForUpdate());
        QTRY_VERIFY(r->done);
        QVERIFY(r->error);
        QVERIFY(errorMessage(r->error).startsWith(QStringLiteral("连接更新源失败：")));
    }

    void timeLimitOnSilentSource() {
        StubBackend src{QString()};
        QVERIFY(src.start());
        src.on("GET", "/version.json", StubReply::hanging());
        ApiConfig::updateBaseUrl = src.origin();
        // Must stay well below the 5 seconds waited below; with the usual 15000 that wait would
        // give up first.
        UpdateService::manifestTimeoutMs = 200;
        UpdateService service;
        auto r = runTask(service.checkForUpdate());
        QTRY_VERIFY_WITH_TIMEOUT(r->done, 5000);
        QVERIFY(r->error);
        QVERIFY(errorMessage(r->error).startsWith(QStringLiteral("连接更新源失败：请求超时")));
    }

    // The limit covers the body too: a source that keeps sending a byte now and then never
    // goes silent, yet the check still ends in time.
    void timeLimitCoversTricklingBody() {
        TrickleServer server;
        server.head =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n";
        // 200 single bytes at 20 ms apart last about 4 seconds and never fill the announced 1000,
        // so the reply cannot complete. The gaps are far shorter than the 300 ms limit, so a timer
        // restarted by each byte would not fire in that time; only one that covers the whole
        // exchange ends the check.
        for (int i = 0; i < 200; ++i) server.pieces.append(" ");
        server.gapMs = 20;
        QVERIFY(server.start());
        ApiConfig::updateBaseUrl = server.origin();
        UpdateService::manifestTimeoutMs = 300;
        UpdateService service;
        QElapsedTimer clock;
        clock.start();
        auto r = runTask(service.checkForUpdate());
        QTRY_VERIFY_WITH_TIMEOUT(r->done, 3000);
        // Half the time the server needs to send its pieces, so the check must have been ended by
        // the limit and not by the end of the stream.
        QVERIFY(clock.elapsed() < 2000);
        QVERIFY(r->error);
        QVERIFY(errorMessage(r->error).startsWith(QStringLiteral("连接更新源失败：请求超时")));
    }

    // Only http and https are ever fetched.
    void refusesOtherSchemes_data() {
        QTest::addColumn<QString>("source");
        QTest::newRow("file") << "file:///etc";
        QTest::newRow("ftp") << "ftp://example.invalid/dl";
        // A missing scheme is not completed to http or https; the check fails instead.
        QTest::newRow("no scheme") << "example.invalid/dl";
    }
    void refusesOtherSchemes() {
        QFETCH(QString, source);
        // The value is not refused when it is set; the refusal appears as the error of the check.
        ApiConfig::updateBaseUrl = source;
        UpdateService service;
        auto r = runTask(service.checkForUpdate());
        QTRY_VERIFY(r->done);
        QVERIFY(r->error);
        bool updateFailure = false;
        try {
            // The type is tested rather than the text: a refused source must be an
            // UpdateException, in contrast to the parser error of an unreadable manifest.
            std::rethrow_exception(r->error);
        } catch (const UpdateException&) {
            updateFailure = true;
        } catch (...) {
        }
        QVERIFY(updateFailure);
    }
};

// Supplies an application object without a GUI, which the network exchange and the QTRY waits need
// for their event processing, so the test also runs without a display.
QTEST_GUILESS_MAIN(TestUpdateManifest)
#include "test_update_manifest.moc"
