#include "widgets/chart_helpers.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFontMetrics>
#include <QGraphicsLayout>
#include <QLineSeries>
#include <QLinearGradient>
#include <algorithm>
#include <cmath>

QString chartTimeLabel(double msSinceEpoch) {
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(msSinceEpoch)))
        .toString(QStringLiteral("HH:mm"));
}

QString chartValueLabel(double value) {
    if (!std::isfinite(value)) return QStringLiteral("0");
    // Beyond 2^63 the conversion below would be undefined; such a top is garbage anyway.
    if (std::abs(value) >= 9.2e18) return QString::number(value, 'g', 3);
    // Grid values are quarters of a computed top, so 115 may arrive as 114.99999999999999;
    // the nudge of a few ulps keeps such a value from being cut to the number below.
    const double nudged = value + std::copysign(std::abs(value) * 1e-12, value);
    return QString::number(qint64(std::trunc(nudged)));
}

QPen chartGridLine() {
    QPen pen(AppTheme::alpha(AppTheme::divider(), 0.9));
    pen.setWidthF(1);
    pen.setStyle(Qt::SolidLine);
    pen.setCosmetic(true);
    return pen;
}

TextStyle chartLabelStyle() {
    return monoStyle(10, AppTheme::muted());
}

void prepareChart(QChart* chart) {
    chart->setTheme(QChart::ChartThemeDark);
    chart->setBackgroundVisible(false);
    chart->setPlotAreaBackgroundVisible(false);
    chart->setDropShadowEnabled(false);
    chart->setBackgroundRoundness(0);
    // The top value label is centred on the plot's top edge: half a line of room above it.
    const int labelHalf = (QFontMetrics(chartLabelStyle().font).height() + 1) / 2;
    chart->setMargins(QMargins(0, labelHalf, 0, 0));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->legend()->hide();
}

namespace {

void styleCommon(QAbstractAxis* axis) {
    const TextStyle style = chartLabelStyle();
    axis->setLabelsFont(style.font);
    axis->setLabelsColor(*style.color);
    axis->setLineVisible(false);
    axis->setShadesVisible(false);
    axis->setMinorGridLineVisible(false);
    axis->setTitleFont(AppTheme::font(10));
    axis->setTitleBrush(AppTheme::muted());
}

}  // namespace

void styleTimeAxis(QDateTimeAxis* axis, double firstMs, double lastMs) {
    styleCommon(axis);
    axis->setFormat(QStringLiteral("HH:mm"));
    // A date-time axis spaces its ticks evenly over the range: five ticks are the quarters.
    axis->setTickCount(5);
    axis->setGridLineVisible(false);
    axis->setRange(QDateTime::fromMSecsSinceEpoch(qint64(firstMs)),
                   QDateTime::fromMSecsSinceEpoch(qint64(lastMs)));
}

QStringList valueAxisLabels(double top) {
    QStringList labels;
    QString below;
    for (int quarter = 0; quarter <= 4; ++quarter) {
        const QString label = chartValueLabel(top * quarter / 4);
        labels.append(quarter > 0 && label == below ? QString() : label);
        below = label;
    }
    return labels;
}

void styleValueAxis(QCategoryAxis* axis, double top, const QString& title) {
    styleCommon(axis);
    if (!(top > 0) || !std::isfinite(top)) top = 1;
    axis->setRange(0, top);
    // Labels stand on the grid values; a category axis takes them as they are given, where a
    // value axis would print every tick.
    for (const QString& old : axis->categoriesLabels()) axis->remove(old);
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setStartValue(0);
    const QStringList labels = valueAxisLabels(top);
    for (int quarter = 0; quarter < labels.size(); ++quarter) {
        // Category names must differ: a blank is as many spaces as its place. A category
        // ends above where it starts, so the one at the foot ends a hair above 0.
        const QString name =
            labels[quarter].isEmpty() ? QString(quarter, QLatin1Char(' ')) : labels[quarter];
        axis->append(name, quarter == 0 ? top * 1e-9 : top * quarter / 4);
    }
    axis->setGridLineVisible(true);
    axis->setGridLinePen(chartGridLine());
    axis->setTitleText(title);
    axis->setTitleVisible(!title.isEmpty());
}

QList<QPointF> decimateForDisplay(const QList<QPointF>& points, int buckets) {
    const qsizetype n = points.size();
    if (buckets < 1 || n <= 2 * qsizetype(buckets) + 2) return points;
    QList<QPointF> out;
    out.reserve(2 * buckets + 2);
    out.append(points.first());
    // The inner points are cut into `buckets` runs of nearly equal length, in their order.
    const qsizetype inner = n - 2;
    for (int b = 0; b < buckets; ++b) {
        const qsizetype begin = 1 + inner * b / buckets;
        const qsizetype end = 1 + inner * (b + 1) / buckets;
        if (begin >= end) continue;
        qsizetype lo = begin;
        qsizetype hi = begin;
        for (qsizetype i = begin + 1; i < end; ++i) {
            if (points[i].y() < points[lo].y()) lo = i;
            if (points[i].y() > points[hi].y()) hi = i;
        }
        out.append(points[std::min(lo, hi)]);
        if (lo != hi) out.append(points[std::max(lo, hi)]);
    }
    out.append(points.last());
    return out;
}

QList<QPointF> smoothCurve(const QList<QPointF>& points, double smoothness, int samplesAcross) {
    const qsizetype n = points.size();
    if (n < 2) return points;
    const double span = std::abs(points.last().x() - points.first().x());
    QList<QPointF> out;
    out.reserve(std::max<qsizetype>(n, samplesAcross) + n);
    out.append(points.first());
    QPointF carried(0, 0);  // the tangent offset leaving the previous point
    for (qsizetype i = 1; i < n; ++i) {
        const QPointF& p0 = points[i - 1];
        const QPointF& p1 = points[i];
        const QPointF& next = points[std::min(i + 1, n - 1)];
        const QPointF c1 = p0 + carried;
        carried = (next - p0) / 2 * smoothness;
        const QPointF c2 = p1 - carried;
        int steps = 1;
        if (span > 0 && smoothness != 0) {
            const double share = std::abs(p1.x() - p0.x()) / span;
            steps = int(std::clamp(std::lround(share * samplesAcross), 1L, 24L));
        }
        for (int s = 1; s < steps; ++s) {
            const double t = double(s) / steps;
            const double u = 1 - t;
            out.append(p0 * (u * u * u) + c1 * (3 * u * u * t) + c2 * (3 * u * t * t) +
                       p1 * (t * t * t));
        }
        out.append(p1);
    }
    return out;
}

QList<QPointF> displayCurve(const QList<QPointF>& points, double smoothness, int buckets) {
    buckets = std::max(buckets, 16);
    return smoothCurve(decimateForDisplay(points, buckets), smoothness, 2 * buckets);
}

QPen chartLinePen(const QColor& color, qreal width) {
    QPen pen(color);
    pen.setWidthF(width);
    // The line is stroked a segment at a time, so every segment gets two caps; round ones
    // cost the stroker a curve each (a third of a repaint with a dense line) and look no
    // different at this width. Square caps also close the joins between segments.
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::BevelJoin);
    return pen;
}

SmoothAreaLine::SmoothAreaLine(QChart* chart, const QColor& color, qreal width, qreal topOpacity,
                               qreal bottomOpacity)
    : _line(new QLineSeries), _area(new QAreaSeries(_line)) {
    // Added before they are styled: adding a series lets the chart's theme decorate it.
    chart->addSeries(_area);
    chart->addSeries(_line);
    _area->setPen(Qt::NoPen);
    _area->setPointsVisible(false);
    // Relative to the area's own bounds: the top of the fill is the highest point of the line.
    QLinearGradient fill(0, 0, 0, 1);
    fill.setCoordinateMode(QGradient::ObjectBoundingMode);
    fill.setColorAt(0, AppTheme::alpha(color, topOpacity));
    fill.setColorAt(1, AppTheme::alpha(color, bottomOpacity));
    _area->setBrush(fill);
    _line->setPen(chartLinePen(color, width));
    _line->setPointsVisible(false);
}

void SmoothAreaLine::attachAxes(QAbstractAxis* x, QAbstractAxis* y) {
    for (QAbstractSeries* series :
         {static_cast<QAbstractSeries*>(_area), static_cast<QAbstractSeries*>(_line)}) {
        series->attachAxis(x);
        series->attachAxis(y);
    }
}

void SmoothAreaLine::setPoints(const QList<QPointF>& points, double smoothness, int buckets) {
    _line->replace(displayCurve(points, smoothness, buckets));
}
