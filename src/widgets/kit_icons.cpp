/*
 * Draws the kit's glyphs as vector shapes and offers them as direct painting, as a QIcon and as a
 * small widget. Both KitIconView and the QIcon rendering go through paintKitIcon(), which hands
 * paintGlyph() to paintOnGlyphGrid() as a callback, so a glyph is described once in fixed grid
 * coordinates whatever size it is shown at. paintGlyph() sets no pen: its strokes use the one the
 * painter arrives with, and the colour argument serves the filled dots and arrow heads. kitQIcon()
 * keeps the icons it has rendered and hands out copies.
 */
#include "widgets/kit_icons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>
#include <cmath>

#include "theme/app_theme.h"
#include "widgets/glyph_grid.h"

namespace {

// A filled arrow head at the end of an arc that runs counter-clockwise (or clockwise).
void arcArrow(QPainter& p, const QColor& color, QPointF c, qreal r, qreal degrees, bool ccw) {
    // Angles follow Qt's arcs: 0 is at three o'clock and they grow counter-clockwise. Since y
    // grows downwards on screen, the sine terms below are negated.
    const qreal a = qDegreesToRadians(degrees);
    const QPointF at = onCircle(c, r, degrees);
    // The direction of counter-clockwise travel at that point: at 90 degrees, the top of the
    // circle, it is (-1, 0), to the left.
    QPointF tangent(-qSin(a), -qCos(a));
    if (!ccw) tangent = -tangent;
    const QPointF normal(qCos(a), -qSin(a));
    QPolygonF head;
    // The tip lies 3.2 ahead of the arc's end, and the base reaches 3 to either side of the rim.
    head << at + tangent * 3.2 << at + normal * 3.0 << at - normal * 3.0;
    // The brush is restored afterwards, so shapes drawn later in the same glyph are not filled by
    // it.
    p.save();
    p.setBrush(color);
    p.drawPolygon(head);
    p.restore();
}

void line(QPainter& p, qreal x1, qreal y1, qreal x2, qreal y2) {
    p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

void polyline(QPainter& p, std::initializer_list<QPointF> points) {
    p.drawPolyline(QPolygonF(QList<QPointF>(points)));
}

void polygon(QPainter& p, std::initializer_list<QPointF> points) {
    p.drawPolygon(QPolygonF(QList<QPointF>(points)));
}

QPainterPath cloudPath() {
    QPainterPath path;
    path.moveTo(7, 18.5);
    path.lineTo(17.5, 18.5);
    // The arc starts at 270 degrees, which is (17.5, 18.5), just where the base line ended.
    // arcTo() draws a straight line to its start when the two differ, as it does between the next
    // arcs.
    path.arcTo(QRectF(14, 11.5, 7, 7), 270, 180);
    path.arcTo(QRectF(6.5, 4.5, 11, 11), 20, 150);
    // Ends at 270 degrees on this circle, (7, 18.5), where the path began, so closing it adds no
    // visible edge.
    path.arcTo(QRectF(2.5, 9.5, 9, 9), 100, 170);
    path.closeSubpath();
    return path;
}

QPainterPath eyePath() {
    QPainterPath path;
    path.moveTo(2.5, 12);
    // The two lids mirror each other about y = 12, with control points 5.8 above and below. A
    // curve reaches three quarters of that, so the upper lid peaks at 7.65.
    path.cubicTo(5.5, 6.2, 18.5, 6.2, 21.5, 12);
    path.cubicTo(18.5, 17.8, 5.5, 17.8, 2.5, 12);
    path.closeSubpath();
    return path;
}

QPainterPath gearPath() {
    QPainterPath path;
    const QPointF c(12, 12);
    bool first = true;
    for (int i = 0; i < 8; ++i) {
        // Eight teeth, 45 degrees apart. Each has four corners: foot, tip, tip, foot, at radius
        // 6.8 or 9.3. For i = 1 they lie at 30, 36, 54 and 60 degrees; the line on to the next
        // tooth's foot at 75 forms the valley.
        const qreal a = i * 45.0;
        for (const auto& [da, r] : {std::pair{-15.0, 6.8}, {-9.0, 9.3}, {9.0, 9.3}, {15.0, 6.8}}) {
            const QPointF pt = onCircle(c, r, a + da);
            // The first corner has to be a moveTo(): a lineTo() on an empty path would draw from
            // (0, 0).
            if (first) {
                path.moveTo(pt);
                first = false;
            } else {
                path.lineTo(pt);
            }
        }
    }
    path.closeSubpath();
    return path;
}

void paintGlyph(QPainter& p, KitIcon icon, const QColor& color) {
    // There is no default branch, so a compiler that warns about unhandled enum values can point
    // out a new KitIcon without a drawing. Until it has a case, such a value paints nothing.
    switch (icon) {
        case KitIcon::None:
            break;
        case KitIcon::Search:
            p.drawEllipse(QPointF(10.5, 10.5), 6.2, 6.2);
            // The handle starts about 6.6 from the centre of the lens, just outside its radius of
            // 6.2.
            line(p, 15.2, 15.2, 20.5, 20.5);
            break;
        case KitIcon::Refresh:
            // drawArc() counts in sixteenths of a degree, while the path arcs in this switch take
            // whole degrees. The sweep runs from 60 to 60 + 265 = 325, and the arrow head sits at
            // that same 325 on the same circle of radius 7.
            p.drawArc(QRectF(5, 5, 14, 14), 60 * 16, 265 * 16);
            arcArrow(p, color, {12, 12}, 7, 325, true);
            break;
        case KitIcon::CloudOff:
            p.drawPath(cloudPath());
            line(p, 3.5, 3.5, 20.5, 20.5);
            break;
        case KitIcon::Cloud:
            p.drawPath(cloudPath());
            break;
        case KitIcon::Add:
            line(p, 12, 5, 12, 19);
            line(p, 5, 12, 19, 12);
            break;
        case KitIcon::Edit:
            polygon(p, {{4, 20}, {4.6, 16.2}, {15.5, 5.3}, {18.7, 8.5}, {7.8, 19.4}});
            // Runs parallel to the pencil's blunt end, with both ends on its long sides: x + y is
            // 20.8 along one side and 27.2 along the other.
            line(p, 13.3, 7.5, 16.5, 10.7);
            break;
        case KitIcon::Delete:
            line(p, 4, 7, 20, 7);
            polyline(p, {{9, 7}, {9, 4.5}, {15, 4.5}, {15, 7}});
            polyline(p, {{6, 7}, {7, 20}, {17, 20}, {18, 7}});
            line(p, 10, 11, 10, 16);
            line(p, 14, 11, 14, 16);
            break;
        case KitIcon::Close:
            line(p, 6, 6, 18, 18);
            line(p, 18, 6, 6, 18);
            break;
        case KitIcon::Check:
            polyline(p, {{5, 12.5}, {10, 17.5}, {19, 7}});
            break;
        case KitIcon::CheckCircle:
            p.drawEllipse(QPointF(12, 12), 9, 9);
            polyline(p, {{8, 12.3}, {11, 15.3}, {16.2, 9.2}});
            break;
        case KitIcon::Error:
            p.drawEllipse(QPointF(12, 12), 9, 9);
            line(p, 12, 7.5, 12, 12.8);
            filledDot(p, color, {12, 16.3}, 1.2);
            break;
        case KitIcon::Warning:
            polygon(p, {{12, 3.8}, {21, 19.5}, {3, 19.5}});
            line(p, 12, 9.5, 12, 13.8);
            filledDot(p, color, {12, 16.8}, 1.1);
            break;
        case KitIcon::Info:
            p.drawEllipse(QPointF(12, 12), 9, 9);
            line(p, 12, 11, 12, 16.5);
            filledDot(p, color, {12, 7.8}, 1.2);
            break;
        case KitIcon::At: {
            p.drawEllipse(QPointF(12, 12), 3.6, 3.6);
            QPainterPath path;
            // One stroke: down the stem that touches the inner circle at x = 15.6, through the
            // hook to (20.5, 12), then round the outer circle. That circle's 0 degrees is also
            // (20.5, 12), so the join is seamless; stopping at 305 leaves the opening at the lower
            // right.
            path.moveTo(15.6, 8.4);
            path.lineTo(15.6, 13.8);
            path.cubicTo(15.6, 16.8, 20.5, 16.8, 20.5, 12);
            path.arcTo(QRectF(3.5, 3.5, 17, 17), 0, 305);
            p.drawPath(path);
            break;
        }
        case KitIcon::Key:
            p.drawEllipse(QPointF(7.5, 12), 4, 4);
            // Starts at the rim of the bow: 7.5 + 4 = 11.5.
            line(p, 11.5, 12, 21, 12);
            line(p, 18.5, 12, 18.5, 15.5);
            line(p, 15.5, 12, 15.5, 14.5);
            break;
        case KitIcon::Lock: {
            p.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
            QPainterPath path;
            path.moveTo(8, 11);
            path.lineTo(8, 8);
            // From (8, 8) the negative sweep goes clockwise over the top to (16, 8). A positive
            // one would hang the shackle downwards.
            path.arcTo(QRectF(8, 4, 8, 8), 180, -180);
            path.lineTo(16, 11);
            p.drawPath(path);
            filledDot(p, color, {12, 16}, 1.3);
            break;
        }
        case KitIcon::Eye:
            p.drawPath(eyePath());
            p.drawEllipse(QPointF(12, 12), 3, 3);
            break;
        case KitIcon::EyeOff:
            p.drawPath(eyePath());
            p.drawEllipse(QPointF(12, 12), 3, 3);
            line(p, 4, 4, 20, 20);
            break;
        case KitIcon::Tune:
            line(p, 4, 7, 20, 7);
            line(p, 4, 12, 20, 12);
            line(p, 4, 17, 20, 17);
            // The knobs come after the lines so that they lie on top of them.
            filledDot(p, color, {15, 7}, 2.3);
            filledDot(p, color, {8.5, 12}, 2.3);
            filledDot(p, color, {13, 17}, 2.3);
            break;
        case KitIcon::Hub: {
            const QPointF c(12, 12.5);
            const QPointF sats[] = {{12, 4}, {4.6, 17}, {19.4, 17}};
            p.drawEllipse(c, 3, 3);
            for (const QPointF& s : sats) {
                p.drawEllipse(s, 2.2, 2.2);
                const QPointF d = s - c;
                const qreal len = std::hypot(d.x(), d.y());
                // The link is trimmed by both radii, so it runs from rim to rim and does not enter
                // the circles. For the top satellite, 8.5 away, it goes from y = 9.5 to y = 6.2.
                p.drawLine(c + d * (3.0 / len), s - d * (2.2 / len));
            }
            break;
        }
        case KitIcon::Desktop:
            p.drawRoundedRect(QRectF(3, 4, 18, 12), 1.5, 1.5);
            line(p, 12, 16, 12, 20);
            line(p, 8, 20, 16, 20);
            break;
        case KitIcon::Server:
            p.drawRoundedRect(QRectF(4, 4, 16, 7), 1.5, 1.5);
            p.drawRoundedRect(QRectF(4, 13, 16, 7), 1.5, 1.5);
            filledDot(p, color, {7.5, 7.5}, 1.1);
            filledDot(p, color, {7.5, 16.5}, 1.1);
            line(p, 11, 7.5, 16.5, 7.5);
            line(p, 11, 16.5, 16.5, 16.5);
            break;
        case KitIcon::Terminal:
            p.drawRoundedRect(QRectF(3, 5, 18, 14), 2, 2);
            polyline(p, {{7, 9.5}, {10, 12}, {7, 14.5}});
            line(p, 12, 15, 16.5, 15);
            break;
        case KitIcon::Folder:
            polygon(p, {{3, 6}, {9.5, 6}, {11.5, 8.5}, {21, 8.5}, {21, 18.5}, {3, 18.5}});
            break;
        case KitIcon::File:
            polygon(p, {{6, 3}, {14, 3}, {19, 8}, {19, 21}, {6, 21}});
            // The turned-down corner: it shares both its ends with the slanted edge of the
            // outline.
            polyline(p, {{14, 3}, {14, 8}, {19, 8}});
            break;
        case KitIcon::Download:
            line(p, 12, 4, 12, 15);
            polyline(p, {{7.5, 10.5}, {12, 15}, {16.5, 10.5}});
            line(p, 5, 19.5, 19, 19.5);
            break;
        case KitIcon::Upload:
            line(p, 12, 15, 12, 4);
            polyline(p, {{7.5, 8.5}, {12, 4}, {16.5, 8.5}});
            line(p, 5, 19.5, 19, 19.5);
            break;
        case KitIcon::Play:
            polygon(p, {{8, 5}, {19, 12}, {8, 19}});
            break;
        case KitIcon::Stop:
            p.drawRoundedRect(QRectF(6, 6, 12, 12), 2, 2);
            break;
        case KitIcon::Pause:
            line(p, 9, 6, 9, 18);
            line(p, 15, 6, 15, 18);
            break;
        case KitIcon::Settings:
            p.drawPath(gearPath());
            p.drawEllipse(QPointF(12, 12), 3, 3);
            break;
        case KitIcon::Shield: {
            QPainterPath path;
            path.moveTo(12, 3);
            path.lineTo(19.5, 6);
            path.lineTo(19.5, 11.5);
            path.cubicTo(19.5, 16, 16.5, 19.5, 12, 21);
            // Mirrors the right half about x = 12, so a change to one side needs the same change
            // on the other.
            path.cubicTo(7.5, 19.5, 4.5, 16, 4.5, 11.5);
            path.lineTo(4.5, 6);
            path.closeSubpath();
            p.drawPath(path);
            break;
        }
        case KitIcon::Clock:
            p.drawEllipse(QPointF(12, 12), 9, 9);
            polyline(p, {{12, 7}, {12, 12}, {15.5, 14}});
            break;
        case KitIcon::Copy:
            p.drawRoundedRect(QRectF(9, 9, 11, 12), 2, 2);
            // The sheet behind starts and ends on the edges of the front one, at (9, 15) and (15,
            // 9), so its hidden corner is left out.
            polyline(p, {{9, 15}, {5, 15}, {5, 4}, {15, 4}, {15, 9}});
            break;
        case KitIcon::Link:
            // Two capsules, the radius being half the height of 7. They overlap between x = 10.5
            // and 13.5, which makes them look linked.
            p.drawRoundedRect(QRectF(2.5, 8.5, 11, 7), 3.5, 3.5);
            p.drawRoundedRect(QRectF(10.5, 8.5, 11, 7), 3.5, 3.5);
            break;
        case KitIcon::Chart:
            polyline(p, {{4, 4}, {4, 20}, {20, 20}});
            polyline(p, {{7.5, 15.5}, {11, 10.5}, {14, 13.5}, {19, 7}});
            break;
        case KitIcon::Bolt:
            polygon(p,
                    {{13, 2.5}, {5.5, 13.5}, {11.5, 13.5}, {10.5, 21.5}, {18.5, 10}, {12.5, 10}});
            break;
        case KitIcon::Memory:
            p.drawRoundedRect(QRectF(5, 5, 14, 14), 2, 2);
            p.drawRect(QRectF(9, 9, 6, 6));
            // Each pass draws one pin on all four sides, so v serves as x for the top and bottom
            // pins and as y for the left and right ones. The pins end at the body's edges, 5 and
            // 19.
            for (const qreal v : {9.0, 12.0, 15.0}) {
                line(p, v, 2.5, v, 5);
                line(p, v, 19, v, 21.5);
                line(p, 2.5, v, 5, v);
                line(p, 19, v, 21.5, v);
            }
            break;
        case KitIcon::Storage:
            p.drawRoundedRect(QRectF(3, 13, 18, 7), 2, 2);
            polyline(p, {{4.5, 13}, {7.5, 5}, {16.5, 5}, {19.5, 13}});
            filledDot(p, color, {16.5, 16.5}, 1.1);
            break;
        case KitIcon::Network:
            p.drawRect(QRectF(9, 3, 6, 5));
            p.drawRect(QRectF(3, 16, 6, 5));
            p.drawRect(QRectF(15, 16, 6, 5));
            line(p, 12, 8, 12, 12);
            // The branch rises from the middle of each lower box, x = 6 and x = 18, and meets the
            // stem of the upper box at y = 12.
            polyline(p, {{6, 16}, {6, 12}, {18, 12}, {18, 16}});
            break;
        case KitIcon::Logout:
            polyline(p, {{10, 4}, {5, 4}, {5, 20}, {10, 20}});
            line(p, 9, 12, 20, 12);
            polyline(p, {{16, 8}, {20, 12}, {16, 16}});
            break;
        case KitIcon::Back:
            line(p, 19, 12, 5, 12);
            polyline(p, {{11, 6}, {5, 12}, {11, 18}});
            break;
        case KitIcon::Forward:
            line(p, 5, 12, 19, 12);
            polyline(p, {{13, 6}, {19, 12}, {13, 18}});
            break;
        case KitIcon::More:
            filledDot(p, color, {12, 5.5}, 1.7);
            filledDot(p, color, {12, 12}, 1.7);
            filledDot(p, color, {12, 18.5}, 1.7);
            break;
        case KitIcon::Filter:
            polygon(p, {{4, 5}, {20, 5}, {14, 12.5}, {14, 19}, {10, 17}, {10, 12.5}});
            break;
        case KitIcon::Globe:
            p.drawEllipse(QPointF(12, 12), 9, 9);
            // As tall as the rim, so this meridian touches it at the top and the bottom.
            p.drawEllipse(QPointF(12, 12), 4, 9);
            line(p, 3, 12, 21, 12);
            break;
        case KitIcon::Bell: {
            QPainterPath path;
            path.moveTo(6, 17);
            path.lineTo(6, 11);
            path.cubicTo(6, 7.5, 8.5, 5, 12, 5);
            path.cubicTo(15.5, 5, 18, 7.5, 18, 11);
            path.lineTo(18, 17);
            p.drawPath(path);
            line(p, 4.5, 17, 19.5, 17);
            line(p, 12, 3, 12, 5);
            // The lower half of a small circle, from its left end through the bottom to the right.
            p.drawArc(QRectF(10, 18, 4, 4), 180 * 16, 180 * 16);
            break;
        }
        case KitIcon::List:
            for (const qreal y : {6.0, 12.0, 18.0}) {
                line(p, 9, y, 20, y);
                filledDot(p, color, {4.8, y}, 1.3);
            }
            break;
        case KitIcon::Grid:
            // Cells of 7 placed 9 apart leave a gap of 2 between them.
            for (const QPointF& o :
                 {QPointF(4, 4), QPointF(13, 4), QPointF(4, 13), QPointF(13, 13)}) {
                p.drawRoundedRect(QRectF(o, QSizeF(7, 7)), 1.5, 1.5);
            }
            break;
        case KitIcon::Power:
            // Going clockwise from 60 degrees by 300 ends at 120, which leaves a gap of 60 degrees
            // at the top for the bar.
            p.drawArc(QRectF(4.5, 5, 15, 15), 60 * 16, -300 * 16);
            line(p, 12, 3, 12, 11.5);
            break;
        case KitIcon::Inbox:
            polygon(p, {{3, 13}, {5.5, 5}, {18.5, 5}, {21, 13}, {21, 19}, {3, 19}});
            polyline(p, {{3, 13}, {8, 13}, {9.5, 15.5}, {14.5, 15.5}, {16, 13}, {21, 13}});
            break;
        case KitIcon::History: {
            // A clock face whose rim turns back into an arrow: what ran before.
            QPainterPath path;
            path.arcMoveTo(QRectF(3, 3, 18, 18), 160);
            path.arcTo(QRectF(3, 3, 18, 18), 160, -300);
            p.drawPath(path);
            arcArrow(p, color, {12, 12}, 9, 160, false);
            polyline(p, {{12, 7.5}, {12, 12}, {15, 14}});
            break;
        }
        case KitIcon::Calendar:
            p.drawRoundedRect(QRectF(4, 5.5, 16, 15), 2, 2);
            line(p, 4, 10, 20, 10);
            line(p, 8.5, 3.5, 8.5, 7);
            line(p, 15.5, 3.5, 15.5, 7);
            filledDot(p, color, {8.5, 14}, 1.1);
            filledDot(p, color, {12, 14}, 1.1);
            filledDot(p, color, {15.5, 14}, 1.1);
            break;
        case KitIcon::Tag:
            polygon(p, {{3.5, 4}, {11.5, 4}, {20.5, 13}, {13, 20.5}, {3.5, 11.5}});
            filledDot(p, color, {8, 8.5}, 1.4);
            break;
        case KitIcon::Swap:
            line(p, 4, 8, 19, 8);
            polyline(p, {{15.5, 4.5}, {19, 8}, {15.5, 11.5}});
            line(p, 20, 16, 5, 16);
            polyline(p, {{8.5, 12.5}, {5, 16}, {8.5, 19.5}});
            break;
        case KitIcon::Broadcast: {
            filledDot(p, color, {12, 12}, 2);
            QPainterPath waves;
            for (const qreal r : {5.0, 8.5}) {
                const QRectF box(12 - r, 12 - r, 2 * r, 2 * r);
                // arcMoveTo() goes to the start of an arc without drawing. Without it, the four
                // arcs in this one path would be joined by straight lines.
                waves.arcMoveTo(box, 135);
                // 135 to 225 degrees is the left side; -45 to 45 below is its mirror image on the
                // right.
                waves.arcTo(box, 135, 90);
                waves.arcMoveTo(box, -45);
                waves.arcTo(box, -45, 90);
            }
            p.drawPath(waves);
            break;
        }
        case KitIcon::Help: {
            p.drawEllipse(QPointF(12, 12), 9, 9);
            QPainterPath path;
            path.moveTo(9.3, 9.6);
            path.cubicTo(9.3, 6.2, 14.8, 6.2, 14.8, 9.6);
            // The hook ends at (12, 14), straight above the dot at y = 17.
            path.cubicTo(14.8, 11.8, 12, 11.8, 12, 14);
            p.drawPath(path);
            filledDot(p, color, {12, 17}, 1.2);
            break;
        }
        case KitIcon::Apps:
            // Three rows of three squares: a step of 6 with sides of 3.5 leaves gaps of 2.5.
            for (const qreal y : {4.5, 10.5, 16.5})
                for (const qreal x : {4.5, 10.5, 16.5})
                    p.drawRoundedRect(QRectF(x, y, 3.5, 3.5), 1, 1);
            break;
        case KitIcon::ArrowUp:
            line(p, 12, 19, 12, 5);
            polyline(p, {{6, 11}, {12, 5}, {18, 11}});
            break;
    }
}

}  // namespace

void paintKitIcon(QPainter& painter, const QRectF& rect, KitIcon icon, const QColor& color) {
    // Returns before the grid is set up, so the painter is left untouched for an empty icon.
    if (icon == KitIcon::None) return;
    paintOnGlyphGrid(painter, rect, color, [&](QPainter& p) { paintGlyph(p, icon, color); });
}

namespace {

QIcon renderKitQIcon(KitIcon icon, const QColor& color, int size) {
    QIcon result;
    // Four pixmaps go into the icon, normal and disabled at single and double density, so a dense
    // screen gets a sharp glyph and a disabled control a faint one. A size of 17 is rendered at 17
    // and at 34 pixels.
    for (const qreal ratio : {1.0, 2.0}) {
        for (const auto mode : {QIcon::Normal, QIcon::Disabled}) {
            QPixmap pixmap(QSize(size, size) * ratio);
            // Has to be set before the painter opens: the glyph is then drawn in a rectangle of
            // the logical size and fills the pixmap at either density.
            pixmap.setDevicePixelRatio(ratio);
            // A new QPixmap holds undefined pixels, so it has to be cleared before drawing.
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            const QColor c = mode == QIcon::Disabled ? AppTheme::alpha(color, 0.38) : color;
            paintKitIcon(painter, QRectF(0, 0, size, size), icon, c);
            // The painter has to release the pixmap before the icon takes its copy of it.
            painter.end();
            result.addPixmap(pixmap, mode);
        }
    }
    return result;
}

}  // namespace

QIcon kitQIcon(KitIcon icon, const QColor& color, int size) {
    // One icon per glyph, colour and size for the whole run: rows rebuilt at every reload ask
    // for the same few again and again, and each fresh pixmap would take new entries in Qt's
    // pixmap cache (the styles key it by pixmap) until the cache is full.
    static QHash<quint64, QIcon> made;
    // The colour with its alpha takes the upper 32 bits, the size the next 16 and the glyph the
    // lowest 16. Colour ff112233 at size 17 (hex 11) gives ff11223300110000 plus the glyph's
    // number. The colour is widened before the shift, since 32 bits cannot be shifted by 32, and
    // the quint16 casts keep each field from spilling into its neighbour.
    const quint64 key = quint64(color.rgba()) << 32 | quint64(quint16(size)) << 16 | quint16(icon);
    auto it = made.find(key);
    // insert() returns the new entry, so found and freshly made icons leave by the same return.
    // The table has no lock and QPixmap belongs to the GUI thread, so call this from there only.
    if (it == made.end()) it = made.insert(key, renderKitQIcon(icon, color, size));
    // The copy is cheap, as QIcon shares its data.
    return *it;
}

KitIconView::KitIconView(KitIcon icon, const QColor& color, int size, QWidget* parent)
    : QWidget(parent), _icon(icon), _color(color), _size(size) {
    setFixedSize(size, size);
    // Clicks pass through to the widget beneath, so an icon inside a row does not swallow them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void KitIconView::setIcon(KitIcon icon) {
    _icon = icon;
    // A repaint is enough, because the view's size is fixed and does not depend on the glyph.
    update();
}

void KitIconView::setColor(const QColor& color) {
    _color = color;
    update();
}

QSize KitIconView::sizeHint() const {
    return {_size, _size};
}

void KitIconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // KitIcon::None paints nothing, so the view then keeps its place as an empty square.
    paintKitIcon(painter, QRectF(rect()), _icon, _color);
}
