// The makers of the chart cards, handed over where the cards are linked into a program.
#include "pages/server/chart_library.h"

#include "pages/server/firewall/traffic_chart.h"
#include "widgets/telemetry_charts.h"

namespace {

TelemetryChart* telemetryChart(const QString& title, Spots spots, const QColor& color,
                               const QString& unit) {
    return new ChartCard(title, std::move(spots), color, unit);
}

TrafficChart* trafficChart() {
    return new TrafficChartCard;
}

constexpr ChartMakers kMakers{&telemetryChart, &trafficChart};

// Linked into a program, the cards are made without loading the library.
[[maybe_unused]] const bool handedOver = (useLinkedChartMakers(&kMakers), true);

}  // namespace

const ChartMakers* chartCardMakers() {
    return &kMakers;
}
