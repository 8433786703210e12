// The real executable opens the "防火墙" tab of a server and shows its chains and rules.
#include "e2e_app.h"

using namespace e2e;

// The test relies on both chains arriving in one reply: it counts the requests for the rules
// before and after switching chains, and tells the chains apart by ports that occur in just one of
// them.
class TestE2eFirewall : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> _session;

    StubBackend& backend() { return _session->backend(); }

private Q_SLOTS:
    void init() {
        _session = std::make_unique<Session>();
        QVERIFY(_session->start());
    }

    void cleanup() { _session.reset(); }

    void firewallTabShowsTheChainsOfTheServer() {
        if (!secretServiceReachable())
            QSKIP("no Secret Service on the session bus: cannot sign in");
        _session->serveWorkspace();
        const QString base = QStringLiteral("/workspaces/ws1/servers/s1/firewall");
        // Builds one rule row in which the number, target and extra text vary. The signature
        // follows from the number, so "1" gives "sig-1", and rule 1 of INPUT and rule 1 of OUTPUT
        // carry the same signature. The std::string is needed because two C strings cannot be
        // joined with +.
        const auto rule = [](const char* num, const char* target, const char* extra) {
            return Json{{"num", num},
                        {"pkts", "10"},
                        {"bytes", "840"},
                        {"target", target},
                        {"prot", "tcp"},
                        {"source", "0.0.0.0/0"},
                        {"destination", "0.0.0.0/0"},
                        {"extra", extra},
                        {"signature", std::string("sig-") + num}};
        };
        // Port 3306 occurs in INPUT alone and port 53 in OUTPUT alone, so either text on the page
        // shows which chain is selected. Keep them distinct when changing these rules.
        backend().on(
            "GET", base + "/rules",
            StubReply::json(
                {{"chains",
                  Json::array({{{"table", "filter"},
                                {"chain", "INPUT"},
                                {"policy", "DROP"},
                                {"rules", Json::array({rule("1", "ACCEPT", "tcp dpt:22"),
                                                       rule("2", "DROP", "tcp dpt:3306")})}},
                               {{"table", "filter"},
                                {"chain", "OUTPUT"},
                                {"policy", "ACCEPT"},
                                {"rules", Json::array({rule("1", "REJECT", "udp dpt:53")})}}})}}));
        // The page draws on this second reply too: managed_rules 2 becomes "Corvane 托管规则 2 条", and
        // the backend name is expected as a text of its own.
        backend().on("GET", base + "/status",
                     StubReply::json({{"managed_rules", 2},
                                      {"missing_rules", Json::array()},
                                      {"drifted", false},
                                      {"supported", true},
                                      {"backend", "iptables"}}));

        App app(_session->profile(), {});
        signIn(app);
        app.click("serverCard");
        QTRY_COMPARE_WITH_TIMEOUT(app.page(), QStringLiteral("serverDetailPage"), kWaitMs);
        // The tab label may appear later than the page itself, so it is awaited before being
        // clicked.
        QTRY_VERIFY_WITH_TIMEOUT(app.texts().contains(QStringLiteral("防火墙")), kWaitMs);
        app.clickText(QStringLiteral("防火墙"));
        // The label joins table, chain and policy: "filter", "INPUT" and "DROP" give "filter/INPUT
        // · DROP". Seeing it means that the rules reply has been received and drawn.
        QTRY_VERIFY2_WITH_TIMEOUT(app.texts().contains(QStringLiteral("filter/INPUT · DROP")),
                                  qPrintable(app.texts().join(QStringLiteral(" | "))), kWaitMs);
        QStringList texts = app.texts();
        QVERIFY(texts.contains(QStringLiteral("filter/OUTPUT · ACCEPT")));
        QVERIFY(texts.contains(QStringLiteral("tcp dpt:3306")));  // the first chain's rules
        QVERIFY(texts.contains(QStringLiteral("iptables")));
        QVERIFY(texts.contains(QStringLiteral("Corvane 托管规则 2 条")));
        QCOMPARE(backend().count("GET", base + "/rules"), 1);

        // Another chain's pill shows its rules, without asking again.
        app.clickText(QStringLiteral("filter/OUTPUT · ACCEPT"));
        // Waits for the rule of the new chain first; after that the rule of the old chain must
        // already be gone, which shows that the list was replaced and not extended.
        QTRY_VERIFY_WITH_TIMEOUT(app.texts().contains(QStringLiteral("udp dpt:53")), kWaitMs);
        QVERIFY(!app.texts().contains(QStringLiteral("tcp dpt:3306")));
        // Still the one request from opening the tab, so the rules of OUTPUT came from the reply
        // already held.
        QCOMPARE(backend().count("GET", base + "/rules"), 1);
        app.close();
        QCOMPARE(app.waitExit(), 0);
    }
};

QTEST_MAIN(TestE2eFirewall)
#include "test_e2e_firewall.moc"
