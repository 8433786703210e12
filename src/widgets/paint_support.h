#pragma once
// Small sums that hand-painted widgets share.
#include <QColor>
#include <QRect>
#include <QRectF>
#include <functional>

class QPainter;

// `from` blended toward `to` by `t`, alpha included; `t` outside 0…1 is held at the nearer end.
QColor mixColor(const QColor& from, const QColor& to, qreal t);

// A rectangle inset by half a pixel so a 1-pixel pen lands on whole pixels.
QRectF hairlineRect(const QRect& r);

// Runs `draw` once per band of `area` (in coordinates whose origin is on a device pixel, as a
// widget's own are), `rows` device rows tall at most, clipped to it. Qt shares out a fill of 96
// spans or more with a translucent brush to its painting threads, and on a busy machine the
// hand-over costs far more than the fill; an antialiased box gives some three spans a row,
// one with round ends many more. Clipping leaves every pixel as it was.
void paintInBands(QPainter& p, const QRectF& area, const std::function<void()>& draw,
                  int rows = 24);
