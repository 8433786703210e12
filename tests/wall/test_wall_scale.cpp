// A wall of 2,000 servers against the stand-in backend: only the cards in view are built, more
// as it scrolls and fewer as they leave; a reload changes only the cards whose server changed;
// cards still swap by dragging after scrolling, and across a scroll during the drag.
#include "wall_fixture.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

using namespace wall_test;

namespace {

// Ten times the cards the bound below allows, so building every card fails it; few enough that
// each load, one sample request per server against the stand-in on this thread, stays well
// inside a test function's time on a busy machine with the sanitizers (10,000 took minutes).
constexpr int kServers = 2000;
constexpr int kLoadTimeoutMs = 180000;

QString idAt(int i) {
    return QStringLiteral("s%1").arg(i);
}

}  // namespace

class TestWallScale : public QObject {
    Q_OBJECT

    WallFixture f;
    Json list;

    QScrollBar* bar() const { return f.page->scrollArea()->verticalScrollBar(); }
    QWidget* viewport() const { return f.page->scrollArea()->viewport(); }

    // The first `withSamples` servers have a sample of `cpu`.
    void serveWall(int withSamples, double cpu) {
        QHash<QString, StubReply> metrics;
        for (int i = 0; i < withSamples; ++i)
            metrics.insert(idAt(i), StubReply::json(Json::array({sample(cpu)})));
        f.serve(list, metrics);
    }

    void openBig() {
        f.openWall();
        QTRY_VERIFY_WITH_TIMEOUT(f.loads->count() > 0, kLoadTimeoutMs);
        waitForTheCards();
    }

    // The places of the built cards, which must follow one another.
    QList<int> builtPlaces() const {
        QList<int> places;
        for (WallCard* c : f.page->cards()) places << c->serverId().mid(1).toInt();
        return places;
    }

    // Where a card lies in the scroll area's viewport.
    QRect inViewport(WallCard* c) const {
        return QRect(c->mapTo(viewport(), QPoint(0, 0)), c->size());
    }

    // Every card for what is shown, and for the margin around it, is built: the margin comes a
    // turn after the cards in view, and on a busy machine those in view take several turns.
    void waitForTheCards() { QVERIFY(waitUntilBuilt(f.cardList())); }

    // Every card the viewport shows is built, and no card lies beyond the build margin.
    void checkBuiltAroundTheView() {
        const QList<WallCard*> cards = f.page->cards();
        QVERIFY(!cards.isEmpty());
        QVERIFY2(cards.size() < 200, qPrintable(QString::number(cards.size())));
        const QList<int> places = builtPlaces();
        for (qsizetype i = 1; i < places.size(); ++i) QCOMPARE(places[i], places[i - 1] + 1);
        const int reach = MonitorWallPage::buildMargin + WallCard::tileHeight + 14;
        for (WallCard* c : cards) {
            const QRect r = inViewport(c);
            QVERIFY2(r.bottom() >= -reach && r.top() <= viewport()->height() + reach,
                     qPrintable(c->serverId()));
        }
        // The rows just outside the view at either end are built too (unless at the edge).
        const QRect first = inViewport(cards.first());
        const QRect last = inViewport(cards.last());
        QVERIFY(first.top() <= 0);
        QVERIFY(last.bottom() >= viewport()->height() || places.last() == kServers - 1);
    }

    // Presses `from`, moves past the drag distance and on to `to` (a point in the window).
    void startDrag(WallCard* from, QPoint to) {
        const QPoint start = f.inWindow(from, from->rect().center());
        QTest::mousePress(f.handle(), Qt::LeftButton, {}, start);
        constexpr int steps = 6;
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(f.handle(), start + (to - start) * i / steps);
    }

    QPoint centreOf(WallCard* c) const { return f.inWindow(c, c->rect().center()); }

    // A card wholly in view, `rowsDown` rows below the first such card.
    WallCard* shownCard(int rowsDown, int column) const {
        QList<WallCard*> shown;
        for (WallCard* c : f.page->cards()) {
            const QRect r = inViewport(c);
            if (r.top() >= 0 && r.bottom() < viewport()->height()) shown << c;
        }
        const int columns = MonitorWallPage::columnsFor(viewport()->width() - 36);
        const qsizetype at = rowsDown * columns + column;
        return at < shown.size() ? shown[at] : nullptr;
    }

private Q_SLOTS:
    void initTestCase() {
        AppTheme::apply(*qApp);
        list = Json::array();
        for (int i = 0; i < kServers; ++i) {
            const std::string id = "s" + std::to_string(i);
            list.push_back(server(id.c_str(), ("node-" + std::to_string(i)).c_str()));
        }
    }
    void init() {
        f.setUp();
        f.backend->wsPauseHandshakes(true);
        MonitorWallPage::metricsInFlight = 16;
    }
    void cleanup() { f.tearDown(); }

    void buildsOnlyTheCardsInViewAndMoreAsItScrolls() {
        serveWall(0, 0);
        openBig();
        QCOMPARE(f.page->headerText()->text(),
                 QStringLiteral("共 %1 台 · 拖拽卡片换位 · 每 30 秒刷新").arg(kServers));
        checkBuiltAroundTheView();
        QCOMPARE(builtPlaces().first(), 0);
        QPointer<WallCard> first = f.page->cards().first();

        // The wall is as tall as all its rows, built or not.
        const int columns = MonitorWallPage::columnsFor(viewport()->width() - 36);
        const int rows = (kServers + columns - 1) / columns;
        QCOMPARE(f.page->scrollArea()->widget()->height(),
                 rows * WallCard::tileHeight + (rows - 1) * 14 + 18);

        bar()->setValue(bar()->maximum() / 2);
        QTRY_VERIFY(!first);  // deleted once far out of view
        waitForTheCards();
        checkBuiltAroundTheView();
        const QList<int> middle = builtPlaces();
        QVERIFY(middle.first() > kServers / 2 - 200 && middle.last() < kServers / 2 + 200);
        // Cards built on the way show their own servers, in the grid's columns.
        WallCard* c = f.page->cards().first();
        QCOMPARE(c->nameText(), QStringLiteral("node-") + c->serverId().mid(1));
        QCOMPARE(inViewport(c).left(), 18);

        bar()->setValue(bar()->maximum());
        QTRY_VERIFY(f.page->cardFor(idAt(kServers - 1)));
        waitForTheCards();
        checkBuiltAroundTheView();
        QVERIFY(!f.page->cardFor(idAt(0)));
        // The last row ends the margin above the bottom edge.
        WallCard* last = f.page->cardFor(idAt(kServers - 1));
        QCOMPARE(inViewport(last).bottom() + 1 + 18, viewport()->height());
    }

    void aReloadChangesOnlyTheCardsThatChanged() {
        serveWall(200, 10);
        openBig();
        bar()->setValue(3 * (WallCard::tileHeight + 14));
        QTRY_COMPARE(builtPlaces().first() > 0, true);
        waitForTheCards();
        checkBuiltAroundTheView();
        const QList<WallCard*> before = f.page->cards();
        QList<QPointer<WallCard>> alive(before.begin(), before.end());
        WallCard* changed = shownCard(1, 1);
        QVERIFY(changed);
        PaintCounter paints;
        for (WallCard* c : before) paints.watch(c);
        paints.reset();
        for (WallCard* c : before) c->update();
        QTRY_VERIFY(std::all_of(before.begin(), before.end(), [&](WallCard* c) {
            return !c->isVisible() || paints.count(c) > 0 || inViewport(c).bottom() < 0 ||
                   inViewport(c).top() > viewport()->height();
        }));
        paints.reset();

        // The timer's silent reload, with one server's sample changed.
        f.backend->on("GET", metricsPath(changed->serverId()),
                      StubReply::json(Json::array({sample(66)})));
        const int loadsBefore = int(f.loads->count());
        QTimer* timer = f.page->findChild<QTimer*>(QStringLiteral("wallRefreshTimer"));
        const int interval = timer->interval();
        QObject once;
        connect(timer, &QTimer::timeout, &once, [&] {
            timer->setInterval(interval);
            QObject::disconnect(timer, nullptr, &once, nullptr);
        });
        timer->start(0);
        QTRY_VERIFY_WITH_TIMEOUT(f.loads->count() > loadsBefore, kLoadTimeoutMs);

        // The same card objects, the changed one updated in place and the only one repainted.
        QCOMPARE(f.page->cards(), before);
        for (const QPointer<WallCard>& c : alive) QVERIFY(c);
        QCOMPARE(changed->meterRows()[0].valueText, QStringLiteral("66%"));
        QTRY_VERIFY(paints.count(changed) > 0);
        for (WallCard* c : before) {
            if (c != changed) QVERIFY2(paints.count(c) == 0, qPrintable(c->serverId()));
        }
        for (WallCard* c : before) {
            if (c != changed) QCOMPARE(c->meterRows()[0].valueText, QStringLiteral("10%"));
        }
    }

    void dragSwapsCardsAfterScrolling() {
        serveWall(0, 0);
        openBig();
        bar()->setValue(bar()->maximum() / 3);
        QTRY_VERIFY(f.page->cards().size() > 0 && builtPlaces().first() > 0);
        waitForTheCards();
        WallCard* source = shownCard(0, 0);
        WallCard* target = shownCard(1, 2);
        QVERIFY(source && target);
        const QString dragged = source->serverId(), over = target->serverId();
        const QStringList order = f.page->orderedIds();
        const qsizetype from = order.indexOf(dragged), to = order.indexOf(over);
        const QRect sourcePlace = source->geometry(), targetPlace = target->geometry();

        startDrag(source, centreOf(target));
        QVERIFY(source->isDragSource());
        QVERIFY(f.page->dragImage() && f.page->dragImage()->isVisible());
        QVERIFY(target->highlighted());
        QTest::mouseRelease(f.handle(), Qt::LeftButton, {}, centreOf(target));

        QStringList swapped = order;
        swapped.swapItemsAt(from, to);
        QCOMPARE(f.page->orderedIds(), swapped);
        QCOMPARE(SnapshotCache::instance().loadOrder(kWs), swapped);
        QCOMPARE(f.page->cardFor(dragged), source);
        QCOMPARE(f.page->cardFor(over), target);
        // The two cards changed places, nothing else moved.
        QCOMPARE(source->geometry(), targetPlace);
        QCOMPARE(target->geometry(), sourcePlace);
        QVERIFY(!f.page->dragImage());
    }

    // A wheel turned while a card is held carries the pointer far down the wall; the card
    // still lands where it is let go.
    void aDragCarriesACardAcrossAScroll() {
        serveWall(0, 0);
        openBig();
        WallCard* held = shownCard(0, 1);
        QVERIFY(held);
        QPointer<WallCard> source = held;
        const QString dragged = held->serverId();
        const QPoint pointer = f.inWindow(viewport(), viewport()->rect().center());
        startDrag(held, pointer);
        QVERIFY(held->isDragSource());

        bar()->setValue(bar()->maximum() * 3 / 4);
        QTRY_VERIFY(!f.page->cardFor(idAt(0)));
        waitForTheCards();
        QVERIFY(source);  // the held card stays while the pointer has it
        QVERIFY(source->isDragSource());
        WallCard* target = shownCard(1, 0);
        QVERIFY(target);
        const QString over = target->serverId();
        QTest::mouseMove(f.handle(), centreOf(target));
        QVERIFY(target->highlighted());
        QTest::mouseRelease(f.handle(), Qt::LeftButton, {}, centreOf(target));

        QStringList order;
        for (int i = 0; i < kServers; ++i) order << idAt(i);
        order.swapItemsAt(order.indexOf(dragged), order.indexOf(over));
        QCOMPARE(f.page->orderedIds(), order);
        QCOMPARE(SnapshotCache::instance().loadOrder(kWs), order);
        QVERIFY(!f.page->dragImage());
        // The dragged card now shows at the target's place, in view.
        QTRY_VERIFY(f.page->cardFor(dragged));
        QVERIFY(inViewport(f.page->cardFor(dragged)).intersects(viewport()->rect()));
        QVERIFY(!f.page->cardFor(dragged)->isDragSource());
    }
};

QTEST_MAIN(TestWallScale)
#include "test_wall_scale.moc"
