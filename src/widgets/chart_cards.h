#pragma once
// The chart cards as the pages that show them see them. The cards themselves are built into a
// library of their own, loaded when the first card is made: the charting toolkit and its OpenGL
// libraries are a megabyte and more that nothing before the server detail page needs.
#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include "models/firewall_records.h"
#include "widgets/telemetry_series.h"

// The telemetry card of the server detail page (one series; see ChartCard).
class TelemetryChart : public QWidget {
public:
    using QWidget::QWidget;
    virtual void setSpots(Spots spots) = 0;
};

// The throughput card of the firewall's traffic tab (see TrafficChartCard).
class TrafficChart : public QWidget {
public:
    using QWidget::QWidget;
    // Takes a series of at least 2 samples.
    virtual void setSeries(const QList<TrafficSeriesPoint>& series) = 0;
};

// What the chart library offers.
struct ChartMakers {
    TelemetryChart* (*telemetryChart)(const QString& title, Spots spots, const QColor& color,
                                      const QString& unit);
    TrafficChart* (*trafficChart)();
};

// The library's entry point, by name; it returns its makers.
inline constexpr char chartMakersEntry[] = "corvaneChartMakers";
using ChartMakersEntry = const ChartMakers* (*)();

// Programs that link the cards in (tests, benchmarks) hand their makers over at start; the
// client loads the library beside its executable on the first card.
void useLinkedChartMakers(const ChartMakers* makers);

TelemetryChart* makeTelemetryChart(const QString& title, Spots spots, const QColor& color,
                                   const QString& unit);
TrafficChart* makeTrafficChart();
