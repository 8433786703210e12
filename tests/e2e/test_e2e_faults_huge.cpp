// The real executable against a stand-in that answers 50 MB, one server name of 50,000,000
// characters among them: its own executable, as the load takes long under the sanitizers.
#include "e2e_app.h"
#include "e2e_stored.h"

using namespace e2e;

class TestE2eFaultsHuge : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> _session;

    StubBackend& backend() { return _session->backend(); }

private Q_SLOTS:
    void init() {
        _session = std::make_unique<Session>();
        QVERIFY(_session->start());
    }
    void cleanup() { _session.reset(); }

    // 50 MB of server list, one name of 50,000,000 characters among them: listed, searchable.
    void aHugeAnswerIsShown() {
        if (!secretServiceReachable())
            QSKIP("no Secret Service on the session bus: the session cannot be kept");
        _session->serveWorkspace();
        App app(_session->profile(), {});
        signInWithSnapshot(app, *_session);
        const std::string huge(50'000'000, 'x');
        backend().on(
            "GET", "/workspaces/ws1/servers",
            StubReply::json(Json::array(
                {{{"id", "s1"}, {"name", "web-01"}, {"host", "10.0.0.1"}, {"isOnline", true}},
                 {{"id", "s2"}, {"name", "db-01"}, {"host", "10.0.0.2"}, {"isOnline", false}},
                 {{"id", "s3"}, {"name", huge}, {"host", "10.0.0.3"}, {"isOnline", true}}})));
        app.click("refreshButton");
        QTRY_VERIFY2_WITH_TIMEOUT(hasTextStartingWith(app.texts(), QStringLiteral("xxxxxxxxxx")),
                                  qPrintable(shown(app)), 200000);
        for (const QString& text : app.texts())
            QVERIFY2(text.size() < 100000, qPrintable(QString::number(text.size())));
        // The search looks at the part of each name that can show: it costs no more here than
        // with ordinary names.
        expectAliveAndIntact(app, *_session);
    }
};

QTEST_GUILESS_MAIN(TestE2eFaultsHuge)
#include "test_e2e_faults_huge.moc"
