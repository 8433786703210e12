#pragma once
// A long list (or grid) of cards that builds only the cards in view.
//
//   auto* list = new LazyCards<AlertEvent>(
//       [](const AlertEvent& e) { return e.id; },                    // what an item stands for
//       [](const AlertEvent& a, const AlertEvent& b) { return … },   // whether it still shows the
//       same [this](const AlertEvent& e) { return _eventCard(e); });      // a card for an item
//   list->setSpacing(10);
//   list->setItems(events);
//
// The list sits in a column like any widget, usually inside a scroll area (or several): it is
// as tall as all its cards together, but only the cards that lie within what the scroll areas
// around it show, plus a margin above and below, exist as widgets. Cards are built as they
// scroll into view and deleted as they leave it. A placing spends at most buildBudgetMs on
// building: cards slow to build come over several turns of the event loop, those shown first,
// the margin after them. A card's height is measured when it is built
// (its height for the width it gets); cards not built yet are reckoned at the height of the
// cards measured so far.
//
// setItems() keeps the card of every item whose key is still there and which `same` finds
// unchanged (it only moves); `refresh`, when given, then brings such a kept card up to date in
// place (a relative time, say). Every other card in view is built afresh. The cards in view
// follow one another in the keyboard focus chain, and in the list's children, in the order of
// their items.
#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

class QAbstractScrollArea;

class LazyCardsBase : public QWidget {
    Q_OBJECT
public:
    ~LazyCardsBase() override;

    // Space between cards, up and down and side by side.
    void setSpacing(int spacing);
    int spacing() const { return _spacing; }
    // Fills the space between rows of cards with `color` (a 1-pixel spacing makes a rule).
    void setDividerColor(const QColor& color);
    // Lays the cards out in as many columns of at least `width` as fit (0: one column).
    void setMinimumCardWidth(int width);
    // Lays the cards out in the fewest columns that keep each at most `width` wide (0: off;
    // it overrides the minimum). The columns share the width exactly, their edges rounded.
    void setMaximumCardWidth(int width);
    // The columns setMaximumCardWidth gives a list `listWidth` wide.
    static int columnsWithin(int listWidth, int maxCardWidth, int spacing);
    // A built card for which `keep` answers true stays built while out of view (one being
    // dragged still has the pointer); it goes with the next placing that finds it false.
    void setKeepBuilt(std::function<bool(const QWidget*)> keep);
    // How far beyond what is shown cards are still built, above and below.
    void setBuildMargin(int pixels);
    // The height reckoned for cards before any has been measured.
    void setEstimatedHeight(int pixels);
    // Every card is `pixels` tall (0: measured): nothing is measured, and a list of any length
    // lays out without looking at its items.
    void setFixedCardHeight(int pixels);

    int count() const { return _count(); }
    // The card of item `index` while it is built, else null.
    QWidget* cardAt(int index) const;
    // The built cards, in the order of their items.
    QList<QWidget*> builtCards() const;
    QList<int> builtIndexes() const;
    // Where the card of item `index` lies (in this widget), built or not.
    QRect cardRect(int index) const;
    // Scrolls the scroll area around the list so that item `index` is shown, and builds it.
    void scrollToIndex(int index);
    // Whether cards for what is shown, or for the margin around it, are still to be built in
    // a later turn of the event loop: a placing that ran out of its budget, or the margin that
    // follows the cards in view.
    bool isBuilding() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // How long one placing may spend building cards before it leaves the rest, shown ones
    // first, to the next turns of the event loop.
    static int buildBudgetMs;

protected:
    explicit LazyCardsBase(QWidget* parent);

    // Hands over the new items: `kept` maps the index of every built card whose item is still
    // there, unchanged, to its new index.
    void _itemsChanged(const QHash<int, int>& kept);

    virtual int _count() const = 0;
    virtual QString _key(int index) const = 0;
    virtual QWidget* _make(int index) const = 0;
    virtual void _refresh(int index, QWidget* card) const = 0;

    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int _columns() const;
    int _cardWidth() const;
    int _rowOf(int index) const { return index / _columns(); }
    int _rowCount() const;
    int _heightOf(int index) const;
    int _estimate() const;
    void _computeRows();
    QRect _shownRect() const;
    void _watchScrollAreas();
    void _schedulePlace();
    void _place();
    // What building a range did: whether it built a card, and whether what it measured moved
    // the rows.
    struct BuildOutcome {
        bool built = false;
        bool rowsMoved = false;
        BuildOutcome& operator+=(const BuildOutcome& other) {
            built = built || other.built;
            rowsMoved = rowsMoved || other.rowsMoved;
            return *this;
        }
    };
    // The time one placing has spent building, against buildBudgetMs.
    class BuildClock {
    public:
        // `showNs`: what showing a card built costs.
        explicit BuildClock(qint64 showNs);
        // Whether another card may be built now; false from the first no on.
        bool allowsAnother();
        void noteBuilt();
        bool spent() const { return _spent; }

    private:
        QElapsedTimer _clock;
        qint64 _showNs;
        qint64 _cardStart = 0;
        qint64 _lastCost = 0;
        int _built = 0;
        bool _spent = false;
    };
    BuildOutcome _buildRange(int firstRow, int lastRow, BuildClock& clock);
    // Whether an item of rows [firstRow, lastRow] has no card yet.
    bool _missingIn(int firstRow, int lastRow) const;
    // Notes the measured height of item `index`; true when the rows move with it.
    bool _remember(int index, int height);
    void _remeasureBuilt();
    void _drop(int index);
    // Hides a card and deletes it a turn later.
    void _discard(QWidget* card);
    void _sweepDiscarded();
    void _finishItemsChanged();
    void _chainFocus();

    int _spacing = 0;
    QColor _divider;
    int _minCardWidth = 0;
    int _maxCardWidth = 0;
    int _fixedHeight = 0;
    std::function<bool(const QWidget*)> _keep;
    int _margin = 400;
    int _estimated = 60;
    int _measuredWidth = -1;

    // Measured heights by item key, for the current card width, and by item (-1: not
    // measured): the rows are reckoned from the latter, without a key to make per item.
    QHash<QString, int> _heights;
    QList<int> _heightAt;
    qint64 _heightSum = 0;
    int _heightCount = 0;
    // Top of every row, and the total height, from the measured and reckoned heights.
    QList<int> _rowTops;
    int _total = 0;
    bool _rowsDirty = true;
    bool _placing = false;
    bool _placeQueued = false;
    bool _marginDue = false;  // the next placing builds the margin too
    // What showing one card took the last time cards were shown.
    qint64 _showNs = 0;
    // Goes on with a placing that ran out of time.
    QTimer _resume;
    // Cards dropped, deleted by the sweep.
    QList<QPointer<QWidget>> _discarded;
    QTimer _sweep;
    // The item scrollToIndex brings into view, built before the others.
    int _wanted = -1;

    QHash<int, QPointer<QWidget>> _built;
    // Cards built by this placing, shown at its end.
    QList<QPointer<QWidget>> _unshown;
    QList<QPointer<QAbstractScrollArea>> _areas;
    // The widgets between the list and the views it shows in, whose moves move it there.
    QList<QPointer<QWidget>> _holders;
    // The fixed point in the focus chain the cards follow.
    QWidget* _focusHead;
};

template <class Item>
class LazyCards : public LazyCardsBase {
public:
    using KeyFn = std::function<QString(const Item&)>;
    using SameFn = std::function<bool(const Item&, const Item&)>;
    // The list takes ownership of the card returned.
    using MakeFn = std::function<QWidget*(const Item&)>;
    using RefreshFn = std::function<void(QWidget*, const Item&)>;

    LazyCards(KeyFn key, SameFn same, MakeFn make, QWidget* parent = nullptr)
        : LazyCardsBase(parent),
          _keyFn(std::move(key)),
          _sameFn(std::move(same)),
          _makeFn(std::move(make)) {}

    void setRefresh(RefreshFn refresh) { _refreshFn = std::move(refresh); }

    const QList<Item>& items() const { return _items; }
    void setItems(QList<Item> items) {
        // Only built cards can be kept, so only their keys are looked for: the first new index
        // of each, found in one pass that ends once all are found. A table of every item's key
        // would cost a list of tens of thousands more than its few cards.
        // Read through const references only: the lists share their items with the page's
        // own, and a non-const look would copy all of them.
        const QList<Item>& current = _items;
        const QList<Item>& incoming = items;
        const QList<int> built = builtIndexes();
        QHash<QString, int> firstIndex;
        firstIndex.reserve(built.size());
        for (int old : built) firstIndex.insert(_keyFn(current[old]), -1);
        qsizetype missing = firstIndex.size();
        for (int i = 0; i < int(incoming.size()) && missing > 0; ++i) {
            const auto at = firstIndex.find(_keyFn(incoming[i]));
            if (at != firstIndex.end() && *at < 0) {
                *at = i;
                --missing;
            }
        }
        QHash<int, int> kept;
        for (int old : built) {
            const auto at = firstIndex.constFind(_keyFn(current[old]));
            if (at == firstIndex.cend() || *at < 0 || !_sameFn(current[old], incoming[*at]))
                continue;
            kept.insert(old, *at);
            firstIndex.erase(at);  // a repeated key keeps one card only
        }
        _items = std::move(items);
        _itemsChanged(kept);
    }

protected:
    int _count() const override { return int(_items.size()); }
    QString _key(int index) const override { return _keyFn(_items[index]); }
    QWidget* _make(int index) const override { return _makeFn(_items[index]); }
    void _refresh(int index, QWidget* card) const override {
        if (_refreshFn) _refreshFn(card, _items[index]);
    }

private:
    KeyFn _keyFn;
    SameFn _sameFn;
    MakeFn _makeFn;
    RefreshFn _refreshFn;
    QList<Item> _items;
};
