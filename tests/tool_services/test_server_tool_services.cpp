// The server tool services against the stand-in backend: every call's request as it arrives,
// the ways answers are decoded, and the multipart upload and raw download that bypass the
// JSON path.
#include <QTemporaryDir>
#include <QtTest>

#include "support/service_fixture.h"
#include "tool_ids.h"
#include "services/server_tool_services.h"

namespace {

// The accessors look the service up on each call instead of holding a reference. Qt Test runs a
// _data function before init() of its rows, so rows store lambdas that reach a service only once
// startBackend() has run.
FileService& files() {
    return service<FileService>();
}
ProcessService& processes() {
    return service<ProcessService>();
}
ContainerService& containers() {
    return service<ContainerService>();
}
FirewallService& firewall() {
    return service<FirewallService>();
}
SystemdService& systemd() {
    return service<SystemdService>();
}
ShellAIService& shellAi() {
    return service<ShellAIService>();
}

// A call that yields how many records it read: the list's length, or 1 for one record.
using CountCall = std::function<QCoro::Task<int>()>;

// The task is taken by value so that it moves into this coroutine's frame and lives across the
// suspension; a reference to the caller's temporary would dangle. The length is read only after
// the whole list has been decoded.
template <class T>
QCoro::Task<int> countOf(QCoro::Task<QList<T>> task) {
    const QList<T> list = co_await std::move(task);
    co_return int(list.size());
}

// The decoded record itself is dropped. A decoding error leaves through the co_await as an
// exception, so reaching the 1 means that the answer was accepted.
template <class T>
QCoro::Task<int> oneOf(QCoro::Task<T> task) {
    co_await std::move(task);
    co_return 1;
}

// One form part, split at its first blank line: head holds the header lines without their closing
// CRLF, content the raw bytes up to the CRLF before the next delimiter.
struct Part {
    QByteArray head;
    QByteArray content;
};

// The parts of a multipart/form-data body, by the boundary named in its Content-Type.
QList<Part> multipartParts(const QByteArray& contentType, const QByteArray& body) {
    // 9 is the length of "boundary=". The value runs to the end of the header, so a parameter
    // after it would be taken as part of the boundary.
    QByteArray boundary = contentType.mid(contentType.indexOf("boundary=") + 9);
    // The boundary may arrive quoted, but the delimiters in the body never carry the quotes: "ab"
    // with its quotes is 4 long, and mid(1, 2) leaves ab.
    if (boundary.startsWith('"')) boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    QList<Part> parts;
    qsizetype at = body.indexOf(delimiter);
    // With boundary B and the body --B CRLF H CRLF CRLF C CRLF --B--, start is 3 and next is 11,
    // so chunk is the 6 bytes from 5 to 10. It splits at 1 into H and C, and at moves on to 13,
    // the closing delimiter.
    while (at >= 0) {
        const qsizetype start = at + delimiter.size();
        // Two dashes right after the delimiter mark the end of the body, so this test must come
        // before the search for another part.
        if (body.mid(start, 2) == "--") break;
        // The CRLF before a delimiter belongs to the delimiter and not to the content. Searching
        // for both together keeps it out of the part, and content that itself ends in a line break
        // keeps its own.
        const qsizetype next = body.indexOf("\r\n" + delimiter, start);
        // A part with no delimiter after it was cut off. It is left out, so the callers' check for
        // exactly one part fails on a truncated body.
        if (next < 0) break;
        const QByteArray chunk = body.mid(start + 2, next - start - 2);  // skips the CRLF
        const qsizetype split = chunk.indexOf("\r\n\r\n");
        parts.append({chunk.left(split), chunk.mid(split + 4)});
        // Steps over the CRLF only, so that at again points to the dashes of a delimiter, as it
        // did on entry to the loop.
        at = next + 2;
    }
    return parts;
}

}  // namespace

// QTest::addColumn and QFETCH need a metatype for the std::function column. The macro specializes
// a template of Qt's, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(CountCall)

class TestServerToolServices : public ServiceFixture {
    Q_OBJECT
    QTemporaryDir scratch;

    // Returns the full path, or an empty string if the file could not be opened or written in
    // full. The file is closed when f goes out of scope, so an upload can open it afterwards.
    // WriteOnly truncates, which lets tests and rows reuse a name although scratch lives as long
    // as the test object.
    QString localFile(const QString& name, const QByteArray& bytes) {
        QFile f(scratch.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return {};
        return f.fileName();
    }

private slots:
    // Qt Test calls this before each test function and again before each data row, so no request
    // or token change should carry over. The refresh token makes a renewal possible; without it,
    // the 401 rows would prove nothing about renewals being skipped.
    void init() {
        startBackend();
        client().refreshToken = QStringLiteral("refresh");
    }
    void cleanup() { stopBackend(); }

    void wire_data();
    void wire() { checkWire(*backend); }
    void answerShapes_data();
    void answerShapes();
    void chainsOfTheRulesAnswer();
    void backendErrorPassesThrough();

    void uploadSendsOneStreamedFilePart();
    void uploadStatus_data();
    void uploadStatus();
    void uploadEscapesTheFileName_data();
    void uploadEscapesTheFileName();
    void uploadWithoutTokenSendsNoAuthorization();
    void uploadOfMissingLocalFileSendsNothing();

    void downloadNamesTheFile_data();
    void downloadNamesTheFile();
    void downloadFailure_data();
    void downloadFailure();
};

// After method and path, a row gives the backend's reply, then the expected JSON body, the raw
// query and the decoded query. An empty reply suits calls such as mkdir that read nothing from the
// answer.
void TestServerToolServices::wire_data() {
    addWireColumns();
    // The decoded form of ODD_PATH_QUERY. The path holds a space, a plus, an ampersand and an
    // equals sign, each of which would change or split the value if it went into the query
    // unescaped.
    const QByteArray pathQuery = R"({"path":"/srv/my dir/a+b&c=d.txt"})";

    addWireRow(
        "files list", [] { return started(files().list(WS, SID, ODD_PATH)); }, "GET",
        S + "/files/list", "[]", "", ODD_PATH_QUERY, pathQuery);
    addWireRow(
        "files read", [] { return started(files().read(WS, SID, ODD_PATH)); }, "GET",
        S + "/files/read", "{}", "", ODD_PATH_QUERY, pathQuery);
    // The text holds non-ASCII characters, a line break and quotes. The \n and \" in the raw
    // string are JSON escapes, so the expected content equals the text passed in.
    addWireRow(
        "files write",
        [] { return started(files().write(WS, SID, ODD_PATH, QStringLiteral("第一行\n\"2\""))); },
        "POST", S + "/files/write", "",
        R"({"path":"/srv/my dir/a+b&c=d.txt","content":"第一行\n\"2\""})");
    addWireRow(
        "files mkdir", [] { return started(files().mkdir(WS, SID, "/srv/new")); }, "POST",
        S + "/files/mkdir", "", R"({"path":"/srv/new"})");
    addWireRow(
        "files rename", [] { return started(files().rename(WS, SID, "/srv/a", "b.txt")); }, "POST",
        S + "/files/rename", "", R"({"path":"/srv/a","newName":"b.txt"})");
    addWireRow(
        "files remove sends its path in a DELETE body",
        [] { return started(files().remove(WS, SID, "/srv/a")); }, "DELETE", S + "/files/delete",
        "", R"({"path":"/srv/a"})");

    addWireRow(
        "processes", [] { return started(processes().list(WS, SID)); }, "GET", S + "/processes",
        "[]", "");
    addWireRow(
        "containers", [] { return started(containers().list(WS, SID)); }, "GET", S + "/containers",
        "[]", "");

    addWireRow(
        "firewall status", [] { return started(firewall().status(WS, SID)); }, "GET",
        S + "/firewall/status", "{}", "");
    addWireRow(
        "firewall rules", [] { return started(firewall().rules(WS, SID)); }, "GET",
        S + "/firewall/rules", "{}", "");
    addWireRow(
        "firewall add rule sends the editor's object unchanged",
        [] {
            return started(firewall().addRule(
                WS, SID,
                parseJson(R"({"table":"filter","chain":"INPUT","target":"ACCEPT","dport":"22"})")));
        },
        "POST", S + "/firewall/rules", R"({"ok":true})",
        R"({"table":"filter","chain":"INPUT","target":"ACCEPT","dport":"22"})");
    // The rule is addressed by its position, sent as text, and expect carries the caller's fourth
    // argument along. The next row shows that an empty one is dropped from the body, not sent as
    // "".
    addWireRow(
        "firewall delete rule with expectation",
        [] { return started(firewall().deleteRule(WS, SID, "nat", "PREROUTING", "3", "sig-9")); },
        "DELETE", S + "/firewall/rules", "",
        R"({"table":"nat","chain":"PREROUTING","num":"3","expect":"sig-9"})");
    addWireRow(
        "firewall delete rule without expectation sends three members",
        [] { return started(firewall().deleteRule(WS, SID, "filter", "INPUT", "12", "")); },
        "DELETE", S + "/firewall/rules", "", R"({"table":"filter","chain":"INPUT","num":"12"})");
    // Sync takes no arguments, yet its POST carries an empty JSON object and not an empty body.
    addWireRow(
        "firewall sync", [] { return started(firewall().sync(WS, SID)); }, "POST",
        S + "/firewall/sync", R"({"added":1})", "{}");
    addWireRow(
        "firewall threats", [] { return started(firewall().threats(WS, SID)); }, "GET",
        S + "/firewall/threats", "{}", "");
    addWireRow(
        "firewall traffic", [] { return started(firewall().traffic(WS, SID)); }, "GET",
        S + "/firewall/traffic", "{}", "");

    addWireRow(
        "units", [] { return started(systemd().list(WS, SID)); }, "GET", S + "/tools/services",
        "[]", "");
    // In a path segment the space becomes %20, the slash %2F and the at sign %40. An unescaped
    // slash would split the unit into two segments and address another route.
    addWireRow(
        "unit status encodes the unit as one segment",
        [] { return started(systemd().status(WS, SID, "my unit/x@1")); }, "GET",
        S + "/tools/services/my%20unit%2Fx%401", "{}", "");
    addWireRow(
        "unit control names the unit first",
        [] { return started(systemd().control(WS, SID, "restart", "nginx.service")); }, "POST",
        S + "/tools/services", "{}", R"({"name":"nginx.service","action":"restart"})");
    // Query values follow form encoding, unlike the path segment above: the space becomes + and a
    // real plus %2B. The number of lines is fixed at 100 and decodes as text, since a query has no
    // numbers.
    addWireRow(
        "logs of one unit", [] { return started(systemd().logs(WS, SID, "a b+c")); }, "GET",
        S + "/tools/logs", "[]", "", "lines=100&unit=a+b%2Bc", R"({"lines":"100","unit":"a b+c"})");
    addWireRow(
        "logs without unit", [] { return started(systemd().logs(WS, SID, "")); }, "GET",
        S + "/tools/logs", "[]", "", "lines=100", R"({"lines":"100"})");

    addWireRow(
        "shell settings", [] { return started(shellAi().config(WS, SID)); }, "GET",
        S + "/tools/shell-ai/settings", "{}", "");
    addWireRow(
        "shell save settings, every member",
        [] {
            return started(
                shellAi().saveConfig(WS, SID, "openai", "gpt-4o", "sk-1", "https://api.example"));
        },
        "PUT", S + "/tools/shell-ai/settings", "",
        R"({"provider":"openai","model":"gpt-4o","api_key":"sk-1","api_url":"https://api.example"})");
    addWireRow(
        "shell save settings, empty ones left out",
        [] { return started(shellAi().saveConfig(WS, SID, "corvane", "", "", "")); }, "PUT",
        S + "/tools/shell-ai/settings", "", R"({"provider":"corvane"})");
    // The key is empty here and the URL is given, so api_url goes out without api_key: each
    // optional member is left out on its own account, not as a group.
    addWireRow(
        "shell save settings, key alone",
        [] { return started(shellAi().saveConfig(WS, SID, "p", "", "", "https://u")); }, "PUT",
        S + "/tools/shell-ai/settings", "", R"({"provider":"p","api_url":"https://u"})");
    addWireRow(
        "shell generate, every member",
        [] {
            return started(shellAi().generate(WS, SID, "列出大文件", "openai", "gpt-4o",
                                              QStringLiteral("sk-1"),
                                              QStringLiteral("https://api.example")));
        },
        "POST", S + "/tools/shell-ai/generate", R"({"command":"du -sh *"})",
        R"({"prompt":"列出大文件","provider":"openai","model":"gpt-4o","api_key":"sk-1","api_url":"https://api.example"})");
    // An empty model, an empty key and a nullopt URL all have the same effect: the member is
    // missing from the body.
    addWireRow(
        "shell generate, empty and absent ones left out",
        [] {
            return started(
                shellAi().generate(WS, SID, "p", "corvane", QString(), QString(), std::nullopt));
        },
        "POST", S + "/tools/shell-ai/generate", "{}", R"({"prompt":"p","provider":"corvane"})");
    // The caller passes no timeout; the service adds it, as a JSON number and not as text.
    addWireRow(
        "shell execute always allows 30 s",
        [] { return started(shellAi().execute(WS, SID, "ls -la /tmp")); }, "POST",
        S + "/tools/shell-ai/execute", R"({"exit_code":0})",
        R"({"command":"ls -la /tmp","timeout":30})");
}

// The rows pin three ways of decoding. Lenient lists skip what is not an object and turn a wrong
// top-level type into an empty list; strict lists fail on either. Single records must be an
// object, and only some of them accept an empty answer as all defaults.
void TestServerToolServices::answerShapes_data() {
    QTest::addColumn<CountCall>("call");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("count");  // -1: a decoding error, not an ApiException

    // The variable is typed as CountCall, and the inline rows wrap their lambdas in it, because a
    // row's value must have exactly the column's type; a bare lambda has a type of its own.
    const CountCall procs = [] { return countOf(processes().list(WS, SID)); };
    // Of the four elements, {"pid":1} and {} are objects, so the count is 2: an object without
    // members still makes a record, while 3 and "x" are passed over.
    QTest::newRow("processes lenient: non-objects skipped")
        << procs << QByteArray("GET") << S + "/processes" << QByteArray(R"([{"pid":1},3,"x",{}])")
        << 2;
    QTest::newRow("processes lenient: an object is no list")
        << procs << QByteArray("GET") << S + "/processes" << QByteArray(R"({"pid":1})") << 0;
    QTest::newRow("processes lenient: empty answer")
        << procs << QByteArray("GET") << S + "/processes" << QByteArray() << 0;
    QTest::newRow("containers lenient: a text is no list")
        << CountCall([] { return countOf(containers().list(WS, SID)); }) << QByteArray("GET")
        << S + "/containers" << QByteArray(R"("none")") << 0;
    QTest::newRow("files lenient")
        << CountCall([] { return countOf(files().list(WS, SID, "/")); }) << QByteArray("GET")
        << S + "/files/list" << QByteArray(R"([{"name":"a"},null])") << 1;

    const CountCall units = [] { return countOf(systemd().list(WS, SID)); };
    QTest::newRow("units strict: one non-object fails all")
        << units << QByteArray("GET") << S + "/tools/services" << QByteArray(R"([{"name":"a"},3])")
        << -1;
    QTest::newRow("units strict: an object fails")
        << units << QByteArray("GET") << S + "/tools/services" << QByteArray("{}") << -1;
    // Strictness concerns the wrong type, not absence: an empty body is an empty list here,
    // whereas the strict single records below fail on it.
    QTest::newRow("units strict: empty answer is no units")
        << units << QByteArray("GET") << S + "/tools/services" << QByteArray() << 0;
    QTest::newRow("logs strict") << CountCall([] { return countOf(systemd().logs(WS, SID, "")); })
                                 << QByteArray("GET") << S + "/tools/logs"
                                 << QByteArray(R"([{"message":"m"},"x"])") << -1;

    QTest::newRow("unit status strict object: empty answer fails")
        << CountCall([] { return oneOf(systemd().status(WS, SID, "a")); }) << QByteArray("GET")
        << S + "/tools/services/a" << QByteArray() << -1;
    QTest::newRow("unit control strict object: a list fails")
        << CountCall([] { return oneOf(systemd().control(WS, SID, "stop", "a")); })
        << QByteArray("POST") << S + "/tools/services" << QByteArray("[]") << -1;
    QTest::newRow("shell settings strict object: empty answer fails")
        << CountCall([] { return oneOf(shellAi().config(WS, SID)); }) << QByteArray("GET")
        << S + "/tools/shell-ai/settings" << QByteArray() << -1;
    // The text "0" is not converted to a number, so a wrongly typed exit code cannot pass for
    // success.
    QTest::newRow("shell execute: exit code as text fails")
        << CountCall([] { return oneOf(shellAi().execute(WS, SID, "ls")); }) << QByteArray("POST")
        << S + "/tools/shell-ai/execute" << QByteArray(R"({"exit_code":"0"})") << -1;

    const CountCall preview = [] { return oneOf(files().read(WS, SID, "/a")); };
    QTest::newRow("preview object or empty: empty answer is all defaults")
        << preview << QByteArray("GET") << S + "/files/read" << QByteArray() << 1;
    QTest::newRow("preview object or empty: a list fails")
        << preview << QByteArray("GET") << S + "/files/read" << QByteArray("[]") << -1;
    QTest::newRow("firewall status object or empty: a text fails")
        << CountCall([] { return oneOf(firewall().status(WS, SID)); }) << QByteArray("GET")
        << S + "/firewall/status" << QByteArray(R"("ok")") << -1;
    // The first attacker is well formed and the second has a text for categories. The error is not
    // confined to that entry: the whole answer is lost, unlike in the lenient lists.
    QTest::newRow("threats: one malformed attacker fails the answer")
        << CountCall([] { return oneOf(firewall().threats(WS, SID)); }) << QByteArray("GET")
        << S + "/firewall/threats"
        << QByteArray(R"({"attackers":[{"ip":"a"},{"ip":"b","categories":"sqli"}]})") << -1;
    QTest::newRow("traffic: empty answer is all defaults")
        << CountCall([] { return oneOf(firewall().traffic(WS, SID)); }) << QByteArray("GET")
        << S + "/firewall/traffic" << QByteArray() << 1;
    QTest::newRow("sync raw map: a list fails")
        << CountCall([] { return oneOf(firewall().sync(WS, SID)); }) << QByteArray("POST")
        << S + "/firewall/sync" << QByteArray("[1]") << -1;
}

void TestServerToolServices::answerShapes() {
    QFETCH(CountCall, call);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, reply);
    QFETCH(int, count);
    // The reply has to be in place before call() is invoked, since that is what creates the task
    // and sends the request.
    backend->on(method, path, StubReply::text(reply, 200, "application/json"));
    auto r = run(call());
    // Checked first, because error and value say something only once the task has finished.
    QVERIFY(r->done);
    if (count < 0) {
        QCOMPARE(failureOf(r->error), Failure::Decode);
    } else {
        QVERIFY2(!r->error, qPrintable(errorMessage(r->error)));
        QCOMPARE(*r->value, count);
    }
}

// The chains list is read leniently, but the object around it is not: a missing or wrongly typed
// chains gives no chains, while a list at the top level is a decoding error.
void TestServerToolServices::chainsOfTheRulesAnswer() {
    const QString path = S + "/firewall/rules";
    const QList<QPair<QByteArray, int>> cases{
        {"", 0},
        {"{}", 0},
        {R"({"chains":"x"})", 0},
        {R"({"chains":[{"chain":"FORWARD","rules":[{"num":1},{"num":2}]},3]})", 1},
    };
    for (const auto& [reply, chains] : cases) {
        // Each pass registers the same route again and relies on the newest reply replacing the
        // one before.
        backend->on("GET", path, StubReply::text(reply, 200, "application/json"));
        auto r = run(firewall().rules(WS, SID));
        QVERIFY(r->done);
        QVERIFY2(!r->error, reply.constData());
        QCOMPARE(r->value->size(), chains);
    }
    // The route still holds the last case's reply. The list is copied out here, since the result
    // of run() is a temporary that is gone after this statement.
    const QList<FirewallChain> last = *run(firewall().rules(WS, SID))->value;
    QCOMPARE(last.first().chain, QStringLiteral("FORWARD"));
    // The reply names no table, so this value is the default filled in by decoding.
    QCOMPARE(last.first().table, QStringLiteral("filter"));
    QCOMPARE(last.first().rules.size(), 2);

    backend->on("GET", path, StubReply::json(Json::array()));
    auto list = run(firewall().rules(WS, SID));
    QCOMPARE(failureOf(list->error), Failure::Decode);
}

// For a JSON call, both the status and the backend's message reach the caller. Upload and download
// differ: they keep the status but put their own text in place of the message.
void TestServerToolServices::backendErrorPassesThrough() {
    backend->on("POST", S + "/tools/services",
                StubReply::json(Json{{"message", "unit is masked"}}, 409));
    auto r = run(systemd().control(WS, SID, "start", "a.service"));
    QVERIFY(r->done);
    int status = 0;
    QCOMPARE(failureOf(r->error, &status), Failure::Api);
    QCOMPARE(status, 409);
    QCOMPARE(errorMessage(r->error), QStringLiteral("unit is masked"));
}

// ---- upload -------------------------------------------------------------------------------------

void TestServerToolServices::uploadSendsOneStreamedFilePart() {
    // Larger than any socket buffer, with every byte value, so a short or re-encoded
    // stream shows.
    QByteArray bytes;
    // Multiplying by 7, an odd number, runs through all 256 byte values. The i / 251 term breaks
    // the 256-byte period: byte 0 is 0 and byte 256 is 1, where both would be 0 without it, so a
    // lost or repeated block of that size shows too.
    for (int i = 0; i < 3 * 1024 * 1024; ++i) bytes.append(char((i * 7 + i / 251) & 0xff));
    const QString local = localFile("report.bin", bytes);
    QVERIFY(!local.isEmpty());
    backend->on("POST", S + "/files/upload", StubReply::empty(204));

    auto r = run(files().upload(WS, SID, ODD_PATH, "报告 1.bin", local));
    QVERIFY(r->done);
    QVERIFY2(!r->error, qPrintable(errorMessage(r->error)));

    QCOMPARE(backend->requests().size(), 1);
    const StubRequest& req = backend->requests().first();
    QCOMPARE(req.method, QByteArray("POST"));
    QCOMPARE(req.path, S + "/files/upload");
    QCOMPARE(req.rawQuery, ODD_PATH_QUERY);
    QCOMPARE(req.queryValue("path"), ODD_PATH);
    QCOMPARE(req.header("authorization"), QByteArray("Bearer tok"));
    QVERIFY2(req.header("content-type").startsWith("multipart/form-data; boundary="),
             req.header("content-type").constData());

    const QList<Part> parts = multipartParts(req.header("content-type"), req.body);
    QCOMPARE(parts.size(), 1);
    // The head is compared whole, so an extra header or a different order fails as well. The file
    // name goes out as plain UTF-8, and the type is the same whatever the extension.
    QCOMPARE(parts[0].head,
             QByteArray("Content-Disposition: form-data; name=\"file\"; filename=\"") +
                 QStringLiteral("报告 1.bin").toUtf8() +
                 "\"\r\nContent-Type: application/octet-stream");
    // Comparing the sizes first makes a cut-off stream report its length; the QVERIFY below can
    // only say that the bytes differ.
    QCOMPARE(parts[0].content.size(), bytes.size());
    QVERIFY(parts[0].content == bytes);
}

// Anything from 200 up to 399 counts as success, and the rows 399 and 400 hold that limit on both
// sides.
void TestServerToolServices::uploadStatus_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("ok");
    QTest::newRow("200") << 200 << true;
    QTest::newRow("201") << 201 << true;
    QTest::newRow("302 is an answer, not a page to follow") << 302 << true;
    QTest::newRow("399") << 399 << true;
    QTest::newRow("400") << 400 << false;
    QTest::newRow("401 is final, no renewal") << 401 << false;
    QTest::newRow("413") << 413 << false;
    QTest::newRow("500") << 500 << false;
}

void TestServerToolServices::uploadStatus() {
    QFETCH(int, status);
    QFETCH(bool, ok);
    const QString local = localFile("a.txt", "abc");
    // A backend message must not replace the upload's own text.
    StubReply reply = StubReply::json(Json{{"message", "too large"}}, status);
    // The Location gives a client that follows redirects somewhere to go, which would show as a
    // second request.
    if (status == 302) reply.withHeader("Location", "/elsewhere");
    backend->on("POST", S + "/files/upload", reply);
    // A renewal would succeed if it were tried, so for 401 the single recorded request and the
    // unchanged token at the end show that none was.
    backend->on("POST", "/auth/refresh",
                StubReply::json(Json{{"accessToken", "new"}, {"refreshToken", "r2"}}));

    auto r = run(files().upload(WS, SID, "/tmp", "a.txt", local));
    QVERIFY(r->done);
    QCOMPARE(backend->requests().size(), 1);
    if (ok) {
        QVERIFY2(!r->error, qPrintable(errorMessage(r->error)));
        return;
    }
    int got = 0;
    QCOMPARE(failureOf(r->error, &got), Failure::Api);
    QCOMPARE(got, status);
    QCOMPARE(errorMessage(r->error), QStringLiteral("上传失败 (HTTP %1)").arg(status));
    QCOMPARE(*ApiClient::instance().accessToken, QStringLiteral("tok"));
}

// Only the quote, CR and LF are replaced, by %22, %0D and %0A. A percent sign stays as it is, so
// a%20b;c.txt arrives unchanged and is not encoded twice.
void TestServerToolServices::uploadEscapesTheFileName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("quote") << QStringLiteral("a\"b.txt") << QByteArray("a%22b.txt");
    // Sent raw, this name would close the quoted value, add a header of its own and start the
    // content early. multipartParts() splits at the first blank line, so the head would then no
    // longer match.
    QTest::newRow("header injection")
        << QStringLiteral("x.txt\"\r\nContent-Type: text/html\r\n\r\n<b>")
        << QByteArray("x.txt%22%0D%0AContent-Type: text/html%0D%0A%0D%0A<b>");
    QTest::newRow("lone LF") << QStringLiteral("a\nb") << QByteArray("a%0Ab");
    QTest::newRow("plain name untouched")
        << QStringLiteral("a%20b;c.txt") << QByteArray("a%20b;c.txt");
}

void TestServerToolServices::uploadEscapesTheFileName() {
    QFETCH(QString, name);
    QFETCH(QByteArray, sent);
    const QString local = localFile("x.bin", "payload");
    backend->on("POST", S + "/files/upload", StubReply::empty(200));
    auto r = run(files().upload(WS, SID, "/tmp", name, local));
    QVERIFY(r->done);
    QVERIFY2(!r->error, qPrintable(errorMessage(r->error)));
    const StubRequest& req = backend->requests().first();
    const QList<Part> parts = multipartParts(req.header("content-type"), req.body);
    QCOMPARE(parts.size(), 1);
    QCOMPARE(parts[0].head, "Content-Disposition: form-data; name=\"file\"; filename=\"" + sent +
                                "\"\r\nContent-Type: application/octet-stream");
    QCOMPARE(parts[0].content, QByteArray("payload"));
}

// With no access token the header is missing altogether, not sent with an empty value, and the
// upload still goes ahead.
void TestServerToolServices::uploadWithoutTokenSendsNoAuthorization() {
    ApiClient::instance().accessToken.reset();
    const QString local = localFile("a.txt", "abc");
    backend->on("POST", S + "/files/upload", StubReply::empty(200));
    auto r = run(files().upload(WS, SID, "/", "a.txt", local));
    QVERIFY(r->done);
    QVERIFY(!r->error);
    QVERIFY(!backend->requests().first().hasHeader("authorization"));
}

// The name missing.txt must not be passed to localFile() by any test, as scratch is shared. The
// route would answer 200, so a request that did go out would end without the expected error. The
// failure is neither an API nor a decoding one, and its text names the file.
void TestServerToolServices::uploadOfMissingLocalFileSendsNothing() {
    backend->on("POST", S + "/files/upload", StubReply::empty(200));
    auto r = run(files().upload(WS, SID, "/", "a.txt", scratch.filePath("missing.txt")));
    QVERIFY(r->done);
    QVERIFY(r->error);
    QCOMPARE(failureOf(r->error), Failure::Other);
    QVERIFY2(errorMessage(r->error).contains(QStringLiteral("missing.txt")),
             qPrintable(errorMessage(r->error)));
    QCOMPARE(backend->requests().size(), 0);
}

// ---- download -----------------------------------------------------------------------------------

void TestServerToolServices::downloadNamesTheFile_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("unix path") << "/var/log/syslog"
                               << "syslog";
    QTest::newRow("windows path") << "C:\\logs\\app.log"
                                  << "app.log";
    QTest::newRow("mixed separators") << "a\\b/c d+e.txt"
                                      << "c d+e.txt";
    QTest::newRow("trailing separator") << "/var/log/"
                                        << "download";
    QTest::newRow("trailing backslash") << "C:\\logs\\"
                                        << "download";
    QTest::newRow("empty path") << ""
                                << "download";
    QTest::newRow("bare name") << "notes.txt"
                               << "notes.txt";
}

void TestServerToolServices::downloadNamesTheFile() {
    QFETCH(QString, path);
    QFETCH(QString, name);
    // The explicit length is needed because the first byte is NUL, at which a plain C string would
    // end: 5 control or high bytes plus the 9 of "{not json" make 14. The content is neither valid
    // UTF-8 nor JSON, so any decoding on the way would show.
    const QByteArray bytes("\x00\x01\xff\r\n{not json", 14);
    backend->on("GET", S + "/files/download",
                StubReply::text(bytes, 200, "application/octet-stream"));
    auto r = run(files().download(WS, SID, path));
    QVERIFY(r->done);
    QVERIFY2(!r->error, qPrintable(errorMessage(r->error)));
    QCOMPARE(r->value->name, name);
    QCOMPARE(r->value->bytes, bytes);
    const StubRequest& req = backend->requests().first();
    QCOMPARE(req.method, QByteArray("GET"));
    QCOMPARE(req.queryValue("path"), path);
    QCOMPARE(req.header("authorization"), QByteArray("Bearer tok"));
}

// Unlike upload, which accepts up to 399, download takes 201 and 204 as failures too.
void TestServerToolServices::downloadFailure_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("signedIn");
    QTest::newRow("204 is no file") << 204 << true;
    QTest::newRow("201 is no file") << 201 << true;
    QTest::newRow("401 is final") << 401 << true;
    QTest::newRow("404") << 404 << true;
    QTest::newRow("403 without token") << 403 << false;
}

void TestServerToolServices::downloadFailure() {
    QFETCH(int, status);
    QFETCH(bool, signedIn);
    // Signed out, the request is still sent, only without the header, and the failure is the one
    // the backend reports.
    if (!signedIn) ApiClient::instance().accessToken.reset();
    backend->on("GET", S + "/files/download",
                StubReply::json(Json{{"message", "backend text"}}, status));
    auto r = run(files().download(WS, SID, "/etc/hosts"));
    QVERIFY(r->done);
    int got = 0;
    QCOMPARE(failureOf(r->error, &got), Failure::Api);
    QCOMPARE(got, status);
    QCOMPARE(errorMessage(r->error), QStringLiteral("下载失败 (HTTP %1)").arg(status));
    QCOMPARE(backend->requests().size(), 1);
    QCOMPARE(backend->requests().first().hasHeader("authorization"), signedIn);
    // Slashes are escaped in the query as well, so the raw form is compared and not only the
    // decoded value.
    QCOMPARE(backend->requests().first().rawQuery, QByteArray("path=%2Fetc%2Fhosts"));
}

// The guiless main creates a QCoreApplication, which provides the event loop that networking needs
// without requiring a display. The .moc include after it is needed because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_GUILESS_MAIN(TestServerToolServices)
#include "test_server_tool_services.moc"
