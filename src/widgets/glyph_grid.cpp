/*
 * Maps drawing code onto a fixed square grid, so glyphs are described in grid units and scale with
 * their rectangle. paintOnGlyphGrid() sets up the transform and pen around a callback.
 */
#include "widgets/glyph_grid.h"

#include <QPainter>
#include <QtMath>

namespace {

constexpr qreal kGrid = 24.0;
constexpr qreal kStroke = 1.9;

}  // namespace

QPointF onCircle(QPointF c, qreal r, qreal degrees) {
    const qreal a = qDegreesToRadians(degrees);
    // Screen y grows downwards, hence the minus: 90 degrees gives the point straight above `c`.
    return {c.x() + r * qCos(a), c.y() - r * qSin(a)};
}

void filledDot(QPainter& p, const QColor& color, QPointF c, qreal r) {
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(c, r, r);
    p.restore();
}

void paintOnGlyphGrid(QPainter& painter, const QRectF& rect, const QColor& color,
                      const std::function<void(QPainter&)>& draw) {
    if (rect.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(rect.width(), rect.height());
    painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    // The pen scales too: a side of 48 doubles everything, making the stroke 3.8 pixels.
    painter.scale(side / kGrid, side / kGrid);
    painter.setPen(QPen(color, kStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    draw(painter);
    painter.restore();
}
