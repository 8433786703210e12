// The real executable against a stand-in that misbehaves: failed, malformed, huge, hanging and
// cut-off answers, a realtime channel dropped and refused, a token that expires between loads,
// and pages closed while their requests run. After each the process is alive, answers the
// probe, shows what it has, exits cleanly, and what it stored is still there.
#include "e2e_app.h"
#include "e2e_stored.h"

using namespace e2e;

// The data table stores its columns as meta types, so addColumn and QFETCH need StubReply to be
// declared as one.
Q_DECLARE_METATYPE(StubReply)

class TestE2eFaults : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> _session;

    StubBackend& backend() { return _session->backend(); }

private Q_SLOTS:
    // Runs before each data row as well as before each plain test, so a bad reply installed for
    // one row is not carried into the next.
    void init() {
        _session = std::make_unique<Session>();
        QVERIFY(_session->start());
    }
    void cleanup() { _session.reset(); }

    // A refresh of the server list meets a bad answer: the page falls back to the stored list
    // and says so.
    void aBadServerListFallsBackToTheSnapshot_data() {
        QTest::addColumn<StubReply>("reply");
        QTest::newRow("500") << StubReply::json({{"message", "internal error"}}, 500);
        QTest::newRow("HTML error page") << StubReply::text(
            "<html><body><h1>502 Bad Gateway</h1></body></html>", 502, "text/html");
        // The status reports success, so the client can notice the fault only from the body.
        QTest::newRow("HTML page with 200") << StubReply::text(
            "<!DOCTYPE html><html><body>maintenance</body></html>", 200, "text/html");
        // The answer arrives complete with status 200, but its JSON stops inside a key, so it is
        // the parsing that has to fail. In the two rows below it is the transfer that breaks.
        QTest::newRow("truncated JSON")
            << StubReply::text("[{\"id\":\"s1\",\"name\":\"web-01\",\"host\":\"10.0.0.1\",\"isOn",
                               200, "application/json");
        QTest::newRow("dropped mid-answer")
            << StubReply::json(Json::array({{{"id", "s1"}, {"name", "web-01"}}})).cutAfterBytes(9);
        QTest::newRow("dropped without an answer") << StubReply::dropped();
    }
    void aBadServerListFallsBackToTheSnapshot() {
        QFETCH(StubReply, reply);
        if (!secretServiceReachable())
            QSKIP("no Secret Service on the session bus: the session cannot be kept");
        _session->serveWorkspace();
        App app(_session->profile(), {});
        // Signs in while the backend still gives good answers, because the test needs a stored
        // list to fall back to.
        signInWithSnapshot(app, *_session);
        // Read before the bad reply is installed, as the reference for the comparison after the
        // failed load.
        const QString snapshot = storedSnapshot(_session->profile());

        backend().on("GET", "/workspaces/ws1/servers", reply);
        // Signing in may already have loaded the list, so the wait below compares with this count:
        // if it is 2, the refresh is seen once it reaches 3.
        const int asked = backend().count("GET", "/workspaces/ws1/servers");
        app.click("refreshButton");
        // Waits for the request itself first, so the offline notice checked next belongs to a load
        // that met the bad reply.
        QTRY_VERIFY_WITH_TIMEOUT(backend().count("GET", "/workspaces/ws1/servers") > asked, 15000);
        QTRY_VERIFY2_WITH_TIMEOUT(hasTextStartingWith(app.texts(), QStringLiteral("离线快照")),
                                  qPrintable(shown(app)), 15000);
        QVERIFY(app.texts().contains("web-01"));
        // A failed load never overwrites what was stored.
        QCOMPARE(storedSnapshot(_session->profile()), snapshot);
        expectAliveAndIntact(app, *_session);
    }

    // A refresh that never gets an answer: the page keeps answering, other pages open, and
    // the application closes.
    void aHangingRequestLeavesThePageUsable() {
        if (!secretServiceReachable())
            QSKIP("no Secret Service on the session bus: the session cannot be kept");
        _session->serveWorkspace();
        App app(_session->profile(), {});
        signInWithSnapshot(app, *_session);
        // Installed after signing in, which needs a real server list for the snapshot.
        backend().on("GET", "/workspaces/ws1/servers", StubReply::hanging());
        backend().on("GET", "/workspaces/ws1/dashboard", StubReply::hanging());
        const int asked = backend().count("GET", "/workspaces/ws1/servers");
        app.click("refreshButton");
        // Once the backend has counted the request, it is open and unanswered, so the pages below
        // are opened while it hangs.
        QTRY_VERIFY_WITH_TIMEOUT(backend().count("GET", "/workspaces/ws1/servers") > asked, 15000);
        app.click("rail_1");  // the dashboard, whose load hangs too
        QTRY_VERIFY_WITH_TIMEOUT(backend().count("GET", "/workspaces/ws1/dashboard") >= 1, 15000);
        app.click("rail_9");
        // Any of the three connection states will do. The check is that this page is drawn while
        // two requests hang, not how far the realtime channel has got.
        QTRY_VERIFY2_WITH_TIMEOUT(app.texts().contains(QStringLiteral("已连接（实时推送）")) ||
                                      hasTextStartingWith(app.texts(), QStringLiteral("未连接")) ||
                                      app.texts().contains(QStringLiteral("连接中…")),
                                  qPrintable(shown(app)), 15000);
        app.click("rail_0");
        expectAliveAndIntact(app, *_session);
    }

    // Pages closed while their requests run; the late answers change nothing.
    void pagesClosedWhileTheirRequestsRun() {
        if (!secretServiceReachable())
            QSKIP("no Secret Service on the session bus: the session cannot be kept");
        _session->serveWorkspace();
        // The 1500 ms delay leaves time to leave the page before its answer arrives. The answer is
        // also an error, so a late failure reaches a page that is no longer shown.
        backend().on("GET", "/workspaces/ws1/dashboard",
                     StubReply::json({{"message", "late"}}, 500).after(1500));
        backend().on("GET", "/workspaces/ws1/servers/s1/metrics",
                     StubReply::json(Json::array()).after(1500));
        App app(_session->profile(), {});
        signInWithSnapshot(app, *_session);
        // Each round takes a new count and waits for its own request before leaving, so a request
        // from an earlier round cannot satisfy the wait.
        for (int round = 0; round < 3; ++round) {
            const int asked = backend().count("GET", "/workspaces/ws1/dashboard");
            app.click("rail_1");
            QTRY_VERIFY_WITH_TIMEOUT(backend().count("GET", "/workspaces/ws1/dashboard") > asked,
                                     15000);
            app.click("rail_9");
        }
        app.click("rail_0");
        QTRY_VERIFY_WITH_TIMEOUT(app.texts().contains("web-01"), 15000);
        // The detail page closed at once, its metrics still on their way.
        app.click("serverCard");
        QTRY_COMPARE_WITH_TIMEOUT(app.page(), QStringLiteral("serverDetailPage"), 15000);
        // The metrics request must have reached the backend before the page is closed; going back
        // earlier might close it with nothing under way.
        QTRY_VERIFY_WITH_TIMEOUT(backend().count("GET", "/workspaces/ws1/servers/s1/metrics") >= 1,
                                 15000);
        app.click("detailBack");
        QTRY_COMPARE_WITH_TIMEOUT(app.page(), QStringLiteral("HomePage"), 15000);
        // Past the late answers.
        const int later = backend().count("GET", "/workspaces/ws1/dashboard");
        // Opens the dashboard once more: it must still send a new request after being left three
        // times in the middle of a load.
        app.click("rail_1");
        QTRY_VERIFY_WITH_TIMEOUT(backend().count("GET", "/workspaces/ws1/dashboard") > later,
                                 15000);
        app.click("rail_0");
        expectAliveAndIntact(app, *_session);
    }

    // Every load of a refresh meets an expired token: each renews it and is retried.
    void aTokenExpiringBetweenLoadsIsRenewed() {
        if (!secretServiceReachable())
            QSKIP("no Secret Service on the session bus: the session cannot be kept");
        _session->serveWorkspace();
        App app(_session->profile(), {});
        signInWithSnapshot(app, *_session);
        // Accepts the refresh token from signing in and hands out a new access token without a new
        // refresh token, so a second renewal with "e2e-refresh" works as well.
        backend().onHandler("POST", "/auth/refresh", [](const StubRequest& r) {
            if (r.header("authorization") != "Bearer e2e-refresh")
                return StubReply::json({{"message", "bad refresh"}}, 401);
            return StubReply::json({{"token", "e2e-access-2"}});
        });
        // Builds a handler around an answer. A request with "Bearer e2e-access" gets 401, the
        // renewal yields "e2e-access-2", and the retry with that token gets the answer. The inner
        // lambda holds its own copy because the argument is a temporary that is gone by the time a
        // request arrives.
        const auto expiring = [](const Json& answer) {
            return [answer](const StubRequest& r) {
                if (r.header("authorization") != "Bearer e2e-access-2")
                    return StubReply::json({{"message", "令牌已过期"}}, 401);
                return StubReply::json(answer);
            };
        };
        // The third server, cache-01, is new in this answer, which is given to the renewed token
        // alone. Its name on the page therefore proves that the retry succeeded.
        backend().onHandler(
            "GET", "/workspaces/ws1/servers",
            expiring(Json::array(
                {{{"id", "s1"}, {"name", "web-01"}, {"host", "10.0.0.1"}, {"isOnline", true}},
                 {{"id", "s2"}, {"name", "db-01"}, {"host", "10.0.0.2"}, {"isOnline", true}},
                 {{"id", "s3"}, {"name", "cache-01"}, {"host", "10.0.0.3"}, {"isOnline", true}}})));
        // The workspace list rejects the old token too, so a renewal has to work for more than one
        // kind of load.
        backend().onHandler("GET", "/workspaces",
                            expiring(Json::array({{{"id", "ws1"}, {"name", "生产环境"}}})));
        app.click("refreshButton");
        QTRY_VERIFY2_WITH_TIMEOUT(app.texts().contains("cache-01"), qPrintable(shown(app)), 15000);
        // The list must come from the server: a client that gave up after the 401 and showed its
        // snapshot would fail here.
        QVERIFY(!hasTextStartingWith(app.texts(), QStringLiteral("离线快照")));
        // The number of renewals is left open, since loads that meet the 401 together may share
        // one or renew separately.
        QVERIFY(backend().count("POST", "/auth/refresh") >= 1);
        const QList<StubRequest> servers = backend().requestsTo("GET", "/workspaces/ws1/servers");
        QCOMPARE(servers.last().header("authorization"), QByteArray("Bearer e2e-access-2"));
        expectAliveAndIntact(app, *_session);
    }

    // The realtime channel is cut, refused for a while, then accepted again: the client comes
    // back by itself.
    void theRealtimeChannelComesBackAfterBeingRefused() {
        if (!secretServiceReachable())
            QSKIP("no Secret Service on the session bus: the session cannot be kept");
        _session->serveWorkspace();
        App app(_session->profile(), {});
        signInWithSnapshot(app, *_session);
        app.click("rail_9");
        QTRY_VERIFY2_WITH_TIMEOUT(app.texts().contains(QStringLiteral("已连接（实时推送）")),
                                  qPrintable(shown(app)), 20000);
        // Baseline for the two comparisons below, taken once the page reports a live channel.
        const int connections = backend().wsConnectUrls().size();
        // Refusal is switched on before the connections are cut. In the other order the client
        // could reconnect in between, and the retry notice might never appear.
        QVERIFY(backend().wsRefuseConnections(true));
        backend().wsAbortAll();
        QTRY_VERIFY2_WITH_TIMEOUT(
            hasTextStartingWith(app.texts(), QStringLiteral("未连接，正在重试")),
            qPrintable(shown(app)), 15000);
        // No connection may have been added while the backend refuses them.
        QCOMPARE(backend().wsConnectUrls().size(), connections);
        QVERIFY(backend().wsRefuseConnections(false));
        // The limit is longer than for the other waits, because the client reconnects at its own
        // pace after refused attempts.
        QTRY_VERIFY2_WITH_TIMEOUT(app.texts().contains(QStringLiteral("已连接（实时推送）")),
                                  qPrintable(shown(app)), 30000);
        // Exactly one new connection and one open client: with 1 before the cut, the list must now
        // hold 2. A reconnect that opened a second socket would fail one of these checks.
        QCOMPARE(backend().wsConnectUrls().size(), connections + 1);
        QCOMPARE(backend().wsClientCount(), 1);
        app.click("rail_0");
        expectAliveAndIntact(app, *_session);
    }
};

QTEST_GUILESS_MAIN(TestE2eFaults)
#include "test_e2e_faults.moc"
