#pragma once
// Glyphs and marks of the monitoring pages that the kit's icon set lacks: a speedometer, a
// heart-rate monitor, a sparkle and an equalizer, drawn on the kit's 24-unit grid with its
// round strokes so they sit beside kit icons unnoticed; and the glowing status dot, which its
// owner paints itself because its halo reaches past any widget the dot would fill.
#include <QColor>
#include <QRectF>
#include <QWidget>
#include <variant>

#include "widgets/kit_icons.h"

class QPainter;

enum class MonitorGlyph {
    Speedometer,
    HeartMonitor,
    Sparkle,
    Equalizer,
};

// Either a kit icon or one of the glyphs above.
using AnyIcon = std::variant<KitIcon, MonitorGlyph>;

void paintMonitorGlyph(QPainter& painter, const QRectF& rect, MonitorGlyph glyph,
                       const QColor& color);
void paintAnyIcon(QPainter& painter, const QRectF& rect, const AnyIcon& icon, const QColor& color);

// A filled dot with a soft halo of its own colour (`glowOpacity` at the dot's edge, fading out
// over `blur` pixels).
void paintGlowDot(QPainter& painter, QPointF centre, qreal diameter, const QColor& color,
                  qreal glowOpacity = 0.5, qreal blur = 6);

// One icon of either kind at a fixed size.
class AnyIconView : public QWidget {
    Q_OBJECT
public:
    AnyIconView(AnyIcon icon, const QColor& color, int size, QWidget* parent = nullptr);
    AnyIcon icon() const { return _icon; }
    QColor color() const { return _color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AnyIcon _icon;
    QColor _color;
};
