/*
 * Takes repeated readings of the server's traffic and shows them as tiles, a chart and four
 * sections of tables. The timer, the refresh button, the error view's retry and loadIfIdle all
 * lead to _startLoad, which runs the coroutine _loadTraffic. That stores the answer, then
 * _renderBody picks the page of the stack and _renderData fills the data view. The data view is
 * built once and updated in place, so scroll positions outlast a refresh. The search text and the
 * cross-subnet switch only filter the held result again through _renderConnections, without a new
 * load.
 */
#include "pages/server/firewall/firewall_traffic_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "models/json_readers.h"
#include "pages/server/firewall/firewall_section.h"
#include "theme/app_theme.h"
#include "widgets/chart_cards.h"
#include "widgets/kit.h"
#include "widgets/shown_text.h"

namespace {

// Plain pointers and a number let the table below be constexpr, so no QString or QColor is built
// at start-up.
struct Category {
    const char16_t* key;
    const char16_t* label;
    QRgb color;
};

// Keys are matched exactly, case included. Colours are written as alpha, red, green, blue, so the
// leading FF makes them opaque; leaving it out would give an invisible colour.
constexpr Category kCategories[] = {
    {u"listen", u"监听", 0xFF3B82F6}, {u"local", u"本机", 0xFF93A3B8},
    {u"lan", u"内网", 0xFF34D399},    {u"routed", u"跨网段", 0xFFFBBF24},
    {u"public", u"公网", 0xFFFB7185}, {u"unknown", u"未知", 0xFF5A6B82},
};

// Gives a pointer into the constant table, valid for the whole run, or null for a key that is not
// listed. Both callers turn null into a fallback.
const Category* findCategory(const QString& category) {
    for (const Category& c : kCategories)
        if (category == QStringView(c.key)) return &c;
    return nullptr;
}

// Connection lists can be long, so they get a box of fixed height, while the interface and port
// tables grow with their rows.
constexpr int kConnectionBox = 320;
constexpr int kForwardedBox = 240;

// A cell holding widgets in a row, at its start or its end, vertically centred.
QWidget* cellRow(std::initializer_list<QWidget*> children, bool atEnd = false) {
    auto* cell = new QWidget;
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // The stretch stands after the children, or before them with atEnd, and takes the spare width
    // so that the pills keep their own.
    if (atEnd) row->addStretch(1);
    for (QWidget* child : children) row->addWidget(child, 0, Qt::AlignVCenter);
    if (!atEnd) row->addStretch(1);
    return cell;
}

// The alignment is set on the text itself, so right is needed for a number that should line up
// with a numeric column.
QWidget* monoCell(const QString& text, qreal size, const QColor& color, bool right = false) {
    return new KitText(text, monoStyle(size).font, color,
                       (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
}

// Replaces a section's table rows in place when it holds a table of that kind (the user's
// scroll position stays), else puts `make()` there.
template <class Row, class Make>
void updateTable(FirewallSection* section, const QList<Row>& rows, int height, Make make) {
    // The cast gives null for a section still without content and for one that holds a hint, and
    // both then get a new table. It is a dynamic_cast because a class template cannot carry
    // Q_OBJECT, which qobject_cast needs.
    if (auto* table = dynamic_cast<KitTable<Row>*>(section->content())) {
        table->setRows(rows);
        // The row count may have changed with the reading, so the height is set again along with
        // the rows.
        table->setFixedHeight(height);
        return;
    }
    // setContent deletes the hint that stood here. The height is not set on this path, so make has
    // to return a table that already has it.
    section->setContent(make());
}

}  // namespace

// A category missing from the table shows its raw key, so a new one from the backend stays
// readable: lan gives 内网, while an unlisted key comes back unchanged.
QString trafficCategoryLabel(const QString& category) {
    const Category* c = findCategory(category);
    return c ? QString::fromUtf16(c->label) : category;
}

// An unlisted category is muted, which sets it apart from the listed key unknown with its own
// grey.
QColor trafficCategoryColor(const QString& category) {
    const Category* c = findCategory(category);
    return c ? QColor::fromRgba(c->color) : AppTheme::muted();
}

// Static and free of widgets: it works on its arguments alone and keeps the order of the input.
// Both conditions must hold for a connection to stay.
QList<TrafficConnection> FirewallTrafficTab::filterConnections(const QList<TrafficConnection>& all,
                                                               const QString& query,
                                                               bool crossSubnetOnly) {
    // Trimming makes a query of blanks count as empty, which lets everything through that passes
    // the cross-subnet test.
    const QString q = query.trimmed().toLower();
    QList<TrafficConnection> out;
    for (const TrafficConnection& c : all) {
        if (crossSubnetOnly && !c.crossSubnet) continue;
        if (q.isEmpty()) {
            out.append(c);
            continue;
        }
        // q is lower-case already; each field's text goes through searchKey before the two are
        // compared.
        const auto has = [&q](const QString& text) { return searchKey(text).contains(q); };
        // One matching field is enough. Ports are compared as text, so 443 is also found within
        // 8443. The optional peer and process are tested before use, and a connection without them
        // can still match on its local side. State and category are not searched.
        const bool match = (c.peerIp && has(*c.peerIp)) || has(c.localIp) ||
                           (c.process && has(*c.process)) || has(c.proto) ||
                           has(QString::number(c.localPort)) ||
                           (c.peerPort && has(QString::number(*c.peerPort)));
        if (match) out.append(c);
    }
    return out;
}

FirewallTrafficTab::FirewallTrafficTab(FirewallService& service, QString workspaceId,
                                       QString serverId, QWidget* parent)
    : QWidget(parent),
      _service(service),
      _workspaceId(std::move(workspaceId)),
      _serverId(std::move(serverId)) {
    setObjectName(QStringLiteral("firewallTraffic"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // _toolbar sets the two buttons that _render at the end of the constructor relies on.
    column->addWidget(_toolbar());

    // The stack has five pages: loading, error, unsupported, nothing and data. _renderBody only
    // switches between them, so the data page keeps its tables and scroll position while another
    // one shows.
    _body = new QStackedWidget;
    _loadingView = new KitLoading(QStringLiteral("正在采集流量…"));
    _loadingView->setObjectName(QStringLiteral("trafficLoading"));
    _body->addWidget(_loadingView);
    _errorHost = new QWidget;
    _errorHost->setObjectName(QStringLiteral("trafficErrorHost"));
    // The layout belongs to the host; _renderBody later reaches it through layout() to put the
    // error view in.
    new QVBoxLayout(_errorHost);
    _body->addWidget(_errorHost);
    _unsupportedHost = new QWidget;
    _unsupportedHost->setObjectName(QStringLiteral("trafficUnsupportedHost"));
    new QVBoxLayout(_unsupportedHost);
    _body->addWidget(_unsupportedHost);
    auto* nothing = new QWidget;
    // _renderBody finds this page by its object name, so the two strings must stay the same.
    nothing->setObjectName(QStringLiteral("trafficNothing"));
    _body->addWidget(nothing);
    _data = _dataView();
    _body->addWidget(_data);
    column->addWidget(_body, 1);

    // The timer is left stopped here, and no load is started either.
    _trafficTimer = new QTimer(this);
    connect(_trafficTimer, &QTimer::timeout, this, &FirewallTrafficTab::_tick);
    _render();
}

FirewallTrafficTab::~FirewallTrafficTab() {
    // Tells a load that is still waiting that the tab has gone, so it returns without using a
    // member.
    _life.end();
}

bool FirewallTrafficTab::timerRunning() const {
    return _trafficTimer->isActive();
}

// Brings the timer in line with _autoRefresh. When it is on, a full interval starts anew; when it
// is off, the timer just stays stopped.
void FirewallTrafficTab::_restartTrafficTimer() {
    _trafficTimer->stop();
    if (_autoRefresh) _trafficTimer->start(refreshIntervalMs);
}

// Leaves _autoRefresh as it is, so the next _restartTrafficTimer resumes only if the user still
// has it on.
void FirewallTrafficTab::stopTrafficTimer() {
    _trafficTimer->stop();
}

// Unlike the refresh button, this does not replace a load that is under way.
void FirewallTrafficTab::loadIfIdle() {
    if (!_inFlight) _startLoad();
}

void FirewallTrafficTab::_tick() {
    // A slow agent must not collect a queue of readings: skip while one is under way.
    if (_inFlight) return;
    _startLoad();
}

void FirewallTrafficTab::_startLoad() {
    spawn(_loadTraffic());
}

QCoro::Task<> FirewallTrafficTab::_loadTraffic() {
    // Lives in the coroutine's frame, so the test after the await can read it even if the tab has
    // been deleted meanwhile.
    const auto alive = _life.watch();
    // Say load 3 is waiting and the user presses refresh: load 4 starts, and the answer to 3 is
    // dropped whether it comes before or after that of 4.
    const quint64 serial = ++_loadSerial;
    _inFlight = true;
    _trafficLoading = true;
    _trafficError.reset();
    // Drawn after the flags are set: without a result this brings up the loading page, with one
    // the data stays on screen.
    _renderBody();

    std::optional<TrafficResult> result;
    std::exception_ptr failure;
    try {
        TrafficResult fetched = co_await _service.traffic(_workspaceId, _serverId);
        result.emplace(std::move(fetched));
    } catch (...) {
        failure = std::current_exception();
    }
    // Dropped once the tab has gone, or when a newer load has replaced this one.
    if (!alive || serial != _loadSerial) co_return;
    // Only the newest load gets here, so _inFlight stays true for _tick until that one has ended,
    // even if an older one returns first.
    _inFlight = false;
    _trafficLoading = false;
    // The earlier result is kept, so a failed refresh leaves the last reading on screen. The error
    // page shows only while there is no result at all.
    if (failure) {
        _trafficError = firewallLoadError(failure);
        _renderBody();
        co_return;
    }
    _trafficResult = std::move(result);
    // Switches the page first; _renderData then fills the tables, and does nothing for a host
    // without support.
    _renderBody();
    _renderData();
}

// ---- drawing ---------------------------------------------------------------------------------

void FirewallTrafficTab::_render() {
    _renderToolbar();
    _renderBody();
}

QWidget* FirewallTrafficTab::_toolbar() {
    auto* bar = new KitToolbar;
    bar->setObjectName(QStringLiteral("trafficToolbar"));
    // Calls _startLoad directly, so a press during a slow load starts a newer one that takes its
    // place.
    auto* refresh =
        new KitButton(KitIcon::Refresh, QStringLiteral("刷新"), [this] { _startLoad(); });
    refresh->setObjectName(QStringLiteral("trafficRefresh"));
    bar->addWidget(refresh);
    // The flag is flipped first, as both calls after it read it. The 8s in the label is plain
    // text, while refreshIntervalMs sets the timer, so a change to one needs the other changed as
    // well.
    _autoButton = new KitButton(KitIcon::Clock, QStringLiteral("自动刷新 8s"), [this] {
        _autoRefresh = !_autoRefresh;
        _renderToolbar();
        _restartTrafficTimer();
    });
    _autoButton->setObjectName(QStringLiteral("trafficAuto"));
    bar->addWidget(_autoButton);
    // Filters the held reading again at once; only the connections section depends on this switch.
    _crossButton = new KitButton(KitIcon::Filter, QStringLiteral("仅跨网段"), [this] {
        _crossSubnetOnly = !_crossSubnetOnly;
        _renderToolbar();
        _renderConnections();
    });
    _crossButton->setObjectName(QStringLiteral("trafficCrossOnly"));
    bar->addWidget(_crossButton);
    bar->addWidget(KitToolbar::gap());
    _search = new KitSearch(QStringLiteral("IP / 端口 / 进程…"), 220, [this](const QString& text) {
        // Kept in a member so that each new reading is filtered by the same text.
        _trafficSearch = text;
        _renderConnections();
    });
    _search->setObjectName(QStringLiteral("trafficSearch"));
    bar->addWidget(_search);
    return bar;
}

// Sets label, icon and highlight from the two flags alone, so it can be called after any change to
// them.
void FirewallTrafficTab::_renderToolbar() {
    _autoButton->setLabel(_autoRefresh ? QStringLiteral("自动刷新 8s") : QStringLiteral("已暂停"));
    _autoButton->setIcon(_autoRefresh ? KitIcon::Clock : KitIcon::Pause);
    _autoButton->setActive(_autoRefresh);
    _crossButton->setActive(_crossSubnetOnly);
}

void FirewallTrafficTab::_renderBody() {
    // With no result yet, loading comes before error, so a retry shows the loading page.
    if (!_trafficResult) {
        if (_trafficLoading) {
            _body->setCurrentWidget(_loadingView);
        } else if (_trafficError) {
            // A retry that fails with the same text keeps the error view. The count test covers
            // the first error, when the host is still empty, whatever its text.
            if (_errorShown != *_trafficError || _errorHost->layout()->count() == 0) {
                // takeAt hands over the item, which does not own its widget, so the widget is
                // deleted first and then the item. An empty layout gives null and ends the loop.
                while (QLayoutItem* item = _errorHost->layout()->takeAt(0)) {
                    delete item->widget();
                    delete item;
                }
                auto* error = new KitError(*_trafficError, [this] { _startLoad(); });
                error->setObjectName(QStringLiteral("trafficError"));
                _errorHost->layout()->addWidget(error);
                error->show();
                _errorShown = *_trafficError;
            }
            _body->setCurrentWidget(_errorHost);
        } else {
            _body->setCurrentWidget(_body->findChild<QWidget*>(QStringLiteral("trafficNothing")));
        }
        return;
    }
    if (!_trafficResult->supported) {
        // The view is made anew on each pass, so the reason shown is the one in the held result.
        while (QLayoutItem* item = _unsupportedHost->layout()->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        auto* empty = new KitEmpty(
            KitIcon::Network, QStringLiteral("这台主机不支持流量采集"),
            _trafficResult->reason.value_or(QStringLiteral("需要 agent 具备流量采集能力")));
        empty->setObjectName(QStringLiteral("trafficUnsupported"));
        _unsupportedHost->layout()->addWidget(empty);
        empty->show();
        _body->setCurrentWidget(_unsupportedHost);
        return;
    }
    _body->setCurrentWidget(_data);
}

// Builds the data page with empty sections and zeros; _renderData fills it after each reading. The
// tiles stand outside the scroll area, so they stay in sight while the tables scroll.
QWidget* FirewallTrafficTab::_dataView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("trafficData"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* tiles = new QHBoxLayout;
    tiles->setContentsMargins(16, 14, 16, 14);
    tiles->setSpacing(10);
    const struct {
        KitIcon icon;
        const char16_t* label;
        QColor color;
    } specs[] = {{KitIcon::Link, u"连接总数", AppTheme::teal()},
                 {KitIcon::List, u"监听端口", AppTheme::blue()},
                 {KitIcon::Globe, u"跨网段", AppTheme::green()},
                 {KitIcon::Forward, u"转发连接", AppTheme::blue()}};
    // The count must match specs, and the order matters: _renderData reaches the tiles by index,
    // as total, listening, cross-subnet and forwarded.
    for (int i = 0; i < 4; ++i) {
        auto* tile = new KitTile(specs[i].icon, QString::fromUtf16(specs[i].label),
                                 QStringLiteral("0"), std::nullopt, specs[i].color, 150);
        tile->setObjectName(QStringLiteral("trafficTile-%1").arg(i));
        tiles->addWidget(tile, 1);
        _tiles.append(tile);
    }
    column->addLayout(tiles);

    _scroll = new QScrollArea;
    _scroll->setObjectName(QStringLiteral("trafficScroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* cards = new QVBoxLayout(content);
    cards->setContentsMargins(16, 0, 16, 16);
    cards->setSpacing(14);
    _chart = makeTrafficChart();
    cards->addWidget(_chart);
    // The sections start with null content and show just their header until the first reading,
    // when updateTable or a hint fills them.
    _interfaces = new FirewallSection(QStringLiteral("网络接口"), KitIcon::Network, nullptr);
    _interfaces->setObjectName(QStringLiteral("interfacesSection"));
    cards->addWidget(_interfaces);
    _ports = new FirewallSection(QStringLiteral("监听端口"), KitIcon::List, nullptr);
    _ports->setObjectName(QStringLiteral("portsSection"));
    cards->addWidget(_ports);
    _connections = new FirewallSection(QStringLiteral("连接（0 条）"), KitIcon::Link, nullptr);
    _connections->setObjectName(QStringLiteral("connectionsSection"));
    cards->addWidget(_connections);
    _forwarded = new FirewallSection(QStringLiteral("转发连接"), KitIcon::Forward, nullptr);
    _forwarded->setObjectName(QStringLiteral("forwardedSection"));
    cards->addWidget(_forwarded);
    // Keeps the cards at the top when they are shorter than the viewport.
    cards->addStretch(1);
    _scroll->setWidget(content);
    column->addWidget(_scroll, 1);
    return view;
}

void FirewallTrafficTab::_renderData() {
    // The held result may be missing or come from a host without support, and then the data page
    // is not the one shown.
    if (!_trafficResult || !_trafficResult->supported) return;
    const TrafficResult& r = *_trafficResult;
    const TrafficSummary& s = r.summary;
    _tiles[0]->setValue(QString::number(s.total));
    _tiles[0]->setSub(QStringLiteral("建立 ") + QString::number(s.established));
    _tiles[1]->setValue(QString::number(s.listening));
    _tiles[2]->setValue(QString::number(s.crossSubnet));
    // Amber as soon as one connection crosses subnets, and back to green when a later reading has
    // none.
    _tiles[2]->setColor(s.crossSubnet > 0 ? AppTheme::amber() : AppTheme::green());
    // Counts the list itself, the same one that decides below whether the forwarded section shows.
    _tiles[3]->setValue(QString::number(r.forwarded.size()));
    _tiles[3]->setSub(r.ipForward ? QStringLiteral("已开启内核转发")
                                  : QStringLiteral("未开启内核转发"));

    // A line needs two points, so the chart is hidden for an empty series or a single reading.
    _chart->setVisible(r.series.size() >= 2);
    if (r.series.size() >= 2) _chart->setSeries(r.series);

    // An empty list swaps the table for a hint. The next reading with rows then builds a new
    // table, since updateTable finds none to reuse.
    if (r.interfaces.isEmpty()) {
        _interfaces->setContent(firewallHint(QStringLiteral("没有读到网络接口")));
    } else {
        updateTable(_interfaces, r.interfaces, firewallTableHeight(int(r.interfaces.size())),
                    [&] { return _interfaceTable(r.interfaces); });
    }
    if (r.topPorts.isEmpty()) {
        _ports->setContent(firewallHint(QStringLiteral("没有监听端口")));
    } else {
        updateTable(_ports, r.topPorts, firewallTableHeight(int(r.topPorts.size())),
                    [&] { return _portTable(r.topPorts); });
    }
    _renderConnections();
    // Hidden when empty, where the other sections show a hint. A table from an earlier reading
    // stays inside, unseen, and gets the new rows when flows return.
    _forwarded->setVisible(!r.forwarded.isEmpty());
    if (!r.forwarded.isEmpty()) {
        // The forwarded flows are listed whole: the filter is for the host's own connections.
        updateTable(_forwarded, r.forwarded, kForwardedBox,
                    [&] { return _connectionTable(r.forwarded, kForwardedBox); });
    }
}

void FirewallTrafficTab::_renderConnections() {
    // The search and the switch can be used before the first reading. Their values are kept and
    // take effect when _renderData calls this.
    if (!_trafficResult || !_trafficResult->supported) return;
    const QList<TrafficConnection> shown =
        filterConnections(_trafficResult->connections, _trafficSearch, _crossSubnetOnly);
    // The number is what the filter leaves, not the total: with 200 connections and 12 matches the
    // title says 12.
    _connections->setTitle(QStringLiteral("连接（") + QString::number(shown.size()) +
                           QStringLiteral(" 条）"));
    if (shown.isEmpty()) {
        // The hint names the cross-subnet switch whenever it is on, even if the search text also
        // played a part.
        _connections->setContent(firewallHint(_crossSubnetOnly ? QStringLiteral("没有跨网段连接")
                                                               : QStringLiteral("没有匹配的连接")));
        return;
    }
    updateTable(_connections, shown, kConnectionBox,
                [&] { return _connectionTable(shown, kConnectionBox); });
}

QWidget* FirewallTrafficTab::_interfaceTable(const QList<TrafficInterface>& interfaces) {
    using Col = KitColumn<TrafficInterface>;
    QList<Col> columns{
        {.label = QStringLiteral("接口"),
         .width = 130,
         .cell = [](const TrafficInterface& i) -> QWidget* {
             return monoCell(i.name, 12, AppTheme::textPrimary());
         }},
        {.label = QStringLiteral("状态"),
         .width = 90,
         .cell = [](const TrafficInterface& i) -> QWidget* {
             // Only the exact text up is green; any other state keeps its text in grey.
             return cellRow({new KitPill(
                 i.state, i.state == u"up" ? AppTheme::green() : AppTheme::textSecondary())});
         }},
        {.label = QStringLiteral("地址"),
         .flex = 3,
         .text =
             [](const TrafficInterface& i) {
                 // Joining no addresses would leave the cell blank, so a dash stands in.
                 if (i.addresses.isEmpty()) return QStringLiteral("—");
                 QStringList labels;
                 for (const TrafficAddress& a : i.addresses) labels.append(a.label());
                 return labels.join(QStringLiteral(", "));
             }},
        {.label = QStringLiteral("接收"),
         .width = 120,
         .numeric = true,
         .text = [](const TrafficInterface& i) { return formatBytes(i.rxBps) + "/s"; }},
        {.label = QStringLiteral("发送"),
         .width = 120,
         .numeric = true,
         .text = [](const TrafficInterface& i) { return formatBytes(i.txBps) + "/s"; }},
        {.label = QStringLiteral("累计收 / 发"),
         .width = 190,
         .numeric = true,
         .text =
             [](const TrafficInterface& i) {
                 return formatBytes(double(i.rxBytes)) + QStringLiteral(" / ") +
                        formatBytes(double(i.txBytes));
             }},
    };
    auto* table = new KitTable<TrafficInterface>(std::move(columns), interfaces);
    table->setObjectName(QStringLiteral("interfaceTable"));
    // A new table sets its own height, because updateTable does so only for one it keeps.
    table->setFixedHeight(firewallTableHeight(int(interfaces.size())));
    return table;
}

QWidget* FirewallTrafficTab::_portTable(const QList<TrafficPort>& ports) {
    using Col = KitColumn<TrafficPort>;
    QList<Col> columns{
        {.label = QStringLiteral("端口"),
         .width = 110,
         .numeric = true,
         .cell = [](const TrafficPort& p) -> QWidget* {
             // A cell widget gives the monospaced font, and with it the alignment must be passed
             // by hand to fit the numeric heading.
             return monoCell(QString::number(p.port), 12, AppTheme::textPrimary(), true);
         }},
        {.label = QStringLiteral("协议"),
         .width = 70,
         .text = [](const TrafficPort& p) { return p.proto; }},
        {.label = QStringLiteral("进程"),
         .flex = 3,
         .text = [](const TrafficPort& p) { return p.process.value_or(QStringLiteral("—")); }},
        {.label = QStringLiteral("连接数"),
         .width = 90,
         .numeric = true,
         .text = [](const TrafficPort& p) { return QString::number(p.count); }},
        {.label = QStringLiteral("状态"),
         .width = 90,
         .cell = [](const TrafficPort& p) -> QWidget* {
             // Ports that are not listening can be in the list too, and get a grey dash.
             return cellRow({p.listening
                                 ? new KitPill(QStringLiteral("监听中"), AppTheme::green())
                                 : new KitPill(QStringLiteral("—"), AppTheme::textSecondary())});
         }},
    };
    auto* table = new KitTable<TrafficPort>(std::move(columns), ports);
    table->setObjectName(QStringLiteral("portTable"));
    table->setFixedHeight(firewallTableHeight(int(ports.size())));
    return table;
}

// Serves both the host's connections and the forwarded flows, so the caller gives the box height.
QWidget* FirewallTrafficTab::_connectionTable(const QList<TrafficConnection>& connections,
                                              int height) {
    using Col = KitColumn<TrafficConnection>;
    QList<Col> columns{
        {.label = QStringLiteral("协议"),
         .width = 70,
         .text = [](const TrafficConnection& c) { return c.proto.toUpper(); }},
        {.label = QStringLiteral("状态"),
         .width = 100,
         .text = [](const TrafficConnection& c) { return c.state; }},
        {.label = QStringLiteral("本地"),
         .width = 190,
         .cell = [](const TrafficConnection& c) -> QWidget* {
             return monoCell(c.localText(), 11.5, AppTheme::textSecondary());
         }},
        {.label = QStringLiteral("对端"),
         .width = 190,
         .cell = [](const TrafficConnection& c) -> QWidget* {
             return monoCell(c.peerText(), 11.5, AppTheme::textSecondary());
         }},
        {.label = QStringLiteral("进程"),
         .flex = 2,
         .text =
             [](const TrafficConnection& c) { return c.process.value_or(QStringLiteral("—")); }},
        {.label = QStringLiteral("分类"),
         .width = 150,
         .cell = [](const TrafficConnection& c) -> QWidget* {
             auto* category =
                 new KitPill(trafficCategoryLabel(c.category), trafficCategoryColor(c.category));
             category->setObjectName(QStringLiteral("connectionCategory"));
             // The category pill comes last in both cases and so keeps to the right edge, with the
             // cross-subnet pill added to its left.
             if (!c.crossSubnet) return cellRow({category}, true);
             auto* cross = new KitPill(QStringLiteral("跨网段"), AppTheme::amber());
             cross->setObjectName(QStringLiteral("connectionCross"));
             return cellRow({cross, category}, true);
         }},
    };
    auto* table =
        new KitTable<TrafficConnection>(std::move(columns), connections, {},
                                        [](const TrafficConnection& c) -> std::optional<QString> {
                                            // The row is marked under the same condition that adds
                                            // the amber pill.
                                            if (c.crossSubnet) return QStringLiteral("warn");
                                            return std::nullopt;
                                        });
    // The connections and forwarded sections both hold a table of this name, so a search by name
    // should start from the section.
    table->setObjectName(QStringLiteral("connectionTable"));
    // A connection is its protocol and its two ends.
    table->setKey([](const TrafficConnection& c) {
        // State and process are left out of the key, so a connection whose state changes between
        // two readings still has the same key.
        return c.proto + u' ' + c.localText() + u' ' + c.peerText();
    });
    // The height does not follow the rows, so a refresh with more connections does not push the
    // sections below it down.
    table->setFixedHeight(height);
    return table;
}
