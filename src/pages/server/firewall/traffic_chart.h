#pragma once
// The throughput card of the traffic tab: received and sent KB/s of the last 40 samples, drawn
// with the same helpers as the telemetry charts of the server detail page, so both read alike.
#include <QList>
#include <QPointF>
#include <QWidget>
#include <memory>

#include "models/firewall_records.h"
#include "widgets/chart_cards.h"

class QCategoryAxis;
class QChart;
class QChartView;
class QDateTimeAxis;
class SmoothAreaLine;

class TrafficChartCard : public TrafficChart {
    Q_OBJECT
public:
    explicit TrafficChartCard(QWidget* parent = nullptr);
    ~TrafficChartCard() override;

    static constexpr int maxSamples = 40;
    static constexpr int cardHeight = 180;
    // Duration of the move to a new reading; 0 switches the animation off.
    static inline int animationMs = 150;

    // The points of both lines from the series (its last 40 samples, in order): x the sample
    // time in ms, y the rate in KB/s.
    static QList<QPointF> rxPoints(const QList<TrafficSeriesPoint>& series);
    static QList<QPointF> txPoints(const QList<TrafficSeriesPoint>& series);
    // 1.2 times the largest rate of both lines, the largest taken as at least 1.
    static double axisTopFor(const QList<QPointF>& rx, const QList<QPointF>& tx);

    // Takes a series of at least 2 samples.
    void setSeries(const QList<TrafficSeriesPoint>& series) override;

    const QList<QPointF>& received() const { return _rx; }
    const QList<QPointF>& sent() const { return _tx; }
    double axisTop() const { return _top; }
    QChart* chart() const { return _chart; }
    QChartView* chartView() const { return _view; }
    SmoothAreaLine* receivedLine() const { return _rxLine.get(); }
    SmoothAreaLine* sentLine() const { return _txLine.get(); }
    QDateTimeAxis* timeAxis() const { return _x; }
    QCategoryAxis* valueAxis() const { return _y; }

private:
    QList<QPointF> _rx;
    QList<QPointF> _tx;
    double _top = 1.2;
    QChart* _chart;
    QChartView* _view;
    QDateTimeAxis* _x;
    QCategoryAxis* _y;
    std::unique_ptr<SmoothAreaLine> _rxLine;
    std::unique_ptr<SmoothAreaLine> _txLine;
};
