#pragma once
// The wall's cards in rows of equal tiles: at most MonitorWallPage::maxTileWidth wide,
// tileGap apart, gridMargin from the sides and below the last row. Only the cards in view
// (and a margin) exist; they are built as they scroll in and deleted as they leave. Behind a
// highlighted card it paints the glow the card cannot reach.
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class WallCard;
template <class Item>
class LazyCards;

// One place on the wall: the server shown there, by id and by its index in the page's list.
struct WallEntry {
    QString id;
    int index = 0;
};

class MonitorWallGrid : public QWidget {
public:
    using MakeFn = std::function<WallCard*(const WallEntry&)>;
    // Brings a kept card up to date with its entry (a reload, a move).
    using RefreshFn = std::function<void(WallCard*, const WallEntry&)>;

    MonitorWallGrid(MakeFn make, RefreshFn refresh, QWidget* parent = nullptr);

    // The places in order. A built card stays (and is refreshed) while its server keeps a
    // place in view; only the places newly in view get cards.
    void setEntries(QList<WallEntry> entries);
    const QList<WallEntry>& entries() const;

    // The built cards in the order of their places, and the place of a built card (-1: none).
    QList<WallCard*> cards() const;
    int placeOf(const WallCard* card) const;
    // The built card under a global point, if any.
    WallCard* cardAt(QPoint globalPos) const;
    // A card that answers true stays built while out of view.
    void setKeepBuilt(std::function<bool(const WallCard*)> keep);

    void glowChanged(WallCard* card);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect _glowRect(WallCard* card) const;

    LazyCards<WallEntry>* _list;
};
