/*
 * Sums and clipping for widgets that paint by hand; nothing is kept between calls.
 */
#include "widgets/paint_support.h"

#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>

QColor mixColor(const QColor& from, const QColor& to, qreal t) {
    if (t <= 0) return from;
    if (t >= 1) return to;
    const auto lerp = [t](qreal x, qreal y) { return x + (y - x) * t; };
    return QColor::fromRgbF(
        float(lerp(from.redF(), to.redF())), float(lerp(from.greenF(), to.greenF())),
        float(lerp(from.blueF(), to.blueF())), float(lerp(from.alphaF(), to.alphaF())));
}

QRectF hairlineRect(const QRect& r) {
    return QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5);
}

void paintInBands(QPainter& p, const QRectF& area, const std::function<void()>& draw, int rows) {
    // An area 50 high from 0 at ratio 1.5 covers device rows 0 to 75; at 24 rows a band, draw()
    // runs four times, the last for rows 72 to 75. It must paint the same picture each time, and
    // `rows` must be above zero for the loop to advance.
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // On whole device pixels, the area widened to them: a band's edge cuts between pixels.
    const int top = int(std::floor(area.top() * ratio));
    const int bottom = int(std::ceil(area.bottom() * ratio));
    const qreal left = std::floor(area.left() * ratio) / ratio;
    const qreal right = std::ceil(area.right() * ratio) / ratio;
    for (int row = top; row < bottom; row += rows) {
        const int end = std::min(row + rows, bottom);
        p.save();
        // Intersecting keeps the caller's own clip in force.
        p.setClipRect(QRectF(QPointF(left, row / ratio), QPointF(right, end / ratio)),
                      Qt::IntersectClip);
        draw();
        p.restore();
    }
}
