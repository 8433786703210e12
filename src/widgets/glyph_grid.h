#pragma once
// The drawing grid that the kit icons and the monitor glyphs share: 24 × 24 units stroked with
// round 1.9-unit lines, so both sets read as one.
#include <QColor>
#include <QPointF>
#include <QRectF>
#include <functional>

class QPainter;

// The point `r` units from `c` at `degrees`, counted counter-clockwise from three o'clock.
QPointF onCircle(QPointF c, qreal r, qreal degrees);

// A filled dot of radius `r` at `c`; the painter's pen and brush are left as they were.
void filledDot(QPainter& p, const QColor& color, QPointF c, qreal r);

// Runs `draw` with the grid mapped onto the largest square centred in `rect`, the pen set to
// the grid's stroke in `color` and no brush; the painter is restored afterwards. An empty
// `rect` paints nothing.
void paintOnGlyphGrid(QPainter& painter, const QRectF& rect, const QColor& color,
                      const std::function<void(QPainter&)>& draw);
