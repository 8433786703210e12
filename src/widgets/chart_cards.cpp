#include "widgets/chart_cards.h"

#include <QCoreApplication>
#include <QLibrary>

namespace {

// Constant-initialised, so that a linked-in card library may set it from its own start-up
// code, whatever the order of the two.
const ChartMakers* linkedMakers = nullptr;

const ChartMakers& makers() {
    static const ChartMakers* const loaded = [] {
        if (linkedMakers) return linkedMakers;
        // Beside the executable, as it is built and as it is shipped. Never unloaded: its cards
        // live as long as their pages.
        QLibrary library(QCoreApplication::applicationDirPath() +
                         QStringLiteral("/corvane_charts"));
        const auto entry = reinterpret_cast<ChartMakersEntry>(library.resolve(chartMakersEntry));
        if (!entry)
            qFatal("the chart library cannot be loaded: %s", qPrintable(library.errorString()));
        return entry();
    }();
    return *loaded;
}

}  // namespace

void useLinkedChartMakers(const ChartMakers* makers) {
    linkedMakers = makers;
}

TelemetryChart* makeTelemetryChart(const QString& title, Spots spots, const QColor& color,
                                   const QString& unit) {
    return makers().telemetryChart(title, std::move(spots), color, unit);
}

TrafficChart* makeTrafficChart() {
    return makers().trafficChart();
}
