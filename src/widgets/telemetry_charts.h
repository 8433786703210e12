#pragma once
// The chart card of the server detail page's telemetry, which draws one series.
#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>

#include "models/workspace_records.h"
#include "widgets/chart_cards.h"
#include "widgets/telemetry_series.h"

class QChart;
class QChartView;
class QDateTimeAxis;
class QLabel;
class QStackedWidget;
class TelemetryChartView;

// A titled card with one line chart: time along x, the value from 0 up along y, a smoothed
// line with a gradient fill, and a tooltip with the value under the pointer. With fewer than
// two spots, or all spots at one instant, it shows "数据不足" instead.
class ChartCard : public TelemetryChart {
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
    void setSpots(Spots spots) override;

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
