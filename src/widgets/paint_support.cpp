#include "widgets/paint_support.h"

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
