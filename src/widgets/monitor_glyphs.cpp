/*
 * Paints small vector glyphs, either kind of icon through one call, and a dot with a halo. Glyph
 * coordinates are in grid units: paintMonitorGlyph() hands drawGlyph() to paintOnGlyphGrid() as a
 * callback along with the target rectangle. paintAnyIcon() picks the painter by the alternative
 * the variant holds, and AnyIconView is a fixed-size widget around that call.
 */
#include "widgets/monitor_glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>
#include <cmath>
#include <tuple>

#include "theme/app_theme.h"
#include "widgets/glyph_grid.h"

namespace {

void drawGlyph(QPainter& p, MonitorGlyph glyph, const QColor& color) {
    switch (glyph) {
        case MonitorGlyph::Speedometer: {
            // The centre of the arc's rectangle (3 + 9, 5 + 9), so the ticks and the needle share
            // the dial's middle.
            const QPointF c(12, 14);
            // An open dial: three quarters of a circle, the gap at the bottom.
            p.drawArc(QRectF(3, 5, 18, 18), -45 * 16, 270 * 16);
            // Five ticks 45 degrees apart, from radius 5.6 to 7.4, inside the arc's radius of 9.
            // The needle ends at 5.2, just short of them.
            for (const qreal a : {180.0, 135.0, 90.0, 45.0, 0.0}) {
                p.drawLine(onCircle(c, 7.4, a), onCircle(c, 5.6, a));
            }
            p.drawLine(c, onCircle(c, 5.2, 55));
            filledDot(p, color, c, 1.7);
            break;
        }
        case MonitorGlyph::HeartMonitor: {
            QPainterPath heart;
            // The outline starts and ends at the bottom tip. The last three curves mirror the
            // first three about x = 12, so a change on one side needs its twin: 2.5 pairs with
            // 21.5.
            heart.moveTo(12, 20);
            heart.cubicTo(4.5, 15, 2.5, 11.5, 2.5, 8.5);
            heart.cubicTo(2.5, 5.5, 4.8, 3.8, 7.2, 3.8);
            heart.cubicTo(9.2, 3.8, 11, 5, 12, 6.8);
            heart.cubicTo(13, 5, 14.8, 3.8, 16.8, 3.8);
            heart.cubicTo(19.2, 3.8, 21.5, 5.5, 21.5, 8.5);
            heart.cubicTo(21.5, 11.5, 19.5, 15, 12, 20);
            p.drawPath(heart);
            p.drawPolyline(
                QPolygonF({QPointF(5, 11.5), QPointF(8.5, 11.5), QPointF(10.2, 8.5),
                           QPointF(12.6, 14.5), QPointF(14.4, 11.5), QPointF(19, 11.5)}));
            break;
        }
        case MonitorGlyph::Sparkle: {
            // A four-pointed star with concave sides, and a small one above it.
            const auto star = [&p](QPointF c, qreal r, qreal waist) {
                QPainterPath path;
                path.moveTo(c.x(), c.y() - r);
                // Each side bends towards a control point near the centre, `waist` away on both
                // axes. A smaller waist gives thinner points; at half of r (4 for the large star)
                // the sides would be straight.
                path.quadTo(c.x() + waist, c.y() - waist, c.x() + r, c.y());
                path.quadTo(c.x() + waist, c.y() + waist, c.x(), c.y() + r);
                path.quadTo(c.x() - waist, c.y() + waist, c.x() - r, c.y());
                path.quadTo(c.x() - waist, c.y() - waist, c.x(), c.y() - r);
                p.drawPath(path);
            };
            star(QPointF(10.5, 13.5), 8, 1.6);
            star(QPointF(18.5, 5.5), 3, 0.6);
            break;
        }
        case MonitorGlyph::Equalizer:
            // Each entry is a slider's x, the top of its rail and the height of its knob. The
            // rails end at y = 20 and the knobs are strokes 5.2 units wide.
            for (const auto& [x, top, knob] :
                 {std::tuple{6.0, 4.0, 14.0}, {12.0, 4.0, 8.0}, {18.0, 4.0, 15.5}}) {
                p.drawLine(QPointF(x, top), QPointF(x, 20));
                p.drawLine(QPointF(x - 2.6, knob), QPointF(x + 2.6, knob));
            }
            break;
    }
}

}  // namespace

void paintMonitorGlyph(QPainter& painter, const QRectF& rect, MonitorGlyph glyph,
                       const QColor& color) {
    paintOnGlyphGrid(painter, rect, color, [&](QPainter& p) { drawGlyph(p, glyph, color); });
}

void paintAnyIcon(QPainter& painter, const QRectF& rect, const AnyIcon& icon, const QColor& color) {
    if (const auto* kit = std::get_if<KitIcon>(&icon)) {
        paintKitIcon(painter, rect, *kit, color);
    } else {
        // With two alternatives, whatever is not a KitIcon must be a MonitorGlyph. A third one
        // would need its own branch, as std::get throws on a mismatch.
        paintMonitorGlyph(painter, rect, std::get<MonitorGlyph>(icon), color);
    }
}

void paintGlowDot(QPainter& painter, QPointF centre, qreal diameter, const QColor& color,
                  qreal glowOpacity, qreal blur) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal r = diameter / 2;
    // Without a blur there is no halo to draw, and the test also keeps the stop below from
    // dividing by zero when the diameter is 0 too.
    if (blur > 0 && glowOpacity > 0) {
        QRadialGradient halo(centre, r + blur);
        halo.setColorAt(0, AppTheme::alpha(color, glowOpacity));
        // The halo keeps full strength up to the dot's edge and fades only beyond it. With
        // diameter 8 and blur 6 the edge is at 4 / 10 = 0.4 of the gradient.
        halo.setColorAt(r / (r + blur), AppTheme::alpha(color, glowOpacity));
        halo.setColorAt(1, AppTheme::alpha(color, 0));
        painter.setBrush(halo);
        painter.drawEllipse(centre, r + blur, r + blur);
    }
    painter.setBrush(color);
    painter.drawEllipse(centre, r, r);
    painter.restore();
}

AnyIconView::AnyIconView(AnyIcon icon, const QColor& color, int size, QWidget* parent)
    : QWidget(parent), _icon(icon), _color(color) {
    setFixedSize(size, size);
    // Clicks on the icon go to the widget beneath it, so an icon inside a button or row doesn't
    // swallow them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AnyIconView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintAnyIcon(p, QRectF(rect()), _icon, _color);
}
