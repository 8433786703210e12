#include "app/window_placement.h"

#include <QStyle>

namespace {

QSize clampedTo(QSize size, const QRect& area) {
    return size.boundedTo(area.size());
}

// Saved bounds still fit a screen when that screen holds their size and their top-left corner,
// so the whole window and its title bar can be reached.
std::optional<QRect> fittingScreen(const QRect& bounds, const QList<QRect>& screens) {
    for (const QRect& area : screens) {
        if (area.contains(bounds.topLeft()) && bounds.width() <= area.width() &&
            bounds.height() <= area.height())
            return area;
    }
    return std::nullopt;
}

}  // namespace

WindowPlacement placeWindow(const std::optional<QRectF>& saved, QSize defaultSize,
                            QSize minimumSize, const QList<QRect>& screens) {
    if (screens.isEmpty()) {
        const QRect rect = saved ? saved->toRect() : QRect(QPoint(0, 0), defaultSize);
        return {rect, minimumSize};
    }
    if (saved) {
        const QRect rect = saved->toRect();
        if (const auto area = fittingScreen(rect, screens)) {
            // Keep it wholly on that screen.
            QRect placed = rect;
            if (placed.right() > area->right()) placed.moveRight(area->right());
            if (placed.bottom() > area->bottom()) placed.moveBottom(area->bottom());
            return {placed, minimumSize.boundedTo(area->size())};
        }
    }
    const QRect& primary = screens.first();
    const QSize size = clampedTo(defaultSize, primary);
    return {QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, primary),
            minimumSize.boundedTo(primary.size())};
}
