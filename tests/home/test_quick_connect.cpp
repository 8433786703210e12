// Quick connect, driven from the keyboard as an operator would: type, move with the arrows,
// open with Enter, leave with Esc; with the backend answering, failing, or slow.
#include <QLineEdit>
#include <QScrollBar>
#include <QAccessible>
#include <QtTest>

#include "home_fixture.h"
#include "pages/home/quick_connect_dialog.h"
#include "widgets/kit_states.h"

namespace {

// Only s2 is given no address here and marked not online. The letters matter to the queries below:
// "c" occurs in the host of s1 and the name of s3 but nowhere in s2, while "e" occurs in the name
// or host of all three.
Json threeServers() {
    return Json::array({serverJson("s1", "Web-01", "web01.example.com", {{"ip", "192.168.1.5"}}),
                        serverJson("s2", "db-main", "db.internal", {{"isOnline", false}}),
                        serverJson("s3", "Cache", "cache.local", {{"ip", "10.9.9.9"}})});
}

QStringList names(const QList<Server>& servers) {
    QStringList out;
    for (const Server& s : servers) out.append(s.name);
    return out;
}

}  // namespace

// Qt Test runs each private slot as a test, with init() before and cleanup() after every one, and
// again for every row of a matching _data slot. The tests act through the query field, the list or
// the barrier, then read the dialog's state, the page stack and the requests that reached the stub
// backend.
class TestQuickConnect : public QObject {
    Q_OBJECT

    HomeFixture f;
    // Guarded pointer: it turns null by itself if the page is deleted along with the window.
    QPointer<QWidget> host;
    // The task started by the latest open(). Its done flag is how the tests learn that the dialog
    // has finished, whether by opening a server or by closing.
    std::shared_ptr<TaskResult<void>> shown;

    // Opens quick connect for ws1 over a plain page and waits until it is on screen.
    QuickConnectDialog* open(const QString& ws = QStringLiteral("ws1")) {
        shown = runTask(showQuickConnectDialog(host, ws));
        QuickConnectDialog* dialog = nullptr;
        // On a timeout QTRY_VERIFY leaves the enclosing function with a bare return, which does
        // not compile in a function returning a pointer, hence the void lambda. The lookup is part
        // of the condition, so it is repeated on every poll. After a timeout only the lambda ends,
        // and open() returns whatever was found last, possibly null.
        [&] {
            QTRY_VERIFY((dialog = f.window->findChild<QuickConnectDialog*>()) &&
                        dialog->isVisible());
        }();
        return dialog;
    }

    QuickConnectDialog* openLoaded() {
        QuickConnectDialog* dialog = open();
        // Loading also ends when the backend fails, so the offline tests can use this helper too.
        [&] { QTRY_VERIFY(!dialog->isLoading()); }();
        return dialog;
    }

    // Arrows, Enter and Esc all go to the query field, because it keeps the focus; the list never
    // has to be focused to be steered.
    void key(QuickConnectDialog* d, Qt::Key k) { QTest::keyClick(d->queryField(), k); }

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }
    void init() {
        f.setUp();
        // The default answer. A test that needs another one registers it for the same path before
        // opening the dialog, and the later registration wins.
        f.backend->on("GET", serversPath("ws1"), StubReply::json(threeServers()));
        host = new QWidget;
        host->setObjectName(QStringLiteral("hostPage"));
        // The host page is the only page on the stack, so a depth of 1 later means nothing was
        // opened and 2 means a server page lies on top.
        f.window->stack()->replaceAll(host, PageTransition::none());
    }
    void cleanup() {
        host.clear();
        f.tearDown();
        // Many tests end with the dialog still open. The wait comes after the teardown, so it also
        // checks that a task whose window has gone still finishes.
        if (shown) QTRY_VERIFY(shown->done);
        shown.reset();
    }

    void itOpensFocusedAndEmpty() {
        QuickConnectDialog* d = openLoaded();
        QVERIFY(d->queryField()->hasFocus());
        QCOMPARE(d->queryField()->text(), QString());
        QCOMPARE(d->queryField()->placeholderText(),
                 QStringLiteral("输入服务器名称或 IP，回车打开…"));
        QCOMPARE(d->panel()->width(), QuickConnectDialog::panelWidth);
        QVERIFY(d->panel()->height() <= QuickConnectDialog::panelMaxHeight);
        // The barrier covers the whole window.
        QCOMPARE(d->geometry(), f.window->rect());
    }

    void matchesByNameHostOrAddress_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("matches");
        QTest::addColumn<QString>("footer");
        QTest::newRow("nothing typed")
            << "" << QStringList{"Web-01", "db-main", "Cache"} << "3 / 3 台";
        // The query is trimmed and case is ignored: "  WEB-0 " is matched as "web-0".
        QTest::newRow("blanks and capitals") << "  WEB-0 " << QStringList{"Web-01"} << "1 / 3 台";
        QTest::newRow("host") << "db.int" << QStringList{"db-main"} << "1 / 3 台";
        QTest::newRow("address only") << "10.9" << QStringList{"Cache"} << "1 / 3 台";
        // Web-01 matches only through the "com" of its host and Cache by its name, yet Web-01
        // stays first: a hit in the name does not rank higher.
        QTest::newRow("shared letters keep the order")
            << "c" << QStringList{"Web-01", "Cache"} << "2 / 3 台";
        QTest::newRow("nothing") << "zzz" << QStringList{} << "0 / 3 台";
    }

    void matchesByNameHostOrAddress() {
        QFETCH(QString, query);
        QFETCH(QStringList, matches);
        QFETCH(QString, footer);
        QuickConnectDialog* d = openLoaded();
        QTest::keyClicks(d->queryField(), query);
        // Read without a retry, so filtering has to happen within the key press itself.
        QCOMPARE(names(d->matches()), matches);
        QCOMPARE(d->footerText(), footer);
        const auto* empty = d->findChild<QLabel*>("quickConnectEmpty");
        QCOMPARE(empty->isVisible(), matches.isEmpty());
        QCOMPARE(empty->text(), QStringLiteral("没有匹配的服务器"));
        QCOMPARE(d->list()->isVisible(), !matches.isEmpty());
        // db-main is offline in this list and the mark still stays hidden: it tells where the list
        // came from, not the state of a server.
        QVERIFY(!d->offlineMark()->isVisible());
    }

    void arrowsWrapAndTypingResets_data() {
        QTest::addColumn<QString>("keys");  // d = down, u = up, any other letter is typed
        QTest::addColumn<int>("highlighted");
        QTest::newRow("at first") << "" << 0;
        QTest::newRow("down") << "d" << 1;
        QTest::newRow("up from the first: the last") << "u" << 2;
        QTest::newRow("down from the last: the first") << "ddd" << 0;
        QTest::newRow("up and down") << "ud" << 0;
        // "e" matches all three servers, so index 2, reached by the two downs, would still be
        // valid. Getting 0 proves that typing resets the highlight and does not merely clamp it.
        QTest::newRow("typing resets") << "dde" << 0;
    }

    void arrowsWrapAndTypingResets() {
        QFETCH(QString, keys);
        QFETCH(int, highlighted);
        QuickConnectDialog* d = openLoaded();
        for (const QChar c : keys) {
            if (c == u'd')
                key(d, Qt::Key_Down);
            else if (c == u'u')
                key(d, Qt::Key_Up);
            else
                QTest::keyClicks(d->queryField(), QString(c));
        }
        QCOMPARE(d->highlighted(), std::optional<int>(highlighted));
        QCOMPARE(d->list()->accessibleName(), d->matches()[highlighted].name);
    }

    // Screen readers see every row, named by its painted text, and the highlighted one as the
    // selected, focused item.
    void everyRowIsReadableByAssistiveTools() {
        QuickConnectDialog* d = openLoaded();
        // Moves off the default row, so that the checks for index 1 cannot pass on the initial
        // state.
        key(d, Qt::Key_Down);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(d->list());
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->childCount(), int(d->matches().size()));
        for (int i = 0; i < list->childCount(); ++i) {
            QAccessibleInterface* row = list->child(i);
            QVERIFY(row && row->isValid());
            QCOMPARE(row->role(), QAccessible::ListItem);
            const Server& server = d->matches()[i];
            QCOMPARE(row->text(QAccessible::Name),
                     server.name + QStringLiteral(" ") + server.ip.value_or(server.host));
            QCOMPARE(row->state().selected, i == 1);
            QCOMPARE(list->indexOfChild(row), i);
        }
        // The list reports the highlighted row as its focused child although the keyboard focus is
        // in the query field.
        QCOMPARE(list->focusChild(), list->child(1));
    }

    void theHighlightedRowIsScrolledToTheTop() {
        // Forty rows are more than the panel can show, so there is something to scroll.
        f.backend->on("GET", serversPath("ws1"), StubReply::json(serverList(40)));
        QuickConnectDialog* d = openLoaded();
        QScrollBar* bar = d->list()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        key(d, Qt::Key_Up);
        QCOMPARE(d->highlighted(), std::optional<int>(39));
        // As far as the list can scroll.
        QCOMPARE(d->list()->scrollTarget(), bar->maximum());
        QTRY_COMPARE(bar->value(), bar->maximum());
        key(d, Qt::Key_Down);
        QCOMPARE(d->highlighted(), std::optional<int>(0));
        QTRY_COMPARE(bar->value(), 0);
        for (int i = 0; i < 5; ++i) key(d, Qt::Key_Down);
        // Five rows lie above row 5, so bringing it to the top means scrolling by five row
        // heights.
        QCOMPARE(d->list()->scrollTarget(), 5 * QuickConnectDialog::rowHeight);
        QTRY_COMPARE(bar->value(), 5 * QuickConnectDialog::rowHeight);
        // The highlighted row now stands at the top of the visible rows.
        QCOMPARE(d->list()->rowAt(QPoint(40, QuickConnectDialog::listPadding + 2)), 5);
    }

    void enterOpensTheHighlightedServer_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("downs");
        QTest::addColumn<QString>("opened");
        QTest::newRow("right after opening: the first") << "" << 0 << "s1";
        QTest::newRow("after moving") << "" << 2 << "s3";
        // "e" keeps all three servers and puts the highlight on the first, so one down leads to
        // s2.
        QTest::newRow("among matches") << "e" << 1 << "s2";
    }

    void enterOpensTheHighlightedServer() {
        QFETCH(QString, query);
        QFETCH(int, downs);
        QFETCH(QString, opened);
        QuickConnectDialog* d = openLoaded();
        QTest::keyClicks(d->queryField(), query);
        for (int i = 0; i < downs; ++i) key(d, Qt::Key_Down);
        key(d, Qt::Key_Return);
        QTRY_VERIFY(shown->done);
        // Not retried: once the task is done, the dialog must already be gone and the server page
        // in place.
        QVERIFY(!f.window->findChild<QuickConnectDialog*>());
        const std::optional<OpenedServer> detail = openedServer(f.currentPage());
        QVERIFY(detail);
        QCOMPARE(detail->serverId, opened);
        QCOMPARE(detail->workspaceId, QStringLiteral("ws1"));
        QCOMPARE(f.window->stack()->depth(), 2);
    }

    void enterWithoutAMatchDoesNothing() {
        QuickConnectDialog* d = openLoaded();
        QTest::keyClicks(d->queryField(), "zzz");
        key(d, Qt::Key_Return);
        QVERIFY(d->isVisible());
        QCOMPARE(f.window->stack()->depth(), 1);
    }

    void aClickOnARowOpensIt() {
        QuickConnectDialog* d = openLoaded();
        QuickConnectList* list = d->list();
        // The rectangle is in viewport coordinates, so the click has to go to the viewport and not
        // to the list widget.
        const QRect row = list->rowRect(2);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
        QTRY_VERIFY(shown->done);
        const std::optional<OpenedServer> detail = openedServer(f.currentPage());
        QVERIFY(detail);
        QCOMPARE(detail->name, QStringLiteral("Cache"));
    }

    void theBarrierDimsTheWindowByHalf() {
        // A corner of the window, well away from the panel and its shadow.
        const QPoint corner(3, 3);
        const QColor before = f.window->grab().toImage().pixelColor(corner);
        openLoaded();
        const QColor after = f.window->grab().toImage().pixelColor(corner);
        // Black at 50 % over whatever lies beneath halves every channel.
        const auto halved = [](int was, int now) { return qAbs(now - was / 2.0) <= 1.5; };
        QVERIFY2(halved(before.red(), after.red()) && halved(before.green(), after.green()) &&
                     halved(before.blue(), after.blue()),
                 qPrintable(before.name() + QStringLiteral(" -> ") + after.name()));
    }

    void escapeOrTheBarrierClose_data() {
        QTest::addColumn<bool>("barrier");
        QTest::newRow("Esc") << false;
        QTest::newRow("a click on the barrier") << true;
    }

    void escapeOrTheBarrierClose() {
        QFETCH(bool, barrier);
        QuickConnectDialog* d = openLoaded();
        if (barrier) {
            // The dialog spans the whole window, so a point near its corner lies on the barrier,
            // outside the panel.
            QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(5, 5));
        } else {
            key(d, Qt::Key_Escape);
        }
        QTRY_VERIFY(shown->done);
        QTRY_VERIFY(!f.window->findChild<QuickConnectDialog*>());
        QCOMPARE(f.currentPage(), host.data());
        QCOMPARE(f.window->stack()->depth(), 1);
        // The next opening starts over: loads again, empty query.
        QuickConnectDialog* again = openLoaded();
        QCOMPARE(again->queryField()->text(), QString());
        // One request for each opening: the list is not kept from one dialog to the next.
        QCOMPARE(f.backend->count("GET", serversPath("ws1")), 2);
    }

    void theOfflineSnapshotStandsIn_data() {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("footer");
        QTest::newRow("with a stored list") << true << "2 / 2 台";
        QTest::newRow("without") << false << "0 / 0 台";
    }

    void theOfflineSnapshotStandsIn() {
        QFETCH(bool, stored);
        QFETCH(QString, footer);
        if (stored) {
            QList<Server> servers;
            for (const Json& o : serverList(2, "snap")) servers.append(Server::fromJson(o));
            // Stored under the workspace the dialog opens for, and before opening, so that it is
            // there when the request fails.
            SnapshotCache::instance().saveServers("ws1", servers);
        }
        f.backend->on("GET", serversPath("ws1"), StubReply::json({{"message", "down"}}, 503));
        QuickConnectDialog* d = openLoaded();
        QCOMPARE(d->footerText(), footer);
        // A failure with nothing stored gives an empty list without the offline mark; the mark
        // needs a snapshot actually on display.
        QCOMPARE(d->isOffline(), stored);
        QCOMPARE(d->offlineMark()->isVisible(), stored);
        QCOMPARE(d->offlineMark()->text(), QStringLiteral("离线快照"));
        QCOMPARE(d->findChild<QLabel*>("quickConnectEmpty")->isVisible(), !stored);
        // The failure itself is never shown.
        QVERIFY(!f.snack()->isShowing());
    }

    void whileLoading() {
        f.backend->on("GET", serversPath("ws1"), StubReply::json(threeServers()).after(300));
        // Uses open() because openLoaded() would wait out the 300 ms in which the loading state
        // can be seen.
        QuickConnectDialog* d = open();
        QVERIFY(d->isLoading());
        QCOMPARE(d->footerText(), QStringLiteral("正在加载服务器…"));
        QVERIFY(d->findChild<KitSpinner*>()->isVisible());
        // Enter before the list has arrived must neither open a page nor close the dialog; the
        // footer below still gets to its final text.
        key(d, Qt::Key_Return);
        QCOMPARE(f.window->stack()->depth(), 1);
        QTRY_COMPARE(d->footerText(), QStringLiteral("3 / 3 台"));
    }

    void anAnswerAfterClosingIsDropped() {
        f.backend->on("GET", serversPath("ws1"), StubReply::json(threeServers()).after(200));
        QuickConnectDialog* d = open();
        // Makes sure the request is already under way before Esc; otherwise there might be no late
        // answer to drop.
        QTRY_COMPARE(f.backend->count("GET", serversPath("ws1")), 1);
        key(d, Qt::Key_Escape);
        QTRY_VERIFY(shown->done);
        QTRY_VERIFY(!f.window->findChild<QuickConnectDialog*>());
        // The answer arrives 200 ms after the request, into a dialog that is gone.
        QSignalSpy requests(f.backend.get(), &StubBackend::requestReceived);
        // Waiting runs the event loop for 600 ms, well past the delayed answer, and passes only if
        // no further request is made in that time.
        QVERIFY(!requests.wait(600));
        QCOMPARE(f.window->stack()->depth(), 1);
    }

    void theServerOpensForTheDialogsWorkspace() {
        f.backend->on("GET", serversPath("ws2"),
                      StubReply::json(Json::array({serverJson("x", "other", "o")})));
        QuickConnectDialog* d = open(QStringLiteral("ws2"));
        QTRY_VERIFY(!d->isLoading());
        key(d, Qt::Key_Return);
        QTRY_VERIFY(shown->done);
        const std::optional<OpenedServer> detail = openedServer(f.currentPage());
        QVERIFY(detail);
        QCOMPARE(detail->workspaceId, QStringLiteral("ws2"));
    }

    void aSecondOpeningReusesTheOpenDialog() {
        QuickConnectDialog* d = openLoaded();
        // Kept apart from the member, which still tracks the first opening. This second task ends
        // at once while the dialog stays open, so here done does not mean closed.
        auto second = runTask(showQuickConnectDialog(host, "ws1"));
        QTRY_VERIFY(second->done);
        QCOMPARE(f.window->findChildren<QuickConnectDialog*>().size(), 1);
        QVERIFY(d->queryField()->hasFocus());
        // Tab keeps the focus inside.
        QTest::keyClick(d->queryField(), Qt::Key_Tab);
        QVERIFY(d->queryField()->hasFocus());
    }
};

// Generates main() with an application object. The moc include after it is needed because the
// Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestQuickConnect)
#include "test_quick_connect.moc"
