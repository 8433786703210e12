#include "widgets/lazy_cards.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Rounds of build → measure → lay out again in one placing: a card measured taller than it
// was reckoned pushes the others down, and may push some out of view or pull new ones in.
constexpr int kPlaceRounds = 4;

}  // namespace

// A jump to cards of a few milliseconds each held the window for a whole view of them.
int LazyCardsBase::buildBudgetMs = 8;

namespace {

// The height a column layout would give the card at `width`: its height for that width (or its
// size hint), within its minimum and maximum.
int cardHeight(const QWidget* card, int width) {
    const int hint =
        card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height();
    const int least =
        card->minimumHeight() > 0 ? card->minimumHeight() : card->minimumSizeHint().height();
    return std::min(std::max(hint, least), card->maximumHeight());
}

// The widgets of `card` that take keyboard focus, in the order of the card's widget tree (the
// order they were made in, which is the order the focus chain had them at first).
QList<QWidget*> focusableIn(QWidget* card) {
    QList<QWidget*> out;
    if (card->focusPolicy() != Qt::NoFocus) out.append(card);
    for (QWidget* w : card->findChildren<QWidget*>())
        if (w->focusPolicy() != Qt::NoFocus && !w->focusProxy()) out.append(w);
    return out;
}

// The widget that takes focus next after `w` in the focus chain. setTabOrder walks much of the
// window's chain each time, even where the order is right already: cards in order are left so.
QWidget* nextFocusable(QWidget* w) {
    QWidget* next = w->nextInFocusChain();
    while (next != w && next->focusPolicy() == Qt::NoFocus) next = next->nextInFocusChain();
    return next;
}

// Whether `cards` come in this order among the children of `parent`.
bool inChildOrder(const QWidget* parent, const QList<QWidget*>& cards) {
    qsizetype next = 0;
    for (const QObject* child : parent->children()) {
        if (next < cards.size() && child == cards[next]) ++next;
    }
    return next == cards.size();
}

}  // namespace

LazyCardsBase::LazyCardsBase(QWidget* parent) : QWidget(parent), _focusHead(new QWidget(this)) {
    // Hidden, tabbing passes it by; taking focus, the focus chain can be ordered after it.
    _focusHead->setObjectName(QStringLiteral("lazyCardsFocusHead"));
    _focusHead->setFocusPolicy(Qt::TabFocus);
    _focusHead->setFixedSize(0, 0);
    _focusHead->hide();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A timer rather than a posted call: the window paints what was built before it fires.
    _resume.setSingleShot(true);
    _resume.setInterval(0);
    connect(&_resume, &QTimer::timeout, this, &LazyCardsBase::_place);
    _sweep.setSingleShot(true);
    _sweep.setInterval(0);
    connect(&_sweep, &QTimer::timeout, this, &LazyCardsBase::_sweepDiscarded);
}

LazyCardsBase::~LazyCardsBase() {
    _sweepDiscarded();
}

void LazyCardsBase::setSpacing(int spacing) {
    _spacing = std::max(0, spacing);
    _rowsDirty = true;
    _schedulePlace();
}

void LazyCardsBase::setDividerColor(const QColor& color) {
    _divider = color;
    update();
}

void LazyCardsBase::setMinimumCardWidth(int width) {
    _minCardWidth = std::max(0, width);
    _rowsDirty = true;
    _schedulePlace();
}

void LazyCardsBase::setMaximumCardWidth(int width) {
    _maxCardWidth = std::max(0, width);
    _rowsDirty = true;
    _schedulePlace();
}

int LazyCardsBase::columnsWithin(int listWidth, int maxCardWidth, int spacing) {
    // n cards and n - 1 gaps fit when n * (max + spacing) >= width + spacing.
    const int columns = int(std::ceil((listWidth + spacing) / double(maxCardWidth + spacing)));
    return std::max(1, columns);
}

void LazyCardsBase::setFixedCardHeight(int pixels) {
    _fixedHeight = std::max(0, pixels);
    _rowsDirty = true;
    _schedulePlace();
}

void LazyCardsBase::setKeepBuilt(std::function<bool(const QWidget*)> keep) {
    _keep = std::move(keep);
}

void LazyCardsBase::setBuildMargin(int pixels) {
    _margin = std::max(0, pixels);
    _schedulePlace();
}

void LazyCardsBase::setEstimatedHeight(int pixels) {
    _estimated = std::max(1, pixels);
    _rowsDirty = true;
    _schedulePlace();
}

// ---- geometry --------------------------------------------------------------------------------

int LazyCardsBase::_columns() const {
    if (_maxCardWidth > 0) return columnsWithin(width(), _maxCardWidth, _spacing);
    if (_minCardWidth <= 0) return 1;
    return std::max(1, (width() + _spacing) / (_minCardWidth + _spacing));
}

int LazyCardsBase::_cardWidth() const {
    const int columns = _columns();
    return std::max(0, (width() - _spacing * (columns - 1)) / columns);
}

int LazyCardsBase::_rowCount() const {
    const int columns = _columns();
    return (_count() + columns - 1) / columns;
}

int LazyCardsBase::_estimate() const {
    return _heightCount > 0 ? int(_heightSum / _heightCount) : _estimated;
}

int LazyCardsBase::_heightOf(int index) const {
    if (_fixedHeight > 0) return _fixedHeight;
    const int measured = _heightAt.value(index, -1);
    return measured >= 0 ? measured : _estimate();
}

void LazyCardsBase::_computeRows() {
    const int rows = _rowCount();
    const int columns = _columns();
    const int count = _count();
    _rowTops.resize(rows);
    int y = 0;
    for (int r = 0; r < rows; ++r) {
        _rowTops[r] = y;
        int tallest = _fixedHeight;
        for (int i = r * columns; _fixedHeight == 0 && i < std::min(count, (r + 1) * columns); ++i)
            tallest = std::max(tallest, _heightOf(i));
        y += tallest + (r + 1 < rows ? _spacing : 0);
    }
    _rowsDirty = false;
    if (y != _total) {
        _total = y;
        updateGeometry();
    }
}

QRect LazyCardsBase::cardRect(int index) const {
    if (index < 0 || index >= _count()) return {};
    if (_rowsDirty) const_cast<LazyCardsBase*>(this)->_computeRows();
    const int columns = _columns();
    const int cardWidth = _cardWidth();
    const int column = index % columns;
    const int top = _rowTops[_rowOf(index)];
    if (_maxCardWidth > 0) {
        // Edges rounded from the exact share, so the columns differ by a pixel at most.
        const qreal share =
            std::max<qreal>(0, (width() - (columns - 1) * _spacing) / qreal(columns));
        const int left = qRound(column * (share + _spacing));
        const int right = qRound(column * (share + _spacing) + share);
        return {left, top, right - left, _heightOf(index)};
    }
    return {column * (cardWidth + _spacing), top, cardWidth, _heightOf(index)};
}

QSize LazyCardsBase::sizeHint() const {
    if (_rowsDirty) const_cast<LazyCardsBase*>(this)->_computeRows();
    return {std::max(_minCardWidth, 0), _total};
}

QSize LazyCardsBase::minimumSizeHint() const {
    return {0, sizeHint().height()};
}

// What the scroll areas around the list show of it, in its own coordinates; empty while the
// list is hidden.
QRect LazyCardsBase::_shownRect() const {
    if (!isVisible() || width() <= 0) return {};
    QRect shown = rect().adjusted(0, 0, 0, std::max(0, _total - height()));
    for (const auto& area : _areas) {
        if (!area) continue;
        QWidget* port = area->viewport();
        shown &= QRect(port->mapTo(window(), QPoint(0, 0)) - mapTo(window(), QPoint(0, 0)),
                       port->size());
    }
    // Without a scroll area around it, the window bounds what can be seen.
    if (_areas.isEmpty()) shown &= QRect(-mapTo(window(), QPoint(0, 0)), window()->size());
    return shown;
}

// ---- following the scroll areas --------------------------------------------------------------

namespace {

// The scroll area whose viewport `w` is, if any.
QAbstractScrollArea* areaOfViewport(const QWidget* w) {
    auto* area = qobject_cast<QAbstractScrollArea*>(w->parentWidget());
    return area && area->viewport() == w ? area : nullptr;
}

}  // namespace

void LazyCardsBase::_watchScrollAreas() {
    for (const auto& area : _areas) {
        if (!area) continue;
        area->verticalScrollBar()->disconnect(this);
        area->horizontalScrollBar()->disconnect(this);
        area->viewport()->removeEventFilter(this);
    }
    for (const auto& holder : _holders)
        if (holder) holder->removeEventFilter(this);
    _areas.clear();
    _holders.clear();
    QList<QWidget*> between;
    for (QWidget* w = parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(w);
        if (!area) {
            // What scrolls moves the content of a view, and the view is watched as an area's.
            if (!areaOfViewport(w) && !areaOfViewport(w->parentWidget())) between.append(w);
            continue;
        }
        _areas.append(area);
        // Placed at once, so a card never shows up a frame after its place scrolled into view.
        connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &LazyCardsBase::_place);
        connect(area->horizontalScrollBar(), &QScrollBar::valueChanged, this,
                &LazyCardsBase::_place);
        area->viewport()->installEventFilter(this);
        // A section that holds the list moves it within the view without the list moving in
        // its parent (a panel beside a longer one, a section below one that grew).
        for (QWidget* holder : std::exchange(between, {})) {
            holder->installEventFilter(this);
            _holders.append(holder);
        }
    }
    // Without a scroll area the window bounds what is seen, and every holder moves the list in it.
    if (_areas.isEmpty()) {
        for (QWidget* holder : between) {
            holder->installEventFilter(this);
            _holders.append(holder);
        }
    }
}

bool LazyCardsBase::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        _watchScrollAreas();
        _schedulePlace();
    }
    // A built card whose size hint changed (a text laid out late, a section shown) asks its
    // parent, this list, to lay out again: it is measured anew.
    if (event->type() == QEvent::LayoutRequest) _remeasureBuilt();
    return QWidget::event(event);
}

void LazyCardsBase::_remeasureBuilt() {
    const int cardWidth = _cardWidth();
    bool moved = false;
    for (auto it = _built.cbegin(); it != _built.cend(); ++it)
        if (*it && _remember(it.key(), cardHeight(*it, cardWidth))) moved = true;
    if (moved) _place();
}

bool LazyCardsBase::eventFilter(QObject* watched, QEvent* event) {
    const bool isView = watched->isWidgetType() && areaOfViewport(static_cast<QWidget*>(watched));
    // At once, as for a scroll: a view that shrank drops the cards it no longer shows before
    // anything else looks at them.
    if (isView && event->type() == QEvent::Resize) _place();
    // A holder moves with every layout of what is around it: once those are done.
    if (!isView && event->type() == QEvent::Move) _schedulePlace();
    return QWidget::eventFilter(watched, event);
}

void LazyCardsBase::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _place();
}

void LazyCardsBase::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    _schedulePlace();
}

void LazyCardsBase::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _watchScrollAreas();
    _place();
}

void LazyCardsBase::paintEvent(QPaintEvent* event) {
    if (!_divider.isValid() || _spacing <= 0) return;
    if (_rowsDirty) _computeRows();
    QPainter p(this);
    const QRect dirty = event->rect();
    auto row = std::upper_bound(_rowTops.cbegin(), _rowTops.cend(), dirty.top());
    for (; row != _rowTops.cend() && *row - _spacing <= dirty.bottom(); ++row)
        p.fillRect(QRect(0, *row - _spacing, width(), _spacing), _divider);
}

bool LazyCardsBase::isBuilding() const {
    return _placeQueued || _resume.isActive();
}

void LazyCardsBase::_schedulePlace() {
    if (_placeQueued) return;
    _placeQueued = true;
    QTimer::singleShot(0, this, [this] {
        _placeQueued = false;
        _place();
    });
}

// ---- building --------------------------------------------------------------------------------

void LazyCardsBase::_place() {
    // Asked again while placing (a view resized by what this placing did): once more after it.
    if (_placing) {
        _schedulePlace();
        return;
    }
    _placing = true;
    if (width() != _measuredWidth) {
        // Cards wrap their text to their width: heights measured at another width are void,
        // and the cards built are measured again.
        _measuredWidth = width();
        _heights.clear();
        _heightAt.fill(-1);
        _heightSum = 0;
        _heightCount = 0;
        _rowsDirty = true;
        for (auto it = _built.cbegin(); it != _built.cend(); ++it)
            if (*it) _remember(it.key(), cardHeight(*it, _cardWidth()));
    }
    // What is shown is built at once; the margin around it a turn later, once the new cards
    // in view have been painted: a long jump that built both held the window twice as long.
    const bool buildMargin = std::exchange(_marginDue, false);
    bool changed = false;
    bool marginLeft = false;
    BuildClock clock(_showNs);
    for (int round = 0; round < kPlaceRounds && !clock.spent(); ++round) {
        if (_rowsDirty) _computeRows();
        const QRect shown = _shownRect();
        const auto rowAt = [this](int y) {
            return int(std::upper_bound(_rowTops.cbegin(), _rowTops.cend(), y) -
                       _rowTops.cbegin()) -
                   1;
        };
        int firstRow = 0;
        int lastRow = -1;
        int firstShown = 0;
        int lastShown = -1;
        if (!shown.isEmpty() && !_rowTops.isEmpty()) {
            firstRow = std::max(0, rowAt(shown.top() - _margin));
            lastRow = rowAt(shown.bottom() + _margin);
            firstShown = std::max(0, rowAt(shown.top()));
            lastShown = rowAt(shown.bottom());
        }
        for (int index : builtIndexes()) {
            const int row = _rowOf(index);
            // A hidden list keeps its cards (shown again, it shows the same ones).
            const bool kept = !isVisible() || (_keep && _keep(_built.value(index)));
            if ((row < firstRow || row > lastRow) && !kept) {
                _drop(index);
                changed = true;
            }
        }
        // What is shown first, then the margin below it (where a scroll down goes), then
        // above.
        BuildOutcome outcome;
        if (_wanted >= 0) outcome += _buildRange(_rowOf(_wanted), _rowOf(_wanted), clock);
        outcome += _buildRange(firstShown, lastShown, clock);
        if (buildMargin) {
            outcome += _buildRange(lastShown + 1, lastRow, clock);
            outcome += _buildRange(firstRow, firstShown - 1, clock);
        }
        changed = changed || outcome.built;
        marginLeft = !buildMargin && _missingIn(firstRow, lastRow);
        // Placing a card reckons the rows anew at once, so `_rowsDirty` no longer tells.
        if (!outcome.rowsMoved && !_rowsDirty) break;
    }
    if (_rowsDirty) _computeRows();
    for (auto it = _built.cbegin(); it != _built.cend(); ++it)
        if (*it) (*it)->setGeometry(cardRect(it.key()));
    // A card dropped in a later round is gone already.
    QElapsedTimer showing;
    showing.start();
    int shown = 0;
    for (const QPointer<QWidget>& card : std::exchange(_unshown, {})) {
        if (!card || card->parentWidget() != this) continue;
        card->show();
        ++shown;
    }
    // Showing a card lays it out and asks where the pointer is: the budget counts it too.
    if (shown > 0) _showNs = showing.nsecsElapsed() / shown;
    if (changed) _chainFocus();
    _placing = false;
    if (clock.spent() && isVisible()) {
        // Out of time: the rest next turn, what is shown still first.
        _marginDue = buildMargin;
        _resume.start();
    } else if (marginLeft && isVisible()) {
        _marginDue = true;
        _schedulePlace();
    }
    // A list that got taller or shorter than it is laid out is laid out now, so the scroll
    // bars around it reach its new end before anything scrolls by the old one.
    if (height() != _total) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

bool LazyCardsBase::_missingIn(int firstRow, int lastRow) const {
    const int columns = _columns();
    const int last = std::min(_count() - 1, (lastRow + 1) * columns - 1);
    for (int index = firstRow * columns; index <= last; ++index)
        if (!_built.value(index)) return true;
    return false;
}

// Builds the missing cards of rows [firstRow, lastRow], while the clock allows, and measures
// them.
LazyCardsBase::BuildOutcome LazyCardsBase::_buildRange(int firstRow, int lastRow,
                                                       BuildClock& clock) {
    BuildOutcome outcome;
    if (lastRow < firstRow) return outcome;
    const int columns = _columns();
    const int cardWidth = _cardWidth();
    const int first = firstRow * columns;
    const int last = std::min(_count() - 1, (lastRow + 1) * columns - 1);
    for (int index = first; index <= last; ++index) {
        if (_built.value(index)) continue;
        if (!clock.allowsAnother()) break;
        QWidget* card = _make(index);
        if (!card) continue;
        card->setParent(this);
        // Measured as it will show: style sheets and fonts apply on polish.
        card->ensurePolished();
        _built.insert(index, card);
        outcome.built = true;
        if (_remember(index, cardHeight(card, cardWidth))) outcome.rowsMoved = true;
        // Shown once the rows have been reckoned with every new height: placed one by one,
        // each card reckoned all rows of the list anew for its own place.
        _unshown.append(card);
        clock.noteBuilt();
    }
    return outcome;
}

LazyCardsBase::BuildClock::BuildClock(qint64 showNs) : _showNs(showNs) {
    _clock.start();
}

bool LazyCardsBase::BuildClock::allowsAnother() {
    // One card always, so every placing gets on; then another while it fits at the cost of the
    // last one, with every card built still to be shown.
    const qint64 now = _clock.nsecsElapsed();
    const qint64 projected = now + _lastCost + (_built + 1) * _showNs;
    if (_built > 0 && projected > qint64(buildBudgetMs) * 1000000) _spent = true;
    _cardStart = now;
    return !_spent;
}

void LazyCardsBase::BuildClock::noteBuilt() {
    ++_built;
    _lastCost = _clock.nsecsElapsed() - _cardStart;
}

bool LazyCardsBase::_remember(int index, int height) {
    if (_fixedHeight > 0) return false;
    // A first measure of an item may move the rows even where its key's height is known.
    const bool itemChanged = _heightAt[index] != height;
    _heightAt[index] = height;
    const QString key = _key(index);
    const auto known = _heights.constFind(key);
    if (known != _heights.cend() && *known == height) {
        if (itemChanged) _rowsDirty = true;
        return itemChanged;
    }
    if (known != _heights.cend()) {
        _heightSum -= *known;
    } else {
        ++_heightCount;
    }
    _heightSum += height;
    _heights.insert(key, height);
    _rowsDirty = true;
    return true;
}

void LazyCardsBase::_drop(int index) {
    _discard(_built.take(index));
}

void LazyCardsBase::_discard(QWidget* card) {
    if (!card) return;
    // Deleted the next turn, once its events are done: the card may be the one whose button
    // started the change. Not taken out of the tree before: a widget taken out of a window
    // with a style sheet has its style matched anew, with all its children, which cost as much
    // as building the card had. A timer of the list's own rather than deleteLater(): the same
    // turn later here, where nothing runs a nested event loop, and also when the events are
    // not run by exec().
    card->hide();
    _discarded.append(card);
    _sweep.start();
}

void LazyCardsBase::_sweepDiscarded() {
    for (const QPointer<QWidget>& card : std::exchange(_discarded, {})) delete card.data();
}

void LazyCardsBase::_chainFocus() {
    QWidget* previous = _focusHead;
    const QList<QWidget*> cards = builtCards();
    // Raised in item order, the children are listed in it too (what findChildren and screen
    // readers go by); the cards never overlap, so nothing else changes. Only when they are out
    // of that order: a raise repaints the card.
    if (!inChildOrder(this, cards)) {
        for (QWidget* card : cards) card->raise();
    }
    for (QWidget* card : cards) {
        // Only widgets that take focus can be ordered (setTabOrder ignores the others).
        for (QWidget* w : focusableIn(card)) {
            if (nextFocusable(previous) != w) QWidget::setTabOrder(previous, w);
            previous = w;
        }
    }
}

void LazyCardsBase::_itemsChanged(const QHash<int, int>& kept) {
    QHash<int, QPointer<QWidget>> built;
    for (auto it = _built.cbegin(); it != _built.cend(); ++it) {
        const auto to = kept.constFind(it.key());
        if (to == kept.cend() || !*it) {
            _discard(*it);
            continue;
        }
        built.insert(*to, *it);
    }
    _built = std::move(built);
    // Heights of items gone are forgotten; those of changed items are measured again when
    // their card is built.
    if (_fixedHeight > 0) {
        _finishItemsChanged();
        return;
    }
    QHash<QString, int> heights;
    QList<int> heightAt(_count(), -1);
    qint64 sum = 0;
    for (int i = 0; i < _count(); ++i) {
        const QString key = _key(i);
        const auto at = _heights.constFind(key);
        if (at == _heights.cend()) continue;
        heightAt[i] = *at;
        if (heights.contains(key)) continue;
        heights.insert(key, *at);
        sum += *at;
    }
    _heightAt = std::move(heightAt);
    if (heights.size() > 0 || _heights.isEmpty()) {
        _heightSum = sum;
        _heightCount = int(heights.size());
        _heights = std::move(heights);
    } else {
        // Nothing in common: the old cards still tell how tall cards of this list are.
        _heights.clear();
    }
    _finishItemsChanged();
}

void LazyCardsBase::_finishItemsChanged() {
    for (auto it = _built.cbegin(); it != _built.cend(); ++it) _refresh(it.key(), *it);
    _rowsDirty = true;
    _place();
    // The keyboard follows the new order even where no card was built or dropped.
    _chainFocus();
}

// ---- reading back ----------------------------------------------------------------------------

QWidget* LazyCardsBase::cardAt(int index) const {
    return _built.value(index);
}

QList<int> LazyCardsBase::builtIndexes() const {
    QList<int> out;
    out.reserve(_built.size());
    for (auto it = _built.cbegin(); it != _built.cend(); ++it)
        if (*it) out.append(it.key());
    std::sort(out.begin(), out.end());
    return out;
}

QList<QWidget*> LazyCardsBase::builtCards() const {
    QList<QWidget*> out;
    for (int index : builtIndexes()) out.append(_built.value(index));
    return out;
}

void LazyCardsBase::scrollToIndex(int index) {
    if (index < 0 || index >= _count()) return;
    // The cards measured on the way may move the target: scrolled again until it stays. The
    // target is built first, whatever the time.
    _wanted = index;
    for (int round = 0; round < kPlaceRounds; ++round) {
        const QRect target = cardRect(index);
        bool scrolled = false;
        for (const auto& area : _areas) {
            if (!area) continue;
            QScrollBar* bar = area->verticalScrollBar();
            const QPoint inPort = mapTo(area->viewport(), target.topLeft());
            const int portHeight = area->viewport()->height();
            const int before = bar->value();
            if (inPort.y() < 0) {
                bar->setValue(bar->value() + inPort.y());
            } else if (inPort.y() + target.height() > portHeight) {
                bar->setValue(bar->value() + inPort.y() + target.height() - portHeight);
            }
            scrolled = bar->value() != before;
            break;  // the nearest area scrolls; it brings the card into the others' view
        }
        _place();
        if (!scrolled && cardAt(index)) break;
    }
    _wanted = -1;
}
