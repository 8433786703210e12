#pragma once
// What every line chart of the client shares, so the telemetry charts of the server detail
// page and the firewall's traffic chart read alike: the texts and the look of the axis labels,
// the grid line, and a smoothed line with a gradient fill under it.
//
// QtCharts draws a spline's area with straight segments, which shows as a fill that misses the
// curve. So the curve is computed here (smoothCurve) into a dense QLineSeries that serves as
// both the line and the upper edge of the area. Long series are first reduced to what a plot
// can show (decimateForDisplay); the reduction keeps every peak and trough.
#include <QColor>
#include <QList>
#include <QPen>
#include <QPointF>
#include <QString>
#include <QStringList>

#include "theme/app_theme.h"

class QAbstractAxis;
class QAreaSeries;
class QCategoryAxis;
class QChart;
class QDateTimeAxis;
class QLineSeries;

// A time-axis label: the local time of `msSinceEpoch` as "HH:mm" (09:05).
QString chartTimeLabel(double msSinceEpoch);
// A value-axis label: the value truncated toward zero to a whole number ("42", "-3").
QString chartValueLabel(double value);
// The horizontal grid line: 1 pixel, divider colour at 90 %.
QPen chartGridLine();
// Both axes' labels: monoStyle 10 in the muted colour.
TextStyle chartLabelStyle();
// Free space between the plot and its time labels, and between a value label and the plot.
inline constexpr int chartTimeLabelGap = 6;
inline constexpr int chartValueLabelGap = 8;

// Sets up a chart for the dark cards. The theme goes first: setTheme() recolours every series
// and axis already added, so styling done before it would be lost.
void prepareChart(QChart* chart);

// A time axis over [firstMs, lastMs] (milliseconds since the epoch) with a label every quarter
// of the span, first and last included, and no grid lines.
void styleTimeAxis(QDateTimeAxis* axis, double firstMs, double lastMs);
// The labels of a value axis from 0 to `top` at its five quarters, bottom first: each quarter's
// chartValueLabel, left empty where it repeats the label below it. On a low axis (a load of
// 2.3) the quarters cut to "0, 0, 1, 1, 2", which reads like a fault.
QStringList valueAxisLabels(double top);
// A value axis from 0 to `top` with a grid line every quarter of it and the labels above;
// `title` is the axis name (the unit), left out when empty.
void styleValueAxis(QCategoryAxis* axis, double top, const QString& title = {});

// Display geometry. The defaults cover plots up to about 2,000 pixels wide.
inline constexpr int chartDisplayBuckets = 1000;
inline constexpr int chartCurveSamples = 2400;

// At most 2 × buckets + 2 points that draw like `points`: consecutive runs are replaced by
// their lowest and highest point (in their original order), and the first and last point are
// always kept. Series short enough to draw as they are come back unchanged.
QList<QPointF> decimateForDisplay(const QList<QPointF>& points, int buckets = chartDisplayBuckets);

// The points of a curve through `points`: each segment is a cubic whose tangents at its ends
// are the chord of the neighbouring points scaled by `smoothness` (0 draws straight lines).
// Every input point lies on the result. Segments are cut into pieces in proportion to their
// share of the x span, about `samplesAcross` pieces over the whole span, at least one each.
QList<QPointF> smoothCurve(const QList<QPointF>& points, double smoothness = 0.25,
                           int samplesAcross = chartCurveSamples);

// What a chart draws for `points`: reduced to `buckets` runs (give the plot's width in pixels:
// two points per pixel column keep the drawing as it would be), then smoothed with about two
// pieces per bucket.
QList<QPointF> displayCurve(const QList<QPointF>& points, double smoothness = 0.25,
                            int buckets = chartDisplayBuckets);

// The pen of a chart's line in `color`, `width` wide.
QPen chartLinePen(const QColor& color, qreal width);

// A smoothed line and the area under it, filled with a vertical gradient of the line colour
// from `topOpacity` at the top of the area to `bottomOpacity` at its foot. The series belong
// to the chart.
class SmoothAreaLine {
public:
    SmoothAreaLine(QChart* chart, const QColor& color, qreal width, qreal topOpacity,
                   qreal bottomOpacity = 0.02);

    void attachAxes(QAbstractAxis* x, QAbstractAxis* y);
    // Draws displayCurve(points, smoothness, buckets).
    void setPoints(const QList<QPointF>& points, double smoothness = 0.25,
                   int buckets = chartDisplayBuckets);

    QLineSeries* line() const { return _line; }
    QAreaSeries* area() const { return _area; }

private:
    QLineSeries* _line;
    QAreaSeries* _area;
};
