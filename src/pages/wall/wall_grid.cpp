/*
 * Shows the wall's entries as a lazily built list of cards and paints the glow of highlighted
 * cards behind them. Entries go straight to the list, which calls back to make a card or bring one
 * up to date. Lookups by card or position see only the cards built at that moment. A card's glow
 * is painted here, so a change of its level has to reach glowChanged.
 */
#include "pages/wall/wall_grid.h"

#include <QPainter>
#include <QVBoxLayout>

#include "pages/wall/monitor_wall_page.h"
#include "pages/wall/wall_card.h"
#include "widgets/lazy_cards.h"

MonitorWallGrid::MonitorWallGrid(MakeFn make, RefreshFn refresh, QWidget* parent)
    : QWidget(parent),
      _list(new LazyCards<WallEntry>(
          [](const WallEntry& e) { return e.id; },
          // A card follows its server wherever it moves; refresh brings it up to date.
          [](const WallEntry&, const WallEntry&) { return true; },
          [make = std::move(make)](const WallEntry& e) -> QWidget* { return make(e); })) {
    _list->setObjectName(QStringLiteral("wallCards"));
    // The cast is unchecked, here and in cards() and setKeepBuilt: make must return nothing but
    // WallCards.
    _list->setRefresh([refresh = std::move(refresh)](QWidget* card, const WallEntry& e) {
        refresh(static_cast<WallCard*>(card), e);
    });
    _list->setSpacing(MonitorWallPage::tileGap);
    _list->setMaximumCardWidth(MonitorWallPage::maxTileWidth);
    _list->setFixedCardHeight(WallCard::tileHeight);
    _list->setBuildMargin(MonitorWallPage::buildMargin);
    auto* column = new QVBoxLayout(this);
    const int margin = MonitorWallPage::gridMargin;
    column->setContentsMargins(margin, 0, margin, margin);
    column->setSpacing(0);
    column->addWidget(_list);
    column->addStretch(1);
}

void MonitorWallGrid::setEntries(QList<WallEntry> entries) {
    _list->setItems(std::move(entries));
}

const QList<WallEntry>& MonitorWallGrid::entries() const {
    return _list->items();
}

QList<WallCard*> MonitorWallGrid::cards() const {
    QList<WallCard*> out;
    for (QWidget* card : _list->builtCards()) out.append(static_cast<WallCard*>(card));
    return out;
}

int MonitorWallGrid::placeOf(const WallCard* card) const {
    if (!card) return -1;
    for (int index : _list->builtIndexes())
        if (_list->cardAt(index) == card) return index;
    return -1;
}

WallCard* MonitorWallGrid::cardAt(QPoint globalPos) const {
    // A card has no child widgets, so the deepest child under the pointer is the card itself; a
    // gap gives null or another widget, which the cast turns into null.
    QWidget* hit = _list->childAt(_list->mapFromGlobal(globalPos));
    auto* card = qobject_cast<WallCard*>(hit);
    return card && placeOf(card) >= 0 ? card : nullptr;
}

void MonitorWallGrid::setKeepBuilt(std::function<bool(const WallCard*)> keep) {
    _list->setKeepBuilt([keep = std::move(keep)](const QWidget* card) {
        return keep(static_cast<const WallCard*>(card));
    });
}

QRect MonitorWallGrid::_glowRect(WallCard* card) const {
    // Card geometry is relative to the list: a card at (10, 20) in a list at (5, 0) lies at (15,
    // 20) here.
    return card->geometry().translated(_list->pos());
}

void MonitorWallGrid::glowChanged(WallCard* card) {
    // The margins must cover all that paintGlow draws, or traces stay behind; a 300 by 196 card
    // repaints 364 by 268.
    update(_glowRect(card).adjusted(-32, -32, 32, 40));
}

void MonitorWallGrid::paintEvent(QPaintEvent*) {
    QPainter p(this);
    for (WallCard* card : cards()) {
        if (card->highlightLevel() > 0)
            WallCard::paintGlow(p, _glowRect(card), card->highlightLevel());
    }
}
