// The home page against the stand-in backend, in a real window: workspaces and servers load,
// the search filters, the rail switches pages, the offline snapshot stands in, the tray's
// actions reach the page, new alerts notify, and sign-out ends on the login page.
#include <QAbstractButton>
#include <QComboBox>
#include <QPushButton>
#include <QUrl>
#include <QtTest>

#include "services/app_actions.h"
#include "core/preferences.h"
#include "models/json_readers.h"
#include "pages/home/quick_connect_dialog.h"
#include "home_fixture.h"
#include "support/mark_checks.h"
#include "widgets/kit_controls.h"
#include "widgets/shown_text.h"

// Checks the home page by working it as a user would, with keys and clicks, and by comparing what
// it shows with what the stub backend was told to answer. Each test gets a fresh fixture and
// default replies, may replace some replies, and then opens the page. Results that arrive through
// the event loop are polled with the QTRY macros, while plain comparisons check what must hold at
// once. Besides the page, the tests look at process-wide state it drives: the snapshot cache, the
// alert monitor, the realtime service and the app actions.
Q_DECLARE_METATYPE(StubReply)

namespace {

// The entries are made for the search tests: names and hosts mix upper and lower case, and the ips
// share no text with the names or hosts, so a match on an ip would be noticed.
Json threeServers() {
    return Json::array({serverJson("s1", "Web-01", "web01.example.com", {{"ip", "192.168.1.5"}}),
                        serverJson("s2", "db-main", "DB.internal"),
                        serverJson("s3", "Cache", "cache.local", {{"ip", "10.9.9.9"}})});
}

// Members of extra are laid over the base event, so a null there replaces "critical" with null
// instead of leaving it. The base has no ruleName; an event has one when extra brings it.
Json alertEvent(const QString& id, Json extra = Json::object()) {
    Json o = {{"id", toStd(id)},
              {"ruleId", "r1"},
              {"severity", "critical"},
              {"message", toStd("消息 " + id)},
              {"createdAt", "2024-05-01T10:00:00Z"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) o[it.key()] = it.value();
    return o;
}

}  // namespace

class TestHomePage : public QObject {
    Q_OBJECT

    HomeFixture f;
    // The window's stack owns the page. This pointer turns null when the page is destroyed, which
    // is how several tests prove that it is really gone.
    QPointer<HomePage> page;

    // Runs before every test. Registering a route again replaces its reply, so a test can override
    // one route and keep the others; some tests also call this later to bring a failed backend
    // back.
    void serveDefault() {
        f.backend->on("GET", "/workspaces",
                      StubReply::json(workspacesJson({{"ws1", "生产环境"}, {"ws2", "测试环境"}})));
        f.backend->on("GET", serversPath("ws1"), StubReply::json(threeServers()));
        f.backend->on("GET", serversPath("ws2"), StubReply::json(serverList(2, "t")));
    }

    // Opens the page and waits until the grid shows servers.
    void openLoaded() {
        // For tests whose first load gives at least one server. With an empty list, a failure or
        // no workspace the servers view does not come up, so those tests open the page themselves.
        page = f.openHome();
        QTRY_COMPARE(page->bodyView(), HomePage::BodyView::servers);
    }

    // Replaces the old text instead of adding to it. keyClicks() sends Latin-1 characters, so
    // Chinese text goes through typeText() instead.
    void search(const QString& text) {
        clearField(page->searchField());
        QTest::keyClicks(page->searchField(), text);
    }

    // Works the chooser with arrow keys, one entry at a time, so the page sees the same signals as
    // from a user. From entry 0 to entry 1 takes one Down; going back takes one Up. It returns
    // without waiting for the new servers.
    void chooseWorkspace(int index) {
        QComboBox* chooser = page->workspaceChooser();
        QVERIFY(chooser->isVisible());
        chooser->setFocus();
        while (chooser->currentIndex() < index) QTest::keyClick(chooser, Qt::Key_Down);
        while (chooser->currentIndex() > index) QTest::keyClick(chooser, Qt::Key_Up);
    }

    QString pill() const { return page->countPill()->accessibleName(); }

    // As if the store had refused the snapshot of an earlier load.
    static void forgetSnapshot(const QString& ws) {
        // The page writes it once the grid has shown the list; wait for that first.
        QTRY_VERIFY(SnapshotCache::instance().loadServers(ws));
        // The cache is closed before its file is deleted. A file that cannot be removed fails the
        // test, since a snapshot left behind would turn the expected error view into the offline
        // list.
        SnapshotCache::instance().close();
        QVERIFY(QFile::remove(
            QDir(SnapshotCache::folder()).filePath(SnapshotCache::fileNameFor("servers", ws))));
    }

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }
    // Qt Test runs init() and cleanup() around each data row too, so a test with seven rows gets
    // seven fresh windows and backends. The default replies need the backend that setUp() creates,
    // hence the order.
    void init() {
        f.setUp();
        serveDefault();
    }
    void cleanup() {
        // Lets go of the pointer; the page itself is destroyed with the window in tearDown().
        page.clear();
        f.tearDown();
    }

    // ---- loading -----------------------------------------------------------------------------

    void loadsTheFirstWorkspaceAndItsServers() {
        // The delay of 150 ms holds the answer back, so that the connecting view can be seen by
        // the checks right after opening.
        f.backend->on(
            "GET", "/workspaces",
            StubReply::json(workspacesJson({{"ws1", "生产环境"}, {"ws2", "测试环境"}})).after(150));
        page = f.openHome();
        QCOMPARE(page->bodyView(), HomePage::BodyView::connecting);
        // The tray's actions stay unset until a first load has ended.
        QVERIFY(!AppActions::showWallAction);
        QTRY_COMPARE(page->bodyView(), HomePage::BodyView::servers);

        QCOMPARE(page->titleLabel()->text(), QStringLiteral("服务器"));
        QCOMPARE(cardNames(page->grid()), (QStringList{"Web-01", "db-main", "Cache"}));
        QCOMPARE(pill(), QStringLiteral("3"));
        QComboBox* chooser = page->workspaceChooser();
        QVERIFY(chooser->isVisible());
        QCOMPARE(chooser->count(), 2);
        QCOMPARE(chooser->itemText(0), QStringLiteral("生产环境"));
        QCOMPARE(chooser->itemText(1), QStringLiteral("测试环境"));
        QCOMPARE(chooser->currentText(), QStringLiteral("生产环境"));

        // The page loads the servers of the first workspace and leaves the second one alone until
        // it is chosen.
        QCOMPARE(f.backend->count("GET", "/workspaces"), 1);
        QCOMPARE(f.backend->count("GET", serversPath("ws1")), 1);
        QCOMPARE(f.backend->count("GET", serversPath("ws2")), 0);
        // The list is kept for offline use, the tray can act, the watcher runs.
        QTRY_VERIFY(SnapshotCache::instance().loadServers("ws1"));
        QCOMPARE(SnapshotCache::instance().loadServers("ws1")->value.size(), 3);
        QVERIFY(AppActions::showWallAction && AppActions::openServerAction);
        // The watcher follows the workspace whose servers were loaded.
        QCOMPARE(AlertMonitor::instance().workspaceId(), std::optional<QString>("ws1"));
        QVERIFY(AlertMonitor::instance().isWatching());
    }

    void choosingAWorkspaceLoadsItsServersUnderTheSameSearch() {
        // Two of these three names contain "web", so the list expected below can come about only
        // if the search text was applied again to the new servers.
        f.backend->on("GET", serversPath("ws2"),
                      StubReply::json(Json::array({serverJson("t1", "web-test", "t1.local"),
                                                   serverJson("t2", "db-test", "t2.local"),
                                                   serverJson("t3", "web-stage", "t3.local")})));
        openLoaded();
        search("web");
        QCOMPARE(cardNames(page->grid()), QStringList{"Web-01"});
        chooseWorkspace(1);
        QTRY_COMPARE(cardNames(page->grid()), (QStringList{"web-test", "web-stage"}));
        QCOMPARE(page->searchField()->text(), QStringLiteral("web"));
        QCOMPARE(page->workspaceId(), std::optional<QString>("ws2"));
        QCOMPARE(page->index(), 0);
        // The count covers all three servers of ws2, although the search shows two of them.
        QCOMPARE(pill(), QStringLiteral("3"));
        // Changing the workspace uses the list of workspaces already loaded.
        QCOMPARE(f.backend->count("GET", "/workspaces"), 1);
        QTRY_COMPARE(AlertMonitor::instance().workspaceId(), std::optional<QString>("ws2"));
    }

    void searchMatchesNameAndHostInAnyCase_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("nothing typed") << "" << QStringList{"Web-01", "db-main", "Cache"};
        QTest::newRow("name, other case") << "WEB" << QStringList{"Web-01"};
        QTest::newRow("host, other case") << "internal" << QStringList{"db-main"};
        // The letter is found in "Web-01" and "Cache" by name, but in "db-main" only through its
        // host, "DB.internal".
        QTest::newRow("part of several") << "e" << QStringList{"Web-01", "db-main", "Cache"};
        // This is the beginning of the ip of Web-01, which is in neither its name nor its host.
        QTest::newRow("ip is not searched") << "192.168" << QStringList{};
        // Trimmed, the text would match Web-01. Kept as typed, it matches nothing, because no name
        // or host has a blank before "web".
        QTest::newRow("a leading blank is kept") << " web" << QStringList{};
        QTest::newRow("no match") << "zzz" << QStringList{};
    }

    void searchMatchesNameAndHostInAnyCase() {
        QFETCH(QString, query);
        QFETCH(QStringList, shown);
        openLoaded();
        search(query);
        // With no match the whole view changes, so there are no cards to compare. The hint tells a
        // search without matches from a workspace without servers.
        if (shown.isEmpty()) {
            QCOMPARE(page->bodyView(), HomePage::BodyView::empty);
            QCOMPARE(page->emptyTitle()->text(), QStringLiteral("暂无服务器"));
            QVERIFY(page->emptyHint()->isVisible());
            QCOMPARE(page->emptyHint()->text(), QStringLiteral("没有匹配的搜索结果"));
        } else {
            QCOMPARE(page->bodyView(), HomePage::BodyView::servers);
            QCOMPARE(cardNames(page->grid()), shown);
        }
        // The pill counts every server, not only the matches.
        QCOMPARE(pill(), QStringLiteral("3"));
    }

    // A search looks at what a card can show of a name: a name of millions of characters costs
    // a keystroke no more than its visible part.
    void searchLooksAtTheShownPartOfALongName() {
        // As long as the shown part of a line can be. In the first name "needle" comes before the
        // filler and can be seen; in the second it begins after kMaxLineChars letters and is past
        // the part searched.
        const QString filler(kMaxLineChars, QLatin1Char('a'));
        Json list = Json::array();
        list.push_back(serverJson("early", "needle-" + filler, "h1"));
        list.push_back(serverJson("late", filler + "-needle", "h2"));
        f.backend->on("GET", "/workspaces", StubReply::json(workspacesJson({{"ws1", "生产环境"}})));
        f.backend->on("GET", serversPath("ws1"), StubReply::json(list));
        openLoaded();
        search(QStringLiteral("NEEDLE"));
        // Compares ids from the filtered list, as the names are too long to be useful in a failure
        // message.
        QStringList ids;
        for (const Server& s : page->filteredServers()) ids << s.id;
        QCOMPARE(ids, QStringList{"early"});
    }

    void searchTypedInChinese() {
        f.backend->on(
            "GET", serversPath("ws1"),
            StubReply::json(Json::array({serverJson("s1", "上海节点", "sh.example.com"),
                                         serverJson("s2", "北京节点", "bj.example.com")})));
        openLoaded();
        // typeText() sends its key events straight to the field and does not set the focus itself.
        page->searchField()->setFocus();
        typeText(page->searchField(), QStringLiteral("北京"));
        QCOMPARE(cardNames(page->grid()), QStringList{"北京节点"});
    }

    // A workspace's name shows its control as a mark in the chooser, closed and open; choosing
    // it asks for the servers of the workspace id exactly as the backend gave it.
    void theWorkspaceChooserShowsMarksAndSendsTheIdAsGiven_data() {
        mark_checks::addControlColumns();
        mark_checks::addControlRows();
    }
    void theWorkspaceChooserShowsMarksAndSendsTheIdAsGiven() {
        QFETCH(QString, control);
        QFETCH(QString, escape);
        // The control character sits in the middle of the id, so an id that was trimmed, escaped
        // for display or otherwise changed would lead to another path.
        const QString id = QStringLiteral("ws") + control + QStringLiteral("2");
        // The id has to be percent-encoded to travel in a URL; the stub is given the path in that
        // form.
        const QString path = QStringLiteral("/workspaces/") +
                             QString::fromLatin1(QUrl::toPercentEncoding(id)) +
                             QStringLiteral("/servers");
        f.backend->on("GET", "/workspaces",
                      StubReply::json(workspacesJson(
                          {{"ws1", "生产\\u202E环境"}, {id, QStringLiteral("测试") + control}})));
        f.backend->on("GET", path, StubReply::json(serverList(1, "t")));
        openLoaded();
        KitChooser* chooser = page->workspaceChooser();
        // The doubled backslash makes this six ordinary characters, a backslash and "u202E", and
        // not the control character itself. The page must show them unchanged.
        QCOMPARE(chooser->itemText(0), QStringLiteral("生产\\u202E环境"));
        // For a real control character the item text holds its written escape in place of the
        // character.
        QCOMPARE(chooser->itemText(1), QStringLiteral("测试") + escape);
        // The typed escape of the first workspace is text.
        QCOMPARE(mark_checks::markPixels(chooser), 0);
        chooseWorkspace(1);
        // The route answers only under the encoded id, so this count proves that the id reached
        // the backend unchanged.
        QTRY_COMPARE(f.backend->count("GET", path), 1);
        QCOMPARE(chooser->currentText(), QStringLiteral("测试") + escape);
        // Now the second workspace is the one shown, and its escape stands for a real control, so
        // it is painted as a mark. With the first workspace there were no such pixels.
        QVERIFY(mark_checks::markPixels(chooser) > 0);
        QTRY_COMPARE(cardNames(page->grid()).size(), 1);
    }

    void anEmptyWorkspaceShowsTheEmptyViewWithoutHint() {
        f.backend->on("GET", serversPath("ws1"), StubReply::json(Json::array()));
        // Opened directly, since openLoaded() would wait for the servers view.
        page = f.openHome();
        QTRY_COMPARE(page->bodyView(), HomePage::BodyView::empty);
        // Nothing was typed, so the hint about search matches would be wrong here.
        QVERIFY(!page->emptyHint()->isVisible());
        QCOMPARE(pill(), QStringLiteral("0"));
    }

    void noWorkspace() {
        f.backend->on("GET", "/workspaces", StubReply::json(Json::array()));
        page = f.openHome();
        QTRY_COMPARE(page->bodyView(), HomePage::BodyView::noWorkspace);
        QCOMPARE(page->noWorkspaceLabel()->text(), QStringLiteral("未找到工作区"));
        QVERIFY(!page->workspaceChooser()->isVisible());
        // Even the settings entry has nothing to show without a workspace.
        QTest::mouseClick(page->railButton(kRailSettings), Qt::LeftButton);
        // The title follows the rail even though the body has nothing to switch to.
        QCOMPARE(page->titleLabel()->text(), QStringLiteral("设置"));
        QCOMPARE(page->bodyView(), HomePage::BodyView::noWorkspace);
        QVERIFY(!page->hostedPage());
        // Nothing else starts: no server request, no watcher, no actions.
        QCOMPARE(f.backend->count("GET", serversPath("ws1")), 0);
        QVERIFY(!AlertMonitor::instance().isWatching());
        QVERIFY(!AppActions::showWallAction && !AppActions::showAlertsAction &&
                !AppActions::quickConnectAction && !AppActions::openServerAction);
    }

    void aReloadWithoutWorkspacesForgetsTheOldOne() {
        // The first answer serves the opening of the page, the second the reconnect further down.
        f.backend->onSequence("GET", "/workspaces",
                              {StubReply::json(workspacesJson({{"ws1", "生产环境"}})),
                               StubReply::json(Json::array())});
        openLoaded();
        // "重新连接" only shows after a failure: make the next server load fail first.
        forgetSnapshot("ws1");
        // Without a snapshot to fall back on, this failure leads to the error view and its
        // reconnect button.
        f.backend->on("GET", serversPath("ws1"), StubReply::json({{"message", "维护中"}}, 503));
        QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
        QTRY_COMPARE(page->bodyView(), HomePage::BodyView::error);
        // Reconnecting starts from the workspaces again, not just from the servers, and so it
        // receives the second, empty answer.
        QTest::mouseClick(page->reconnectButton(), Qt::LeftButton);
        QTRY_COMPARE(page->bodyView(), HomePage::BodyView::noWorkspace);
        // Everything that belonged to the old workspace must go with it: its id, its servers in
        // the count, the tray's actions and the watcher.
        QCOMPARE(page->workspaceId(), std::nullopt);
        QCOMPARE(pill(), QStringLiteral("0"));
        QVERIFY(!AppActions::openServerAction);
        QVERIFY(!AlertMonitor::instance().isWatching());
    }

    // ---- failures ----------------------------------------------------------------------------

    void aFailedWorkspaceLoadOffersReconnect_data() {
        // A reply can be a column of test data because of the metatype declaration at the top of
        // the file.
        QTest::addColumn<StubReply>("reply");
        QTest::addColumn<QString>("shown");
        QTest::newRow("backend message")
            << StubReply::json({{"message", "服务暂不可用"}}, 503) << "服务暂不可用";
        // An empty body has no message to show, so the text is built from the status code.
        QTest::newRow("no message") << StubReply::text("", 500) << "请求失败 (HTTP 500)";
        // Only the beginning is given, because what follows is the network layer's own wording.
        QTest::newRow("no answer") << StubReply::dropped() << "加载失败：";
    }

    void aFailedWorkspaceLoadOffersReconnect() {
        QFETCH(StubReply, reply);
        QFETCH(QString, shown);
        f.backend->on("GET", "/workspaces", reply);
        page = f.openHome();
        QTRY_COMPARE(page->bodyView(), HomePage::BodyView::error);
        QVERIFY2(page->errorLabel()->text().startsWith(shown),
                 qPrintable(page->errorLabel()->text()));
        // The text can come from the backend, and as plain text any markup in it is shown as typed
        // instead of being rendered.
        QCOMPARE(page->errorLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(page->reconnectButton()->text(), QStringLiteral("重新连接"));
        QVERIFY(page->reconnectButton()->isVisible());
        QVERIFY(!AppActions::showWallAction);

        // Puts the working replies back, so that the same page can recover through its button.
        serveDefault();
        QTest::mouseClick(page->reconnectButton(), Qt::LeftButton);
        QTRY_COMPARE(page->bodyView(), HomePage::BodyView::servers);
        QCOMPARE(cardNames(page->grid()), (QStringList{"Web-01", "db-main", "Cache"}));
    }

    void aFailedServerLoadShowsTheOfflineSnapshot() {
        // The snapshot is written straight into the cache before the page opens. Its names begin
        // with "snap", so they cannot be confused with servers from the backend.
        QList<Server> stored;
        for (const Json& o : serverList(2, "snap")) stored.append(Server::fromJson(o));
        SnapshotCache::instance().saveServers("ws1", stored);
        // Reads the stored time back, as the banner has to show when the snapshot was saved and
        // not when it was loaded.
        const QDateTime at = SnapshotCache::instance().loadServers("ws1")->at;
        f.backend->on("GET", serversPath("ws1"), StubReply::dropped());

        page = f.openHome();
        QTRY_COMPARE(page->bodyView(), HomePage::BodyView::servers);
        QCOMPARE(cardNames(page->grid()), (QStringList{"snap-0", "snap-1"}));
        QVERIFY(page->offlineBanner()->isVisible());
        QCOMPARE(page->offlineBannerText()->text(),
                 QStringLiteral("离线快照 · 最后更新 ") +
                     formatStamp(double(at.toMSecsSinceEpoch())) +
                     QStringLiteral(" · 展示的是本地缓存，可能已过期"));
        // The comparison above uses the app's own formatter; this one spells the pattern out, so a
        // change in that formatter is noticed.
        QVERIFY(page->offlineBannerText()->text().contains(at.toString("yyyy-MM-dd HH:mm:ss")));
        QCOMPARE(pill(), QStringLiteral("2"));
        // The actions are set after any attempt; the watcher only after a live list.
        QVERIFY(AppActions::openServerAction);
        QVERIFY(!AlertMonitor::instance().isWatching());

        // Back online: the banner goes and the live list replaces the stored one.
        f.backend->on("GET", serversPath("ws1"), StubReply::json(threeServers()));
        QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
        QTRY_COMPARE(cardNames(page->grid()), (QStringList{"Web-01", "db-main", "Cache"}));
        QVERIFY(!page->offlineBanner()->isVisible());
        // A live list clears the snapshot time, which otherwise marks the list as an offline one.
        QCOMPARE(page->snapshotAt(), std::nullopt);
    }

    void aSnapshotWithoutServersShowsTheEmptyViewWithoutBanner() {
        // A stored list with no servers still counts as a snapshot: the failed load ends in the
        // empty view and not in the error view.
        SnapshotCache::instance().saveServers("ws1", {});
        f.backend->on("GET", serversPath("ws1"), StubReply::json({{"message", "x"}}, 502));
        page = f.openHome();
        QTRY_COMPARE(page->bodyView(), HomePage::BodyView::empty);
        // The time is set, yet the banner stays away because there are no stored servers for it to
        // describe.
        QVERIFY(page->snapshotAt().has_value());
        QVERIFY(!page->offlineBanner()->isVisible());
        QVERIFY(!page->errorLabel()->isVisible());
    }

    void aFailedRefreshWithoutSnapshotShowsTheErrorNotTheOldList() {
        openLoaded();
        // The first load stored a snapshot. With that still in place, the failing refresh would
        // show the offline list.
        forgetSnapshot("ws1");
        f.backend->on("GET", serversPath("ws1"), StubReply::json({{"message", "网关超时"}}, 504));
        QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
        QTRY_COMPARE(page->bodyView(), HomePage::BodyView::error);
        QCOMPARE(page->errorLabel()->text(), QStringLiteral("网关超时"));
        // The grid had three servers before the refresh; they must not stay visible beside the
        // error.
        QVERIFY(!page->grid()->isVisible());
        QVERIFY(!page->offlineBanner()->isVisible());
    }

    void aPageClosedWhileItsSnapshotIsWrittenStillKeepsIt() {
        // A thousand servers give the write enough to do that the page can be closed while it is
        // still pending.
        f.backend->on("GET", serversPath("ws1"), StubReply::json(serverList(1000)));
        page = f.openHome();
        QTRY_COMPARE(page->bodyView(), HomePage::BodyView::servers);
        // Gone before the write has started or ended: the write finishes without the page.
        f.window->stack()->replaceAll(new QWidget, PageTransition::none());
        QTRY_VERIFY(page.isNull());
        // Waits for the write itself, since the page that started it no longer exists to be
        // polled.
        SnapshotCache::instance().waitForWrites();
        const auto stored = SnapshotCache::instance().loadServers("ws1");
        QVERIFY(stored);
        QCOMPARE(stored->value.size(), 1000);
        // serverList() numbers from 0, so the last of 1000 servers is 999. Finding it shows that
        // the list was stored to its end.
        QCOMPARE(stored->value.last().id, QStringLiteral("srv-999"));
    }

    void reconnectReturnsToTheFirstWorkspace() {
        openLoaded();
        // No snapshot of ws2 exists yet, so its failure shows the error view.
        f.backend->on("GET", serversPath("ws2"), StubReply::json({{"message", "ws2 故障"}}, 500));
        chooseWorkspace(1);
        QTRY_COMPARE(page->bodyView(), HomePage::BodyView::error);
        QCOMPARE(page->errorLabel()->text(), QStringLiteral("ws2 故障"));
        // A failed load of another workspace leaves nothing of the first for the hotkeys.
        QCOMPARE(pill(), QStringLiteral("0"));
        QTest::mouseClick(page->reconnectButton(), Qt::LeftButton);
        QTRY_COMPARE(page->bodyView(), HomePage::BodyView::servers);
        QCOMPARE(page->workspaceId(), std::optional<QString>("ws1"));
        QCOMPARE(page->workspaceChooser()->currentText(), QStringLiteral("生产环境"));
        // One request from the opening and one from the reconnect; choosing ws2 in between added
        // none.
        QCOMPARE(f.backend->count("GET", "/workspaces"), 2);
        QCOMPARE(cardNames(page->grid()), (QStringList{"Web-01", "db-main", "Cache"}));
    }

    void aRefreshShowsTheConnectingViewAndASpinner() {
        openLoaded();
        // Holds the answer back for 300 ms. The checks after the click do not wait, so they hold
        // only if the page changes its state at once and not when the answer arrives.
        f.backend->on("GET", serversPath("ws1"), StubReply::json(threeServers()).after(300));
        QAbstractButton* refresh = page->refreshButton();
        QCOMPARE(refresh->toolTip(), QStringLiteral("刷新"));
        QTest::mouseClick(refresh, Qt::LeftButton);
        QCOMPARE(page->bodyView(), HomePage::BodyView::connecting);
        QVERIFY(page->isRefreshing());
        // The disabled button keeps a second click from starting another load while this one runs.
        QVERIFY(!refresh->isEnabled());
        QTRY_COMPARE(page->bodyView(), HomePage::BodyView::servers);
        QVERIFY(refresh->isEnabled());
        QCOMPARE(f.backend->count("GET", serversPath("ws1")), 2);
    }

    void anAnswerForAWorkspaceNoLongerCurrentIsDropped() {
        openLoaded();
        // The stale ws1 answer arrives first, while ws2 is current; ws2's comes later.
        f.backend->on("GET", serversPath("ws1"),
                      StubReply::json(Json::array({serverJson("late", "迟到的", "x")})).after(200));
        f.backend->on("GET", serversPath("ws2"),
                      StubReply::json(Json::array({serverJson("t1", "ws2-only", "y")})).after(700));
        // The refresh goes first, so the request for ws1 is already under way when ws2 becomes
        // current.
        QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
        chooseWorkspace(1);
        QTRY_COMPARE_WITH_TIMEOUT(cardNames(page->grid()), QStringList{"ws2-only"}, 5000);
        QCOMPARE(page->workspaceId(), std::optional<QString>("ws2"));
        // The opening and the refresh make two requests, which proves that the late answer was
        // really asked for and not skipped. It holds one server, so a stored list of three is
        // still the one from the first load.
        QCOMPARE(f.backend->count("GET", serversPath("ws1")), 2);
        // Applied, it would have replaced the stored list of ws1 and moved the watcher.
        QCOMPARE(SnapshotCache::instance().loadServers("ws1")->value.size(), 3);
        QCOMPARE(AlertMonitor::instance().workspaceId(), std::optional<QString>("ws2"));
    }

    // ---- the rail ----------------------------------------------------------------------------

    void railEntriesHostTheirPages_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        // The key names the hosted page together with its workspace, as in "monitors-ws1". The
        // settings entry has no workspace in its key.
        QTest::addColumn<QString>("key");
        QTest::newRow("dashboard") << 1 << "监控面板"
                                   << "每 30 秒自动刷新"
                                   << "dash-ws1";
        QTest::newRow("monitors") << 2 << "监控任务"
                                  << ""
                                  << "monitors-ws1";
        QTest::newRow("alerts") << 3 << "告警"
                                << "每 30 秒自动刷新"
                                << "alerts-ws1";
        QTest::newRow("virtualization") << 4 << "虚拟化"
                                        << "平台清单与电源操作"
                                        << "virt-ws1";
        QTest::newRow("wall") << 5 << "监控墙"
                              << "多机并排监控墙 · 拖拽换位 · 离线快照"
                              << "wall-ws1";
        QTest::newRow("ops") << 6 << "运维中心"
                             << "计划任务 · 应用中心 · 镜像源 · 站点监控 · 通知渠道"
                             << "ops-ws1";
        QTest::newRow("inspection") << 7 << "巡检报告"
                                    << "AI 巡检 · 自主排查 · 运维周报"
                                    << "insp-ws1";
        QTest::newRow("workflows") << 8 << "工作流"
                                   << "多机批量执行"
                                   << "wf-ws1";
        QTest::newRow("settings") << 9 << "设置"
                                  << "客户端本地设置"
                                  << "settings";
    }

    void railEntriesHostTheirPages() {
        QFETCH(int, index);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, key);
        openLoaded();
        QTest::mouseClick(page->railButton(index), Qt::LeftButton);
        QCOMPARE(page->index(), index);
        QCOMPARE(page->titleLabel()->text(), title);
        // Visible for every row, also for the monitors entry, whose subtitle is empty.
        QVERIFY(page->subtitleLabel()->isVisible());
        QCOMPARE(page->subtitleLabel()->text(), subtitle);
        // The server tools belong to entry 0 only.
        QVERIFY(!page->searchField()->isVisible());
        QVERIFY(!page->workspaceChooser()->isVisible());
        QVERIFY(!page->countPill()->isVisible());
        QCOMPARE(page->bodyView(), HomePage::BodyView::railPage);
        QVERIFY(page->hostedPage() && page->hostedPage()->isVisible());
        QCOMPARE(page->hostedKey(), key);
        // Exactly one of the ten entries is checked, so selecting one must also release the one
        // before.
        for (int i = 0; i <= 9; ++i) QCOMPARE(page->railButton(i)->isChecked(), i == index);
        QVERIFY(!page->signOutButton()->isChecked());

        // Leaving the entry discards its page.
        QPointer<QWidget> gone = page->hostedPage();
        QTest::mouseClick(page->railButton(0), Qt::LeftButton);
        QTRY_VERIFY(gone.isNull());
        QCOMPARE(page->bodyView(), HomePage::BodyView::servers);
        QVERIFY(page->searchField()->isVisible());
    }

    void aWorkspaceChangeBuildsFreshRailPages() {
        openLoaded();
        chooseWorkspace(1);
        QTRY_COMPARE(page->bodyView(), HomePage::BodyView::servers);
        QTest::mouseClick(page->railButton(2), Qt::LeftButton);
        QCOMPARE(page->hostedKey(), QStringLiteral("monitors-ws2"));
        // Kept to see later that the page built for ws2 was destroyed and not taken over for ws1.
        QPointer<QWidget> ws2Page = page->hostedPage();
        // "重新连接" returns to the first workspace while the entry stays selected.
        QTest::mouseClick(page->railButton(0), Qt::LeftButton);
        // Again the snapshot has to go first, because the reconnect button belongs to the error
        // view.
        forgetSnapshot("ws2");
        f.backend->on("GET", serversPath("ws2"), StubReply::json({{"message", "坏了"}}, 500));
        QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
        QTRY_COMPARE(page->bodyView(), HomePage::BodyView::error);
        QTest::mouseClick(page->reconnectButton(), Qt::LeftButton);
        // Clicked without waiting for the reconnect to finish. The key may still name ws2 for a
        // moment, so the next check polls until the first workspace is current.
        QTest::mouseClick(page->railButton(2), Qt::LeftButton);
        QTRY_COMPARE(page->hostedKey(), QStringLiteral("monitors-ws1"));
        QTRY_VERIFY(ws2Page.isNull());
    }

    // ---- the process-wide actions ------------------------------------------------------------

    void theActionsReachThePage() {
        openLoaded();
        // The actions are what the tray and the hotkeys call, so they are run here without
        // touching the page.
        QVERIFY(AppActions::run(AppActions::showWallAction));
        QCOMPARE(page->index(), kRailWall);
        QCOMPARE(page->titleLabel()->text(), QStringLiteral("监控墙"));
        QVERIFY(AppActions::run(AppActions::showAlertsAction));
        QCOMPARE(page->index(), kRailAlerts);

        QVERIFY(AppActions::run(AppActions::quickConnectAction));
        QuickConnectDialog* dialog = nullptr;
        // The dialog opens through the event loop, so the search for it is repeated and its result
        // kept for the checks below.
        QTRY_VERIFY((dialog = f.window->findChild<QuickConnectDialog*>()) && dialog->isVisible());
        QCOMPARE(dialog->workspaceId(), QStringLiteral("ws1"));
        QTest::keyClick(dialog->queryField(), Qt::Key_Escape);
        // Escape must remove the dialog altogether, not just hide it, since findChild() would find
        // a hidden one too.
        QTRY_VERIFY(!f.window->findChild<QuickConnectDialog*>());
    }

    void openServerActionUsesTheFullList_data() {
        QTest::addColumn<int>("servers");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("opened");  // empty: nothing opens
        QTest::newRow("first") << 3 << "" << 0 << "srv-0";
        // The search leaves one card, srv-0, but index 4 still opens srv-4: the index counts in
        // the whole list and not among the cards shown.
        QTest::newRow("fifth of five, filtered away") << 5 << "srv-0" << 4 << "srv-4";
        // Four servers have the indexes 0 to 3, so 4 is the first one outside.
        QTest::newRow("past the end") << 4 << "" << 4 << "";
        QTest::newRow("negative") << 4 << "" << -1 << "";
    }

    void openServerActionUsesTheFullList() {
        QFETCH(int, servers);
        QFETCH(QString, filter);
        QFETCH(int, index);
        QFETCH(QString, opened);
        f.backend->on("GET", serversPath("ws1"), StubReply::json(serverList(servers)));
        openLoaded();
        if (!filter.isEmpty()) search(filter);
        // The call succeeds for the rows where nothing opens as well; the stack below tells the
        // two cases apart.
        QVERIFY(AppActions::runOpenServer(index));
        if (opened.isEmpty()) {
            QCOMPARE(f.window->stack()->depth(), 1);
            QCOMPARE(f.currentPage(), page.data());
            return;
        }
        QCOMPARE(f.window->stack()->depth(), 2);
        const std::optional<OpenedServer> detail = openedServer(f.currentPage());
        QVERIFY(detail);
        QCOMPARE(detail->name, opened);
        QCOMPARE(detail->workspaceId, QStringLiteral("ws1"));
        // Popping returns to the list as it was.
        f.window->stack()->finishTransition();
        // Opening a server animates, so the transition was ended before going back.
        QVERIFY(f.window->stack()->pop());
        QTRY_COMPARE(f.currentPage(), page.data());
        QCOMPARE(f.window->stack()->depth(), 1);
    }

    void aClickOnACardOpensItsServer() {
        openLoaded();
        // Cards count from 0, so this is the second server, s2.
        ServerCard* card = page->grid()->cardAt(1);
        QVERIFY(card);
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(40, card->height() - 20));
        const std::optional<OpenedServer> detail = openedServer(f.currentPage());
        QVERIFY(detail);
        QCOMPARE(detail->serverId, QStringLiteral("s2"));
        // Checked right after the click, while the change to the server page is still moving.
        QVERIFY(f.window->stack()->isAnimating());
    }

    void theActionsAreSetAfterAFailedLoadAndClearedOnClose() {
        // The workspaces answer at once and the servers after 100 ms, which leaves time to see
        // that the actions are not set while the first load is running.
        f.backend->on("GET", serversPath("ws1"),
                      StubReply::json({{"message", "x"}}, 500).after(100));
        page = f.openHome();
        QTRY_COMPARE(page->bodyView(), HomePage::BodyView::connecting);
        QVERIFY(!AppActions::openServerAction);
        QTRY_COMPARE(page->bodyView(), HomePage::BodyView::error);
        // A failed load sets the actions too, as the pages behind the rail do not need the server
        // list.
        QVERIFY(AppActions::showWallAction && AppActions::showAlertsAction &&
                AppActions::quickConnectAction && AppActions::openServerAction);
        f.window->stack()->replaceAll(new QWidget, PageTransition::none());
        QTRY_VERIFY(page.isNull());
        // The actions refer to the page, so they have to be gone once it is destroyed.
        QVERIFY(!AppActions::showWallAction && !AppActions::showAlertsAction &&
                !AppActions::quickConnectAction && !AppActions::openServerAction);
    }

    // ---- new alerts --------------------------------------------------------------------------

    void newAlertsBecomeOneNotificationPerBatch_data() {
        QTest::addColumn<QList<QByteArray>>("events");  // JSON objects of the new events
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::newRow("one, with rule name")
            << QList<QByteArray>{R"({"message":"CPU 过高","ruleName":"CPU 规则"})"}
            << "告警：CPU 过高"
            << "CPU 规则";
        // An empty message still counts as one: the title keeps its prefix and nothing follows it.
        QTest::newRow("one with an empty message")
            << QList<QByteArray>{R"({"message":"","ruleName":"r"})"} << "告警："
            << "r";
        // With more than one event the title gives their number, and the body takes the rule name
        // of the first event.
        QTest::newRow("two: count and first rule name")
            << QList<QByteArray>{R"({"ruleName":"磁盘"})", R"({"ruleName":"内存"})"} << "2 条新告警"
            << "磁盘";
        // Without a rule name the body falls back to the severity.
        QTest::newRow("no rule name: severity")
            << QList<QByteArray>{R"({"message":"m","severity":"emergency"})"} << "告警：m"
            << "emergency";
        // The null covers the base event's "critical", so neither a rule name nor a severity is
        // left and the body ends at "warning".
        QTest::newRow("no rule name, no severity")
            << QList<QByteArray>{R"({"message":"m","severity":null})"} << "告警：m"
            << "warning";
        // Falling back is for a missing rule name. An empty one is present, so the body stays
        // empty and does not become "critical".
        QTest::newRow("an empty rule name stays empty")
            << QList<QByteArray>{R"({"message":"m","ruleName":""})"} << "告警：m"
            << "";
    }

    void newAlertsBecomeOneNotificationPerBatch() {
        QFETCH(QList<QByteArray>, events);
        QFETCH(QString, title);
        QFETCH(QString, body);
        openLoaded();
        // The watcher's first poll only takes what exists as known.
        QTRY_COMPARE(f.backend->count("GET", "/workspaces/ws1/alert-events"), 1);
        Json list = Json::array();
        // Gives the events the ids 1, 2 and so on. The first poll saw an empty list, so each of
        // them is new to the watcher.
        int n = 0;
        for (const QByteArray& e : events)
            list.push_back(alertEvent(QString::number(++n), parseJson(e)));
        f.backend->on("GET", "/workspaces/ws1/alert-events", StubReply::json(list));
        // Polls by hand, because the fixture sets the regular interval to an hour.
        auto polled = runTask(AlertMonitor::instance().poll());
        QTRY_VERIFY(polled->done);
        // One notification for the whole poll, also in the row with two events.
        QCOMPARE(f.notifications.size(), 1);
        QCOMPARE(f.notifications[0].title, title);
        QCOMPARE(f.notifications[0].body, body);
        // A click selects the alerts entry of the open page.
        QVERIFY(f.notifications[0].onClick);
        f.notifications[0].onClick();
        QCOMPARE(page->index(), kRailAlerts);
    }

    void aNotificationClickAfterThePageClosedDoesNothing() {
        openLoaded();
        // Calls the notifying function directly, so the test needs neither a poll nor a reply from
        // the backend.
        notifyNewAlerts({AlertEvent("a", "r", "critical", "m", false, QDateTime::currentDateTime(),
                                    std::nullopt)});
        QCOMPARE(f.notifications.size(), 1);
        f.window->stack()->replaceAll(new QWidget, PageTransition::none());
        QTRY_VERIFY(page.isNull());
        f.notifications[0].onClick();  // must neither crash nor reach the old page
        QVERIFY(!AppActions::showAlertsAction);
    }

    // ---- the silent update check -------------------------------------------------------------

    void theSilentUpdateCheckRunsOnceAfterTheDelay_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("asks");
        QTest::newRow("current: nothing shown") << "1.0.9" << false;
        QTest::newRow("newer: the confirmation") << "9.9.9" << true;
    }

    void theSilentUpdateCheckRunsOnceAfterTheDelay() {
        QFETCH(QString, version);
        QFETCH(bool, asks);
        // Replaces the hour set by the fixture, and must do so before the page opens. The next
        // setUp() puts the hour back.
        HomePage::autoUpdateDelayMs = 300;
        f.backend->on("GET", "/updates/version.json",
                      StubReply::json({{"version", toStd(version)},
                                       {"url", toStd(f.backend->origin() + "/updates/p.zip")},
                                       {"sha256", std::string(64, 'a')}}));
        // The clock starts before the page exists, so the time it reads at the request is never
        // less than the page's own delay, however long a loaded machine takes to open it.
        QElapsedTimer sinceOpen;
        sinceOpen.start();
        // A negative value means that nothing was asked yet, so only the first request is timed.
        qint64 askedAfterMs = -1;
        QObject listening;  // the connection ends with this test
        connect(f.backend.get(), &StubBackend::requestReceived, &listening,
                [&](const StubRequest& request) {
                    if (request.path == QStringLiteral("/updates/version.json") && askedAfterMs < 0)
                        askedAfterMs = sinceOpen.elapsed();
                });
        // Listening before the page's first event loop turn: on a loaded machine the servers
        // can take longer to show than the delay, and the check may finish before they do.
        page = f.openHome();
        // No events were processed since the page opened, so the signal cannot have been missed.
        QSignalSpy finished(page.data(), &HomePage::silentUpdateCheckFinished);
        QTRY_COMPARE(page->bodyView(), HomePage::BodyView::servers);
        // Hidden and shown again (a page pushed over it and popped): still one check.
        page->hide();
        page->show();
        if (asks) {
            QDialog* confirm = nullptr;
            QTRY_VERIFY((confirm = HomeFixture::openDialog("updateConfirmDialog")));
            // The check is not finished while its question is open; it ends after the user has
            // answered.
            QVERIFY(finished.isEmpty());
            // Declining means that the archive named in the manifest is not downloaded.
            confirm->reject();
        }
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(f.backend->count("GET", "/updates/version.json"), 1);
        QVERIFY2(askedAfterMs >= HomePage::autoUpdateDelayMs,
                 qPrintable(QString::number(askedAfterMs)));
        // No dialog or message may remain, whether the version was newer or not.
        QVERIFY(!HomeFixture::openDialog("updateConfirmDialog"));
        QVERIFY(!HomeFixture::openDialog("updateLoadingDialog"));
        QVERIFY(!f.snack()->isShowing());
        // Once per page: no second check follows.
        QVERIFY(!finished.wait(HomePage::autoUpdateDelayMs * 3));
        QCOMPARE(f.backend->count("GET", "/updates/version.json"), 1);
    }

    void aPageClosedBeforeTheDelayNeverChecks() {
        // Long enough that even a loaded machine closes the page before the delay is up. The
        // delay runs from the page's first showing, so it is closed without waiting for its
        // list, which a loaded machine can take longer than the delay to show.
        HomePage::autoUpdateDelayMs = 1500;
        // Offers a newer version, so that a check running by mistake would have something to show.
        f.backend->on("GET", "/updates/version.json", StubReply::json({{"version", "9.9.9"}}));
        page = f.openHome();
        QVERIFY(page->isVisible());
        f.window->stack()->replaceAll(new QWidget, PageTransition::none());
        QTRY_VERIFY(page.isNull());
        // Whatever else arrives meanwhile, the manifest is never asked for.
        QSignalSpy requests(f.backend.get(), &StubBackend::requestReceived);
        QElapsedTimer window;
        window.start();
        // 1500 + 500 = 2000 ms, counted from after the page is gone, so the page's delay would run
        // out within it. A request ends a wait early; the loop then waits for the rest of the
        // time.
        const int span = HomePage::autoUpdateDelayMs + 500;
        while (window.elapsed() < span) requests.wait(int(span - window.elapsed()));
        QCOMPARE(f.backend->count("GET", "/updates/version.json"), 0);
    }

    // ---- sign-out ----------------------------------------------------------------------------

    void signOutEndsOnTheLoginPage_data() {
        QTest::addColumn<bool>("fromSettings");
        QTest::newRow("rail entry 退出") << false;
        QTest::newRow("settings page's button") << true;
    }

    void signOutEndsOnTheLoginPage() {
        QFETCH(bool, fromSettings);
        openLoaded();
        // Waits until the page listens for alerts. Otherwise the count of 0 after signing out
        // could also mean that listening had never begun.
        QTRY_VERIFY(RealtimeService::instance().channelRefCount("alert:event") > 0);
        QCOMPARE(RealtimeService::instance().workspaceId(), QStringLiteral("ws1"));
        // Taken before the click, to compare with the number of requests at the end.
        const int requestsBefore = int(f.backend->requests().size());

        if (fromSettings) {
            QTest::mouseClick(page->railButton(kRailSettings), Qt::LeftButton);
            QPushButton* signOut = nullptr;
            // The button is found by its text inside the hosted page, so the test does not depend
            // on how the settings are laid out.
            for (QPushButton* b : page->hostedPage()->findChildren<QPushButton*>()) {
                if (b->text() == QStringLiteral("退出登录")) signOut = b;
            }
            QVERIFY(signOut);
            QTest::mouseClick(signOut, Qt::LeftButton);
        } else {
            QCOMPARE(page->signOutButton()->text(), QStringLiteral("退出"));
            QTest::mouseClick(page->signOutButton(), Qt::LeftButton);
        }
        QTRY_COMPARE(f.currentPage()->objectName(), QStringLiteral("LoginPage"));
        // The login page replaces the stack, so there is no way back to the home page.
        QCOMPARE(f.window->stack()->depth(), 1);
        QVERIFY(!AlertMonitor::instance().isWatching());
        QCOMPARE(RealtimeService::instance().workspaceId(), QString());
        QCOMPARE(RealtimeService::instance().channelRefCount("alert:event"), 0);
        QCOMPARE(RealtimeService::instance().state(), RealtimeState::idle);
        QVERIFY(!ApiClient::instance().accessToken && !ApiClient::instance().refreshToken);
        // The fixture keeps a pointer to the store that the session owns. Its tokens must be gone
        // from there as well, not just from the API client.
        QVERIFY(f.credentials->entries.isEmpty());
        // Signing out is local: nothing goes to the backend.
        QCOMPARE(int(f.backend->requests().size()), requestsBefore);
        // The old page is destroyed by then, and its actions have gone with it.
        QTRY_VERIFY(page.isNull());
        QVERIFY(!AppActions::showWallAction && !AppActions::openServerAction);
    }

    void signOutWorksWithoutAWorkspace() {
        // There is no workspace and so no watcher or realtime channel to stop, yet signing out
        // must still clear the stored tokens and reach the login page.
        f.backend->on("GET", "/workspaces", StubReply::json(Json::array()));
        page = f.openHome();
        QTRY_COMPARE(page->bodyView(), HomePage::BodyView::noWorkspace);
        QTest::mouseClick(page->signOutButton(), Qt::LeftButton);
        QTRY_COMPARE(f.currentPage()->objectName(), QStringLiteral("LoginPage"));
        QVERIFY(f.credentials->entries.isEmpty());
    }
};

QTEST_MAIN(TestHomePage)
#include "test_home_page.moc"
