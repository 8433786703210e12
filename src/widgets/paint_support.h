#pragma once
// Small sums that hand-painted widgets share.
#include <QColor>
#include <QRect>
#include <QRectF>

// `from` blended toward `to` by `t`, alpha included; `t` outside 0…1 is held at the nearer end.
QColor mixColor(const QColor& from, const QColor& to, qreal t);

// A rectangle inset by half a pixel so a 1-pixel pen lands on whole pixels.
QRectF hairlineRect(const QRect& r);
