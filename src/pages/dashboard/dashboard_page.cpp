/*
 * Shows a workspace's figures, comparison and activity in one of three stacked views: loading,
 * error or dashboard. The constructor builds all the views, then starts a first visible load and a
 * timer for silent ones. A load runs as a coroutine that awaits the statistics, then the
 * comparison, stores both at once and calls _render, which picks the view from _loading, _error
 * and _stats and rewrites the widgets only for fresh data. Rows come from small builder functions
 * that the two lazy lists call when needed. After each await the page may be gone, so the load
 * checks that before it touches a member.
 */
#include "pages/dashboard/dashboard_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>
#include <initializer_list>

#include "core/api_client.h"
#include "models/errors.h"
#include "models/figures.h"
#include "theme/app_theme.h"
#include "widgets/kit_display.h"
#include "widgets/kit_states.h"
#include "widgets/plain_widgets.h"
#include "widgets/section_card.h"
#include "widgets/section_rows.h"

namespace {

// A figure card: the look of a section card without its header.
class FigureCard : public QWidget {
protected:
    // The rectangle is inset by half a pixel because a one-pixel pen is centred on its path;
    // without that, half of the outline would fall outside the widget and be cut.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppTheme::outline(), 1));
        p.setBrush(AppTheme::surface());
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), SectionCard::radius,
                          SectionCard::radius);
    }
};

// The 42-pixel tinted square with the card's icon.
class IconTile : public QWidget {
public:
    IconTile(AnyIcon icon, const QColor& accent) : _icon(icon), _accent(accent) {
        setFixedSize(42, 42);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::alpha(_accent, 0.12));
        p.drawRoundedRect(QRectF(rect()), 11, 11);
        // The 21-pixel icon is centred by hand: (42 - 21) / 2 = 10.5 on each side. A change of the
        // fixed size has to change these numbers too.
        paintAnyIcon(p, QRectF(10.5, 10.5, 21, 21), _icon, _accent);
    }

private:
    AnyIcon _icon;
    QColor _accent;
};

// A 5-pixel track filled from the left to value / 100 (clamped to 0..100).
class PercentBar : public QWidget {
public:
    PercentBar(double value, const QColor& color) : _value(value), _color(color) {
        setFixedHeight(5);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The bar paints no text, so its value is given to assistive tools as the accessible name.
        // It is made from the raw value, not from the clamped fraction.
        setAccessibleName(formatFigure(value, 0).value_or(QStringLiteral("0")) + QLatin1Char('%'));
    }
    // The share of the track to fill: 37 gives 0.37, 250 gives 1 and -5 gives 0. NaN and
    // infinities are sorted out first, since std::clamp would hand a NaN straight on to the
    // painting.
    qreal fraction() const {
        if (!std::isfinite(_value)) return 0;
        return std::clamp(_value, 0.0, 100.0) / 100.0;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF track(rect());
        p.setBrush(AppTheme::divider());
        p.drawRoundedRect(track, 4, 4);
        // On a 200-pixel track a value of 1 fills 2 pixels, and the horizontal corner radius below
        // then shrinks from 4 to 1. At zero nothing is drawn over the track.
        const qreal filled = track.width() * fraction();
        if (filled <= 0) return;
        p.setBrush(_color);
        // A sliver narrower than the corners still shows as a rounded stub.
        p.drawRoundedRect(QRectF(track.left(), track.top(), filled, track.height()),
                          std::min<qreal>(4, filled / 2), 4);
    }

private:
    double _value;
    QColor _color;
};

// An activity line; it draws its own status dot and keeps room for the dot's halo on its left,
// which puts the dot under the card's header icon.
class ActivityRow : public QWidget {
public:
    static constexpr int dot = 8;
    static constexpr int halo = 6;
    // Where the row's text begins: 6 for the halo, 8 for the dot and a gap of 10 make 24 pixels.
    // _activityRow uses it as the left margin of its layout, which keeps the labels clear of the
    // painted dot, whose centre is at x = 10.
    static constexpr int textLeft = halo + dot + 10;
    explicit ActivityRow(const QColor& color) : _color(color) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintGlowDot(p, QPointF(halo + dot / 2.0, height() / 2.0), dot, _color, 0.5, halo);
    }

private:
    QColor _color;
};

// Writes a percentage without decimals; when formatFigure gives no text, the result is "0%" rather
// than a lone percent sign.
QString percentText(double value) {
    return formatFigure(value, 0).value_or(QStringLiteral("0")) + QLatin1Char('%');
}

// The fixed width keeps the three percentage columns aligned from row to row, whatever the number
// of digits.
QLabel* miniPct(const QColor& color, double value) {
    auto* label = new QLabel(percentText(value));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFixedWidth(44);
    monoStyle(11, color).applyTo(label);
    return label;
}

QWidget* emptyText(const QString& text) {
    auto* label = plainLabel(text, AppTheme::font(13), AppTheme::muted());
    label->setObjectName(QStringLiteral("emptyText"));
    label->setAlignment(Qt::AlignCenter);
    label->setContentsMargins(0, 20, 0, 20);
    return label;
}

// `panel` at the top of a column of its own. Aligned to the top by the row instead, a panel
// would be cut at the most a layout gives an aligned widget (524,287 pixels, some 17,000
// activity rows).
QVBoxLayout* topAligned(QWidget* panel) {
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    column->addWidget(panel);
    column->addStretch(1);
    return column;
}

// Covers each value that _compareRow displays. A value added to the row belongs here as well, or
// two items that look different would count as the same.
bool sameComparison(const ServerComparison& a, const ServerComparison& b) {
    return a.name == b.name && a.cpu == b.cpu && a.memory == b.memory && a.disk == b.disk;
}

// Compares the stored timestamp, not the text shown for it: "5 分钟前" ages without the item
// changing, which the list's refresh function takes care of.
bool sameActivity(const RecentActivity& a, const RecentActivity& b) {
    return a.serverName == b.serverName && a.isOnline == b.isOnline && a.timestamp == b.timestamp;
}

// The height of the tallest of `samples`, which are deleted. A dashboard row is one line, or
// a line over bars, whatever its texts: the samples, one for each font its texts can take, tell
// its height once, and a list of any length lays out without measuring its rows.
int tallestOf(std::initializer_list<QWidget*> samples) {
    int tallest = 0;
    for (QWidget* sample : samples) {
        // Measured as the list measures a row: once the style has applied its fonts.
        sample->ensurePolished();
        tallest = std::max(tallest, sample->sizeHint().height());
        delete sample;
    }
    return tallest;
}

}  // namespace

// Each unit is cut, not rounded: 119 seconds is 1 minute, 90 minutes is 1 hour, and 23 hours 59
// minutes is still 23 hours. At exactly 24 hours the date form takes over. An invalid timestamp
// counts as just now, because msecsTo returns 0 for it.
QString DashboardPage::fmtTime(const QDateTime& timestamp, const QDateTime& now) {
    const qint64 ms = timestamp.msecsTo(now);
    // Integer division cuts toward zero, so a future time gives 0 minutes or fewer.
    const qint64 minutes = ms / 60000;
    if (minutes < 1) return QStringLiteral("刚刚");
    if (minutes < 60) return QString::number(minutes) + QStringLiteral(" 分钟前");
    const qint64 hours = ms / 3600000;
    if (hours < 24) return QString::number(hours) + QStringLiteral(" 小时前");
    // Only the date form needs local time; the difference above is between two instants and does
    // not depend on their time zones.
    const QDateTime local = timestamp.toLocalTime();
    return QStringLiteral("%1/%2 %3")
        .arg(local.date().month())
        .arg(local.date().day())
        .arg(local.toString(QStringLiteral("HH:mm")));
}

DashboardPage::DashboardPage(QString workspaceId, QWidget* parent)
    : QWidget(parent), _workspaceId(std::move(workspaceId)), _service(ApiClient::instance()) {
    setObjectName(QStringLiteral("dashboardPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _views = new QStackedWidget(this);
    _loadingView = new KitLoading(QStringLiteral("正在汇总指挥数据…"));
    _loadingView->setObjectName(QStringLiteral("dashboardLoading"));
    _views->addWidget(_loadingView);
    _errorHost = new QWidget;
    _errorHost->setObjectName(QStringLiteral("dashboardErrorHost"));
    auto* errorLayout = new QVBoxLayout(_errorHost);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    _views->addWidget(_errorHost);
    _views->addWidget(_dashboardView());
    column->addWidget(_views);
    // _loading starts out true and there are no statistics yet, so this selects the loading view.
    _render(false);

    // A QCoro task runs at once up to its first suspension, so _load already calls _render inside
    // this constructor. The views must therefore be built before this line.
    _startLoad(false);
    // The timer is a child of the page and goes with it. The interval is read once here, so a
    // later change of refreshIntervalMs does not reach a page already open.
    _refreshTimer = new QTimer(this);
    connect(_refreshTimer, &QTimer::timeout, this, [this] { _startLoad(true); });
    _refreshTimer->start(refreshIntervalMs);
}

// Ends the life that running loads watch, so a load that resumes later finds it over and returns
// without using the page's members.
DashboardPage::~DashboardPage() {
    _life.end();
}

void DashboardPage::_startLoad(bool silent) {
    spawn(_load(silent));
}

QCoro::Task<> DashboardPage::_load(bool silent) {
    // Taken before the first await and kept in the coroutine's own frame, so it can still be read
    // once the page is gone.
    const auto alive = _life.watch();
    // A silent load leaves _loading alone, so a reload by the timer does not bring up the loading
    // view.
    if (!silent) {
        _loading = true;
        _render(false);
    }
    std::optional<DashboardStats> stats;
    std::exception_ptr failure;
    try {
        DashboardStats fetched = co_await _service.stats(_workspaceId);
        stats.emplace(std::move(fetched));
    } catch (...) {
        // The exception is only kept here, so that the check below covers success and failure
        // alike before any member is touched.
        failure = std::current_exception();
    }
    if (!alive) co_return;
    if (failure) {
        _loading = false;
        // _stats and _comparisons are left as they were. After a failed first load the error view
        // appears; a later silent load that succeeds clears the error and brings up the dashboard.
        _error = errorText(failure);
        _render(false);
        co_return;
    }
    // The comparison is a bonus: without it the figures still show, over an empty panel.
    QList<ServerComparison> comparisons;
    try {
        comparisons = co_await _service.serverComparison(_workspaceId);
    } catch (...) {
        comparisons.clear();
    }
    // The second await may have outlived the page too, so the earlier check does not cover the
    // lines below.
    if (!alive) co_return;
    // Both answers are stored with no await in between, so the figures and the comparison change
    // together and new figures are not shown beside an older comparison.
    _stats = std::move(stats);
    _comparisons = std::move(comparisons);
    _loading = false;
    _error.reset();
    _render(true);
}

void DashboardPage::_render(bool freshData) {
    // Loading is tested before the error because _error keeps its old text during a retry. It also
    // means that a retry started from the error view returns here and does not reach the deletion
    // of that view below.
    if (_loading && !_stats) {
        _views->setCurrentWidget(_loadingView);
        return;
    }
    if (_error && !_stats) {
        // The same message again keeps the existing view. A different one replaces it; deleting
        // the old widget also takes it out of the host's layout.
        if (!_errorView || _errorView->message() != *_error) {
            delete _errorView;
            _errorView = new KitError(
                *_error, [this] { _startLoad(false); }, _errorHost);
            _errorView->setObjectName(QStringLiteral("dashboardError"));
            _errorHost->layout()->addWidget(_errorView);
        }
        _views->setCurrentWidget(_errorHost);
        return;
    }
    // Figures once shown stay as they are until newer ones arrive; a failure leaves them.
    if (freshData && _stats) {
        // The positions follow the order in which _dashboardView calls _kpiCard, as each call
        // appends one label. Reordering the cards there means reordering these four lines.
        _figures[0]->setText(QString::number(_stats->totalServers));
        _figures[1]->setText(QString::number(_stats->activeMonitors));
        _figures[2]->setText(QString::number(_stats->alertsTotal));
        _figures[3]->setText(formatFigure(_stats->avgCpu, 1).value_or(QStringLiteral("0.0")) +
                             QLatin1Char('%'));
        _showComparisons();
        _showActivity();
    }
    _views->setCurrentWidget(_dashboard);
}

QWidget* DashboardPage::_dashboardView() {
    _dashboard = new QScrollArea;
    _dashboard->setObjectName(QStringLiteral("dashboardContent"));
    _dashboard->setFrameShape(QFrame::NoFrame);
    _dashboard->setWidgetResizable(true);
    _dashboard->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);

    auto* figures = new QHBoxLayout;
    figures->setSpacing(14);
    figures->addWidget(_kpiCard(KitIcon::Server, QStringLiteral("服务器总数"), AppTheme::teal(), 0),
                       1);
    figures->addWidget(
        _kpiCard(MonitorGlyph::HeartMonitor, QStringLiteral("活跃监控任务"), AppTheme::blue(), 1),
        1);
    figures->addWidget(_kpiCard(KitIcon::Bell, QStringLiteral("告警规则"), AppTheme::amber(), 2),
                       1);
    figures->addWidget(
        _kpiCard(MonitorGlyph::Speedometer, QStringLiteral("平均 CPU"), AppTheme::green(), 3), 1);
    column->addLayout(figures);
    column->addSpacing(18);

    auto* panels = new QHBoxLayout;
    panels->setSpacing(14);
    // Both cards start with their empty text, which stands until the first successful load passes
    // through showRowsIn.
    _compareCard = new SectionCard(emptyText(QStringLiteral("暂无在线服务器数据")),
                                   MonitorGlyph::Equalizer, QStringLiteral("服务器资源对比"));
    _compareCard->setObjectName(QStringLiteral("comparePanel"));
    _activityCard = new SectionCard(emptyText(QStringLiteral("暂无活动记录")), KitIcon::Bolt,
                                    QStringLiteral("最近活动"));
    _activityCard->setObjectName(QStringLiteral("activityPanel"));
    // The stretch factors share the width 3 to 2: with 1000 pixels left after the gap, 600 go to
    // the comparison and 400 to the activity, as far as the minimum widths allow.
    panels->addLayout(topAligned(_compareCard), 3);
    panels->addLayout(topAligned(_activityCard), 2);
    column->addLayout(panels);
    column->addStretch(1);
    // QScrollArea takes ownership of the content and needs its layout in place beforehand, so this
    // comes last.
    _dashboard->setWidget(content);
    return _dashboard;
}

// Besides building the card, this appends its value label to _figures. The index only goes into
// the object name; the place in _figures comes from the order of the calls.
QWidget* DashboardPage::_kpiCard(AnyIcon icon, const QString& label, const QColor& accent,
                                 int index) {
    auto* card = new FigureCard;
    card->setObjectName(QStringLiteral("figure-%1").arg(index));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(SectionCard::padding, SectionCard::padding, SectionCard::padding,
                            SectionCard::padding);
    row->setSpacing(14);
    row->addWidget(new IconTile(icon, accent), 0, Qt::AlignVCenter);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* caption = plainLabel(label, AppTheme::font(12.5), AppTheme::textSecondary());
    caption->setObjectName(QStringLiteral("figureLabel"));
    text->addWidget(caption);
    auto* figure = plainLabel(QString(), AppTheme::font(24, 600), AppTheme::textPrimary());
    figure->setObjectName(QStringLiteral("figureValue"));
    text->addWidget(figure);
    row->addLayout(text, 1);
    _figures.append(figure);
    return card;
}

// Passes on two factories, one for the empty text and one for the list, so that whichever is
// needed can be made on demand. _compareList refers to the list while there is one.
void DashboardPage::_showComparisons() {
    showRowsIn(
        _compareCard, _compareList, _comparisons,
        [] { return emptyText(QStringLiteral("暂无在线服务器数据")); },
        [this] { return _newCompareList(); });
}

LazyCards<ServerComparison>* DashboardPage::_newCompareList() const {
    auto* list = new LazyCards<ServerComparison>(
        [](const ServerComparison& c) { return c.name; }, sameComparison,
        [this](const ServerComparison& c) { return _compareRow(c); });
    list->setSpacing(14);
    // One sample with an empty name and zeros is enough, since each text in this row has a single
    // font and the bars have a fixed height. Text that wraps would break this, as every row gets
    // the same height.
    list->setFixedCardHeight(tallestOf({_compareRow(ServerComparison(QString(), 0, 0, 0))}));
    return list;
}

// The percentages and the bars below them share both order and colours: teal for CPU, blue for
// memory, amber for disk. The colours are the only link between the two lines, so they have to
// change together.
QWidget* DashboardPage::_compareRow(const ServerComparison& c) const {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("compareRow"));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(0);
    auto* name = new KitText(c.name, AppTheme::font(13, 600), AppTheme::textPrimary());
    name->setObjectName(QStringLiteral("compareName"));
    top->addWidget(name, 1);
    top->addWidget(miniPct(AppTheme::teal(), c.cpu));
    top->addWidget(miniPct(AppTheme::blue(), c.memory));
    top->addWidget(miniPct(AppTheme::amber(), c.disk));
    column->addLayout(top);
    auto* bars = new QHBoxLayout;
    bars->setSpacing(6);
    bars->addWidget(new PercentBar(c.cpu, AppTheme::teal()), 1);
    bars->addWidget(new PercentBar(c.memory, AppTheme::blue()), 1);
    bars->addWidget(new PercentBar(c.disk, AppTheme::amber()), 1);
    column->addLayout(bars);
    return row;
}

void DashboardPage::_showActivity() {
    showRowsIn(
        _activityCard, _activityList, _stats ? _stats->recentActivity : QList<RecentActivity>(),
        [] { return emptyText(QStringLiteral("暂无活动记录")); },
        [this] { return _newActivityList(); });
}

LazyCards<RecentActivity>* DashboardPage::_newActivityList() const {
    auto* list = new LazyCards<RecentActivity>(
        [](const RecentActivity& a) { return a.serverName; }, sameActivity,
        [this](const RecentActivity& a) { return _activityRow(a); });
    list->setSpacing(12);
    // The time's text is the only part whose font varies (Chinese or figures only).
    const QDateTime now = QDateTime::currentDateTime();
    // The three samples produce the three kinds of time text: "刚刚" is Chinese only, 300 seconds
    // ago gives "5 分钟前" with both scripts, and two days ago gives a date in figures only.
    list->setFixedCardHeight(
        tallestOf({_activityRow(RecentActivity(QString(), true, now)),
                   _activityRow(RecentActivity(QString(), true, now.addSecs(-300))),
                   _activityRow(RecentActivity(QString(), true, now.addDays(-2)))}));
    // A kept row's "5 分钟前" moves on with the clock.
    list->setRefresh([](QWidget* row, const RecentActivity& a) {
        if (auto* when = row->findChild<QLabel*>(QStringLiteral("activityTime")))
            when->setText(fmtTime(a.timestamp));
    });
    return list;
}

QWidget* DashboardPage::_activityRow(const RecentActivity& a) const {
    auto* row = new ActivityRow(a.isOnline ? AppTheme::green() : AppTheme::rose());
    row->setObjectName(QStringLiteral("activityRow"));
    // The state is otherwise shown only by the colour of the painted dot, so it is also put into
    // words here.
    row->setAccessibleName(a.isOnline ? QStringLiteral("在线") : QStringLiteral("离线"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(ActivityRow::textLeft, 0, 0, 0);
    layout->setSpacing(8);
    auto* name = new KitText(a.serverName, AppTheme::font(13, 600), AppTheme::textPrimary());
    name->setObjectName(QStringLiteral("activityName"));
    layout->addWidget(name, 1);
    auto* when = new QLabel(fmtTime(a.timestamp));
    // The list's refresh function finds the label by this name; if the two differ, the times of
    // kept rows stop moving on.
    when->setObjectName(QStringLiteral("activityTime"));
    when->setTextFormat(Qt::PlainText);
    monoStyle(11, AppTheme::muted()).applyTo(when);
    layout->addWidget(when);
    return row;
}
