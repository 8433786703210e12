#pragma once
// The painted pieces of the monitor wall: the card of one server, its meter rows, the header's
// pills and icon buttons.
//
// A wall may hold hundreds of cards and takes a stream of pushed samples, so a card is one
// widget that paints everything itself (no child labels, no graphics effects): a push repaints
// one card, and a reload that changes nothing repaints nothing. Every painted text is also in
// the card's accessible name, kept current.
#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <optional>

#include "models/workspace_records.h"
#include "widgets/kit_icons.h"
#include "widgets/marked_text.h"

class QVariantAnimation;

// One meter line of a card.
struct WallMeterRow {
    QString label;
    std::optional<double> percent;  // none fills nothing
    QString valueText;
    bool operator==(const WallMeterRow&) const = default;
};

// used / total in percent, clamped to 0..100; none when either is missing or total is 0 or less.
std::optional<double> wallPercent(std::optional<double> used, std::optional<double> total);
// Teal below 70, amber from 70, rose from 90, muted without a value.
QColor wallMeterColor(std::optional<double> percent);
// CPU, memory and disk of a sample; without one every row is empty and reads "—".
QList<WallMeterRow> wallMeterRows(const std::optional<MetricPoint>& metric);
// "负载 " and load1 with two decimals, or "负载 —".
QString wallLoadText(const std::optional<MetricPoint>& metric);
// "↓ <in>  ↑ <out>": the running byte counters, a missing one counting as 0.
QString wallTrafficText(const std::optional<MetricPoint>& metric);
// The sample as a wall row's "metric" object (members in the fixed order; times keep their zone:
// "Z" for UTC, nothing for a local time).
Json wallMetricToMap(const MetricPoint& metric);

// Glyphs the kit does not draw.
enum class WallGlyph { Kit, OpenInNew, FullScreen, FullScreenExit, Speed };

class WallCard : public QWidget {
    Q_OBJECT
public:
    WallCard(Server server, std::optional<MetricPoint> metric, QWidget* parent = nullptr);

    static constexpr int tileHeight = 196;
    // The copy of the card the pointer carries while it is dragged.
    static constexpr QSize dragImageSize{320, 180};
    static constexpr int animationMs = 150;

    const Server& server() const { return _server; }
    QString serverId() const { return _server.id; }
    const std::optional<MetricPoint>& metric() const { return _metric; }
    // Both repaint only when something on the card changes.
    void setServer(const Server& server);
    void setMetric(std::optional<MetricPoint> metric);

    // A card that may be dropped here is hovering over it.
    bool highlighted() const { return _highlighted; }
    void setHighlighted(bool highlighted);
    // The card being dragged stays in place, faded.
    bool isDragSource() const { return _dragSource; }
    void setDragSource(bool source);
    // The highlight's share of the border and the glow, 0 to 1; it moves over 150 ms.
    qreal highlightLevel() const { return _highlightLevel; }
    // The same for the rose of an offline server.
    qreal offlineLevel() const { return _offlineLevel; }

    // What the card shows.
    QString nameText() const { return _name.text(); }
    QString addressText() const;
    // The two lines as last painted, with their marks.
    const MarkedText& paintedName() const { return _nameLine.shown(); }
    const MarkedText& paintedAddress() const { return _addressLine.shown(); }
    bool showsNoData() const { return !_metric.has_value(); }
    QList<WallMeterRow> meterRows() const { return _rows; }
    QString loadText() const { return _loadText; }
    QString trafficText() const { return _trafficText; }
    QColor dotColor() const;
    // The border at rest for the current state (the painted one eases towards it).
    QColor borderColor() const;
    qreal borderWidth() const;

    // Where the status dot and meter `index` (0 CPU, 1 memory, 2 disk) lie, in card
    // coordinates.
    QRectF dotRect() const;
    QRectF meterTrackRect(int index) const;
    // The card as a 320 by 180 copy, never highlighted.
    QPixmap dragImage() const;

    // The teal glow under a highlighted card, painted by the grid behind it (it reaches past
    // the card's own rectangle). `r` is the card's geometry in the painter's coordinates.
    static void paintGlow(QPainter& painter, const QRectF& r, qreal level);

Q_SIGNALS:
    // Pressed and released on the card without a drag.
    void clicked(WallCard* card);
    // The pointer moved past the drag distance with the button held; `grabPos` is where the
    // card was pressed. Until dragEnded, every move arrives as dragMoved.
    void dragStarted(WallCard* card, QPoint grabPos);
    void dragMoved(WallCard* card, QPoint globalPos);
    void dragEnded(WallCard* card, QPoint globalPos);
    void highlightChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The texts from the current values (with `values` false: the meters' texts are current).
    void _refreshTexts(bool values = true);
    void _animateTo(qreal& value, QVariantAnimation*& animation, qreal target);
    void _paint(QPainter& p, QRect box, qreal highlightLevel, qreal offlineLevel) const;
    qreal _valueColumn(qreal contentWidth) const;

    Server _server;
    std::optional<MetricPoint> _metric;
    QList<WallMeterRow> _rows;
    // The name and the address as shown: their direction controls marked.
    MarkedText _name;
    MarkedText _address;
    // A backend text elided to the width it was last painted at. A card repaints on every
    // sample, and eliding a long name lays out all of its shown part, thousands of characters.
    class FittedLine {
    public:
        const MarkedText& at(const QFont& font, const MarkedText& text, qreal width);
        const MarkedText& shown() const { return _shown; }

    private:
        QString _text;
        qreal _width = -1;
        MarkedText _shown;
    };
    mutable FittedLine _nameLine;
    mutable FittedLine _addressLine;
    QString _loadText;
    QString _trafficText;
    // The widest value text, measured when needed; reset whenever the texts change.
    qreal _valueTextWidth() const;
    mutable std::optional<qreal> _valueWidth;
    bool _highlighted = false;
    bool _dragSource = false;
    qreal _highlightLevel = 0;
    qreal _offlineLevel = 0;
    QVariantAnimation* _highlightAnimation = nullptr;
    QVariantAnimation* _offlineAnimation = nullptr;

    bool _pressed = false;
    bool _dragging = false;
    QPoint _pressPos;
};

// A fully rounded pill: a 6-pixel dot or an icon, then a word, in one colour on a 12 % tint of
// it with a 40 % border. The live badge and the offline pill.
class WallPill : public QWidget {
    Q_OBJECT
public:
    WallPill(const QString& text, const QColor& color, KitIcon icon, int weight,
             QWidget* parent = nullptr);

    QString text() const { return _text; }
    QColor color() const { return _color; }
    void set(const QString& text, const QColor& color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
    QColor _color;
    KitIcon _icon;  // None: the dot
    int _weight;
};

// A square header button: the glyph at 18 in primary text on the raised surface, a 1-pixel
// outline and corner radius 9. The tooltip says what it does and is its accessible name.
class WallIconButton : public QAbstractButton {
    Q_OBJECT
public:
    WallIconButton(WallGlyph glyph, KitIcon icon, const QString& tooltip,
                   QWidget* parent = nullptr);

    void setGlyph(WallGlyph glyph, KitIcon icon, const QString& tooltip);
    WallGlyph glyph() const { return _glyph; }

    QSize sizeHint() const override { return {34, 34}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WallGlyph _glyph;
    KitIcon _icon;
};

// Paints a wall glyph (or, for WallGlyph::Kit, the kit's `icon`) inside `rect`.
void paintWallGlyph(QPainter& painter, const QRectF& rect, WallGlyph glyph, KitIcon icon,
                    const QColor& color);
