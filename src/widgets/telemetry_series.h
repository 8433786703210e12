#pragma once
// The series of the telemetry charts, derived from the metric samples: pure functions, one pass
// each, for the server detail page and the chart cards alike.
#include <QList>
#include <QPointF>

#include "models/workspace_records.h"

class QDateTime;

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
