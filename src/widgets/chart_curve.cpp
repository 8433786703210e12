#include "widgets/chart_curve.h"

#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QEasingCurve>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>
#include <QTransform>
#include <QValueAxis>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <limits>

#include "theme/app_theme.h"
#include "widgets/polygon_scan_fill.h"

// The line as a line series' item paints it: each segment on its own, clipped to the plot
// widened by the part of a pixel that keeps lines along its edges whole.
class ChartCurve::Line : public QGraphicsItem {
public:
    Line(QGraphicsItem* parent, const QPen& pen) : QGraphicsItem(parent), _pen(pen) {
        setAcceptedMouseButtons(Qt::NoButton);
        setZValue(lineZ);
    }

    void setPlot(const QRectF& plot) {
        if (plot.size() != _size) {
            prepareGeometryChange();
            _size = plot.size();
        }
        setPos(plot.topLeft());
    }
    void show(QList<QPointF> points) {
        _points = std::move(points);
        update();
    }

    QRectF boundingRect() const override {
        return QRectF(QPointF(0, 0), _size).adjusted(-1, -1, 1, 1);
    }
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override {
        QRectF clip(QPointF(0, 0), _size);
        const qreal x1 = pos().x() - int(pos().x());
        const qreal y1 = pos().y() - int(pos().y());
        const qreal x2 = (clip.width() + 0.5) - int(clip.width() + 0.5);
        const qreal y2 = (clip.height() + 0.5) - int(clip.height() + 0.5);
        clip.adjust(-x1, -y1, std::max(x1, x2), std::max(y1, y2));
        p->save();
        p->setPen(_pen);
        p->setClipRect(clip);
        for (qsizetype i = 1; i < _points.size(); ++i) p->drawLine(_points[i - 1], _points[i]);
        p->restore();
    }

private:
    QPen _pen;
    QSizeF _size;
    QList<QPointF> _points;
};

ChartCurve::ChartCurve(QChart* chart, QDateTimeAxis* x, QValueAxis* y, const QPen& line,
                       const QColor& fill, qreal topOpacity, qreal bottomOpacity, int animationMs)
    : QGraphicsItem(chart),
      _chart(chart),
      _x(x),
      _y(y),
      _top(AppTheme::alpha(fill, topOpacity)),
      _bottom(AppTheme::alpha(fill, bottomOpacity)),
      _line(new Line(chart, line)) {
    setAcceptedMouseButtons(Qt::NoButton);
    setZValue(fillZ);
    if (animationMs > 0) {
        _move = std::make_unique<QVariantAnimation>();
        _move->setDuration(animationMs);
        _move->setEasingCurve(QEasingCurve(QEasingCurve::Linear));
        _move->setStartValue(0.0);
        _move->setEndValue(1.0);
        QObject::connect(_move.get(), &QVariantAnimation::valueChanged, _move.get(),
                         [this](const QVariant& v) { _step(v.toReal()); });
    }
}

ChartCurve::~ChartCurve() = default;

void ChartCurve::setPoints(QList<QPointF> values) {
    _values = std::move(values);
    placeAgain();
}

void ChartCurve::placeAgain() {
    const QList<QPointF> before = _placed;
    _place();
    _moveFrom(before);
}

// As the chart's own mapping does it, to the last bit: the line lands where a series' would.
void ChartCurve::_place() {
    const QRectF plot = _chart->plotArea();
    if (plot != _plot) {
        prepareGeometryChange();
        _plot = plot;
    }
    _line->setPlot(_plot);
    _picture = QImage();
    update();
    _placed.clear();
    const qreal minX = qreal(_x->min().toMSecsSinceEpoch());
    const qreal spanX = qreal(_x->max().toMSecsSinceEpoch()) - minX;
    const qreal minY = _y->min();
    const qreal spanY = _y->max() - minY;
    if (qFuzzyIsNull(spanX) || qFuzzyIsNull(spanY)) return;
    const qreal dx = _plot.width() / spanX;
    const qreal dy = _plot.height() / spanY;
    _placed.reserve(_values.size());
    for (const QPointF& v : _values)
        _placed.append(QPointF((v.x() - minX) * dx, _plot.height() - (v.y() - minY) * dy));
}

// A line series moves from the curve it last placed: point by point between curves of one
// length, else by drawing the new curve from its start over the time of the move.
void ChartCurve::_moveFrom(const QList<QPointF>& before) {
    if (!_move) {
        _line->show(_placed);
        return;
    }
    _move->stop();
    _from = before;
    _pointByPoint = _from.size() == _placed.size();
    _step(0);
    _move->start();
}

void ChartCurve::_step(qreal progress) {
    if (progress >= 1) {
        _line->show(_placed);
    } else if (_pointByPoint) {
        QList<QPointF> between(_placed.size());
        for (qsizetype i = 0; i < _placed.size(); ++i)
            between[i] = _from[i] + (_placed[i] - _from[i]) * progress;
        _line->show(std::move(between));
    } else {
        _line->show(_placed.first(qsizetype(std::ceil(_placed.size() * progress))));
    }
}

QRectF ChartCurve::boundingRect() const {
    return _plot;
}

void ChartCurve::paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) {
    if (_plot.isEmpty()) return;
    const qreal ratio = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    if (_picture.isNull() || _picture.devicePixelRatio() != ratio) _makePicture(ratio);
    p->drawImage(_plot.topLeft(), _picture);
}

// The area is drawn from a picture of the plot, made once per shape and size. Filling a dense
// curve with antialiasing cost most of a repaint; here it costs one copy, and making the
// picture fills without antialiasing (the line, drawn over the area's upper edge, hides that
// edge), by scanFillPolygon, which sets the painter's pixels without its cost per crossing.
void ChartCurve::_makePicture(qreal ratio) {
    const QSize pixels = (_plot.size() * ratio).toSize().expandedTo(QSize(1, 1));
    _picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    _picture.setDevicePixelRatio(ratio);
    _picture.fill(Qt::transparent);
    if (_placed.size() < 2) return;
    QPolygonF shape;
    shape.reserve(_placed.size() + 2);
    qreal highest = std::numeric_limits<qreal>::max();
    for (const QPointF& at : _placed) highest = std::min(highest, at.y());
    const qreal base = _plot.height() + _y->min() * (_plot.height() / (_y->max() - _y->min()));
    shape.append(QPointF(_placed.first().x(), base));
    shape.append(_placed);
    shape.append(QPointF(_placed.last().x(), base));
    // From the highest point of the line to the foot of the area, as the area's own bounds.
    QLinearGradient gradient(0, std::min(highest, base), 0, base);
    gradient.setColorAt(0, _top);
    gradient.setColorAt(1, _bottom);
    // The gradient is vertical, so one column of it holds every row's colour; the shape is
    // filled with those as the painter would fill it without antialiasing.
    QImage rows(1, pixels.height(), QImage::Format_ARGB32_Premultiplied);
    rows.setDevicePixelRatio(ratio);
    rows.fill(Qt::transparent);
    QPainter painter(&rows);
    // In pieces: Qt shares out a fill of 96 rows or more to its painting threads, and for a
    // column one pixel wide the hand-over costs many times the fill.
    const qreal tall = rows.height() / ratio;
    constexpr qreal rowsPerFill = 64;
    for (qreal y = 0; y < tall; y += rowsPerFill / ratio)
        painter.fillRect(QRectF(0, y, 1 / ratio, std::min(rowsPerFill / ratio, tall - y)),
                         gradient);
    painter.end();
    scanFillPolygon(_picture, QTransform::fromScale(ratio, ratio).map(shape), rows);
}
