/*
 * Loads the backend's threat analysis and draws it as five tiles over four tables. loadIfIdle
 * starts the coroutine _loadThreats, which sets the loading state, calls _render, awaits the
 * service, stores a result or an error and calls _render again. _render updates the toolbar and,
 * when a short key for the state has changed, replaces the body with what _threatBody builds. A
 * stored result outlives later loads, so a refresh under way or a failed one leaves the old data
 * on screen. The constructor only draws the loading view; the first load needs a call to
 * loadIfIdle.
 */
#include "pages/server/firewall/firewall_threats_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "models/json_readers.h"
#include "pages/server/firewall/firewall_section.h"
#include "theme/app_theme.h"
#include "widgets/kit.h"
#include "widgets/plain_widgets.h"

namespace {

// Wraps a widget for a table cell. The stretch takes the spare width, so a pill or meter keeps its
// own width at the start of the cell, or at the end with atEnd, instead of being pulled across the
// column.
QWidget* cellRow(QWidget* child, bool atEnd = false) {
    auto* cell = new QWidget;
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 0, 0, 0);
    if (atEnd) row->addStretch(1);
    row->addWidget(child, 0, Qt::AlignVCenter);
    if (!atEnd) row->addStretch(1);
    return cell;
}

QWidget* monoCell(const QString& text, qreal size, const QColor& color) {
    return new KitText(text, monoStyle(size).font, color);
}

QString number(qint64 n) {
    return QString::number(n);
}

// The table, or the hint when there is nothing to list.
template <class Row>
QWidget* tableOrHint(const QList<Row>& rows, const QString& hint,
                     const std::function<QWidget*()>& make) {
    // make runs only for a list with rows, so no table is built in vain and none stands as a bare
    // header.
    if (rows.isEmpty()) return firewallHint(hint);
    return make();
}

}  // namespace

FirewallThreatsTab::FirewallThreatsTab(FirewallService& service, QString workspaceId,
                                       QString serverId, QWidget* parent)
    : QWidget(parent),
      _service(service),
      _workspaceId(std::move(workspaceId)),
      _serverId(std::move(serverId)) {
    setObjectName(QStringLiteral("firewallThreats"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // _toolbar sets _reload, _spinner and _collected, which _render uses without a null test, so
    // this call must come before the _render below. The same goes for _bodyHost.
    column->addWidget(_toolbar());
    _bodyHost = new QWidget;
    _bodyHost->setObjectName(QStringLiteral("threatsBody"));
    auto* bodyLayout = new QVBoxLayout(_bodyHost);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_bodyHost, 1);
    // _threatsLoading starts true while _inFlight starts false: this first draw shows the loading
    // view, yet loadIfIdle can still start the first load.
    _render();
}

FirewallThreatsTab::~FirewallThreatsTab() {
    // Marks the tab as gone for a load still waiting on the service, which then stops before it
    // touches a member.
    _life.end();
}

void FirewallThreatsTab::loadIfIdle() {
    // Tests _inFlight and not _threatsLoading, which is already true before the first load. The
    // reload button and the error view's retry come through here too, so two loads never run side
    // by side.
    if (!_inFlight) spawn(_loadThreats());
}

QCoro::Task<> FirewallThreatsTab::_loadThreats() {
    // Taken before the first suspension and held in the coroutine's own frame, so it can be read
    // even after the tab has been deleted.
    const auto alive = _life.watch();
    _inFlight = true;
    _threatsLoading = true;
    _threatsError.reset();
    _render();
    std::optional<ThreatResult> result;
    std::exception_ptr failure;
    try {
        ThreatResult fetched = co_await _service.threats(_workspaceId, _serverId);
        result.emplace(std::move(fetched));
    } catch (...) {
        failure = std::current_exception();
    }
    // The catch block only keeps the failure, so success and failure both pass this test before
    // any member is written.
    if (!alive) co_return;
    _inFlight = false;
    _threatsLoading = false;
    if (failure) {
        // The old _threatResult is kept, so error() can hold a text while result() still holds the
        // last good data.
        _threatsError = firewallLoadError(failure);
    } else {
        _threatResult = std::move(result);
        // The new number changes the key in _render, which forces a rebuild of a body that already
        // shows a result.
        ++_resultSerial;
    }
    _render();
}

QWidget* FirewallThreatsTab::_toolbar() {
    auto* bar = new KitToolbar;
    bar->setObjectName(QStringLiteral("threatsToolbar"));
    _reload = new KitButton(KitIcon::Refresh, QStringLiteral("重新采集"));
    _reload->setObjectName(QStringLiteral("threatsReload"));
    bar->addWidget(_reload);
    bar->addWidget(KitToolbar::gap());
    _spinner = new KitSpinner(16, 2);
    _spinner->setObjectName(QStringLiteral("threatsBusy"));
    bar->addWidget(_spinner);
    auto* space = new QWidget;
    space->setFixedWidth(12);
    space->setObjectName(QStringLiteral("threatsBusyGap"));
    bar->addWidget(space);
    _collected = plainLabel(QString(), 11.5, AppTheme::muted());
    _collected->setObjectName(QStringLiteral("threatsCollected"));
    bar->addWidget(_collected);
    return bar;
}

void FirewallThreatsTab::_render() {
    // While a load runs the button has no handler; loadIfIdle would turn the press down anyway.
    if (_threatsLoading) {
        _reload->setOnPressed({});
    } else {
        _reload->setOnPressed([this] { loadIfIdle(); });
    }
    _spinner->setVisible(_threatsLoading);
    // The gap has no member of its own and is found by its object name, which must match the one
    // given in _toolbar. It comes and goes with the spinner, so no empty 12 pixels stay before the
    // collection time.
    if (auto* gap = findChild<QWidget*>(QStringLiteral("threatsBusyGap")))
        gap->setVisible(_threatsLoading);
    // The label stays through a reload, when it still gives the time of the data on screen.
    if (_threatResult) {
        _collected->setText(
            QStringLiteral("采集于 ") + formatStamp(double(_threatResult->collectedAt)) +
            QStringLiteral(" · 耗时 ") + number(_threatResult->durationMs) + QStringLiteral(" ms"));
    }
    _collected->setVisible(bool(_threatResult));

    // The key names what the body should show. A first load goes from loading to result:1. A
    // reload keeps result:1 until the new answer is stored, which gives result:2, and a failed
    // reload stays at result:1. The cases must keep the order of those in _threatBody, or the key
    // would name another view than the one built.
    QString shows;
    if (_threatsLoading && !_threatResult) {
        shows = QStringLiteral("loading");
    } else if (_threatsError && !_threatResult) {
        shows = QStringLiteral("error:") + *_threatsError;
    } else if (!_threatResult) {
        shows = QStringLiteral("nothing");
    } else {
        shows = QStringLiteral("result:%1").arg(_resultSerial);
    }
    // _bodyView is still null at the first draw, and testing it makes sure that a view is built
    // then.
    if (shows == _bodyShows && _bodyView) return;
    _bodyShows = shows;
    // Deleting the old view also takes it out of the layout, so _bodyHost holds one view at a
    // time.
    delete _bodyView;
    _bodyView = _threatBody();
    _bodyHost->layout()->addWidget(_bodyView);
    _bodyView->show();
}

QWidget* FirewallThreatsTab::_threatBody() {
    if (_threatsLoading && !_threatResult) {
        auto* view = new KitLoading(QStringLiteral("正在解析 Web 日志（约一分钟内缓存）…"));
        view->setObjectName(QStringLiteral("threatsLoading"));
        return view;
    }
    if (_threatsError && !_threatResult) {
        auto* view = new KitError(*_threatsError, [this] { loadIfIdle(); });
        view->setObjectName(QStringLiteral("threatsError"));
        return view;
    }
    // An empty widget and not null, because _render adds and shows whatever comes back.
    if (!_threatResult) return new QWidget;
    const ThreatResult& r = *_threatResult;
    // An answer without support is still a stored result, so it has a result key and a collection
    // time like any other. The backend's reason is shown if it sent one, else the fixed text about
    // access logs.
    if (!r.supported) {
        auto* view =
            new KitEmpty(KitIcon::Shield, QStringLiteral("这台主机没有可解析的 Web 日志"),
                         r.reason.value_or(QStringLiteral("需要 nginx / apache 访问日志")));
        view->setObjectName(QStringLiteral("threatsUnsupported"));
        return view;
    }
    return _dataView(r);
}

QWidget* FirewallThreatsTab::_dataView(const ThreatResult& r) {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("threatsData"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, which the flex columns then share out, so the
    // horizontal bar can stay off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(14);

    const ThreatSummary& s = r.summary;
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(10);
    // Each entry gives a tile's icon, label, count, small line and colour. Today's attacks have no
    // small line. For blocked addresses the packet count shows only when countersKnown is set;
    // otherwise the line says that the host reports no counters, so a missing count is not read as
    // zero hits.
    const struct {
        KitIcon icon;
        QString label;
        qint64 value;
        std::optional<QString> sub;
        QColor color;
    } specs[] = {
        {KitIcon::Warning, QStringLiteral("攻击次数"), s.attacks,
         QStringLiteral("窗口 ") + number(s.windowDays) + QStringLiteral(" 天"), AppTheme::rose()},
        {KitIcon::Bolt, QStringLiteral("今日攻击"), s.attacksToday, std::nullopt,
         AppTheme::amber()},
        {KitIcon::Globe, QStringLiteral("攻击源 IP"), s.attackerIps,
         QStringLiteral("今日 ") + number(s.attackersToday), AppTheme::rose()},
        {KitIcon::Chart, QStringLiteral("请求总数"), s.requests,
         QStringLiteral("独立 IP ") + number(s.uniqueIps), AppTheme::blue()},
        {KitIcon::Shield, QStringLiteral("已拦截 IP"), s.blockedIps,
         r.blocked.countersKnown
             ? QStringLiteral("命中 ") + number(s.blockedPackets) + QStringLiteral(" 包")
             : QStringLiteral("该主机不上报计数"),
         AppTheme::green()},
    };
    // The names run from threatTile-0 to threatTile-4 in the order of specs, so moving an entry
    // changes which tile a name finds.
    int index = 0;
    for (const auto& spec : specs) {
        auto* tile = new KitTile(spec.icon, spec.label, number(spec.value), spec.sub, spec.color);
        tile->setObjectName(QStringLiteral("threatTile-%1").arg(index++));
        tiles->addWidget(tile, 1);
    }
    column->addLayout(tiles);

    // The lambdas here and below capture r by reference, which holds because tableOrHint calls
    // them before it returns.
    auto* trend = new FirewallSection(
        QStringLiteral("攻击趋势"), KitIcon::Chart,
        tableOrHint(r.trend, QStringLiteral("没有趋势数据"), [&] { return _trendTable(r.trend); }));
    trend->setObjectName(QStringLiteral("trendSection"));
    column->addWidget(trend);
    auto* countries = new FirewallSection(QStringLiteral("攻击来源国家/地区"), KitIcon::Globe,
                                          tableOrHint(r.countries, QStringLiteral("没有地理信息"),
                                                      [&] { return _countryTable(r.countries); }));
    countries->setObjectName(QStringLiteral("countrySection"));
    column->addWidget(countries);
    auto* attackers =
        new FirewallSection(QStringLiteral("攻击源排行"), KitIcon::Warning,
                            tableOrHint(r.attackers, QStringLiteral("没有识别到攻击源"),
                                        [&] { return _attackerTable(r.attackers); }));
    attackers->setObjectName(QStringLiteral("attackerSection"));
    column->addWidget(attackers);
    auto* events = new FirewallSection(
        QStringLiteral("最近事件"), KitIcon::List,
        tableOrHint(r.events, QStringLiteral("没有事件"), [&] { return _eventTable(r.events); }));
    events->setObjectName(QStringLiteral("eventSection"));
    column->addWidget(events);
    // Takes the spare height, so the sections stay at the top when the viewport is taller than
    // they are.
    column->addStretch(1);
    // The scroll area owns content from here on, so _render frees the tiles and tables by deleting
    // this one view.
    scroll->setWidget(content);
    return scroll;
}

QWidget* FirewallThreatsTab::_trendTable(const QList<ThreatDayPoint>& days) {
    using Col = KitColumn<ThreatDayPoint>;
    QList<Col> columns{
        {.label = QStringLiteral("日期"),
         .width = 120,
         .text = [](const ThreatDayPoint& d) { return d.date; }},
        {.label = QStringLiteral("攻击"),
         .width = 100,
         .numeric = true,
         .text = [](const ThreatDayPoint& d) { return number(d.attacks); }},
        {.label = QStringLiteral("请求"),
         .width = 110,
         .numeric = true,
         .text = [](const ThreatDayPoint& d) { return number(d.requests); }},
        {.label = QStringLiteral("独立 IP"),
         .width = 110,
         .numeric = true,
         .text = [](const ThreatDayPoint& d) { return number(d.uniqueIps); }},
        {.label = QStringLiteral("攻击源"),
         .width = 110,
         .numeric = true,
         .text = [](const ThreatDayPoint& d) { return number(d.attackerIps); }},
        {.label = QStringLiteral("强度"),
         .flex = 1,
         .numeric = true,
         .cell = [](const ThreatDayPoint& d) -> QWidget* {
             // Attacks as a percentage of the day's requests: 5 attacks in 200 requests give 2.5.
             // A day without requests gives 0 instead of a division by zero, and the casts keep
             // the fraction that whole-number division would drop.
             const double share =
                 d.requests == 0 ? 0 : double(d.attacks) / double(d.requests) * 100;
             auto* meter = new KitMeter(share, AppTheme::rose(), 90);
             meter->setObjectName(QStringLiteral("trendMeter"));
             return cellRow(meter, true);
         }},
    };
    auto* table = new KitTable<ThreatDayPoint>(std::move(columns), days);
    table->setObjectName(QStringLiteral("trendTable"));
    // Sized for all its rows, so the page scrolls and not the table inside it. The three tables
    // below do the same.
    table->setFixedHeight(firewallTableHeight(int(days.size())));
    return table;
}

QWidget* FirewallThreatsTab::_countryTable(const QList<ThreatCountry>& countries) {
    using Col = KitColumn<ThreatCountry>;
    QList<Col> columns{
        {.label = QStringLiteral("国家/地区"),
         .width = 160,
         .text =
             [](const ThreatCountry& c) {
                 // An empty name would leave the first cell blank, so it reads as unknown.
                 return c.country.isEmpty() ? QStringLiteral("未知") : c.country;
             }},
        {.label = QStringLiteral("主要城市"),
         .flex = 2,
         .text = [](const ThreatCountry& c) { return c.topCity.value_or(QStringLiteral("—")); }},
        {.label = QStringLiteral("攻击"),
         .width = 100,
         .numeric = true,
         .text = [](const ThreatCountry& c) { return number(c.attacks); }},
        {.label = QStringLiteral("请求"),
         .width = 110,
         .numeric = true,
         .text = [](const ThreatCountry& c) { return number(c.requests); }},
        {.label = QStringLiteral("独立 IP"),
         .width = 100,
         .numeric = true,
         .text = [](const ThreatCountry& c) { return number(c.uniqueIps); }},
    };
    auto* table = new KitTable<ThreatCountry>(std::move(columns), countries);
    table->setObjectName(QStringLiteral("countryTable"));
    table->setFixedHeight(firewallTableHeight(int(countries.size())));
    return table;
}

QWidget* FirewallThreatsTab::_attackerTable(const QList<ThreatAttacker>& attackers) {
    // mid takes the first 60 in the order received, or the whole list if it is shorter. The height
    // below must count shown and not attackers: for 75 attackers it is the header and 60 rows.
    const QList<ThreatAttacker> shown = attackers.mid(0, maxAttackers);
    using Col = KitColumn<ThreatAttacker>;
    QList<Col> columns{
        {.label = QStringLiteral("IP"),
         .width = 150,
         .cell = [](const ThreatAttacker& a) -> QWidget* {
             return monoCell(a.ip, 12, AppTheme::textPrimary());
         }},
        {.label = QStringLiteral("归属"),
         .flex = 2,
         .text =
             [](const ThreatAttacker& a) {
                 // Joins only the parts that are there: a country and a city are parted by a
                 // slash, one alone stands without it, and with neither the cell is empty.
                 QStringList parts;
                 for (const auto& part : {a.country, a.city})
                     if (part && !part->isEmpty()) parts.append(*part);
                 return parts.join(QStringLiteral(" / "));
             }},
        {.label = QStringLiteral("攻击"),
         .width = 90,
         .numeric = true,
         .text = [](const ThreatAttacker& a) { return number(a.attacks); }},
        {.label = QStringLiteral("请求"),
         .width = 90,
         .numeric = true,
         .text = [](const ThreatAttacker& a) { return number(a.requests); }},
        {.label = QStringLiteral("类型"),
         .flex = 2,
         .text =
             [](const ThreatAttacker& a) {
                 // Joining an empty list would give an empty text, so a dash stands in.
                 return a.categories.isEmpty() ? QStringLiteral("—")
                                               : a.categories.join(QStringLiteral(", "));
             }},
        {.label = QStringLiteral("最近"),
         .width = 150,
         .text = [](const ThreatAttacker& a) { return formatStamp(double(a.lastSeen)); }},
        {.label = QStringLiteral("状态"),
         .width = 90,
         .cell = [](const ThreatAttacker& a) -> QWidget* {
             return cellRow(a.blocked ? new KitPill(QStringLiteral("已拦截"), AppTheme::green())
                                      : new KitPill(QStringLiteral("未拦截"), AppTheme::amber()));
         }},
    };
    auto* table = new KitTable<ThreatAttacker>(
        std::move(columns), shown, {}, [](const ThreatAttacker& a) -> std::optional<QString> {
            // The row's mark agrees with its pill: an address not blocked is marked warn beside an
            // amber pill, a blocked one has no mark beside a green pill.
            if (a.blocked) return std::nullopt;
            return QStringLiteral("warn");
        });
    table->setObjectName(QStringLiteral("attackerTable"));
    table->setFixedHeight(firewallTableHeight(int(shown.size())));
    return table;
}

QWidget* FirewallThreatsTab::_eventTable(const QList<ThreatEvent>& events) {
    // Nothing is sorted here, so the cut follows the backend's order: of 100 events the first 80
    // are laid out. The height below counts the same cut list.
    const QList<ThreatEvent> shown = events.mid(0, maxEvents);
    using Col = KitColumn<ThreatEvent>;
    QList<Col> columns{
        {.label = QStringLiteral("时间"),
         .width = 150,
         .text = [](const ThreatEvent& e) { return formatStamp(double(e.ts)); }},
        {.label = QStringLiteral("来源 IP"),
         .width = 140,
         .cell = [](const ThreatEvent& e) -> QWidget* {
             return monoCell(e.ip, 11.5, AppTheme::textSecondary());
         }},
        {.label = QStringLiteral("方法"),
         .width = 70,
         .text = [](const ThreatEvent& e) { return e.method.value_or(QStringLiteral("—")); }},
        {.label = QStringLiteral("路径"),
         .flex = 3,
         .text = [](const ThreatEvent& e) { return e.path; }},
        {.label = QStringLiteral("状态"),
         .width = 70,
         .numeric = true,
         .text = [](const ThreatEvent& e) { return number(e.status); }},
        {.label = QStringLiteral("分类"),
         .width = 130,
         .text = [](const ThreatEvent& e) { return e.category; }},
        {.label = QStringLiteral("拦截"),
         .width = 80,
         .cell = [](const ThreatEvent& e) -> QWidget* {
             // An event that was not blocked gets a neutral colour, unlike the amber that marks an
             // unblocked attacker.
             return cellRow(e.blocked
                                ? new KitPill(QStringLiteral("是"), AppTheme::green())
                                : new KitPill(QStringLiteral("否"), AppTheme::textSecondary()));
         }},
    };
    auto* table = new KitTable<ThreatEvent>(std::move(columns), shown);
    table->setObjectName(QStringLiteral("eventTable"));
    table->setFixedHeight(firewallTableHeight(int(shown.size())));
    return table;
}
