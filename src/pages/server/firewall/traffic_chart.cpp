/*
 * Draws received and sent throughput as two smoothed area lines in a card of fixed height.
 * setSeries() is the way in for data: it cuts the series to its newest samples, turns them into
 * points, derives the value ceiling and the time span from those points, and only then restyles
 * the axes and hands the points to the lines. The constructor builds the chart, both axes and both
 * lines once; a new reading reuses them. The static helpers keep no state, so the points and the
 * ceiling can be computed without a card.
 */
#include "pages/server/firewall/traffic_chart.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "theme/app_theme.h"
#include "widgets/chart_helpers.h"
#include "widgets/kit_display.h"
#include "widgets/kit_icons.h"
#include "widgets/plain_widgets.h"

namespace {

// Keeps the tail of the series: 50 samples start at index 10 and give 40 points, while 12 samples
// start at 0 and are all kept. An empty series gives an empty list.
QList<QPointF> points(const QList<TrafficSeriesPoint>& series, bool received) {
    const qsizetype from = std::max<qsizetype>(0, series.size() - TrafficChartCard::maxSamples);
    QList<QPointF> out;
    out.reserve(series.size() - from);
    for (qsizetype i = from; i < series.size(); ++i) {
        const TrafficSeriesPoint& s = series[i];
        // A rate of 2048 is plotted as 2, to match the KB/s in the card's title.
        out.append(QPointF(double(s.ts), (received ? s.rxBps : s.txBps) / 1024));
    }
    return out;
}

}  // namespace

QList<QPointF> TrafficChartCard::rxPoints(const QList<TrafficSeriesPoint>& series) {
    return points(series, true);
}

QList<QPointF> TrafficChartCard::txPoints(const QList<TrafficSeriesPoint>& series) {
    return points(series, false);
}

// Peaks of 50 and 80 give a ceiling of 96, so the highest point stays clear of the top edge.
// Starting from 1 gives idle or empty lines a ceiling of 1.2 rather than an axis without height.
// Rates that are not finite are passed over, since a single infinite one would make the ceiling
// infinite.
double TrafficChartCard::axisTopFor(const QList<QPointF>& rx, const QList<QPointF>& tx) {
    double largest = 1;
    for (const auto* line : {&rx, &tx})
        for (const QPointF& p : *line)
            if (std::isfinite(p.y())) largest = std::max(largest, p.y());
    return largest * 12 / 10;
}

TrafficChartCard::TrafficChartCard(QWidget* parent) : TrafficChart(parent) {
    setObjectName(QStringLiteral("trafficChart"));
    setFixedHeight(cardHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("吞吐（KB/s）"));

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(8);
    head->addWidget(new KitIconView(KitIcon::Chart, AppTheme::teal(), 15), 0, Qt::AlignVCenter);
    head->addWidget(
        plainLabel(QStringLiteral("吞吐（KB/s）"), 13.5, AppTheme::textPrimary(), nullptr, 600), 0,
        Qt::AlignVCenter);
    head->addStretch(1);
    auto* up = new KitPill(QStringLiteral("上行"), AppTheme::blue());
    up->setObjectName(QStringLiteral("legendSent"));
    head->addWidget(up, 0, Qt::AlignVCenter);
    head->addSpacing(-2);  // 6 between the pills
    auto* down = new KitPill(QStringLiteral("下行"), AppTheme::green());
    down->setObjectName(QStringLiteral("legendReceived"));
    head->addWidget(down, 0, Qt::AlignVCenter);
    column->addLayout(head);
    column->addSpacing(10);

    _chart = new QChart;
    prepareChart(_chart);
    _x = new QDateTimeAxis;
    _y = new QCategoryAxis;
    // Qt Charts attaches a series only to axes its chart already has, so both axes are added
    // before the lines call attachAxes().
    _chart->addAxis(_x, Qt::AlignBottom);
    _chart->addAxis(_y, Qt::AlignLeft);
    // The received line first, so the sent line is drawn over it where they meet.
    _rxLine = std::make_unique<SmoothAreaLine>(_chart, AppTheme::green(), 2, 0.22, 0.02);
    _txLine = std::make_unique<SmoothAreaLine>(_chart, AppTheme::blue(), 2, 0.22, 0.02);
    _rxLine->attachAxes(_x, _y);
    _txLine->attachAxes(_x, _y);
    // Read once per card: a later change of animationMs affects only cards made after it.
    if (animationMs > 0) {
        _chart->setAnimationOptions(QChart::SeriesAnimations);
        _chart->setAnimationDuration(animationMs);
        _chart->setAnimationEasingCurve(QEasingCurve(QEasingCurve::Linear));
    }
    // The view takes ownership of the chart, and the chart owns the axes added to it, so the raw
    // pointers kept here need no delete.
    _view = new QChartView(_chart);
    _view->setObjectName(QStringLiteral("trafficChartView"));
    _view->setRenderHint(QPainter::Antialiasing);
    _view->setFrameShape(QFrame::NoFrame);
    _view->setBackgroundBrush(Qt::NoBrush);
    _view->setStyleSheet(
        QStringLiteral("QGraphicsView { background: transparent; border: none; }"));
    _view->viewport()->setAutoFillBackground(false);
    _view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A glance at throughput: no pointer input, no tooltips.
    _view->setAttribute(Qt::WA_TransparentForMouseEvents);
    _view->setInteractive(false);
    column->addWidget(_view, 1);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new KitCard(body));
}

// Defined here because the header only forward-declares SmoothAreaLine, and unique_ptr needs the
// full type to destroy it. The lines, being members, go before the QWidget base deletes the view
// and its chart.
TrafficChartCard::~TrafficChartCard() = default;

void TrafficChartCard::setSeries(const QList<TrafficSeriesPoint>& series) {
    _rx = rxPoints(series);
    _tx = txPoints(series);
    _top = axisTopFor(_rx, _tx);
    // The received points are enough for the time span, because both lines take their x values
    // from the same samples.
    double first = _rx.isEmpty() ? 0 : _rx.first().x();
    double last = _rx.isEmpty() ? 0 : _rx.last().x();
    if (!(last > first)) {
        // Samples out of order still bound the axis by their earliest and latest; samples all
        // at one instant leave no span, and a minute around them keeps the axis valid.
        first = last = _rx.isEmpty() ? 0 : _rx.first().x();
        // With times 5000, 9000, 5000 the two ends are equal, and this scan finds 5000 to 9000. If
        // all samples are at 60000, the axis runs from 30000 to 90000.
        for (const QPointF& p : _rx) {
            first = std::min(first, p.x());
            last = std::max(last, p.x());
        }
        if (!(last > first)) {
            first -= 30000;
            last += 30000;
        }
    }
    styleTimeAxis(_x, first, last);
    styleValueAxis(_y, _top);
    // A low card leaves the quarters closer than a label is tall; cut labels would read "…".
    _y->setTruncateLabels(false);
    _rxLine->setPoints(_rx);
    _txLine->setPoints(_tx);
}
