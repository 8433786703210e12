/*
 * Arranges items in rows that wrap at the available width. _arrange() holds all the row logic:
 * heightForWidth() runs it without moving anything and setGeometry() runs it to place the items,
 * so the promised height and the real rows follow the same rules. Items that report themselves
 * empty, such as hidden widgets, take neither room nor spacing in a row. The layout owns its items
 * until takeAt() hands them out.
 */
#include "widgets/flow_layout.h"

#include <QWidget>
#include <algorithm>

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing, bool alignRight)
    : QLayout(parent), _hSpacing(hSpacing), _vSpacing(vSpacing), _alignRight(alignRight) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    _items.append(item);
}

// Null past the end is required: Qt walks a layout's items by counting up until it gets null.
QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < _items.size() ? _items[index] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const {
    return _arrange(QRect(0, 0, width, 0), false);
}

// The narrowest usable layout has one item per row, so the largest minimum width and height are
// enough here; the real height comes from heightForWidth().
QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : _items) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    // One line when there is room for it.
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : _items) {
        if (item->isEmpty()) continue;
        // Spacing goes only between items: widths 40 and 60 with a spacing of 6 give 106.
        width += (width ? _hSpacing : 0) + item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    _arrange(rect, true);
}

int FlowLayout::_arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    struct Placed {
        QLayoutItem* item;
        QSize size;
    };
    QList<QList<Placed>> lines(1);
    int lineWidth = 0;
    for (QLayoutItem* item : _items) {
        if (item->isEmpty()) continue;
        // An item wider than the row is cut to the row's width. The floor of 1 keeps the bound
        // positive when the area has no width; the large second value leaves heights practically
        // unlimited.
        const QSize size = item->sizeHint().boundedTo(QSize(std::max(1, area.width()), 1 << 20));
        // A lineWidth of 0 means the row is still empty, so its first item never wraps. With 100
        // available and a spacing of 6, widths 40 and 50 make 96; a further 30 would need 132 and
        // starts a new row.
        const int needed = lineWidth ? lineWidth + _hSpacing + size.width() : size.width();
        if (lineWidth && needed > area.width()) {
            lines.append(QList<Placed>());
            lineWidth = size.width();
        } else {
            lineWidth = needed;
        }
        lines.last().append({item, size});
    }
    int y = area.y();
    for (const auto& line : lines) {
        if (line.isEmpty()) continue;
        int width = 0;
        int height = 0;
        for (const Placed& p : line) {
            width += (width ? _hSpacing : 0) + p.size.width();
            height = std::max(height, p.size.height());
        }
        int x = _alignRight ? area.x() + std::max(0, area.width() - width) : area.x();
        for (const Placed& p : line) {
            if (apply) {
                // Centred in its row: an item 20 high in a row of 30 sits 5 lower.
                p.item->setGeometry(QRect(QPoint(x, y + (height - p.size.height()) / 2), p.size));
            }
            x += p.size.width() + _hSpacing;
        }
        y += height + _vSpacing;
    }
    // Takes back the spacing added after the last row: two rows of 20 spaced 6 advance y by 52 but
    // use 46. Without rows the result is just the margins.
    const int used = y - area.y() - (y > area.y() ? _vSpacing : 0);
    const QMargins m = contentsMargins();
    return used + m.top() + m.bottom();
}
