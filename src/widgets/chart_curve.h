#pragma once
// The curve of a telemetry chart, drawn by items of the chart's scene: the gradient area under
// it and the line over it, in the pixels a QLineSeries (with its area) would paint.
//
// A line series works out a stroked outline of its whole curve at every new set of points and
// every animation frame, for hit tests nothing here makes: over 4 ms a chart for a day of
// samples. So the chart's series only carries the axes, and this item maps the curve itself.
#include <QColor>
#include <QGraphicsItem>
#include <QImage>
#include <QList>
#include <QPen>
#include <QPointF>
#include <memory>

class QChart;
class QDateTimeAxis;
class QValueAxis;
class QVariantAnimation;

// The area's item. The line is an item of its own, placed on the plot as a series' item is, so
// that it is painted through the very same transform.
class ChartCurve : public QGraphicsItem {
public:
    // The stacking values of an area series' item and a line series' item: over the grid,
    // under what the chart adds.
    static constexpr qreal fillZ = 3.5;
    static constexpr qreal lineZ = 4;

    // `x` and `y` are the chart's axes that place the curve. A new curve or plot moves to its
    // new shape over `animationMs` as a line series would, 0 switching that off.
    ChartCurve(QChart* chart, QDateTimeAxis* x, QValueAxis* y, const QPen& line, const QColor& fill,
               qreal topOpacity, qreal bottomOpacity, int animationMs);
    ~ChartCurve() override;

    // The curve in the axes' values; drawn through every point in order.
    void setPoints(QList<QPointF> values);
    // The plot or the axes' ranges changed: the curve is placed anew.
    void placeAgain();

    QRectF boundingRect() const override;
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override;

private:
    class Line;

    void _place();
    void _moveFrom(const QList<QPointF>& before);
    void _step(qreal progress);
    void _makePicture(qreal ratio);

    QChart* _chart;
    QDateTimeAxis* _x;
    QValueAxis* _y;
    QColor _top;
    QColor _bottom;
    QList<QPointF> _values;
    QRectF _plot;
    QList<QPointF> _placed;      // where the curve ends up, in plot coordinates
    QList<QPointF> _from;        // where a move starts
    bool _pointByPoint = false;  // a move between curves of one length
    QImage _picture;             // the area, made once per shape and size
    Line* _line;                 // belongs to the chart
    std::unique_ptr<QVariantAnimation> _move;
};
