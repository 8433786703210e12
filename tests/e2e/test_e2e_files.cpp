// The real executable opens a server's "文件" tab and lists the stand-in's root folder.
#include "e2e_app.h"

using namespace e2e;

class TestE2eFiles : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> _session;

private Q_SLOTS:
    void init() {
        _session = std::make_unique<Session>();
        QVERIFY(_session->start());
    }
    void cleanup() { _session.reset(); }

    void filesTabListsTheRootFolder() {
        if (!secretServiceReachable())
            QSKIP("no Secret Service on the session bus: the session cannot be kept");
        _session->serveWorkspace();
        StubBackend& backend = _session->backend();
        backend.on("GET", "/workspaces/ws1/servers/s1/files/list",
                   StubReply::json(Json::array(
                       {{{"name", "etc"}, {"is_dir", true}, {"size", 4096}},
                        {{"name", "hello.txt"}, {"size", 12}, {"permissions", "rw-r--r--"}}})));
        App app(_session->profile(), {});
        signIn(app);
        app.click(QStringLiteral("serverCard"));
        QTRY_COMPARE_WITH_TIMEOUT(app.page(), QStringLiteral("serverDetailPage"), kWaitMs);
        app.clickText(QStringLiteral("文件"));
        QTRY_VERIFY2_WITH_TIMEOUT(app.texts().contains(QStringLiteral("hello.txt")),
                                  qPrintable(app.texts().join(QStringLiteral(" | "))), kWaitMs);
        const QStringList texts = app.texts();
        QVERIFY(texts.contains(QStringLiteral("etc")));
        QVERIFY(texts.contains(QStringLiteral("上级目录")));
        const QList<StubRequest> asked =
            backend.requestsTo("GET", "/workspaces/ws1/servers/s1/files/list");
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().queryValue(QStringLiteral("path")), QStringLiteral("/"));
        QCOMPARE(asked.first().header("authorization"), QByteArray("Bearer e2e-access"));
        app.close();
        QCOMPARE(app.waitExit(), 0);
    }
};

QTEST_GUILESS_MAIN(TestE2eFiles)
#include "test_e2e_files.moc"
