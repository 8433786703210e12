// The lazy card list in a real window: only the cards in view exist, more come as it scrolls,
// a reload keeps the cards of unchanged items and the keyboard walks the cards in item order.
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScopeGuard>
#include <QThread>
#include <QVBoxLayout>
#include <QtTest>
#include <algorithm>
#include <memory>

#include "support/lazy_list_checks.h"
#include "widgets/lazy_cards.h"

namespace {

struct Item {
    QString id;
    QString text;
    int height = 40;
};

QList<Item> items(int n) {
    QList<Item> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out.append({QStringLiteral("i%1").arg(i), QStringLiteral("卡片 %1").arg(i)});
    return out;
}

QWidget* makeCard(const Item& item) {
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("card"));
    card->setFixedHeight(item.height);
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(item.text);
    label->setObjectName(QStringLiteral("cardText"));
    layout->addWidget(label);
    auto* button = new QPushButton(item.id);
    button->setObjectName(QStringLiteral("cardButton"));
    button->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(button);
    return card;
}

using List = LazyCards<Item>;

// A window with a scroll area (400 px high) holding a title, the list and a button below it,
// as the pages hold their lists.
struct Page {
    explicit Page(List::MakeFn make = makeCard) : window(new QWidget) {
        auto* outer = new QVBoxLayout(window.get());
        outer->setContentsMargins(0, 0, 0, 0);
        area = new QScrollArea;
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        auto* inner = new QWidget;
        auto* column = new QVBoxLayout(inner);
        before = new QPushButton(QStringLiteral("之前"));
        column->addWidget(before);
        list = new List(
            [](const Item& i) { return i.id; },
            [](const Item& a, const Item& b) { return a.text == b.text && a.height == b.height; },
            std::move(make));
        list->setSpacing(10);
        list->setBuildMargin(100);
        column->addWidget(list);
        after = new QPushButton(QStringLiteral("之后"));
        column->addWidget(after);
        column->addStretch(1);
        area->setWidget(inner);
        outer->addWidget(area);
        window->resize(500, 400);
    }
    bool show() {
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }
    QStringList shownTexts() const {
        QStringList out;
        for (QWidget* card : list->builtCards())
            out << card->findChild<QLabel*>(QStringLiteral("cardText"))->text();
        return out;
    }
    std::unique_ptr<QWidget> window;
    QScrollArea* area;
    QPushButton* before;
    QPushButton* after;
    List* list;
};

// The cards lie one below the other in item order, `spacing` apart, where the list says.
void checkStacked(LazyCardsBase* list) {
    const QList<int> indexes = list->builtIndexes();
    for (int k = 0; k < indexes.size(); ++k) {
        QWidget* card = list->cardAt(indexes[k]);
        QCOMPARE(card->geometry(), list->cardRect(indexes[k]));
        if (k > 0 && indexes[k] == indexes[k - 1] + 1) {
            QCOMPARE(card->y(),
                     list->cardAt(indexes[k - 1])->geometry().bottom() + 1 + list->spacing());
        }
    }
}

// Cards that take longer to build than a placing may spend on them: every placing builds one.
struct SlowPage : Page {
    SlowPage()
        : Page([](const Item& item) {
              QThread::msleep(3);
              return makeCard(item);
          }),
          _budget(LazyCardsBase::buildBudgetMs) {
        LazyCardsBase::buildBudgetMs = 1;
    }
    ~SlowPage() { LazyCardsBase::buildBudgetMs = _budget; }
    // The items whose place (with the spacing below it) lies in what the scroll area shows of
    // the list.
    QList<int> inView() const {
        const QRect shown = list->visibleRegion().boundingRect();
        QList<int> out;
        for (int i = 0; i < list->count(); ++i)
            if (list->cardRect(i).adjusted(0, 0, 0, list->spacing()).intersects(shown)) out << i;
        return out;
    }

private:
    int _budget;
};

}  // namespace

class TestLazyCards : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void buildsOnlyTheCardsInViewAndMoreAsItScrolls() {
        Page page;
        page.list->setItems(items(20000));
        QVERIFY(page.show());
        QTRY_VERIFY(!page.list->builtIndexes().isEmpty());
        QTRY_COMPARE(page.list->height(), 20000 * 40 + 19999 * 10);
        const QList<int> first = page.list->builtIndexes();
        QVERIFY2(first.size() < 40, qPrintable(QString::number(first.size())));
        QCOMPARE(first.first(), 0);
        QCOMPARE(page.list->findChildren<QWidget*>(QStringLiteral("card")).size(), first.size());
        checkStacked(page.list);

        QScrollBar* bar = page.area->verticalScrollBar();
        bar->setValue(bar->value() + 200);
        QVERIFY(page.list->builtIndexes().last() > first.last());  // at once, not a frame later

        bar->setValue(bar->maximum() / 2);
        const QList<int> middle = page.list->builtIndexes();
        QVERIFY(middle.size() < 40);
        QVERIFY(middle.first() > 9000 && middle.last() < 11000);
        QVERIFY(page.list->cardAt(0) == nullptr);
        QVERIFY(page.list->cardAt(middle.first())->isVisible());
        checkStacked(page.list);

        bar->setValue(bar->maximum());
        QTRY_VERIFY(page.list->builtIndexes().contains(19999));
        QVERIFY(page.list->builtIndexes().size() < 40);
        QCOMPARE(page.shownTexts().last(), QStringLiteral("卡片 19999"));
        // Scrolled away, the cards are gone from the tree at once.
        QVERIFY(page.list->findChildren<QWidget*>(QStringLiteral("card")).size() < 40);
    }

    // Deleted on the next turn of the events, also where nothing runs exec() (which a deferred
    // delete would wait for): a long scroll does not pile up cards.
    void aCardScrolledAwayIsHiddenAtOnceAndDeletedTheNextTurn() {
        Page page;
        page.list->setItems(items(20000));
        QVERIFY(page.show());
        QTRY_VERIFY(page.list->cardAt(0));
        QPointer<QWidget> first = page.list->cardAt(0);
        QScrollBar* bar = page.area->verticalScrollBar();
        bar->setValue(bar->maximum());
        QVERIFY(first);
        QVERIFY(!first->isVisible());
        QVERIFY(!page.list->builtCards().contains(first.data()));
        QCoreApplication::processEvents();
        QVERIFY(first.isNull());
    }

    // A jump to cards slow to build builds those in view one turn after another, the first in
    // view at once, and the margin around them only once they are all there.
    void aJumpBuildsTheCardsInViewFirstAndTheRestOnLaterTurns() {
        SlowPage page;
        page.list->setItems(items(20000));
        QVERIFY(page.show());
        QTRY_VERIFY(page.list->cardAt(0) && page.list->cardAt(9));
        QScrollBar* bar = page.area->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        const QList<int> inView = page.inView();
        QVERIFY(inView.size() >= 6);
        QCOMPARE(page.list->builtIndexes(), QList<int>{inView.first()});

        QList<int> built = page.list->builtIndexes();
        int turns = 0;
        while (built.size() < inView.size() + 1 && turns++ < 200) {
            QCoreApplication::processEvents();
            const QList<int> now = page.list->builtIndexes();
            QVERIFY2(now.size() <= built.size() + 1, "more than one card in a turn");
            built = now;
            const bool allInView = std::all_of(inView.cbegin(), inView.cend(),
                                               [&](int i) { return built.contains(i); });
            for (int i : built)
                if (!inView.contains(i)) QVERIFY2(allInView, "the margin before the view");
        }
        QVERIFY(built.size() > inView.size());
        for (int index : inView) QVERIFY(page.list->cardAt(index)->isVisible());
        checkStacked(page.list);
    }

    // The list tells while cards are left for later turns, and not once the view and the
    // margin around it have them all: what a wait for a settled list relies on.
    void isBuildingUntilTheViewAndTheMarginHaveTheirCards() {
        SlowPage page;
        page.list->setBuildMargin(100);
        page.list->setItems(items(20000));
        QVERIFY(page.show());
        QScrollBar* bar = page.area->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        QVERIFY(page.list->isBuilding());
        QVERIFY(page.list->builtIndexes().size() < page.inView().size());

        QVERIFY(waitUntilBuilt(page.list));
        const QRect shown = page.list->visibleRegion().boundingRect().adjusted(0, -100, 0, 100);
        for (int i = 0; i < page.list->count(); ++i) {
            const bool near = page.list->cardRect(i).intersects(shown);
            QVERIFY2(!near || page.list->cardAt(i), qPrintable(QString::number(i)));
        }
        // Nothing left: further turns build nothing more.
        const QList<int> built = page.list->builtIndexes();
        QCoreApplication::processEvents();
        QCOMPARE(page.list->builtIndexes(), built);
        QVERIFY(!page.list->isBuilding());
    }

    // The card scrollToIndex brings into view is built there and then, whatever the time.
    void scrollToIndexBuildsItsCardAtOnce() {
        SlowPage page;
        page.list->setItems(items(20000));
        QVERIFY(page.show());
        QTRY_VERIFY(page.list->cardAt(0));
        page.list->scrollToIndex(15000);
        QVERIFY(page.list->cardAt(15000));
        QVERIFY(page.list->cardAt(15000)->isVisible());
        QVERIFY(page.inView().contains(15000));
    }

    void measuresCardsOfOtherHeights() {
        Page page;
        QList<Item> list = items(200);
        for (int i = 0; i < list.size(); i += 3) list[i].height = 90;
        page.list->setItems(list);
        QVERIFY(page.show());
        QTRY_VERIFY(!page.list->builtIndexes().isEmpty());
        checkStacked(page.list);
        page.list->scrollToIndex(150);
        QVERIFY(page.list->cardAt(150));
        QVERIFY(page.list->cardAt(150)->visibleRegion().boundingRect().height() > 0);
        checkStacked(page.list);
        // The last card ends the list, however the cards not built were reckoned.
        page.list->scrollToIndex(199);
        QVERIFY(page.list->cardAt(199));
        QTRY_COMPARE(page.list->cardAt(199)->geometry().bottom() + 1, page.list->height());
        QCOMPARE(page.list->cardAt(199)->height(), 40);
    }

    // The list reads the items it is given without copying them, on a reload with cards built
    // too: a page keeps its own list of the same items, and a copy would double them.
    void setItemsSharesThePagesList() {
        Page page;
        const QList<Item> mine = items(1000);
        page.list->setItems(mine);
        QVERIFY(page.show());
        QTRY_VERIFY(page.list->cardAt(0));
        QCOMPARE(page.list->items().constData(), mine.constData());
        const QList<Item> again = items(1000);
        page.list->setItems(again);
        QCOMPARE(page.list->items().constData(), again.constData());
        QVERIFY(page.list->cardAt(0));
    }

    void hiddenListBuildsNothing() {
        Page page;
        page.list->setItems(items(20000));
        QCOMPARE(page.list->builtIndexes().size(), 0);
        QVERIFY(page.show());
        QTRY_VERIFY(!page.list->builtIndexes().isEmpty());
    }

    // Changes to the items, and which cards must be new: every other card in view survives,
    // moved to where its item now stands.
    void reloadKeepsTheCardsOfUnchangedItems_data() {
        QTest::addColumn<QStringList>("ids");       // the new order of ids ("n…": new items)
        QTest::addColumn<QStringList>("changed");   // ids whose text changes
        QTest::addColumn<QStringList>("freshIds");  // ids whose card must be a new one
        QTest::newRow("one item changes")
            << QStringList{"i0", "i1", "i2", "i3", "i4"} << QStringList{"i2"} << QStringList{"i2"};
        QTest::newRow("one removed in the middle")
            << QStringList{"i0", "i1", "i3", "i4"} << QStringList{} << QStringList{};
        QTest::newRow("one added in the middle") << QStringList{"i0", "i1", "n1", "i2", "i3", "i4"}
                                                 << QStringList{} << QStringList{"n1"};
        QTest::newRow("one added first") << QStringList{"n1", "i0", "i1", "i2", "i3", "i4"}
                                         << QStringList{} << QStringList{"n1"};
        QTest::newRow("reversed") << QStringList{"i4", "i3", "i2", "i1", "i0"} << QStringList{}
                                  << QStringList{};
        QTest::newRow("repeated key keeps one card")
            << QStringList{"i0", "i0", "i1", "i2", "i3", "i4"} << QStringList{}
            << QStringList{"i0"};
    }
    void reloadKeepsTheCardsOfUnchangedItems() {
        QFETCH(QStringList, ids);
        QFETCH(QStringList, changed);
        QFETCH(QStringList, freshIds);
        Page page;
        page.list->setItems(items(5));
        QVERIFY(page.show());
        QTRY_COMPARE(page.list->builtIndexes().size(), 5);
        QHash<QString, QPointer<QWidget>> before;
        for (int i = 0; i < 5; ++i)
            before.insert(QStringLiteral("i%1").arg(i), page.list->cardAt(i));

        QList<Item> next;
        for (const QString& id : ids) {
            Item item{id, QStringLiteral("卡片 ") + id.mid(1)};
            if (id.startsWith(u'n')) item.text = QStringLiteral("新 ") + id;
            if (changed.contains(id)) item.text = QStringLiteral("改 ") + id;
            next.append(item);
        }
        page.list->setItems(next);

        QCOMPARE(page.list->builtIndexes().size(), ids.size());
        QStringList texts;
        for (const Item& item : next) texts << item.text;
        QCOMPARE(page.shownTexts(), texts);
        QSet<QString> seenFresh;
        for (int i = 0; i < ids.size(); ++i) {
            QWidget* card = page.list->cardAt(i);
            const bool old = before.value(ids[i]) == card;
            const bool mustBeFresh = freshIds.contains(ids[i]) && !seenFresh.contains(ids[i]);
            if (freshIds.contains(ids[i]) && ids.count(ids[i]) > 1) {
                // Of a repeated key's cards, the first keeps the old card, the others are new.
                QCOMPARE(old, !seenFresh.contains(ids[i]));
                seenFresh.insert(ids[i]);
                continue;
            }
            QVERIFY2(old != mustBeFresh, qPrintable(ids[i]));
        }
        // A card of an item removed or changed is gone for good.
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            const bool stays = ids.contains(it.key()) && !changed.contains(it.key());
            if (!stays) QTRY_VERIFY2(it.value().isNull(), qPrintable(it.key()));
        }
        QTRY_VERIFY([&] {
            checkStacked(page.list);
            return !QTest::currentTestFailed();
        }());
    }

    void reloadOfManyChangesOnlyTheChangedCard() {
        Page page;
        QList<Item> list = items(20000);
        page.list->setItems(list);
        QVERIFY(page.show());
        QTRY_COMPARE(page.list->height(), 20000 * 40 + 19999 * 10);
        const QList<int> shown = page.list->builtIndexes();
        QList<QPointer<QWidget>> cards;
        for (int i : shown) cards << page.list->cardAt(i);

        list[3].text = QStringLiteral("已处理");
        page.list->setItems(list);
        QCOMPARE(page.list->builtIndexes(), shown);
        for (int k = 0; k < shown.size(); ++k) {
            if (shown[k] == 3) {
                QTRY_VERIFY(cards[k].isNull());
                QCOMPARE(page.list->cardAt(3)->findChild<QLabel*>()->text(),
                         QStringLiteral("已处理"));
            } else {
                QCOMPARE(page.list->cardAt(shown[k]), cards[k].data());
            }
        }
    }

    void refreshUpdatesKeptCardsInPlace() {
        Page page;
        int calls = 0;
        page.list->setRefresh([&](QWidget* card, const Item& item) {
            ++calls;
            card->findChild<QPushButton*>()->setText(item.id + QStringLiteral("!"));
        });
        page.list->setItems(items(3));
        QVERIFY(page.show());
        QTRY_COMPARE(page.list->builtIndexes().size(), 3);
        QCOMPARE(calls, 0);
        page.list->setItems(items(3));
        QCOMPARE(calls, 3);
        QCOMPARE(page.list->cardAt(2)->findChild<QPushButton*>()->text(), QStringLiteral("i2!"));
    }

    void focusWalksTheCardsInItemOrder() {
        Page page;
        page.list->setItems(items(4));
        QVERIFY(page.show());
        QTRY_COMPARE(page.list->builtIndexes().size(), 4);
        // New cards arrive first and in the middle: built last, they still take their place.
        QList<Item> next = items(4);
        next.insert(2, {QStringLiteral("n2"), QStringLiteral("新")});
        next.prepend({QStringLiteral("n0"), QStringLiteral("新")});
        page.list->setItems(next);
        QTRY_COMPARE(page.list->builtIndexes().size(), 6);

        page.window->activateWindow();
        page.before->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(page.before->hasFocus());
        QStringList walked;
        for (int i = 0; i < 7; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
            walked << (button ? button->text() : QStringLiteral("?"));
        }
        QCOMPARE(walked, (QStringList{"n0", "i0", "i1", "n2", "i2", "i3", "之后"}));
    }

    void gridPutsCardsSideBySide() {
        Page page;
        page.list->setMinimumCardWidth(150);
        page.list->setItems(items(1000));
        QVERIFY(page.show());
        QTRY_VERIFY(page.list->builtIndexes().size() > 3);
        const int width = page.list->width();
        const int columns = (width + 10) / 160;
        QVERIFY(columns >= 2);
        QWidget* first = page.list->cardAt(0);
        QWidget* second = page.list->cardAt(1);
        QCOMPARE(second->y(), first->y());
        QCOMPARE(second->x(), first->geometry().right() + 1 + 10);
        QCOMPARE(page.list->cardAt(columns)->y(), first->y() + 40 + 10);
        QCOMPARE(page.list->cardAt(columns)->x(), 0);
        QTRY_COMPARE(page.list->height(), (1000 + columns - 1) / columns * 50 - 10);
        QVERIFY(page.list->builtIndexes().size() < 40 * columns);
    }

    // With a bound on the width, as few columns as keep every card within it.
    void gridOfBoundedCardsTakesAsFewColumnsAsFit_data() {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("columns");
        // The list is the window less the column's margins (9 px each side here).
        QTest::newRow("narrower than a card") << 120 << 1;
        QTest::newRow("exactly one card") << 168 << 1;
        QTest::newRow("a pixel more") << 169 << 2;
        QTest::newRow("wide") << 500 << 4;
    }
    void gridOfBoundedCardsTakesAsFewColumnsAsFit() {
        QFETCH(int, windowWidth);
        QFETCH(int, columns);
        Page page;
        page.window->layout()->setContentsMargins(0, 0, 0, 0);
        page.area->widget()->layout()->setContentsMargins(9, 0, 9, 0);
        page.area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        page.list->setMaximumCardWidth(150);
        page.list->setItems(items(100));
        page.window->resize(windowWidth, 400);
        QVERIFY(page.show());
        QTRY_VERIFY(page.list->cardAt(0));
        QTRY_COMPARE(page.list->width(), windowWidth - 18);
        QVERIFY(waitUntilBuilt(page.list));
        QVERIFY(page.list->cardAt(columns));
        QTRY_COMPARE(page.list->cardAt(columns)->y(), page.list->cardAt(0)->y() + 40 + 10);
        QWidget* last = page.list->cardAt(columns - 1);
        QCOMPARE(last->y(), page.list->cardAt(0)->y());
        QVERIFY(last->width() <= 150);
        // The columns share the width exactly: the last ends at the list's edge, and no card
        // is more than a pixel wider than another.
        QCOMPARE(last->geometry().right() + 1, page.list->width());
        QVERIFY(qAbs(last->width() - page.list->cardAt(0)->width()) <= 1);
        // One column fewer would make the cards wider than the bound.
        if (columns > 1) QVERIFY((page.list->width() - (columns - 2) * 10) / (columns - 1) > 150);
    }

    // A card whose height changes after it was built (text set later, a section shown) is
    // measured again: the cards below move, and the list's height follows.
    void aSectionThatMovesTheListBuildsTheCardsNowInView() {
        // The list inside a section below a tall block: when the block shrinks, the section
        // moves up and other cards come into view, while the list keeps its place in the
        // section.
        QWidget window;
        auto* outer = new QVBoxLayout(&window);
        outer->setContentsMargins(0, 0, 0, 0);
        auto* area = new QScrollArea;
        area->setWidgetResizable(true);
        auto* inner = new QWidget;
        auto* column = new QVBoxLayout(inner);
        auto* above = new QWidget;
        above->setFixedHeight(3000);
        column->addWidget(above);
        auto* section = new QWidget;
        auto* sectionColumn = new QVBoxLayout(section);
        sectionColumn->setContentsMargins(0, 0, 0, 0);
        auto* list =
            new List([](const Item& i) { return i.id; },
                     [](const Item& a, const Item& b) { return a.text == b.text; }, makeCard);
        list->setSpacing(10);
        list->setBuildMargin(100);
        list->setItems(items(400));
        sectionColumn->addWidget(list);
        column->addWidget(section);
        column->addStretch(1);
        area->setWidget(inner);
        outer->addWidget(area);
        window.resize(500, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto inView = [list] {
            const QRect shown = list->visibleRegion().boundingRect();
            QList<int> out;
            for (int i = 0; i < list->count(); ++i)
                if (list->cardRect(i).intersects(shown)) out << i;
            return out;
        };
        const auto allBuilt = [&] {
            const QList<int> wanted = inView();
            return !wanted.isEmpty() && std::all_of(wanted.begin(), wanted.end(),
                                                    [&](int i) { return list->cardAt(i); });
        };
        area->verticalScrollBar()->setValue(3000 + 50 * 100);
        QTRY_VERIFY(allBuilt());
        QTRY_VERIFY(!list->isBuilding());
        QVERIFY(inView().first() >= 95 && inView().first() <= 105);
        above->setFixedHeight(500);
        QTRY_VERIFY(inView().first() >= 145);
        QTRY_VERIFY(allBuilt());
        checkStacked(list);
    }

    void aCardThatGrowsAfterItIsBuiltIsMeasuredAgain() {
        Page page;
        page.list->setItems(items(50));
        QVERIFY(page.show());
        QTRY_VERIFY(page.list->cardAt(3));
        const int height = page.list->height();
        page.list->cardAt(1)->setFixedHeight(120);
        QTRY_COMPARE(page.list->cardAt(2)->y(), page.list->cardAt(1)->y() + 120 + 10);
        // Cards not built are reckoned at the new average too.
        QTRY_VERIFY(page.list->height() >= height + 80);
        QCOMPARE(page.list->height(), page.list->sizeHint().height());
        checkStacked(page.list);
        // A word-wrapped text lengthened inside a card of no fixed height.
        auto* grown = new QLabel(QStringLiteral("短"));
        grown->setWordWrap(true);
        QWidget* card = page.list->cardAt(3);
        card->setMinimumHeight(0);
        card->setMaximumHeight(QWIDGETSIZE_MAX);
        card->layout()->addWidget(grown);
        grown->show();
        grown->setText(QStringLiteral("很长的一段说明文字，").repeated(40));
        QTRY_VERIFY(card->height() > 100);
        QTRY_COMPARE(page.list->cardRect(4).y(), card->geometry().bottom() + 1 + 10);
        checkStacked(page.list);
    }
};

QTEST_MAIN(TestLazyCards)
#include "test_lazy_cards.moc"
