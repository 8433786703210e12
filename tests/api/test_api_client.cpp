// ApiClient and AuthService against the stand-in backend over loopback.
#include <QElapsedTimer>
#include <QtTest>

#include "core/api_client.h"
#include "core/api_config.h"
#include "core/session_store.h"
#include "services/auth_service.h"
#include "support/qtest_coro.h"
#include "support/refused_port.h"
#include "support/stub_backend.h"

namespace {

// Runs the HTTP client and the sign-in service against a local server and checks both what goes
// out and what comes back: addresses, headers, bodies, decoding, token renewal, redirects and
// stored tokens. Each test registers replies, runs a coroutine to its end through finish(), and
// then reads the result, the request log and the credential store. The client, the session store
// and the address settings are shared by the whole process, so init() has to reset them before
// each test. Tests that change a limit init() does not reset put it back themselves, before their
// first check can leave the slot.
struct DecodeCase {
    int status;
    QByteArray contentType;
    QByteArray body;
};

}  // namespace

// Most tests use the shared client, so tokens or addresses set by one would leak into the next
// without init().
class TestApiClient : public QObject {
    Q_OBJECT

    std::unique_ptr<StubBackend> backend;
    // Keeps the temporary profile directory alive for the test; assigning a new one in init()
    // deletes the one before.
    std::unique_ptr<QTemporaryDir> profile;
    // Borrowed: init() hands ownership to the SessionStore. It lets tests read what was written
    // without going through the store.
    MemoryCredentialStore* credentials = nullptr;

    // The shared instance, the same one the session store fills and clears.
    ApiClient& client() { return ApiClient::instance(); }

    // Starts the task and spins the event loop until it is done, for at most 10 seconds. A failure
    // inside the task does not throw here: it is kept in error, and value is meant for the case
    // without one.
    template <class T>
    std::shared_ptr<TaskResult<T>> finish(QCoro::Task<T> task) {
        auto r = runTask(std::move(task));
        // The macro returns without a value on a timeout, which this function's return type does
        // not allow, so it sits in a lambda. The result is then returned with done still false.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(r->done, 10000); }();
        return r;
    }

private Q_SLOTS:
    void init() {
        profile = std::make_unique<QTemporaryDir>();
        // Points the profile at the temporary directory before the session store starts, so a test
        // run stays apart from the user's own profile.
        qputenv("CORVANE_PROFILE_DIR", profile->path().toUtf8());
        auto store = std::make_unique<MemoryCredentialStore>();
        // Has to be taken before the move below, which leaves the local pointer empty.
        credentials = store.get();
        finish(SessionStore::instance().init(std::move(store)));
        backend = std::make_unique<StubBackend>();
        QVERIFY(backend->start());
        // Each test has its own backend, so the address is saved anew once the server has started
        // and its port is known.
        SessionStore::instance().saveApiUrl(backend->baseUrl());
        // Tokens outlive a test because the client is shared. A leftover refresh token would make
        // a plain 401 start a renewal.
        client().accessToken.reset();
        client().refreshToken.reset();
        // renewalHasATotalTimeLimit() lowers this limit and leaves the reset to this line.
        ApiClient::refreshTimeoutMs = 15000;
    }

    void cleanup() {
        // The backend goes first, which ends what is still connected to it, and the store is
        // closed afterwards.
        backend.reset();
        SessionStore::instance().close();
    }

    void joinsBaseAndPathWithOneSlash() {
        // Set directly, because saveApiUrl() removes trailing slashes and the joining itself would
        // not be tested. Three slashes and the one of "/servers" must shrink to one:
        // "/api/v1/servers".
        ApiConfig::baseUrl = backend->baseUrl() + "///";
        backend->on("GET", "/servers", StubReply::json(Json::array()));
        auto r = finish(client().get("/servers"));
        QVERIFY(!r->error);
        QCOMPARE(backend->requests().size(), 1);
        QCOMPARE(backend->requests().first().target, QByteArray("/api/v1/servers"));
    }

    void queryMapReplacesThePathsQuery_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("withMap");
        QTest::addColumn<QByteArray>("rawQuery");
        // Without a map the path's query goes out byte for byte; the slash in "/a" is not encoded.
        QTest::newRow("path query kept")
            << "/files?path=/a&x=1" << false << QByteArray("path=/a&x=1");
        // The map replaces the whole query, so x=1 disappears. In "/a b+c" the slash becomes %2F,
        // the blank becomes + and the plus becomes %2B; the character 中 goes out as its three
        // UTF-8 bytes.
        QTest::newRow("map replaces it")
            << "/files?path=/a&x=1" << true << QByteArray("path=%2Fa+b%2Bc&z=%E4%B8%AD");
        QTest::newRow("no query at all") << "/files" << false << QByteArray();
    }
    void queryMapReplacesThePathsQuery() {
        QFETCH(QString, path);
        QFETCH(bool, withMap);
        QFETCH(QByteArray, rawQuery);
        backend->on("GET", "/files", StubReply::json(Json::object()));
        // Stays empty when the row has no map, which is what tells "no map given" from a map that
        // replaces the query.
        std::optional<QueryMap> map;
        if (withMap) map = QueryMap{{"path", "/a b+c"}, {"z", QStringLiteral("中")}};
        auto r = finish(client().get(path, map));
        QVERIFY(!r->error);
        QCOMPARE(backend->requests().last().rawQuery, rawQuery);
        // Reading the value back shows that the encoding loses nothing: the blank and the plus
        // remain distinct.
        if (withMap) QCOMPARE(backend->requests().last().queryValue("path"), QString("/a b+c"));
    }

    void headersCarryJsonTypeAndTokenOnlyWhenHeld() {
        backend->on("GET", "/ping", StubReply::json(Json::object()));
        finish(client().get("/ping"));
        // Set but empty is a different state from no token. Both must leave the header out, rather
        // than send "Bearer " with nothing after it.
        client().accessToken = QStringLiteral("");
        finish(client().get("/ping"));
        client().accessToken = QStringLiteral("abc");
        finish(client().get("/ping"));
        const auto reqs = backend->requests();
        QCOMPARE(reqs.size(), 3);
        for (const auto& req : reqs)
            QCOMPARE(req.header("content-type"), QByteArray("application/json"));
        QVERIFY(!reqs[0].hasHeader("authorization"));
        QVERIFY(!reqs[1].hasHeader("authorization"));
        QCOMPARE(reqs[2].header("authorization"), QByteArray("Bearer abc"));
        // A GET carries the JSON content type even though it has no body.
        QVERIFY(reqs[0].body.isEmpty());
    }

    void bodiesGoOutAsJsonInKeyOrder() {
        backend->on("POST", "/alerts", StubReply::json(Json::object()));
        backend->on("DELETE", "/alerts/1", StubReply::empty());
        // The keys are added out of alphabetical order, with "a" last, so a sorted body would fail
        // the comparison.
        Json body = Json::object();
        body["name"] = "cpu";
        // A floating-point 80 must go out as 80.0, not as 80.
        body["threshold"] = 80.0;
        body["a"] = 1;
        finish(client().post("/alerts", body));
        Json del = Json::object();
        del["ids"] = Json::array({1, 2});
        // DELETE may carry a body too; it is encoded in the same way as that of a POST.
        finish(client().del("/alerts/1", del));
        QCOMPARE(backend->requests()[0].body,
                 QByteArray(R"({"name":"cpu","threshold":80.0,"a":1})"));
        QCOMPARE(backend->requests()[1].method, QByteArray("DELETE"));
        QCOMPARE(backend->requests()[1].body, QByteArray(R"({"ids":[1,2]})"));
    }

    void decodesAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>(
            "expected");  // dump of the value, or "!api <status> <message>" / "!decode"
        const QByteArray json = "application/json";
        // An empty body is a value of its own, null, and not a failure to decode.
        QTest::newRow("204 empty is null") << 204 << QByteArray() << QByteArray() << "null";
        QTest::newRow("json utf-8 by default")
            << 200 << json << QByteArray("{\"n\":\"中\"}") << "{\"n\":\"中\"}";
        // A successful answer that is no JSON is returned as a string, whatever its content type
        // says.
        QTest::newRow("non-json body is the text")
            << 200 << json << QByteArray("hello") << "\"hello\"";
        // The single byte E9 is é in Latin-1 but is not valid UTF-8 by itself, so the row shows
        // which of the two was used.
        QTest::newRow("no content type is latin-1")
            << 200 << QByteArray() << QByteArray("\"\xe9\"") << "\"é\"";
        QTest::newRow("text/plain without charset is latin-1")
            << 200 << QByteArray("text/plain") << QByteArray("caf\xe9") << "\"café\"";
        QTest::newRow("named latin-1 charset")
            << 200 << QByteArray("application/json; charset=ISO-8859-1") << QByteArray("[\"\xe9\"]")
            << "[\"é\"]";
        // A charset the client does not know falls back to Latin-1, in which every byte has a
        // character, so decoding cannot fail.
        QTest::newRow("unknown charset is latin-1")
            << 200 << QByteArray("application/json; charset=x-unknown") << QByteArray("[\"\xe9\"]")
            << "[\"é\"]";
        // FF and FE occur nowhere in valid UTF-8. The answer must fail, not come through with
        // replacement characters.
        QTest::newRow("invalid utf-8 fails")
            << 200 << json << QByteArray("[\"\xff\xfe\"]") << "!decode";
        // C3 opens a two-byte character, but "(" cannot continue it. Falling back to plain text
        // does not excuse broken encoding.
        QTest::newRow("invalid utf-8 in a non-json body fails")
            << 200 << QByteArray("text/plain; charset=utf-8") << QByteArray("\xc3(") << "!decode";
        QTest::newRow("a top-level number") << 200 << json << QByteArray("42") << "42";
        // A NUL byte makes a text no JSON, whatever stands before it.
        const QByteArray nulTail("[{\"id\":\"srv-x\",\"name\":\"nul-tail\"}]\0{{{not json", 46);
        QTest::newRow("a list, a NUL byte and garbage is the text")
            << 200 << json << nulTail << toQString(Json(nulTail.toStdString()).dump());
        QTest::newRow("a number and a NUL byte is the text")
            << 200 << json << QByteArray("123\0", 4) << R"("123\u0000")";
        // 17 bytes of JSON, with 坏 taking three, plus the NUL. As the whole is no JSON, its
        // message is not picked out and the general text with the status is used.
        QTest::newRow("an error body and a NUL byte is the text")
            << 400 << json << QByteArray("{\"message\":\"坏\"}\0", 18)
            << "!api 400 请求失败 (HTTP 400)";
        // Error texts are looked for in order: message, then error, then a general text with the
        // status. The next rows take the first away by null, by an empty string and by blanks.
        QTest::newRow("message first")
            << 400 << json << QByteArray(R"({"message":"坏","error":"x"})") << "!api 400 坏";
        QTest::newRow("null message falls to error")
            << 400 << json << QByteArray(R"({"message":null,"error":"bad"})") << "!api 400 bad";
        QTest::newRow("empty message falls to error")
            << 400 << json << QByteArray(R"({"message":"","error":"bad"})") << "!api 400 bad";
        QTest::newRow("blank message and no error")
            << 404 << json << QByteArray(R"({"message":"  "})") << "!api 404 请求失败 (HTTP 404)";
        // A message that is not a string is still shown, as its printed form.
        QTest::newRow("numeric message")
            << 400 << json << QByteArray(R"({"message":42})") << "!api 400 42";
        QTest::newRow("html page") << 502 << QByteArray("text/html") << QByteArray("<html>x</html>")
                                   << "!api 502 请求失败 (HTTP 502)";
        QTest::newRow("empty error body")
            << 500 << QByteArray() << QByteArray() << "!api 500 请求失败 (HTTP 500)";
        // Valid JSON, but with no keys to look a message up in, so the general text is used.
        QTest::newRow("array error body")
            << 404 << json << QByteArray("[1]") << "!api 404 请求失败 (HTTP 404)";
        // Nesting past the parser's limit would exhaust the stack of whatever copies or prints
        // the value: such a body reads as text, like any other body that is no JSON.
        const QByteArray atLimit = QByteArray(kMaxJsonDepth, '[') + QByteArray(kMaxJsonDepth, ']');
        const QByteArray tooDeep = '[' + atLimit + ']';
        QTest::newRow("nested to the limit")
            << 200 << json << atLimit << QString::fromLatin1(atLimit);
        QTest::newRow("nested too deep is the text")
            << 200 << json << tooDeep << '"' + QString::fromLatin1(tooDeep) + '"';
        // 200,000 bytes of brackets. A reader that called itself once per level could run out of
        // stack here, so the limit must stop it early.
        const QByteArray farTooDeep = QByteArray(100000, '[') + QByteArray(100000, ']');
        QTest::newRow("nested 100000 deep is the text")
            << 200 << json << farTooDeep << '"' + QString::fromLatin1(farTooDeep) + '"';
        // The message stands in an object that is nested too deep, so the whole body counts as
        // text and the general error is used.
        QTest::newRow("nested too deep error body")
            << 500 << json << QByteArray(R"({"message":)") + tooDeep + '}'
            << "!api 500 请求失败 (HTTP 500)";
    }
    void decodesAnswers() {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        StubReply reply;
        reply.status = status;
        reply.body = body;
        // A row with an empty content type sends no such header at all, which is what the "no
        // content type" row needs.
        if (!contentType.isEmpty()) reply.headers.append({"Content-Type", contentType});
        backend->on("GET", "/x", reply);
        // Decoded in place, then as an answer above the threshold on a worker thread.
        const qsizetype threshold = ApiClient::workerThreshold;
        // The same rows must give the same result both ways. A limit of 0 pushes even small
        // answers to the worker; the first pass uses the normal limit.
        for (const qsizetype limit : {threshold, qsizetype(0)}) {
            ApiClient::workerThreshold = limit;
            auto r = finish(client().get("/x"));
            // Put back before the checks, because a failed check leaves the slot at once and would
            // leave the changed limit to later tests.
            ApiClient::workerThreshold = threshold;
            if (expected.startsWith("!api")) {
                QVERIFY(r->error);
                // The task hands over its failure as an exception_ptr; throwing it again is the
                // way to learn its type.
                try {
                    std::rethrow_exception(r->error);
                } catch (const ApiException& e) {
                    // Rebuilds the form used in the rows, for example "!api 400 坏", so status and
                    // message are checked in one comparison.
                    QCOMPARE(QString("!api %1 %2").arg(e.statusCode).arg(e.message), expected);
                } catch (...) {
                    QFAIL("not an ApiException");
                }
            } else if (expected == "!decode") {
                // Any other exception type fails the row: unreadable text must be distinguishable
                // from an error the backend reported.
                QVERIFY(r->error);
                try {
                    std::rethrow_exception(r->error);
                } catch (const DecodeError&) {
                } catch (...) {
                    QFAIL("not a DecodeError");
                }
            } else {
                QVERIFY2(!r->error, qPrintable(errorMessage(r->error)));
                // Comparing the printed JSON also tells a string from a number: the text hello is
                // expected with its quotes, the number 42 without.
                QCOMPARE(toQString(r->value->dump()), expected);
            }
        }
    }

    void noRenewalWithoutRefreshToken() {
        backend->on("GET", "/me", StubReply::json({{"message", "令牌过期"}}, 401));
        client().accessToken = "old";
        auto r = finish(client().get("/me"));
        QCOMPARE(errorMessage(r->error), QString("令牌过期"));
        // Nothing to renew with, so the 401 is final and its own message is what the caller sees.
        QCOMPARE(backend->count("POST", "/auth/refresh"), 0);
    }

    // Only a 401 renews: a forbidden or failed call with a refresh token held is answered once
    // and never sends the refresh token anywhere.
    void otherFailuresNeverRenew_data() {
        QTest::addColumn<int>("status");
        for (int status : {400, 403, 404, 409, 500, 502}) QTest::addRow("%d", status) << status;
    }

    void otherFailuresNeverRenew() {
        QFETCH(int, status);
        backend->on("GET", "/me", StubReply::json({{"message", "禁止访问"}}, status));
        // The renewal would succeed if it were tried, so a client that renews on these statuses
        // would change the token and be caught below.
        backend->on("POST", "/auth/refresh", StubReply::json({{"token", "new"}}));
        client().accessToken = "old";
        client().refreshToken = "refresh";
        auto r = finish(client().get("/me"));
        QCOMPARE(errorMessage(r->error), QString("禁止访问"));
        QCOMPARE(backend->count("POST", "/auth/refresh"), 0);
        QCOMPARE(backend->count("GET", "/me"), 1);
        QCOMPARE(*client().accessToken, QString("old"));
    }

    void renewsOnceAndRetriesWithTheNewToken() {
        // The first call is refused and the repeat succeeds, so the caller should see the second
        // answer and nothing of the 401.
        backend->onSequence(
            "GET", "/me",
            {StubReply::json({{"message", "expired"}}, 401), StubReply::json({{"ok", true}})});
        backend->on("POST", "/auth/refresh", StubReply::json({{"token", "new"}}));
        client().accessToken = "old";
        client().refreshToken = "refresh";
        auto r = finish(client().get("/me"));
        QVERIFY2(!r->error, qPrintable(errorMessage(r->error)));
        QCOMPARE(toQString(r->value->dump()), QString(R"({"ok":true})"));
        const auto refresh = backend->requestsTo("POST", "/auth/refresh");
        QCOMPARE(refresh.size(), 1);
        // The renewal identifies itself with the refresh token; the expired access token is of no
        // use here.
        QCOMPARE(refresh[0].header("authorization"), QByteArray("Bearer refresh"));
        QCOMPARE(refresh[0].header("content-type"), QByteArray("application/json"));
        QVERIFY(refresh[0].body.isEmpty());
        const auto calls = backend->requestsTo("GET", "/me");
        // The repeat is built anew with the new token; sending the first request again as it was
        // would fail the same way.
        QCOMPARE(calls[1].header("authorization"), QByteArray("Bearer new"));
        QCOMPARE(*client().accessToken, QString("new"));
        // The renewal's answer brought no new refresh token, so the old one has to stay in use.
        QCOMPARE(*client().refreshToken, QString("refresh"));
        // Waits because saving to the credential store may finish after the call has been
        // answered.
        QTRY_COMPARE(credentials->entries.value("access_token"), QString("new"));
        QCOMPARE(credentials->entries.value("refresh_token"), QString("refresh"));
    }

    void failedRenewalsLeaveTheFirst401_data() {
        QTest::addColumn<int>("refreshStatus");
        QTest::addColumn<QByteArray>("refreshBody");
        QTest::newRow("200 without token") << 200 << QByteArray(R"({"access":"x"})");
        QTest::newRow("200 with empty token") << 200 << QByteArray(R"({"token":""})");
        QTest::newRow("200 not json") << 200 << QByteArray("nope");
        // The body holds a token, but the status is a failure, so the token must not be taken.
        QTest::newRow("403") << 403 << QByteArray(R"({"token":"x"})");
    }
    // However the renewal fails, the caller gets the message of the original 401, and the old
    // tokens stay as they were.
    void failedRenewalsLeaveTheFirst401() {
        QFETCH(int, refreshStatus);
        QFETCH(QByteArray, refreshBody);
        backend->on("GET", "/me", StubReply::json({{"message", "first"}}, 401));
        backend->on("POST", "/auth/refresh",
                    StubReply::text(refreshBody, refreshStatus, "application/json"));
        client().accessToken = "old";
        client().refreshToken = "refresh";
        auto r = finish(client().get("/me"));
        QCOMPARE(errorMessage(r->error), QString("first"));
        // Without a new token a repeat would be pointless, so the call goes out just once.
        QCOMPARE(backend->count("GET", "/me"), 1);
        QCOMPARE(*client().accessToken, QString("old"));
        QCOMPARE(*client().refreshToken, QString("refresh"));
    }

    void secondUnauthorizedIsFinal() {
        // The new token is refused as well. The second answer is passed on, and the renewal count
        // of 1 shows that the client does not go round in a loop.
        backend->onSequence("GET", "/me",
                            {StubReply::json({{"message", "first"}}, 401),
                             StubReply::json({{"message", "second"}}, 401)});
        backend->on("POST", "/auth/refresh", StubReply::json({{"token", "new"}}));
        client().accessToken = "old";
        client().refreshToken = "refresh";
        auto r = finish(client().get("/me"));
        QCOMPARE(errorMessage(r->error), QString("second"));
        QCOMPARE(backend->count("GET", "/me"), 2);
        QCOMPARE(backend->count("POST", "/auth/refresh"), 1);
    }

    void refreshPathItselfIsNotRenewed() {
        backend->on("POST", "/auth/refresh", StubReply::json({{"message", "no"}}, 401));
        client().refreshToken = "refresh";
        // A 401 from the renewal path must not start a renewal: that would send a second request
        // to the same path, and the count below would be 2.
        auto r = finish(client().post("/auth/refresh", Json::object()));
        QCOMPARE(errorMessage(r->error), QString("no"));
        QCOMPARE(backend->count("POST", "/auth/refresh"), 1);
    }

    void renewalHasATotalTimeLimit() {
        ApiClient::refreshTimeoutMs = 300;
        backend->on("GET", "/me", StubReply::json({{"message", "first"}}, 401));
        // Accepts the request but does not complete an answer, so only the client's own limit can
        // end the wait.
        backend->on("POST", "/auth/refresh", StubReply::hanging());
        client().accessToken = "old";
        client().refreshToken = "refresh";
        QElapsedTimer clock;
        clock.start();
        auto r = finish(client().get("/me"));
        QCOMPARE(errorMessage(r->error), QString("first"));
        // A generous bound for a 300 ms limit, so a slow machine passes while a wait without a
        // limit does not.
        QVERIFY(clock.elapsed() < 5000);
        QCOMPARE(*client().accessToken, QString("old"));
    }

    void transportErrorsPassThrough() {
        // Has to stay alive during the call: it holds the port, so nobody else can start answering
        // there.
        RefusedPort refused;
        QVERIFY(refused.isBound());
        ApiConfig::baseUrl = refused.url(QStringLiteral("http"), QStringLiteral("/api/v1"));
        auto r = finish(client().get("/x"));
        QVERIFY(r->error);
        try {
            std::rethrow_exception(r->error);
        } catch (const TransportError&) {
        } catch (...) {
            QFAIL("expected a TransportError");
        }
    }

    void dropsConnectionAsTransportError() {
        backend->on("GET", "/x", StubReply::dropped());
        auto r = finish(client().get("/x"));
        QVERIFY(r->error);
        // A connection lost in mid-request has no status and no body, yet the user must still get
        // a text to read.
        QVERIFY(!errorMessage(r->error).isEmpty());
    }

    void tokenNeverFollowsARedirectToAnotherOrigin() {
        // Listens on another port, which makes it another origin although the host is the same.
        StubBackend other;
        QVERIFY(other.start());
        other.on("GET", "/steal", StubReply::json(Json::object()));
        backend->on(
            "GET", "/x",
            StubReply::empty(302).withHeader("Location", (other.baseUrl() + "/steal").toUtf8()));
        client().accessToken = "secret";
        auto r = finish(client().get("/x"));
        QVERIFY(!r->error);  // the 302 itself stands as the answer
        // The redirect is not followed at all, so neither the request nor its token reaches the
        // second server.
        QCOMPARE(other.requests().size(), 0);
    }

    void followsARedirectWithinTheOrigin() {
        // The full address is given, so the client has to compare the origins to find that this
        // one is its own.
        backend->on(
            "GET", "/old",
            StubReply::empty(307).withHeader("Location", (backend->baseUrl() + "/new").toUtf8()));
        backend->on("GET", "/new", StubReply::json({{"moved", true}}));
        auto r = finish(client().get("/old"));
        QVERIFY(!r->error);
        QCOMPARE(toQString(r->value->dump()), QString(R"({"moved":true})"));
    }

    // A pool thread that read a big answer keeps no parser for it; one that read a small one
    // keeps its parser's room for the next.
    void aPoolThreadKeepsParserRoomOnlyForSmallAnswers_data() {
        QTest::addColumn<int>("elements");
        QTest::addColumn<bool>("kept");
        QTest::newRow("small answer") << 200 << true;   // about 9 KB
        QTest::newRow("big answer") << 60000 << false;  // about 2.6 MB
    }

    void aPoolThreadKeepsParserRoomOnlyForSmallAnswers() {
        QFETCH(int, elements);
        QFETCH(bool, kept);
        Json list = Json::array();
        for (int i = 0; i < elements; ++i)
            list.push_back({{"id", "s-" + std::to_string(i)}, {"name", "服务器"}});
        backend->on("GET", "/list", StubReply::json(list));
        // Every answer read on the pool, and one pool thread, so the next job runs where the
        // read ran.
        const qsizetype threshold = ApiClient::workerThreshold;
        // A limit of 0 sends the small answer to the pool too. Otherwise it would be read in place
        // and the check would look at the wrong thread.
        ApiClient::workerThreshold = 0;
        QThreadPool& pool = *QThreadPool::globalInstance();
        // The pool belongs to the whole process, so its size is remembered and restored before the
        // checks.
        const int threads = pool.maxThreadCount();
        pool.setMaxThreadCount(1);
        // The parsed document lives only inside this function. Returning a plain count means that
        // nothing refers to the document after it is gone.
        const auto read = [](HttpAnswer& answer) {
            ParsedJson document;
            return qsizetype(ApiClient::_decodeView(answer, document).size());
        };
        auto count = finish(client().getRead<qsizetype>(QStringLiteral("/list"), read));
        // Runs after the read has finished, on the same single pool thread, and asks that thread
        // how much parser room it still holds.
        auto room = finish(runOffThread<size_t>([] { return ParsedJson::threadRoom(); }));
        ApiClient::workerThreshold = threshold;
        pool.setMaxThreadCount(threads);
        QVERIFY(!count->error);
        QCOMPARE(*count->value, qsizetype(elements));
        QVERIFY(!room->error);
        // A small answer must leave some room behind. After a big one the room need not be zero,
        // just no larger than the pool's limit.
        if (kept)
            QVERIFY(*room->value > 0);
        else
            QVERIFY2(*room->value <= kPoolParserRoomBytes,
                     qPrintable(QString::number(*room->value)));
    }

    void destroyedClientEndsItsRequests() {
        backend->on("GET", "/slow", StubReply::hanging());
        // A client of its own, because the test destroys it and the shared one is needed
        // elsewhere.
        auto local = std::make_unique<ApiClient>();
        auto r = runTask(local->get("/slow"));
        // The client should die while a request is open, so the test first waits until the backend
        // has it.
        QTRY_COMPARE(backend->count("GET", "/slow"), 1);
        local.reset();
        // Destroying the client must end the waiting task with an error; otherwise its coroutine
        // would wait for ever on a reply that cannot come.
        QTRY_VERIFY(r->done);
        QVERIFY(r->error);
    }

    void saveApiUrlTakesEffectAtOnce() {
        StubBackend other;
        QVERIFY(other.start());
        other.on("GET", "/x", StubReply::json(1));
        // The trailing slashes must be gone from the stored address, and the next call must go to
        // the new server without a restart.
        SessionStore::instance().saveApiUrl(other.baseUrl() + "//");
        QCOMPARE(ApiConfig::baseUrl, other.baseUrl());
        // The socket address is derived from the same setting: host and port stay, and the path
        // becomes /ws.
        QCOMPARE(ApiConfig::wsUrl, QString("ws://127.0.0.1:%1/ws").arg(other.httpPort()));
        finish(client().get("/x"));
        QCOMPARE(other.count("GET", "/x"), 1);
    }

    void deriveWsUrl_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        const QString fallback = ApiConfig::defaultWsUrl();
        // Blanks alone count as no address, so the default is used.
        QTest::newRow("empty") << "  " << fallback;
        // Without a scheme the host cannot be told from the path, so the default is used rather
        // than a guess.
        QTest::newRow("no scheme") << "example.com/api" << fallback;
        QTest::newRow("http") << "http://h.example/api/v1"
                              << "ws://h.example/ws";
        // Only the host survives: the path gives way to /ws, and the query and fragment are
        // dropped.
        QTest::newRow("https") << "https://h.example/api/v1?x=1#f"
                               << "wss://h.example/ws";
        // Only http and ws lead to an unencrypted socket in these rows; an unknown scheme gets
        // wss.
        QTest::newRow("unknown scheme") << "ftp://h.example"
                                        << "wss://h.example/ws";
        QTest::newRow("explicit port") << "http://h.example:8080/api"
                                       << "ws://h.example:8080/ws";
        // 443 is what wss implies anyway, so it is left out. 8080 in the row above has to stay.
        QTest::newRow("default port dropped") << "https://h.example:443/api"
                                              << "wss://h.example/ws";
        QTest::newRow("http default port") << "http://h.example:80"
                                           << "ws://h.example/ws";
        // A name and password in the address must not be carried over into the socket address.
        QTest::newRow("user info dropped") << "https://u:p@h.example/api"
                                           << "wss://h.example/ws";
        QTest::newRow("ws stays ws") << "ws://h.example:9/x"
                                     << "ws://h.example:9/ws";
    }
    void deriveWsUrl() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        // The leading :: is needed: inside this class the plain name means the test slot, which
        // hides the free function.
        QCOMPARE(::deriveWsUrl(input), expected);
    }

    void signInStoresTokens_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("refresh");
        // With no refresh token in the answer, the access token takes its place, so "a" is stored
        // twice.
        QTest::newRow("token only") << QByteArray(R"({"token":"a","user":{"id":"u"}})") << "a";
        // When both spellings are present, refresh_token wins over refreshToken.
        QTest::newRow("refresh_token")
            << QByteArray(R"({"token":"a","refresh_token":"r","refreshToken":"x","user":{}})")
            << "r";
        // A null does not count as a value, so the search goes on to the second spelling.
        QTest::newRow("refreshToken")
            << QByteArray(R"({"token":"a","refresh_token":null,"refreshToken":"x","user":{}})")
            << "x";
    }
    void signInStoresTokens() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, refresh);
        backend->on("POST", "/auth/login", StubReply::text(answer, 200, "application/json"));
        AuthService auth(client());
        // The blanks before the address and after the password are deliberate: both must go out
        // untouched, since a password may end in one.
        auto r = finish(auth.login(" a@b.c", "pw "));
        QVERIFY2(!r->error, qPrintable(errorMessage(r->error)));
        QCOMPARE(backend->requests().first().body,
                 QByteArray(R"({"email":" a@b.c","password":"pw "})"));
        QCOMPARE(*client().accessToken, QString("a"));
        QCOMPARE(*client().refreshToken, refresh);
        QTRY_COMPARE(credentials->entries.value("access_token"), QString("a"));
        QCOMPARE(credentials->entries.value("refresh_token"), refresh);
        // The answer brought a user object, even if an empty one, so there is no need to ask for
        // it.
        QCOMPARE(backend->count("GET", "/auth/me"), 0);
    }

    void signInWithoutTokenStoresNothing() {
        backend->on("POST", "/auth/login",
                    StubReply::json({{"token", ""}, {"user", Json::object()}}));
        AuthService auth(client());
        auto r = finish(auth.login("a@b.c", "pw"));
        QVERIFY(r->error);
        try {
            std::rethrow_exception(r->error);
        } catch (const ApiException& e) {
            // The backend answered 200; the service raises this 401 itself because an answer
            // without a usable token is no sign-in.
            QCOMPARE(e.statusCode, 401);
            QCOMPARE(e.message, QString("登录失败：未返回令牌"));
        } catch (...) {
            QFAIL("expected ApiException");
        }
        QVERIFY(!client().isSignedIn());
        // The check for the token comes before anything is saved, so no half session is left
        // behind.
        QVERIFY(credentials->entries.isEmpty());
    }

    void signInAsksForTheUserWhenAbsent() {
        backend->on("POST", "/auth/login", StubReply::json({{"token", "a"}}));
        backend->on("GET", "/auth/me", StubReply::json({{"id", "u"}, {"email", "a@b.c"}}));
        AuthService auth(client());
        auto r = finish(auth.login("a@b.c", "pw"));
        QVERIFY2(!r->error, qPrintable(errorMessage(r->error)));
        const auto me = backend->requestsTo("GET", "/auth/me");
        QCOMPARE(me.size(), 1);
        // Asking for the user already needs the new token, so it has to be in the client before
        // this second request goes out.
        QCOMPARE(me[0].header("authorization"), QByteArray("Bearer a"));
    }

    void signInWithUnreadableUserKeepsTheSession_data() {
        QTest::addColumn<bool>("userIsText");
        QTest::newRow("user is a text") << true;
        QTest::newRow("/auth/me fails") << false;
    }
    // The token is valid even if the user cannot be read, so the call reports an error but the
    // session stays.
    void signInWithUnreadableUserKeepsTheSession() {
        QFETCH(bool, userIsText);
        if (userIsText) {
            backend->on("POST", "/auth/login", StubReply::json({{"token", "a"}, {"user", "bob"}}));
        } else {
            backend->on("POST", "/auth/login", StubReply::json({{"token", "a"}}));
            backend->on("GET", "/auth/me", StubReply::json({{"message", "boom"}}, 500));
        }
        AuthService auth(client());
        auto r = finish(auth.login("a@b.c", "pw"));
        QVERIFY(r->error);
        QCOMPARE(*client().accessToken, QString("a"));
        // No wait here, unlike after a renewal: the token has to be stored by the time the sign-in
        // call returns.
        QCOMPARE(credentials->entries.value("access_token"), QString("a"));
    }

    void signInFailureShowsTheBackendsMessage() {
        backend->on("POST", "/auth/login", StubReply::json({{"message", "邮箱或密码错误"}}, 401));
        AuthService auth(client());
        auto r = finish(auth.login("a@b.c", "bad"));
        // A wrong password is answered with 401 as well, so the user must see the backend's reason
        // and not a message about an expired session.
        QCOMPARE(errorMessage(r->error), QString("邮箱或密码错误"));
        QCOMPARE(backend->count("POST", "/auth/refresh"), 0);
    }

    void signOutForgetsBothTokens() {
        client().accessToken = "a";
        client().refreshToken = "r";
        // Writes both tokens first; without this the empty store at the end would prove nothing.
        finish(SessionStore::instance().save());
        QCOMPARE(credentials->entries.size(), 2);
        AuthService auth(client());
        finish(auth.logout());
        QVERIFY(!client().accessToken && !client().refreshToken);
        QVERIFY(credentials->entries.isEmpty());
        // Signing out is purely local, so it also works when the backend cannot be reached.
        QCOMPARE(backend->requests().size(), 0);
    }
};

// Creates a core application without a GUI: the network and the coroutines need its event loop,
// but no test here opens a window.
QTEST_GUILESS_MAIN(TestApiClient)
#include "test_api_client.moc"
