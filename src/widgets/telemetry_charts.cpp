#include "widgets/telemetry_charts.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QFontMetricsF>
#include <QGraphicsEllipseItem>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QTimeZone>
#include <QVBoxLayout>
#include <QCategoryAxis>
#include <algorithm>
#include <cmath>
#include <limits>

#include "models/figures.h"
#include "theme/app_theme.h"
#include "widgets/chart_curve.h"
#include "widgets/chart_helpers.h"
#include "widgets/monitor_glyphs.h"

// ---- the chart -----------------------------------------------------------------------------

namespace {

// The value under the pointer: raised-surface box, one centred line.
class ChartTooltip : public QGraphicsItem {
public:
    explicit ChartTooltip(QGraphicsItem* parent) : QGraphicsItem(parent) {
        _font = AppTheme::font(12, 600);
    }

    void setText(const QString& text) {
        prepareGeometryChange();
        _text = text;
        const QFontMetricsF fm(_font);
        _box = QRectF(0, 0, fm.horizontalAdvance(text) + 2 * kPadH, fm.height() + 2 * kPadV);
    }
    QString text() const { return _text; }
    QSizeF size() const { return _box.size(); }

    QRectF boundingRect() const override { return _box.adjusted(-1, -1, 1, 1); }
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override {
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QPen(AppTheme::outline(), 1));
        p->setBrush(AppTheme::raisedSurface());
        p->drawRoundedRect(_box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p->setPen(AppTheme::textPrimary());
        p->setFont(_font);
        p->drawText(_box, Qt::AlignCenter, _text);
    }

private:
    static constexpr qreal kPadH = 10;
    static constexpr qreal kPadV = 5;
    QFont _font;
    QString _text;
    QRectF _box;
};

}  // namespace

class TelemetryChartView : public QChartView {
public:
    TelemetryChartView(const QColor& color, const QString& unit, QWidget* parent)
        // Given its chart at construction: a view built without one makes a default chart,
        // and setChart would leave that one behind, never deleted, at every page visit.
        : QChartView(new QChart, parent), _unit(unit) {
        QChart* chart = this->chart();
        prepareChart(chart);
        _x = new QDateTimeAxis;
        _y = new QCategoryAxis;
        chart->addAxis(_x, Qt::AlignBottom);
        chart->addAxis(_y, Qt::AlignLeft);
        // A series without points places the values on the plot (mapToPosition); the curve
        // draws the line and the area.
        _axes = new QLineSeries;
        chart->addSeries(_axes);
        _axes->attachAxis(_x);
        _axes->attachAxis(_y);
        _curve = new ChartCurve(chart, _x, _y, chartLinePen(color, 2.2), color, 0.28, 0.02,
                                ChartCard::animationMs);
        connect(chart, &QChart::plotAreaChanged, this, [this] { _curve->placeAgain(); });

        _marker = new QGraphicsEllipseItem(-4, -4, 8, 8, chart);
        _marker->setBrush(color);
        _marker->setPen(QPen(AppTheme::surface(), 2));
        _marker->setZValue(10);
        _marker->hide();
        _tooltip = new ChartTooltip(chart);
        _tooltip->setZValue(11);
        _tooltip->hide();

        setRenderHint(QPainter::Antialiasing);
        setFrameShape(QFrame::NoFrame);
        setBackgroundBrush(Qt::NoBrush);
        setStyleSheet(QStringLiteral("QGraphicsView { background: transparent; border: none; }"));
        viewport()->setAutoFillBackground(false);
        setMouseTracking(true);
        viewport()->setMouseTracking(true);
        setRubberBand(QChartView::NoRubberBand);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }

    void setSpots(const Spots& spots, double firstX, double lastX) {
        _spots = spots;
        _hideTooltip();
        _top = telemetry::maxY(spots);
        styleTimeAxis(_x, firstX, lastX);
        styleValueAxis(_y, _top, _unit);
        _drawSpots();
    }

    double top() const { return _top; }
    double firstX() const { return double(_x->min().toMSecsSinceEpoch()); }
    double lastX() const { return double(_x->max().toMSecsSinceEpoch()); }
    QString tooltipText() const { return _tooltip->isVisible() ? _tooltip->text() : QString(); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QChartView::resizeEvent(event);
        // The drawn geometry follows the width; a few pixels either way change nothing seen.
        if (!_spots.isEmpty() && std::abs(width() - _drawnFor) > _drawnFor / 8) _drawSpots();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        _pointAt(event->position());
        QChartView::mouseMoveEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override {
        _pointAt(event->position());
        QChartView::mousePressEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        _hideTooltip();
        QChartView::leaveEvent(event);
    }

private:
    // One bucket per pixel column of the view: each keeps its lowest and highest spot, so the
    // reduced line covers exactly the pixels the whole series would.
    void _drawSpots() {
        _drawnFor = std::max(width(), 64);
        _curve->setPoints(displayCurve(_spots, 0.25, _drawnFor));
    }

    void _hideTooltip() {
        _marker->hide();
        _tooltip->hide();
    }

    // Marks the spot nearest in time to the pointer and shows its value above it.
    void _pointAt(QPointF viewPos) {
        QChart* c = chart();
        const QPointF at = c->mapFromScene(mapToScene(viewPos.toPoint()));
        if (_spots.size() < 2 || !c->plotArea().adjusted(-4, -4, 4, 4).contains(at)) {
            _hideTooltip();
            return;
        }
        const double x = c->mapToValue(at, _axes).x();
        // A linear scan: the series need not be sorted, and 8,640 spots cost microseconds.
        qsizetype best = 0;
        for (qsizetype i = 1; i < _spots.size(); ++i) {
            if (std::abs(_spots[i].x() - x) < std::abs(_spots[best].x() - x)) best = i;
        }
        const QPointF spot = _spots[best];
        QPointF pos = c->mapToPosition(spot, _axes);
        pos.setY(std::clamp(pos.y(), c->plotArea().top(), c->plotArea().bottom()));
        _marker->setPos(pos);
        _marker->show();
        _tooltip->setText(formatFigure(spot.y(), 1).value_or(QStringLiteral("—")) +
                          QLatin1Char(' ') + _unit);
        const QSizeF size = _tooltip->size();
        const QRectF bounds = c->rect();
        qreal left = pos.x() - size.width() / 2;
        left =
            std::clamp(left, bounds.left(), std::max(bounds.left(), bounds.right() - size.width()));
        qreal top = pos.y() - size.height() - 10;
        if (top < bounds.top()) top = pos.y() + 10;
        _tooltip->setPos(left, top);
        _tooltip->show();
    }

    QString _unit;
    Spots _spots;
    double _top = 1.15;
    int _drawnFor = 0;
    QDateTimeAxis* _x;
    QCategoryAxis* _y;
    QLineSeries* _axes;
    ChartCurve* _curve;
    QGraphicsEllipseItem* _marker;
    ChartTooltip* _tooltip;
};

// ---- the card ------------------------------------------------------------------------------

namespace {

constexpr int kCardPadding = 18;
constexpr qreal kCardRadius = 14;
constexpr int kDot = 8;

}  // namespace

ChartCard::ChartCard(const QString& title, Spots spots, const QColor& color, const QString& unit,
                     QWidget* parent)
    : TelemetryChart(parent), _title(title), _color(color), _unit(unit), _spots(std::move(spots)) {
    setFixedHeight(cardHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(title);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    column->setSpacing(0);

    auto* head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(0);
    // Room for the dot, which paintEvent() draws: its halo reaches into the padding.
    head->addSpacing(kDot + 8);
    _titleLabel = new QLabel(title, this);
    _titleLabel->setTextFormat(Qt::PlainText);
    _titleLabel->setFont(AppTheme::font(13.5, 600));
    AppTheme::setTextColor(_titleLabel, AppTheme::textPrimary());
    head->addWidget(_titleLabel, 0, Qt::AlignVCenter);
    head->addStretch(1);
    auto* unitLabel = new QLabel(unit, this);
    unitLabel->setTextFormat(Qt::PlainText);
    unitLabel->setFont(AppTheme::font(11.5));
    AppTheme::setTextColor(unitLabel, AppTheme::muted());
    head->addWidget(unitLabel, 0, Qt::AlignVCenter);
    column->addLayout(head);
    column->addSpacing(12);

    _body = new QStackedWidget(this);
    _insufficient = new QLabel(QStringLiteral("数据不足"), _body);
    _insufficient->setTextFormat(Qt::PlainText);
    _insufficient->setAlignment(Qt::AlignCenter);
    _insufficient->setFont(AppTheme::font(12.5));
    AppTheme::setTextColor(_insufficient, AppTheme::muted());
    _body->addWidget(_insufficient);
    _chart = new TelemetryChartView(color, unit, _body);
    _body->addWidget(_chart);
    column->addWidget(_body, 1);

    _apply();
}

ChartCard::~ChartCard() = default;

void ChartCard::setSpots(Spots spots) {
    _spots = std::move(spots);
    _apply();
}

void ChartCard::_apply() {
    // The time axis spans the series. Samples come oldest first, so that is from the first
    // spot to the last; should a backend ever send them out of order, the earliest and the
    // latest still bound the axis instead of an inverted range that the axis would refuse.
    double first = _spots.isEmpty() ? 0 : _spots.first().x();
    double last = first;
    for (const QPointF& s : _spots) {
        first = std::min(first, s.x());
        last = std::max(last, s.x());
    }
    // Fewer than two spots, or all at one instant, leave no span to draw over.
    if (_spots.size() < 2 || !(last > first)) {
        _body->setCurrentWidget(_insufficient);
        return;
    }
    _chart->setSpots(_spots, first, last);
    _body->setCurrentWidget(_chart);
}

bool ChartCard::showsChart() const {
    return _body->currentWidget() == _chart;
}

double ChartCard::axisTop() const {
    return _chart->top();
}

double ChartCard::axisFirstX() const {
    return _chart->firstX();
}

double ChartCard::axisLastX() const {
    return _chart->lastX();
}

QChartView* ChartCard::chartView() const {
    return showsChart() ? _chart : nullptr;
}

QString ChartCard::tooltipText() const {
    return _chart->tooltipText();
}

void ChartCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(AppTheme::outline(), 1));
    p.setBrush(AppTheme::surface());
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
    paintGlowDot(p, QPointF(kCardPadding + kDot / 2.0, _titleLabel->geometry().center().y() + 0.5),
                 kDot, _color, 0.5, 6);
}
