#pragma once
// The telemetry charts of the server detail page: the series derived from the metric samples
// (pure functions, one pass each) and the chart card that draws one series.
#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>

#include "models/workspace_records.h"

class QChart;
class QChartView;
class QDateTimeAxis;
class QLabel;
class QStackedWidget;
class TelemetryChartView;

// A spot is (time of the sample in ms since the epoch, charted value); a series keeps the
// order of the samples.
using Spots = QList<QPointF>;

namespace telemetry {

// Bytes in one gigabyte as the memory chart counts it (2^30).
inline constexpr double bytesPerGB = 1073741824.0;
// The rate a counter jump is clamped to, in KB/s.
inline constexpr double maxNetRate = 1e9;

double spotX(const QDateTime& time);
// The x of every sample, in order. Turning a local date-time into an instant costs a time-zone
// lookup, so a redraw does it once per sample and hands the result to all five series.
QList<double> sampleTimes(const QList<MetricPoint>& points);

// One spot per sample that has the value(s) the series needs; other samples are skipped.
// `times` is sampleTimes(points); without it the series computes it itself.
Spots cpuSpots(const QList<MetricPoint>& points, const QList<double>& times);   // cpuPercent
Spots memSpots(const QList<MetricPoint>& points, const QList<double>& times);   // memUsed in GB
Spots diskSpots(const QList<MetricPoint>& points, const QList<double>& times);  // used / total %
Spots loadSpots(const QList<MetricPoint>& points, const QList<double>& times);  // load1
// Inbound KB/s from each pair of neighbouring samples that both carry the byte counter, over
// whole seconds between them. Pairs less than a second apart or out of order give nothing; a
// counter that went back (a reset) gives 0.
Spots netSpots(const QList<MetricPoint>& points, const QList<double>& times);

Spots cpuSpots(const QList<MetricPoint>& points);
Spots memSpots(const QList<MetricPoint>& points);
Spots diskSpots(const QList<MetricPoint>& points);
Spots loadSpots(const QList<MetricPoint>& points);
Spots netSpots(const QList<MetricPoint>& points);

// The top of a series' value axis: its largest value, at least 1, plus 15 %.
double maxY(const Spots& spots);

}  // namespace telemetry

// A titled card with one line chart: time along x, the value from 0 up along y, a smoothed
// line with a gradient fill, and a tooltip with the value under the pointer. With fewer than
// two spots, or all spots at one instant, it shows "数据不足" instead.
class ChartCard : public QWidget {
    Q_OBJECT
public:
    ChartCard(const QString& title, Spots spots, const QColor& color, const QString& unit,
              QWidget* parent = nullptr);
    ~ChartCard() override;

    // Duration of the move to a new shape; 0 switches the animation off.
    static inline int animationMs = 150;
    static constexpr int cardHeight = 260;

    QString title() const { return _title; }
    QString unit() const { return _unit; }
    QColor color() const { return _color; }
    const Spots& spots() const { return _spots; }
    void setSpots(Spots spots);

    // False while the card shows "数据不足".
    bool showsChart() const;
    // The value axis' top and the time axis' ends (ms since the epoch), as drawn.
    double axisTop() const;
    double axisFirstX() const;
    double axisLastX() const;
    QChartView* chartView() const;
    // The tooltip shown now ("42.5 %"), empty when none.
    QString tooltipText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _apply();

    QString _title;
    QColor _color;
    QString _unit;
    Spots _spots;
    QLabel* _titleLabel;
    QStackedWidget* _body;
    QLabel* _insufficient;
    TelemetryChartView* _chart;
};
