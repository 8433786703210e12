// Large answers against the stand-in backend: above ApiClient::workerThreshold the body is
// decoded and read on a worker thread, and above decode::parallelReadBytes a list is read by
// several threads at once. What a caller gets (records, errors) must not depend on the side of
// the thresholds an answer falls on, the window must keep running meanwhile, and a
// caller or client gone before the worker ends must change nothing.
#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <limits>

#include "services/integration_services.h"
#include "services/service_support.h"
#include "services/workspace_service.h"
#include "support/service_fixture.h"

namespace {

// No body can be larger than this, so a threshold set to it is never passed: it keeps reading on
// the calling thread, or on one thread, depending on which threshold gets it.
constexpr qsizetype kInline = std::numeric_limits<qsizetype>::max();

// Servers that exercise the reading rules: fallback keys into hostInfo, whole and real numbers,
// texts where numbers stand, a repeated key, non-ASCII text and escapes.
QByteArray serverList(int count) {
    // Each rule depends on the index through a different modulus, so the variants meet in many
    // combinations and a given index always yields the same server.
    QByteArray out = "[";
    for (int i = 0; i < count; ++i) {
        if (i) out += ',';
        const QByteArray n = QByteArray::number(i);
        out += "{\"id\":\"srv-" + n + "\",\"name\":\"华东-" + n + " \\\"q\\\" \\u00e9\"";
        // Even servers have no host of their own and must get one through hostInfo.
        if (i % 2) out += ",\"host\":\"h" + n + ".example.com\"";
        out += ",\"hostInfo\":{\"hostname\":\"node-" + n + "\",\"agent_host\":\"10.0.0." +
               QByteArray::number(i % 250) +
               "\",\"agent_port\":" + (i % 3 ? QByteArray("9000") : QByteArray("9000.75")) +
               ",\"os\":\"Debian\"}";
        // A number written as text with blanks around it, set at the top level beside the
        // agent_port inside hostInfo. Servers 1, 5, 9 and so on have both.
        if (i % 4 == 1) out += ",\"agentPort\":\" 2222 \"";
        // The two flags contradict each other, so a reading that prefers the wrong key gives a
        // different record.
        if (i % 5 == 2) out += ",\"isOnline\":false,\"online\":true";
        // A repeated key: by the parser's rule the last value counts, so server 3 is "offline".
        if (i % 7 == 3) out += ",\"status\":\"maintenance\",\"status\":\"offline\"";
        // Odd servers carry a date and even ones an explicit null, which is not the same input as
        // a missing key.
        out += ",\"expiresAt\":" + (i % 2 ? QByteArray("\"2030-01-31\"") : QByteArray("null"));
        out += ",\"tags\":[1,2.5,\"x\",null,{\"k\":[]}]}";
    }
    return out + "]";
}

// Workflows, a lenient list, with values that are no object between them.
QByteArray workflowList(int count) {
    QByteArray out = "[";
    for (int i = 0; i < count; ++i) {
        if (i) out += ',';
        // Extra values go in before workflows 4, 13, 22 and so on: three of them before an even
        // index, a single 7 before an odd one. The object nested in an array must not be taken for
        // a workflow, so the number of records stays equal to count.
        if (i % 9 == 4) out += i % 2 ? "7," : "\"x\",null,[{\"id\":\"no\"}],";
        const QByteArray n = QByteArray::number(i);
        // The ".0" makes n a real number. The dump in describe() shows 4.0 and 4 differently, so a
        // reading that changes the kind of number is noticed.
        out += "{\"id\":\"wf-" + n + "\",\"steps\":[{\"tool\":\"shell\",\"n\":" + n + ".0}]";
        // Every third workflow has no name, which exercises the default.
        if (i % 3) out += ",\"name\":\"巡检 " + n + " \\\"q\\\"\"";
        if (i % 4 == 1) out += ",\"enabled\":false,\"enabled\":true";
        out += ",\"trigger\":" + (i % 2 ? QByteArray("\"cron\"") : QByteArray("null")) + "}";
    }
    return out + "]";
}

// A dashboard whose activity exercises the reading rules: names repeated and not, long and
// non-ASCII ones, escapes, a missing name, flags that are no boolean, and times in the
// backend's UTC form and others.
QByteArray dashboardAnswer(int count, const QByteArray& extra = QByteArray()) {
    // The extra text goes in just before the closing bracket, so it must bring its own leading
    // comma, as ",7" does.
    QByteArray out = R"({"totalServers":3,"activeMonitors":2,"alertsTotal":1,"avgCpu":12.5,)"
                     R"("recentActivity":[)";
    // The first and the third stamp name the same instant, 12:00 UTC being 20:00 at +08:00. The
    // others add a fraction, a missing zone and surrounding blanks.
    const char* stamps[] = {"\"2024-05-01T12:00:00Z\"", "\"2024-05-01T12:00:00.123456Z\"",
                            "\"2024-05-01T20:00:00+08:00\"", "\"2024-05-01 12:00:00\"",
                            "\" 2024-05-01T12:00:00Z \""};
    for (int i = 0; i < count; ++i) {
        if (i) out += ',';
        const QByteArray n = QByteArray::number(i);
        out += '{';
        // Elements 5, 16, 27 and so on have no serverName. The rest mix 40 short names that repeat
        // with long ones that each hold their own index.
        if (i % 11 != 5)
            out += i % 3
                       ? "\"serverName\":\"web-" + QByteArray::number(i % 40) + "\","
                       : "\"serverName\":\"华东机房的一台很长很长名字的服务器 \\\"" + n + "\\\"\",";
        // Every fourth flag is the text "true" instead of the boolean.
        out += "\"isOnline\":" + QByteArray(i % 4 ? "true" : "\"true\"");
        out += ",\"timestamp\":" + QByteArray(stamps[i % 5]);
        out += ",\"type\":\"server_online\"}";
    }
    return out + extra + "]}";
}

// The describe() overloads turn records into text, so that two readings can be compared in one
// step and a mismatch shows the value that differs. A field left out here would go uncompared.
QStringList describe(const DashboardStats& d) {
    QStringList out{QStringLiteral("%1 %2 %3 %4")
                        .arg(d.totalServers)
                        .arg(d.activeMonitors)
                        .arg(d.alertsTotal)
                        .arg(d.avgCpu)};
    for (const RecentActivity& a : d.recentActivity)
        out << QStringLiteral("%1|%2|%3")
                   .arg(a.serverName, a.isOnline ? QStringLiteral("on") : QStringLiteral("off"))
                   .arg(a.timestamp.toMSecsSinceEpoch());
    return out;
}

QStringList describe(const QList<Workflow>& list) {
    QStringList out;
    for (const Workflow& w : list)
        out << QStringList{w.id,
                           w.name,
                           w.description.value_or(QStringLiteral("<none>")),
                           w.trigger.value_or(QStringLiteral("<none>")),
                           toQString(w.steps.dump()),
                           w.enabled ? QStringLiteral("on") : QStringLiteral("off")}
                   .join(u'|');
    return out;
}

// Every optional goes through opt() or its own test, so "absent" on one side and "empty" on the
// other do not pass as equal.
QString describe(const Server& s) {
    const auto opt = [](const std::optional<QString>& v) {
        return v ? *v : QStringLiteral("<none>");
    };
    return QStringList{s.id,
                       s.name,
                       s.host,
                       opt(s.ip),
                       opt(s.region),
                       opt(s.os),
                       s.status,
                       s.online ? QStringLiteral("on") : QStringLiteral("off"),
                       opt(s.agentToken),
                       opt(s.agentHost),
                       s.agentPort ? QString::number(*s.agentPort) : QStringLiteral("<none>"),
                       s.hostInfo ? toQString(s.hostInfo->dump()) : QStringLiteral("<none>"),
                       opt(s.expiresAt)}
        .join(u'|');
}

QStringList describe(const QList<Server>& list) {
    QStringList out;
    for (const Server& s : list) out << describe(s);
    return out;
}

// A failure as one comparable text: its kind, an ApiException's status, and the message.
QString outcomeOf(const std::exception_ptr& e) {
    // Each kind gets its own prefix, so a decoding error and an API error with the same message
    // still differ. A 404 without a message reads "api 404 请求失败 (HTTP 404)".
    switch (failureOf(e)) {
        case Failure::None:
            return QStringLiteral("ok");
        case Failure::Api:
            return QStringLiteral("api %1 %2").arg(apiStatus(e)).arg(errorMessage(e));
        case Failure::Decode:
            return QStringLiteral("decode ") + errorMessage(e);
        case Failure::Other:
            return QStringLiteral("other ") + errorMessage(e);
    }
    // Each case above returns; this line covers a value outside the enumeration.
    return {};
}

// Blanks pad a body past any threshold without changing what it means.
QByteArray padded(QByteArray body, qsizetype size) {
    // A body that is already long enough is left whole, never cut.
    if (body.size() < size) body.append(QByteArray(size - body.size(), ' '));
    return body;
}

// Remembers both thresholds as they are when the object is built. They are static and shared by
// all clients, so a test that changes them would otherwise change the tests after it.
struct ThresholdGuard {
    qsizetype saved = ApiClient::workerThreshold;
    qsizetype savedParallel = decode::parallelReadBytes;
    ~ThresholdGuard() { restore(); }
    // Leaves the saved values in place, so it can run after every test and once more from the
    // destructor.
    void restore() const {
        ApiClient::workerThreshold = saved;
        decode::parallelReadBytes = savedParallel;
    }
};

}  // namespace

// Lets a StubReply be a column type for QTest::addColumn and QFETCH. The macro has to stand
// outside any namespace, hence its place here.
Q_DECLARE_METATYPE(StubReply)

class TestLargeAnswers : public QObject {
    Q_OBJECT

    std::unique_ptr<StubBackend> _backend;
    // Built together with the test object, before any slot runs, so it holds the default
    // thresholds.
    ThresholdGuard _threshold;

    // The shared instance outlives each test, which is why init() and cleanup() reset its tokens.
    ApiClient& client() { return ApiClient::instance(); }

    // Starts the task and spins the event loop until it is done, so a test can read like
    // sequential code. The result holds either a value or an error.
    template <class T>
    std::shared_ptr<TaskResult<T>> finish(QCoro::Task<T> task) {
        auto r = runTask(std::move(task));
        // On failure the QTRY macros execute a plain "return;", which does not compile in a
        // function that returns a value. The lambda gives them a void function to leave; after a
        // timeout the caller gets a result that is not done.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(r->done, 30000); }();
        return r;
    }

    // The servers of one answer, read below the worker threshold, above it by one thread, and
    // above it by several threads (when the list is long enough to be shared out).
    struct Reads {
        std::shared_ptr<TaskResult<QList<Server>>> inlineRead, workerRead, parallelRead;
    };
    // Fetches the same reply three times and changes one threshold at a time, so a difference
    // between two results points to one step: inline to worker, or one thread to several.
    Reads allSides(const StubReply& reply) {
        _backend->on("GET", "/workspaces/w1/servers", reply);
        Reads reads;
        // Must be set before the first two reads, because they stand for reading by one thread
        // whatever the length of the list.
        decode::parallelReadBytes = kInline;
        ApiClient::workerThreshold = kInline;
        reads.inlineRead = finish(ServerService(client()).list("w1"));
        // Any body longer than one byte now goes to the worker.
        ApiClient::workerThreshold = 1;
        reads.workerRead = finish(ServerService(client()).list("w1"));
        // Both thresholds are left at 1 on return; cleanup() puts them back.
        decode::parallelReadBytes = 1;
        reads.parallelRead = finish(ServerService(client()).list("w1"));
        return reads;
    }

private slots:
    // Every data row gets a fresh backend, so routes of one row cannot answer another.
    void init() {
        _backend = std::make_unique<StubBackend>();
        QVERIFY(_backend->start());
        ApiConfig::baseUrl = _backend->baseUrl();
        client().accessToken = QStringLiteral("tok");
        // Without a refresh token no renewal request can mix into the answers under test.
        client().refreshToken.reset();
    }
    void cleanup() {
        // A check that fails ends a test early and may leave a job in the pool. Waiting comes
        // first, so that no such job is still running when the thresholds and the backend change.
        QThreadPool::globalInstance()->waitForDone();
        _threshold.restore();
        client().accessToken.reset();
        _backend.reset();
    }

    // Above the threshold the servers come out exactly as below it, and as the tree-based
    // reading of the same bytes gives them.
    void largeListReadsAsSmall_data() {
        QTest::addColumn<int>("count");
        // A list of one element cannot be split, so this row covers the lowest threshold with
        // nothing to share out.
        QTest::newRow("one server") << 1;
        QTest::newRow("a few") << 9;
        QTest::newRow("several megabytes") << 12000;
    }
    void largeListReadsAsSmall() {
        QFETCH(int, count);
        const QByteArray body = serverList(count);
        // The reference takes another route: the library parser builds a tree and strictList reads
        // that, without a client or a thread.
        const QStringList expected = describe(decode::strictList<Server>(
            Json::parse(body.constData(), body.constData() + body.size())));
        // Guards the test data itself: a generator that made too few servers would otherwise still
        // compare equal.
        QCOMPARE(expected.size(), count);
        const Reads reads = allSides(StubReply::text(body, 200, "application/json"));
        for (const auto& read : {reads.inlineRead, reads.workerRead, reads.parallelRead}) {
            QVERIFY2(!read->error, qPrintable(outcomeOf(read->error)));
            QCOMPARE(describe(*read->value), expected);
        }
    }

    // A body given back page by page as its runs are read gives the records and the failures
    // of one read whole: a list that fails to parse is settled from the body as it arrived.
    void bodyGivenBackReadsAsWhole_data() {
        QTest::addColumn<QByteArray>("body");
        const QByteArray list = serverList(12000);
        QTest::newRow("several megabytes") << list;
        // The doubled comma sits behind 11000 good servers, so by then much of the list may have
        // been read already. The closing quote in the pattern makes it match this one id.
        QTest::newRow("malformed late in the list")
            << QByteArray(list).replace(",{\"id\":\"srv-11000\"", ",,{\"id\":\"srv-11000\"");
        // Two bytes that cannot occur in UTF-8 replace the start of the last server's name.
        QTest::newRow("invalid utf-8 late in a text")
            << QByteArray(list).replace("华东-11999", "\xff\xfe-11999");
        // chopped(1) takes off the closing bracket so that one more element fits in. Its hostInfo
        // is an array where an object is required.
        QTest::newRow("a bad server late in the list") << list.chopped(1) + ",{\"hostInfo\":[1]}]";
        QTest::newRow("a non-object element late in the list") << list.chopped(1) + ",7]";
    }
    void bodyGivenBackReadsAsWhole() {
        QFETCH(QByteArray, body);
        const qsizetype savedGivenBack = decode::givenBackBytes;
        // ThresholdGuard does not cover givenBackBytes. The scope guard restores it even when a
        // QCOMPARE below leaves the function early.
        const auto restore = qScopeGuard([&] { decode::givenBackBytes = savedGivenBack; });
        _backend->on("GET", "/workspaces/w1/servers",
                     StubReply::text(body, 200, "application/json"));
        // The reference is read by one thread on the worker, with givenBackBytes still at its
        // saved value.
        decode::parallelReadBytes = kInline;
        ApiClient::workerThreshold = 1;
        const auto whole = finish(ServerService(client()).list("w1"));
        // The lowest values for both settings, so the size of the list does not hold back the
        // sharing out or the giving back.
        decode::parallelReadBytes = 1;
        decode::givenBackBytes = 1;
        const auto givenBack = finish(ServerService(client()).list("w1"));
        // Comparing the outcomes first ensures that when one read has records the other has them
        // too; the next line relies on that.
        QCOMPARE(outcomeOf(givenBack->error), outcomeOf(whole->error));
        if (whole->value) QCOMPARE(describe(*givenBack->value), describe(*whole->value));
    }

    // The client's own tree builder gives the library parser's values, failures included.
    void parsesAsTheLibrary_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("nested") << QByteArray(
            R"({"a":[1,{"b":[[],{}]},null],"c":{"d":{"e":"f"}}})");
        // The expected result is {"k":[4],"m":2}: k stays in front of m, where it first appeared,
        // and holds its last value.
        QTest::newRow("repeated key keeps its place, takes the last value")
            << QByteArray(R"({"k":1,"m":2,"k":{"x":3},"k":[4]})");
        // Covers the borders between number kinds: 9223372036854775807 is the largest signed
        // 64-bit value, the next number fits only unsigned, and 18446744073709551616 is 2^64,
        // which fits neither. The last one lies just below the signed minimum.
        QTest::newRow("numbers") << QByteArray(
            R"([0,-0,1.0,3,-7,1e2,1.5E-3,9223372036854775807,9223372036854775808,18446744073709551616,-9223372036854775809])");
        QTest::newRow("escapes and unicode")
            << QByteArray("[\"\\u00e9\\ud83d\\ude00\\n\\t\\\"\\\\\\/\",\"中文\"]");
        QTest::newRow("many keys") << QByteArray(
            R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":10,"k":11,"l":12,"m":13,"n":14,"o":15,"p":16,"q":17,"r":18,"s":19})");
        QTest::newRow("top-level scalar") << QByteArray(" \"x\" ");
        QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf[1]");
        // As deep as the client accepts; deeper documents are refused before parsing.
        QTest::newRow("deep") << QByteArray(kMaxJsonDepth, '[') + QByteArray(kMaxJsonDepth, ']');
        // The rows from here on are failures. For them the exception texts are compared, so both
        // parsers must complain in the same words.
        QTest::newRow("truncated") << QByteArray(R"({"a":[1,2)");
        QTest::newRow("trailing text") << QByteArray("[1] x");
        QTest::newRow("lone surrogate") << QByteArray("[\"\\ud800\"]");
        QTest::newRow("invalid utf-8") << QByteArray("[\"\xc3\x28\"]");
        // Well-formed JSON whose value is too large for a double.
        QTest::newRow("overflowing real") << QByteArray("[1e999]");
        QTest::newRow("empty") << QByteArray();
    }
    void parsesAsTheLibrary() {
        QFETCH(QByteArray, text);
        // Turns success and failure into one text each. No JSON text starts with an exclamation
        // mark, so a failure cannot be mistaken for a value.
        const auto library = [&]() -> QString {
            try {
                return toQString(
                    Json::parse(text.constData(), text.constData() + text.size()).dump());
            } catch (const std::exception& e) {
                return QStringLiteral("! ") + QString::fromUtf8(e.what());
            }
        }();
        const auto ours = [&]() -> QString {
            try {
                return toQString(parseJson(text).dump());
            } catch (const std::exception& e) {
                return QStringLiteral("! ") + QString::fromUtf8(e.what());
            }
        }();
        QCOMPARE(ours, library);
        // tryParseJson reports a failure by an empty optional and has no message, so both sides
        // are cut down to "!" before they are compared.
        const std::optional<Json> quiet =
            tryParseJson(text.constData(), text.constData() + text.size());
        QCOMPARE(quiet ? toQString(quiet->dump()) : QStringLiteral("!"),
                 library.startsWith(u'!') ? QStringLiteral("!") : library);
    }

    // The elements of a top-level array are found by following brackets and strings alone.
    void elementSpansOfArrays_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("spans");  // {"!"}: not shaped as an array
        const QStringList none{"!"};
        // A span reaches from one separator to the next and keeps the blanks between them, as
        // around the object here.
        QTest::newRow("elements") << QByteArray("[1, {\"a\":[2,3]} ,\"x\"]")
                                  << QStringList{"1", " {\"a\":[2,3]} ", "\"x\""};
        // Blanks outside the brackets belong to no span.
        QTest::newRow("blanks around") << QByteArray(" \n[1]\t ") << QStringList{"1"};
        // An array holding nothing but a blank has no elements, and not one blank element.
        QTest::newRow("empty array") << QByteArray("[ ]") << QStringList{};
        // The string's content is ],[\" with an escaped quote, so neither its brackets and comma
        // nor that quote may end the element.
        QTest::newRow("separators in a string")
            << QByteArray("[\"],[\\\"\",2]") << QStringList{"\"],[\\\"\"", "2"};
        // The first backslash escapes the second, so the quote after them does close the string. A
        // scan that looked just one character back would miss this.
        QTest::newRow("escaped backslash ends the string")
            << QByteArray("[\"\\\\\",2]") << QStringList{"\"\\\\\"", "2"};
        // The scan follows structure and does not judge the elements: a lone comma gives two empty
        // spans, and whoever parses them has to reject them.
        QTest::newRow("empty elements are spans") << QByteArray("[,]") << QStringList{"", ""};
        QTest::newRow("an object") << QByteArray("{\"a\":1}") << none;
        QTest::newRow("text after the array") << QByteArray("[1] [2]") << none;
        // The first closing bracket ends the array, so the second is text after it.
        QTest::newRow("closed early") << QByteArray("[1]]") << none;
        QTest::newRow("unclosed string") << QByteArray("[\"a]") << none;
        QTest::newRow("unclosed array") << QByteArray("[[1]") << none;
        QTest::newRow("empty") << QByteArray("") << none;
        // No JSON holds a NUL byte.
        QTest::newRow("a NUL byte") << QByteArray("[1\0 x,2]", 8) << none;
        // Likewise a byte-order mark, which the parser skips only at the start of its input.
        QTest::newRow("a byte-order mark before an element") << QByteArray(
                                                                    "[1, \xEF\xBB\xBF"
                                                                    "2]")
                                                             << none;
        // Inside a string the same three bytes are an ordinary character, so the array is
        // accepted.
        QTest::newRow("a byte-order mark inside a string")
            << QByteArray("[\"\xEF\xBB\xBF\",2]") << QStringList{"\"\xEF\xBB\xBF\"", "2"};
        // The outer pair adds one level to the deepest nesting allowed, and the scan refuses it as
        // the parser would.
        QTest::newRow("too deep") << '[' + QByteArray(kMaxJsonDepth, '[') +
                                         QByteArray(kMaxJsonDepth, ']') + ']'
                                  << none;
    }
    void elementSpansOfArrays() {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, spans);
        // Each span is a pair of pointers into text, so text must stay alive and unchanged while
        // they are used.
        const auto found = arrayElementSpans(text.constData(), text.constData() + text.size());
        QStringList shown;
        // Keeps "not an array" apart from an array without elements, which shows as an empty list.
        if (!found)
            shown << "!";
        else
            for (const auto& [from, to] : *found) shown << QString::fromUtf8(from, to - from);
        QCOMPARE(shown, spans);
    }

    // The default threshold sends a multi-megabyte answer to the worker; the records are whole.
    void defaultThresholdReadsABigAnswer() {
        const QByteArray body = serverList(12000);
        // Keeps the test meaningful: if the default threshold grew close to this size, the answer
        // might no longer go to the worker, and this check would say so.
        QVERIFY(body.size() > 4 * ApiClient::workerThreshold);
        _backend->on("GET", "/workspaces/w1/servers",
                     StubReply::text(body, 200, "application/json"));
        auto r = finish(ServerService(client()).list("w1"));
        QVERIFY2(!r->error, qPrintable(outcomeOf(r->error)));
        QCOMPARE(describe(*r->value), describe(decode::strictList<Server>(Json::parse(
                                          body.constData(), body.constData() + body.size()))));
    }

    // Failures above the threshold are the failures below it: same kind, status and message.
    void largeFailuresFailAsSmall_data() {
        QTest::addColumn<StubReply>("reply");
        QTest::addColumn<QString>("expected");
        const QByteArray list = serverList(3000);
        const QByteArray json = "application/json";
        // Without its last bracket the body is not JSON, and the strict reading reports that as
        // "not a list".
        QTest::newRow("truncated") << StubReply::text(list.left(list.size() - 1), 200, json)
                                   << "decode 数据格式错误：应为列表";
        QTest::newRow("malformed in the middle")
            << StubReply::text(
                   QByteArray(list).replace(",{\"id\":\"srv-1500\"", ",,{\"id\":\"srv-1500\""), 200,
                   json)
            << "decode 数据格式错误：应为列表";
        // Here the message names the character set, unlike the malformed rows: invalid bytes count
        // as a failure to decode, not as a wrong shape.
        QTest::newRow("invalid utf-8 in a text")
            << StubReply::text(QByteArray(list).replace("华东-2999", "\xff\xfe-2999"), 200, json)
            << "decode 无法解码服务器响应（字符集错误）";
        // The bad bytes follow a complete list. The character set error must still win over the
        // complaint about text after the array.
        QTest::newRow("invalid utf-8 outside the texts")
            << StubReply::text(list + " \xc3(", 200, json)
            << "decode 无法解码服务器响应（字符集错误）";
        // The sequence "},{" occurs between servers and nowhere inside one, so each replacement
        // hits a separator. The length 4 is needed because of the NUL.
        QTest::newRow("NUL bytes between the elements")
            << StubReply::text(QByteArray(list).replace("},{", QByteArray("}\0,{", 4)), 200, json)
            << "decode 数据格式错误：应为列表";
        // The explicit length keeps what follows the NUL. A reader that stopped there would accept
        // the list.
        QTest::newRow("a NUL byte and garbage after the list")
            << StubReply::text(list + QByteArray("\0{{{not json", 12), 200, json)
            << "decode 数据格式错误：应为列表";
        QTest::newRow("a NUL byte after the list")
            << StubReply::text(list + QByteArray(1, '\0'), 200, json)
            << "decode 数据格式错误：应为列表";
        QTest::newRow("a byte-order mark before an element")
            << StubReply::text(QByteArray(list).replace("},{", "},\xEF\xBB\xBF{"), 200, json)
            << "decode 数据格式错误：应为列表";
        QTest::newRow("a trailing comma") << StubReply::text(list.chopped(1) + ",]", 200, json)
                                          << "decode 数据格式错误：应为列表";
        QTest::newRow("brackets, commas and escapes in the texts")
            << StubReply::text(QByteArray(list).replace("华东-", "],{\\\"a\\\":[,\\\\"), 200, json)
            << "ok";
        QTest::newRow("blanks around the list")
            << StubReply::text(" \r\n\t" + list + "\n ", 200, json) << "ok";
        // Two faults in one list: the first element has a bad hostInfo, the last is a number. The
        // number is reported, so the kinds of all elements count before any server's members do,
        // and splitting the list must not change which error wins.
        QTest::newRow("a non-object element after a bad server")
            << StubReply::text("[{\"hostInfo\":\"x\"}," + list.mid(1).chopped(1) + ",7]", 200, json)
            << "decode 数据格式错误：列表元素应为对象";
        // With no stray element the fault inside the server itself is reported, though it comes
        // last.
        QTest::newRow("a bad server late in the list")
            << StubReply::text(list.chopped(1) + ",{\"hostInfo\":[1]}]", 200, json)
            << "decode 数据格式错误：hostInfo 应为对象";
        QTest::newRow("an object is no list")
            << StubReply::text(padded(R"({"servers":[]})", 600000), 200, json)
            << "decode 数据格式错误：应为列表";
        // Read by another charset the list still holds objects: the same records on both sides.
        QTest::newRow("a named latin-1 charset")
            << StubReply::text(list, 200, "application/json; charset=ISO-8859-1") << "ok";
        // The padding falls inside the unfinished "pad" string, and the quote and brace added
        // afterwards close it. The body is valid JSON, and its message is the one reported.
        QTest::newRow("4xx with a large body")
            << StubReply::text(padded(R"({"message":"配额已满","pad":")", 600000) + "\"}", 429,
                               json)
            << "api 429 配额已满";
        // A list has no message member, so the text built from the status takes its place.
        QTest::newRow("4xx whose large body is a list")
            << StubReply::text(list, 404, json) << "api 404 请求失败 (HTTP 404)";
        // A page that is not JSON gives the same kind of text, and none of the HTML shows.
        QTest::newRow("5xx with a large html page")
            << StubReply::text(padded("<html>", 600000) + "</html>", 502, "text/html")
            << "api 502 请求失败 (HTTP 502)";
    }
    void largeFailuresFailAsSmall() {
        QFETCH(StubReply, reply);
        QFETCH(QString, expected);
        const Reads reads = allSides(reply);
        // The inline read is checked against the expected text like the others; it then serves as
        // the reference for the records.
        for (const auto& read : {reads.inlineRead, reads.workerRead, reads.parallelRead}) {
            QCOMPARE(outcomeOf(read->error), expected);
            if (reads.inlineRead->value)
                QCOMPARE(describe(*read->value), describe(*reads.inlineRead->value));
        }
    }

    // A dashboard's activity, read by several threads when it is long, comes out as read in
    // order from the tree, and fails where that reading fails.
    void dashboardActivityReadsAsInOrder_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("a few") << dashboardAnswer(9);
        QTest::newRow("shared out among threads") << dashboardAnswer(20000);
        // Everything before the stray 7 is valid, so the failure turns up only near the end of the
        // activity.
        QTest::newRow("an element that is no object, late") << dashboardAnswer(20000, ",7");
        // The count stands before the activity in the body, and the activity itself is fine.
        // Reading that long part successfully must not hide the earlier fault.
        QTest::newRow("a count that is no number, before a long activity")
            << dashboardAnswer(20000).replace(R"("totalServers":3)", R"("totalServers":"3")");
    }
    void dashboardActivityReadsAsInOrder() {
        QFETCH(QByteArray, body);
        std::optional<QStringList> expected;
        QString expectedOutcome = QStringLiteral("ok");
        // The reference is read in order on this thread, from the library's tree. A failure is
        // kept as its outcome text, since some rows expect one.
        try {
            expected = describe(DashboardStats::fromJson(
                Json::parse(body.constData(), body.constData() + body.size())));
        } catch (...) {
            expectedOutcome = outcomeOf(std::current_exception());
        }
        _backend->on("GET", "/workspaces/w1/dashboard",
                     StubReply::text(body, 200, "application/json"));
        // Only the worker threshold is lowered. The parallel one stays at its default, so a row's
        // length decides whether its activity is shared out.
        ApiClient::workerThreshold = 1;
        const auto read = finish(DashboardService(client()).stats("w1"));
        QCOMPARE(outcomeOf(read->error), expectedOutcome);
        if (expected) QCOMPARE(describe(*read->value), *expected);
    }

    // A lenient list reads alike on every side of the thresholds: the same records, values
    // that are no object passed over, the same failures.
    void lenientListReadsAsSmall_data() {
        QTest::addColumn<StubReply>("reply");
        QTest::addColumn<QString>("expected");
        // Used only by rows that succeed; in the failing rows the 0 is a filler.
        QTest::addColumn<int>("records");
        const QByteArray list = workflowList(6000);
        const QByteArray json = "application/json";
        QTest::newRow("objects and other values")
            << StubReply::text(list, 200, json) << "ok" << 6000;
        // The long run of blanks puts the last value far from the others, yet none of the five is
        // an object, so the result is an empty list.
        QTest::newRow("only values that are no object")
            << StubReply::text(
                   padded("[1,\"x\",null,[]," + QByteArray(300000, ' ') + "true]", 600000), 200,
                   json)
            << "ok" << 0;
        // The strict list of servers fails on such an answer; the lenient one gives no records and
        // no error.
        QTest::newRow("an object is no list")
            << StubReply::text(padded(R"({"bindings":[]})", 600000), 200, json) << "ok" << 0;
        // Not JSON, so read as a text: no list at all.
        QTest::newRow("truncated") << StubReply::text(list.chopped(1), 200, json) << "ok" << 0;
        // Lenience ends at the elements: a value that is no object is passed over, but an object
        // with a bad member fails the whole list.
        QTest::newRow("a bad workflow late in the list")
            << StubReply::text(list.chopped(1) + ",{\"id\":\"wf-x\",\"steps\":{}}]", 200, json)
            << "decode 数据格式错误：steps 应为数组" << 0;
        // Workflow 5999 has a name, as 5999 % 3 is 2, so the pattern is there to be replaced.
        QTest::newRow("invalid utf-8 in a text")
            << StubReply::text(QByteArray(list).replace("巡检 5999", "\xff\xfe 5999"), 200, json)
            << "decode 无法解码服务器响应（字符集错误）" << 0;
    }
    void lenientListReadsAsSmall() {
        QFETCH(StubReply, reply);
        QFETCH(QString, expected);
        QFETCH(int, records);
        _backend->on("GET", "/workspaces/w1/workflows", reply);
        // The thresholds are read when the call runs, so the same lambda gives a different side
        // each time they change.
        const auto read = [this] { return finish(WorkflowService(client()).list("w1")); };
        decode::parallelReadBytes = kInline;
        ApiClient::workerThreshold = kInline;
        const auto inlineRead = read();
        ApiClient::workerThreshold = 1;
        const auto workerRead = read();
        decode::parallelReadBytes = 1;
        const auto parallelRead = read();
        for (const auto& r : {inlineRead, workerRead, parallelRead}) {
            QCOMPARE(outcomeOf(r->error), expected);
            // Equal outcomes have been checked by now, so a read without a value means that all
            // three failed alike.
            if (!r->value) continue;
            QCOMPARE(r->value->size(), records);
            QCOMPARE(describe(*r->value), describe(*inlineRead->value));
        }
    }

    // A plain get() above the threshold decodes as below it, failures included.
    void largeJsonValueDecodesAsSmall_data() {
        QTest::addColumn<StubReply>("reply");
        // The repeated key must reduce the first list to {"b":null} on both sides; the blanks only
        // add size.
        const QByteArray big = padded(R"({"a":[1,2.0,"中"],"a":{"b":null},"z":1})", 400000);
        QTest::newRow("object") << StubReply::text(big, 200, "application/json");
        QTest::newRow("not json is the text")
            << StubReply::text(padded("oops", 400000), 200, "text/plain");
        QTest::newRow("invalid utf-8")
            << StubReply::text(padded("[\"\xff\"]", 400000), 200, "application/json");
        // No text is expected here; the two sides merely have to choose the same message.
        QTest::newRow("error with message") << StubReply::text(
            padded(R"({"message":null,"error":"坏了"})", 400000), 400, "application/json");
    }
    void largeJsonValueDecodesAsSmall() {
        QFETCH(StubReply, reply);
        _backend->on("GET", "/x", reply);
        ApiClient::workerThreshold = kInline;
        auto inlineRead = finish(client().get("/x"));
        ApiClient::workerThreshold = 1;
        auto workerRead = finish(client().get("/x"));
        QCOMPARE(outcomeOf(workerRead->error), outcomeOf(inlineRead->error));
        // The dumps compare key order and number kinds as well as the values.
        if (inlineRead->value) QCOMPARE(workerRead->value->dump(), inlineRead->value->dump());
    }

    // While a big answer is read the event loop goes on: a timer of the UI thread fires during
    // the reading, which itself runs on another thread.
    void eventsRunWhileABigAnswerIsRead() {
        // One mebibyte of mostly blanks: the threshold keeps its default here, and the body has to
        // exceed it for the reading to leave the UI thread.
        _backend->on("GET", "/big",
                     StubReply::text(padded("[]", 1 << 20), 200, "application/json"));
        // Shared and atomic, since the timer's slot writes it on the UI thread while the reader
        // watches it from the worker.
        auto ticks = std::make_shared<std::atomic<int>>(0);
        QTimer heart;
        connect(&heart, &QTimer::timeout, this, [ticks] { ++*ticks; });
        heart.start(1);
        struct Seen {
            bool otherThread = false;
            int ticksDuring = 0;
        };
        QThread* ui = QThread::currentThread();
        auto r = finish(client().getRead<Seen>(QStringLiteral("/big"), [ticks, ui](HttpAnswer& a) {
            (void)ApiClient::_decode(a);
            // Waits for the UI thread's timer; on the UI thread itself it could never fire.
            const int before = ticks->load();
            // If the event loop stood still the reader would wait forever; after five seconds it
            // gives up and the tick count fails the test.
            QDeadlineTimer limit(5000);
            while (ticks->load() < before + 3 && !limit.hasExpired()) QThread::msleep(1);
            // Both facts are gathered inside the reader, because only there can its own thread be
            // seen.
            return Seen{QThread::currentThread() != ui, ticks->load() - before};
        }));
        QVERIFY(!r->error);
        QVERIFY(r->value->otherThread);
        QVERIFY(r->value->ticksDuring >= 3);
    }

    // Small answers stay on the UI thread.
    void smallAnswersAreReadInPlace() {
        // A few bytes, far below the default threshold, so the reader should be called on the
        // thread that made the request.
        _backend->on("GET", "/small", StubReply::json(Json::array({1, 2})));
        QThread* ui = QThread::currentThread();
        auto r = finish(client().getRead<bool>(QStringLiteral("/small"), [ui](HttpAnswer&) {
            return QThread::currentThread() == ui;
        }));
        QVERIFY(!r->error);
        QVERIFY(*r->value);
    }

    // The client destroyed while its answer is read on the worker: the worker holds nothing of
    // it, and the call still ends.
    void clientGoneWhileReading() {
        ApiClient::workerThreshold = 1;
        _backend->on("GET", "/big", StubReply::text(serverList(50), 200, "application/json"));
        // Both flags are owned jointly by the test and the reader, so a reader that outlives a
        // failed test still has them.
        auto release = std::make_shared<std::atomic<bool>>(false);
        auto entered = std::make_shared<std::atomic<bool>>(false);
        // A client of its own, as the shared instance cannot be destroyed in the middle of a test.
        auto local = std::make_unique<ApiClient>();
        auto r =
            runTask(local->getRead<int>(QStringLiteral("/big"), [release, entered](HttpAnswer& a) {
                *entered = true;
                // The limit keeps a failed test from holding the worker forever, which would also
                // block the wait in cleanup().
                QDeadlineTimer limit(10000);
                while (!*release && !limit.hasExpired()) QThread::msleep(1);
                return int(decode::strictList<Server>(a).size());
            }));
        // Destroying the client before the reader has started would test a different case, so the
        // test waits until it is known to run.
        QTRY_VERIFY(entered->load());
        // The reader is held in its loop at this point and is let go only after the client no
        // longer exists.
        local.reset();
        *release = true;
        QTRY_VERIFY_WITH_TIMEOUT(r->done, 10000);
        QVERIFY(!r->error);
        // All 50 servers are counted after the client is gone, so the body did not go with it.
        QCOMPARE(*r->value, 50);
    }
};

// Starts the application object and runs every slot. As before, the .moc include has to come after
// the class.
QTEST_MAIN(TestLargeAnswers)
#include "test_large_answers.moc"
