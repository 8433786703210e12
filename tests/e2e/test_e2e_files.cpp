// The real executable opens a server's "文件" tab and lists the stand-in's root folder; closing
// its window with an unsaved edit asks first.
#include "e2e_app.h"

using namespace e2e;

// Both tests add file replies for server s1 to the common workspace, start the client, sign in and
// go through the server card to the files tab. The session and its backend outlive the App inside
// each test, so requests can still be counted after the client has ended.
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
        // The entries are incomplete on purpose of coverage: "etc" has no permissions and
        // "hello.txt" has no is_dir, and both must still be listed.
        backend.on("GET", "/workspaces/ws1/servers/s1/files/list",
                   StubReply::json(Json::array(
                       {{{"name", "etc"}, {"is_dir", true}, {"size", 4096}},
                        {{"name", "hello.txt"}, {"size", 12}, {"permissions", "rw-r--r--"}}})));
        App app(_session->profile(), {});
        signIn(app);
        // The replies are registered under s1, so the card that this click reaches has to be the
        // one of that server.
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
        // Opening the tab must list the folder exactly once; a repeated load would fail here even
        // though the page looks the same.
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().queryValue(QStringLiteral("path")), QStringLiteral("/"));
        QCOMPARE(asked.first().header("authorization"), QByteArray("Bearer e2e-access"));
        app.close();
        QCOMPARE(app.waitExit(), 0);
    }

    // Without a tray the window's close ends the client: an unsaved edit is asked about first,
    // "取消" keeps the client and the text, agreeing ends it; nothing is written either way.
    void closingTheWindowAsksAboutAnUnsavedEdit() {
        if (!secretServiceReachable())
            QSKIP("no Secret Service on the session bus: the session cannot be kept");
        _session->serveWorkspace();
        StubBackend& backend = _session->backend();
        const QString files = QStringLiteral("/workspaces/ws1/servers/s1/files");
        // The folder has a single entry, so the later click on "entryName" can mean just this
        // file.
        backend.on("GET", files + "/list",
                   StubReply::json(Json::array({{{"name", "hello.txt"}, {"size", 5}}})));
        backend.on("GET", files + "/read", StubReply::json({{"content", "hello"}}));
        App app(_session->profile(), {});
        signIn(app);
        app.click(QStringLiteral("serverCard"));
        QTRY_COMPARE_WITH_TIMEOUT(app.page(), QStringLiteral("serverDetailPage"), kWaitMs);
        app.clickText(QStringLiteral("文件"));
        QTRY_VERIFY_WITH_TIMEOUT(app.texts().contains(QStringLiteral("hello.txt")), kWaitMs);
        app.click(QStringLiteral("entryName"));
        // The waits follow the state of the preview: "编辑" shows that it can be edited, and "取消编辑"
        // that the editor is open. Typing before that would have no editor to go to.
        QTRY_VERIFY_WITH_TIMEOUT(app.texts().contains(QStringLiteral("编辑")), kWaitMs);
        app.click(QStringLiteral("previewEdit"));
        QTRY_VERIFY_WITH_TIMEOUT(app.texts().contains(QStringLiteral("取消编辑")), kWaitMs);
        app.type(QStringLiteral("previewEditor"), QStringLiteral("edited "));
        // The typed "edited " lands in front of the loaded "hello", giving "edited hello". Waiting
        // for it makes sure the edit has been taken in before the window is asked to close.
        QTRY_VERIFY_WITH_TIMEOUT(app.texts().contains(QStringLiteral("edited hello")), kWaitMs);

        app.close();
        QTRY_VERIFY2_WITH_TIMEOUT(app.texts().contains(QStringLiteral("放弃未保存的修改？")),
                                  qPrintable(app.texts().join(QStringLiteral(" | "))), kWaitMs);
        app.clickText(QStringLiteral("取消"));
        // The question has to be gone before the state is checked, so that the checks below see
        // the client after the cancelled close.
        QTRY_VERIFY_WITH_TIMEOUT(!app.texts().contains(QStringLiteral("放弃未保存的修改？")),
                                 kWaitMs);
        QVERIFY(app.running());
        QCOMPARE(app.page(), QStringLiteral("serverDetailPage"));
        QVERIFY(app.texts().contains(QStringLiteral("edited hello")));

        // The second close must ask again: cancelling the first one neither discards the edit nor
        // counts as an answer for later.
        app.close();
        QTRY_VERIFY_WITH_TIMEOUT(app.texts().contains(QStringLiteral("放弃未保存的修改？")),
                                 kWaitMs);
        app.clickText(QStringLiteral("放弃修改"));
        // Agreeing has to end the process by itself with code 0; no further close is sent.
        QCOMPARE(app.waitExit(), 0);
        // Checked after the process has ended, when no late write can follow.
        QVERIFY(backend.requestsTo("POST", files + "/write").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestE2eFiles)
#include "test_e2e_files.moc"
