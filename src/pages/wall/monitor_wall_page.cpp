#include "pages/wall/monitor_wall_page.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>
#include <qcoro/qcorofuture.h>
#include <vector>

#include "core/api_client.h"
#include "core/snapshot_cache.h"
#include "core/wall_launcher.h"
#include "models/errors.h"
#include "models/json_readers.h"
#include "pages/wall/wall_card.h"
#include "pages/wall/wall_grid.h"
#include "pages/wall/wall_names.h"
#include "services/realtime_service.h"
#include "theme/app_theme.h"
#include "widgets/kit_icons.h"
#include "widgets/kit_states.h"
#include "widgets/lazy_cards.h"
#include "widgets/page_stack.h"
#include "widgets/snack_bar.h"
#include "widgets/shown_label.h"

namespace {

const QString kMetricsChannel = QStringLiteral("metrics:update");
const QString kStatusChannel = QStringLiteral("server:status");
const QString kServersKind = QStringLiteral("servers");
constexpr int kUnordered = 1 << 30;  // the position of a server the saved order does not list
constexpr int kMetricsWindowSecs = 600;

// The newest sample of one server, or none when it has none or its request fails: one failing
// server must not fail the wall. Takes everything by value, so the page may close meanwhile.
QCoro::Task<std::optional<MetricPoint>> newestSample(ServerService service, QString ws,
                                                     QString serverId, QDateTime from) {
    QList<MetricPoint> samples;
    bool failed = false;
    try {
        samples = co_await service.metrics(ws, serverId, from);
    } catch (...) {
        failed = true;
    }
    if (failed || samples.isEmpty()) co_return std::nullopt;
    qsizetype best = 0;
    for (qsizetype i = 1; i < samples.size(); ++i) {
        // Strictly later only: of equal times the first in the reply stays.
        if (samples[i].time > samples[best].time) best = i;
    }
    co_return samples[best];
}

// The samples of one load's servers, fetched by a few workers that each take the next server
// until none is left or the load is stopped.
struct MetricsBatch {
    ServerService service;
    QString workspaceId;
    QStringList ids;
    QDateTime from;
    std::shared_ptr<bool> stopped;
    qsizetype next = 0;
    QHash<QString, MetricPoint> out;
};

QCoro::Task<> metricsWorker(std::shared_ptr<MetricsBatch> batch) {
    while (!*batch->stopped && batch->next < batch->ids.size()) {
        const QString id = batch->ids[batch->next++];
        std::optional<MetricPoint> sample =
            co_await newestSample(batch->service, batch->workspaceId, id, batch->from);
        if (sample) batch->out.insert(id, *sample);
    }
}

// The ids of a list, each once, in the order they first come: a server listed twice is asked
// once, and its entries share one sample.
QStringList distinctIds(const QList<Server>& servers) {
    QStringList ids;
    ids.reserve(servers.size());
    QSet<QString> seen;
    seen.reserve(servers.size());
    for (const Server& server : servers) {
        if (!seen.contains(server.id)) {
            seen.insert(server.id);
            ids.append(server.id);
        }
    }
    return ids;
}

// Hands `values` to a pool thread to be freed there: freeing tens of thousands of servers and
// samples holds the window's thread for milliseconds.
template <class... T>
void freeOffThread(T&&... values) {
    QThreadPool::globalInstance()->start([held = std::make_shared<std::tuple<std::decay_t<T>...>>(
                                              std::move(values)...)]() mutable { held.reset(); });
}

QString serverIdOf(const Json& payload) {
    return models::_s(models::member(payload, "serverId"));
}

// The saved rows, one per server in list order. Runs on the snapshot writer's thread too.
Json wallRowsOf(const QList<Server>& servers, const HeldNames& names,
                const QHash<QString, MetricPoint>& metrics) {
    Json rows = Json::array();
    for (qsizetype i = 0; i < servers.size(); ++i) {
        const Server& server = servers[i];
        Json row = Json::object();
        row["server"] = storedServer(server, names, int(i));
        const auto it = metrics.constFind(server.id);
        row["metric"] = it == metrics.constEnd() ? Json(nullptr) : wallMetricToMap(*it);
        rows.push_back(std::move(row));
    }
    return rows;
}

// The stored servers of a list, in order. Runs on the snapshot writer's thread.
Json storedServersOf(const QList<Server>& servers, const HeldNames& names) {
    Json stored = Json::array();
    for (qsizetype i = 0; i < servers.size(); ++i)
        stored.push_back(storedServer(servers[i], names, int(i)));
    return stored;
}

// Whether two lists would be stored alike (what serverToMap writes; the credential never is).
bool storeAlike(const HeldList& a, const HeldList& b) {
    if (!sameNames(a.servers, a.names, b.servers, b.names)) return false;
    for (qsizetype i = 0; i < a.servers.size(); ++i) {
        const Server& x = a.servers[i];
        const Server& y = b.servers[i];
        if (x.id != y.id || x.host != y.host || x.ip != y.ip || x.region != y.region ||
            x.os != y.os || x.status != y.status || x.online != y.online ||
            x.agentHost != y.agentHost || x.agentPort != y.agentPort || x.hostInfo != y.hostInfo ||
            x.expiresAt != y.expiresAt)
            return false;
    }
    return true;
}

}  // namespace

// ---- the drag image ----------------------------------------------------------------------

// The copy of a dragged card under the pointer, at 85 %; it lets every pointer event through to
// the cards below, which find the drop target.
class WallDragImage : public QWidget {
public:
    WallDragImage(QPixmap pixmap, QWidget* parent) : QWidget(parent), _pixmap(std::move(pixmap)) {
        setObjectName(QStringLiteral("wallDragImage"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(WallCard::dragImageSize);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setOpacity(0.85);
        p.drawPixmap(0, 0, _pixmap);
    }

private:
    QPixmap _pixmap;
};

// ---- the page --------------------------------------------------------------------------------

MonitorWallPage::DetailPageFactory MonitorWallPage::detailPageFactory;
std::function<void()> MonitorWallPage::exitAfterFailedClose = [] { QCoreApplication::exit(0); };

int MonitorWallPage::columnsFor(int availableWidth) {
    return LazyCardsBase::columnsWithin(availableWidth, maxTileWidth, tileGap);
}

MonitorWallPage::MonitorWallPage(QString workspaceId, WallMode mode, QWidget* parent)
    : QWidget(parent),
      workspaceId(std::move(workspaceId)),
      mode(mode),
      _service(ApiClient::instance()) {
    setObjectName(QStringLiteral("MonitorWallPage"));
    setFocusPolicy(Qt::StrongFocus);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_header());

    _body = new QStackedWidget;
    auto* spinnerPage = new QWidget;
    auto* spinnerColumn = new QVBoxLayout(spinnerPage);
    spinnerColumn->addStretch(1);
    spinnerColumn->addWidget(new KitSpinner(28, 2.4), 0, Qt::AlignHCenter);
    spinnerColumn->addStretch(1);
    _body->addWidget(spinnerPage);

    auto* emptyPage = new QWidget;
    auto* emptyColumn = new QVBoxLayout(emptyPage);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(
        new KitIconView(KitIcon::Grid, AppTheme::alpha(AppTheme::muted(), 0.7), 44), 0,
        Qt::AlignHCenter);
    emptyColumn->addSpacing(14);
    _emptyText = new ShownLabel;  // often the backend's own message
    _emptyText->setObjectName(QStringLiteral("wallEmptyText"));
    _emptyText->setWordWrap(true);
    _emptyText->setAlignment(Qt::AlignHCenter);
    _emptyText->setFont(AppTheme::font(14));
    AppTheme::setTextColor(_emptyText, AppTheme::textSecondary());
    emptyColumn->addWidget(_emptyText);
    emptyColumn->addStretch(1);
    _body->addWidget(emptyPage);

    _scroll = new QScrollArea;
    _scroll->setObjectName(QStringLiteral("wallScroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setWidgetResizable(true);
    _scroll->viewport()->setAutoFillBackground(false);
    _grid = new MonitorWallGrid([this](const WallEntry& e) { return _makeCard(e.index); },
                                [this](WallCard* card, const WallEntry& e) {
                                    const Server& server = std::as_const(_servers)[e.index];
                                    card->setServer(server);
                                    card->setMetric(_metricOf(server.id));
                                });
    _grid->setAutoFillBackground(false);
    // The card being dragged holds the pointer: it stays, however far the wall scrolls.
    _grid->setKeepBuilt([this](const WallCard* card) { return card == _dragSource; });
    _scroll->setWidget(_grid);
    // A wheel turned during a drag moves the cards under a still pointer. Queued: the cards
    // that scroll in are built first.
    connect(
        _scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
        [this] {
            if (_dragSource) _onDragMoved(_dragSource, _lastDragPos);
        },
        Qt::QueuedConnection);
    _body->addWidget(_scroll);
    column->addWidget(_body, 1);

    // Opening: the saved order, a visible load, the realtime channel, then the timer.
    _restoreOrder();
    spawn(_load());
    _attachLive();
    _refreshTimer = new QTimer(this);
    _refreshTimer->setObjectName(QStringLiteral("wallRefreshTimer"));
    _refreshTimer->setInterval(refreshIntervalMs);
    connect(_refreshTimer, &QTimer::timeout, this, [this] { _requestLoad(true); });
    _refreshTimer->start();
    _pushTimer = new QTimer(this);
    _pushTimer->setSingleShot(true);
    _pushTimer->setInterval(pushFrameMs);
    connect(_pushTimer, &QTimer::timeout, this, [this] { _applyPushes(); });
    _render();
}

MonitorWallPage::~MonitorWallPage() {
    _life.end();
    if (_stopMetrics) *_stopMetrics = true;
    _refreshTimer->stop();
    _detachLive();
}

// ---- header ----------------------------------------------------------------------------------

QWidget* MonitorWallPage::_header() {
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("wallHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(18, 12, 12, 12);
    row->setSpacing(0);
    row->addWidget(new KitIconView(KitIcon::Grid, AppTheme::teal(), 20));
    row->addSpacing(8);
    _headerText = new QLabel;
    _headerText->setObjectName(QStringLiteral("wallHeaderText"));
    _headerText->setTextFormat(Qt::PlainText);
    _headerText->setFont(AppTheme::font(12.5));
    AppTheme::setTextColor(_headerText, AppTheme::textSecondary());
    row->addWidget(_headerText);
    row->addSpacing(10);
    _liveBadge = new WallPill(QStringLiteral("轮询"), AppTheme::muted(), KitIcon::None, 600);
    _liveBadge->setObjectName(QStringLiteral("wallLiveBadge"));
    row->addWidget(_liveBadge);
    row->addStretch(1);
    _offlinePill = new WallPill(QString(), AppTheme::amber(), KitIcon::CloudOff, QFont::Normal);
    _offlinePill->setObjectName(QStringLiteral("wallOfflinePill"));
    _offlinePill->hide();
    row->addWidget(_offlinePill);
    row->addSpacing(10);

    QList<WallIconButton*> buttons;
    if (mode == WallMode::embedded) {
        _separateButton = _headerButton(WallGlyph::OpenInNew, KitIcon::None,
                                        QStringLiteral("在独立窗口中打开（可以丢到副屏）"),
                                        [this] { _openSeparateWindow(); });
        _separateButton->setObjectName(QStringLiteral("wallSeparateWindowButton"));
        buttons << _separateButton;
    }
    _fullScreenButton =
        _headerButton(WallGlyph::FullScreen, KitIcon::None, QStringLiteral("全屏铺满这块屏"),
                      [this] { _toggleFullScreen(); });
    _fullScreenButton->setObjectName(QStringLiteral("wallFullScreenButton"));
    buttons << _fullScreenButton;
    _refreshButton = _headerButton(WallGlyph::Kit, KitIcon::Refresh, QStringLiteral("刷新"),
                                   [this] { _requestLoad(false); });
    _refreshButton->setObjectName(QStringLiteral("wallRefreshButton"));
    buttons << _refreshButton;
    if (mode == WallMode::standalone) {
        _closeButton = _headerButton(WallGlyph::Kit, KitIcon::Close, QStringLiteral("关闭这个窗口"),
                                     [this] { _closeWindow(); });
        _closeButton->setObjectName(QStringLiteral("wallCloseButton"));
        buttons << _closeButton;
    }
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        if (i > 0) row->addSpacing(8);
        row->addWidget(buttons[i]);
    }
    return header;
}

WallIconButton* MonitorWallPage::_headerButton(WallGlyph glyph, KitIcon icon,
                                               const QString& tooltip,
                                               std::function<void()> action) {
    auto* button = new WallIconButton(glyph, icon, tooltip);
    connect(button, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    return button;
}

// ---- drawing ---------------------------------------------------------------------------------

void MonitorWallPage::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), AppTheme::scaffold());
}

void MonitorWallPage::_render() {
    const QList<int> ordered = _ordered();
    _renderHeader(int(ordered.size()));
    _renderContent(ordered);
}

void MonitorWallPage::_renderHeader(int count) {
    _headerText->setText(QStringLiteral("共 ") + QString::number(count) +
                         QStringLiteral(" 台 · 拖拽卡片换位 · ") +
                         (_live ? QStringLiteral("实时推送中") : QStringLiteral("每 30 秒刷新")));
    _liveBadge->set(_live ? QStringLiteral("实时") : QStringLiteral("轮询"),
                    _live ? AppTheme::green() : AppTheme::muted());
    const bool pill = _offline && _snapshotAt.has_value();
    if (pill) {
        _offlinePill->set(
            QStringLiteral("离线快照 · ") + formatStamp(double(_snapshotAt->toMSecsSinceEpoch())),
            AppTheme::amber());
    }
    _offlinePill->setVisible(pill);
    if (_fullScreen) {
        _fullScreenButton->setGlyph(WallGlyph::FullScreenExit, KitIcon::None,
                                    QStringLiteral("退出全屏（Esc）"));
    } else {
        _fullScreenButton->setGlyph(WallGlyph::FullScreen, KitIcon::None,
                                    QStringLiteral("全屏铺满这块屏"));
    }
}

void MonitorWallPage::_renderContent(const QList<int>& ordered) {
    if (_loading) {
        _body->setCurrentIndex(0);
        return;
    }
    // Cards keep their identity by server id: a reload or a swap moves and refreshes the built
    // ones, and only what changed is repainted. Places out of view get no card. The places
    // come first: showing the grid builds cards from them, by index into the servers.
    QList<WallEntry> entries;
    entries.reserve(ordered.size());
    // Read through a const view: the list may be shared with a snapshot being written, and a
    // writable access would copy it whole.
    const QList<Server>& servers = _servers;
    for (const int index : ordered) entries.append(WallEntry{servers[index].id, index});
    _grid->setEntries(std::move(entries));
    // A dragged card whose server is gone ends the drag.
    if ((_dragSource && _grid->placeOf(_dragSource) < 0) ||
        (_dropTarget && _grid->placeOf(_dropTarget) < 0))
        _cancelDrag();

    if (ordered.isEmpty()) {
        setShownText(_emptyText, _error.value_or(QStringLiteral("暂无服务器")));
        _body->setCurrentIndex(1);
    } else {
        _body->setCurrentIndex(2);
    }
}

WallCard* MonitorWallPage::_makeCard(int serverIndex) {
    const Server& server = std::as_const(_servers)[serverIndex];
    auto* card = new WallCard(server, _metricOf(server.id));
    connect(card, &WallCard::clicked, this, &MonitorWallPage::_openCard);
    connect(card, &WallCard::dragStarted, this, &MonitorWallPage::_onDragStarted);
    connect(card, &WallCard::dragMoved, this, &MonitorWallPage::_onDragMoved);
    connect(card, &WallCard::dragEnded, this, &MonitorWallPage::_onDragEnded);
    connect(card, &WallCard::highlightChanged, this, [this, card] { _grid->glowChanged(card); });
    return card;
}

void MonitorWallPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Escape must work without a click into the wall first.
    setFocus(Qt::OtherFocusReason);
}

// ---- state -----------------------------------------------------------------------------------

std::optional<MetricPoint> MonitorWallPage::_metricOf(const QString& serverId) const {
    const auto it = _metrics.constFind(serverId);
    if (it == _metrics.constEnd()) return std::nullopt;
    return *it;
}

std::optional<MetricPoint> MonitorWallPage::metricFor(const QString& serverId) const {
    return _metricOf(serverId);
}

QList<WallCard*> MonitorWallPage::cards() const {
    return _grid->cards();
}

WallCard* MonitorWallPage::cardFor(const QString& serverId) const {
    for (WallCard* card : _grid->cards())
        if (card->serverId() == serverId) return card;
    return nullptr;
}

QStringList MonitorWallPage::orderedIds() const {
    QStringList ids;
    for (const int index : _ordered()) ids << _servers[index].id;
    return ids;
}

QList<int> MonitorWallPage::_ordered() const {
    QList<int> indices(_servers.size());
    std::iota(indices.begin(), indices.end(), 0);
    if (_order.isEmpty()) return indices;
    QHash<QString, int> position;
    position.reserve(_order.size());
    // A later duplicate overwrites: an id listed twice takes its last index.
    for (qsizetype i = 0; i < _order.size(); ++i) position.insert(_order[i], int(i));
    QList<int> keys(_servers.size());
    for (qsizetype i = 0; i < _servers.size(); ++i)
        keys[i] = position.value(_servers[i].id, kUnordered);
    std::stable_sort(indices.begin(), indices.end(),
                     [&keys](int a, int b) { return keys[a] < keys[b]; });
    return indices;
}

void MonitorWallPage::_restoreOrder() {
    QStringList saved;
    try {
        saved = SnapshotCache::instance().loadOrder(workspaceId);
    } catch (...) {
        return;  // an unreadable store simply has no order
    }
    if (!saved.isEmpty()) _order = saved;
}

void MonitorWallPage::_swap(const QString& draggedId, const QString& targetId) {
    if (draggedId == targetId) return;
    QStringList ids = orderedIds();
    const qsizetype from = ids.indexOf(draggedId);
    const qsizetype to = ids.indexOf(targetId);
    if (from < 0 || to < 0) return;
    ids.swapItemsAt(from, to);
    _order = ids;
    _render();
    try {
        SnapshotCache::instance().saveOrder(workspaceId, ids);
    } catch (...) {
        // The arrangement still holds on screen; a failed save is not worth an interruption.
    }
}

void MonitorWallPage::_openCard(WallCard* card) {
    const int place = _grid->placeOf(card);
    const auto whole = place < 0 ? _names.cend() : _names.constFind(_grid->entries()[place].index);
    if (whole == _names.cend()) {
        _open(card->server());
        return;
    }
    spawn(_openWithWholeName(card->server(), *whole));
}

QCoro::Task<> MonitorWallPage::_openWithWholeName(Server server, QByteArray name) {
    const PageWatch alive = _life.watch();
    // Tens of millions of characters take longer to decode than a frame lasts.
    auto decoding =
        runOffThread<QString>([name = std::move(name)] { return QString::fromUtf8(name); });
    server.name = co_await std::move(decoding);
    if (alive) _open(server);
}

void MonitorWallPage::_open(const Server& server) {
    if (!detailPageFactory) return;
    PageStack* stack = PageStack::of(this);
    if (!stack) return;
    QWidget* page = detailPageFactory(workspaceId, server);
    if (page) stack->push(page, PageTransition::fade(220));
}

// ---- loading ---------------------------------------------------------------------------------

// Rounds never overlap, so the backend never sees more than one round's requests at once. A
// round asked for while one runs waits for it: a refresh click stops what the running round has
// not sent yet and drops its result, a timer tick simply comes after it.
void MonitorWallPage::_requestLoad(bool silent) {
    if (!_loadRunning) {
        spawn(_load(silent));
        return;
    }
    _queuedLoad = _queuedLoad.value_or(true) && silent;
    if (silent) return;
    ++_loadSerial;
    if (_stopMetrics) *_stopMetrics = true;
    _loading = true;
    _render();
}

void MonitorWallPage::_endRound() {
    _loadRunning = false;
    if (const std::optional<bool> queued = std::exchange(_queuedLoad, std::nullopt))
        spawn(_load(*queued));
}

QCoro::Task<> MonitorWallPage::_load(bool silent) {
    const PageWatch alive = _life.watch();
    const quint64 serial = ++_loadSerial;
    _loadRunning = true;
    if (!silent) {
        _loading = true;
        _render();
    }
    QList<Server> list;
    std::exception_ptr failure;
    try {
        list = co_await _service.list(workspaceId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    if (serial != _loadSerial) {
        _endRound();
        co_return;
    }

    if (!failure) {
        HeldList held{std::move(list), {}};
        if (hasLongName(held.servers)) {
            // Named first: a lambda made inside a co_await expression is destroyed twice by
            // this compiler.
            auto holding = runOffThread<HeldList>(
                [servers = std::move(held.servers), previous = _names]() mutable {
                    return holdLongNames(std::move(servers), previous);
                });
            held = co_await std::move(holding);
            if (!alive) co_return;
            if (serial != _loadSerial) {
                _endRound();
                co_return;
            }
        }
        QHash<QString, MetricPoint> fetched = co_await _fetchMetrics(held.servers);
        if (!alive) co_return;
        if (serial != _loadSerial) {
            _endRound();
            co_return;
        }
        // A list the file already holds is not written again (a long list is megabytes): the
        // file holds the shown list when this wall wrote it last, unchanged since. Comparing
        // tens of thousands of servers is done off the window's thread; a change to the shown
        // list meanwhile (a status push) means writing it again.
        bool serversStored = false;
        if (_storedServers && _storedServers->version == _serversVersion) {
            const quint64 compared = _serversVersion;
            // Named first: a lambda made inside a co_await expression is destroyed twice by
            // this compiler.
            auto comparing = runOffThread<bool>(
                [held, shown = HeldList{_servers, _names}] { return storeAlike(held, shown); });
            const bool alike = co_await std::move(comparing);
            if (!alive) co_return;
            if (serial != _loadSerial) {
                _endRound();
                co_return;
            }
            serversStored = alike && compared == _serversVersion && _storedServers &&
                            _storedServers->saves ==
                                SnapshotCache::instance().savesOf(kServersKind, workspaceId);
        }
        freeOffThread(std::exchange(_servers, std::move(held.servers)),
                      std::exchange(_names, std::move(held.names)),
                      std::exchange(_metrics, std::move(fetched)));
        ++_serversVersion;
        // The cards take their values from the load; pushes held for them are part of it.
        _pushed.clear();
        _loading = false;
        _offline = false;
        _snapshotAt.reset();
        _error.reset();
        _render();
        // Each save on its own: a server list that cannot be written must not also cost the
        // wall its rows. Both are encoded and written off the UI thread; the load ends when
        // they have.
        std::optional<QFuture<void>> savedServers;
        if (serversStored) {
            _storedServers->version = _serversVersion;
        } else {
            _storedServers.reset();
            savedServers = SnapshotCache::instance().saveServerMaps(
                workspaceId,
                [servers = _servers, names = _names] { return storedServersOf(servers, names); });
        }
        const StoredServers writing{_serversVersion,
                                    SnapshotCache::instance().savesOf(kServersKind, workspaceId)};
        QFuture<void> savedRows = SnapshotCache::instance().saveWall(
            workspaceId, [servers = _servers, names = _names, metrics = _metrics] {
                return wallRowsOf(servers, names, metrics);
            });
        if (savedServers) {
            try {
                co_await *savedServers;
                if (alive) _storedServers = writing;
            } catch (...) {
            }
        }
        try {
            co_await savedRows;
        } catch (...) {
        }
        if (!alive) co_return;
        emit loaded();
        _endRound();
        co_return;
    }

    std::optional<CacheEntry<QList<Json>>> saved;
    try {
        saved = SnapshotCache::instance().loadWall(workspaceId);
    } catch (...) {
    }
    _pushed.clear();
    _loading = false;
    _offline = true;
    _snapshotAt = saved ? std::optional<QDateTime>(saved->at) : std::nullopt;
    if (saved) {
        _restoreFromRows(saved->value);
        _error.reset();
    } else {
        try {
            std::rethrow_exception(failure);
        } catch (const ApiException& e) {
            _error = e.message;
        } catch (...) {
            _error = QStringLiteral("加载失败：") + errorText(std::current_exception());
        }
    }
    _render();
    emit loaded();
    _endRound();
}

QCoro::Task<QHash<QString, MetricPoint>> MonitorWallPage::_fetchMetrics(QList<Server> servers) {
    const PageWatch alive = _life.watch();
    // A refresh click stops the round from here on, while the ids are still being gathered too.
    auto stopped = std::make_shared<bool>(false);
    _stopMetrics = stopped;
    auto gathering =
        runOffThread<QStringList>([servers = std::move(servers)] { return distinctIds(servers); });
    QStringList ids = co_await std::move(gathering);
    if (!alive || *stopped) co_return {};
    auto batch = std::make_shared<MetricsBatch>(
        MetricsBatch{_service,
                     workspaceId,
                     std::move(ids),
                     QDateTime::currentDateTime().addSecs(-kMetricsWindowSecs),
                     std::move(stopped),
                     0,
                     {}});
    // Room for every sample at once: growing a table of tens of thousands of samples moves
    // them all, within one answer's turn.
    batch->out.reserve(batch->ids.size());
    // Tasks start at once: each worker has its first request in flight before any is awaited.
    const qsizetype workers = qMin<qsizetype>(qMax(1, metricsInFlight), batch->ids.size());
    std::vector<QCoro::Task<>> running;
    running.reserve(size_t(workers));
    for (qsizetype i = 0; i < workers; ++i) running.push_back(metricsWorker(batch));
    for (QCoro::Task<>& worker : running) co_await std::move(worker);
    co_return std::move(batch->out);
}

Json MonitorWallPage::_wallRows() const {
    return wallRowsOf(_servers, _names, _metrics);
}

void MonitorWallPage::_restoreFromRows(const QList<Json>& rows) {
    QList<Server> servers;
    QHash<QString, MetricPoint> metrics;
    for (const Json& row : rows) {
        const Json& server = models::member(row, "server");
        if (!server.is_object() || server.empty()) continue;
        try {
            Server restored = Server::fromJson(server);
            const Json& metric = models::member(row, "metric");
            if (metric.is_object()) metrics.insert(restored.id, MetricPoint::fromJson(metric));
            servers.append(std::move(restored));
        } catch (...) {
            // A damaged row costs only its own card.
        }
    }
    HeldList held = holdLongNames(std::move(servers), _names);
    _servers = std::move(held.servers);
    _names = std::move(held.names);
    ++_serversVersion;
    _metrics = std::move(metrics);
}

// ---- realtime --------------------------------------------------------------------------------

void MonitorWallPage::_attachLive() {
    RealtimeService& rt = RealtimeService::instance();
    rt.start(workspaceId);
    const PageWatch alive = _life.watch();
    // The service does not catch for its listeners; nothing may escape into it.
    _metricUnsubscribe = rt.on(kMetricsChannel, [this, alive](const RealtimeMessage& message) {
        if (!alive) return;
        try {
            _onMetricPush(message);
        } catch (...) {
        }
    });
    _statusUnsubscribe = rt.on(kStatusChannel, [this, alive](const RealtimeMessage& message) {
        if (!alive) return;
        try {
            _onStatusPush(message);
        } catch (...) {
        }
    });
    rt.addStateListener(this, [this, alive](RealtimeState state) {
        if (alive) _onRealtimeState(state);
    });
    _live = rt.state() == RealtimeState::connected;
    _realtimeResets = rt.resetCount();
    rt.addChannel(kMetricsChannel);
    rt.addChannel(kStatusChannel);
}

void MonitorWallPage::_detachLive() {
    RealtimeService& rt = RealtimeService::instance();
    if (_metricUnsubscribe) std::exchange(_metricUnsubscribe, nullptr)();
    if (_statusUnsubscribe) std::exchange(_statusUnsubscribe, nullptr)();
    rt.removeStateListener(this);
    // A sign-out in between reset the channel and with it our references; dropping them again
    // would take away those of whoever subscribed since.
    if (rt.resetCount() != _realtimeResets) return;
    rt.removeChannel(kMetricsChannel);
    rt.removeChannel(kStatusChannel);
}

void MonitorWallPage::_onMetricPush(const RealtimeMessage& message) {
    const QString serverId = serverIdOf(message.payload);
    if (serverId.isEmpty()) return;
    MetricPoint sample = metricPointFromWs(message.payload);
    // A push has no traffic counters: the card keeps the ones it had while its meters move.
    const auto it = _metrics.find(serverId);
    if (it != _metrics.end()) {
        sample.netInBytes = it->netInBytes;
        sample.netOutBytes = it->netOutBytes;
        *it = sample;
    } else {
        _metrics.insert(serverId, sample);
    }
    // The cards follow once a frame, however many pushes came in between.
    if (!cardFor(serverId)) return;
    _pushed.insert(serverId);
    if (!_pushTimer->isActive()) _pushTimer->start();
}

void MonitorWallPage::_applyPushes() {
    const QSet<QString> pushed = std::exchange(_pushed, {});
    for (WallCard* card : _grid->cards())
        if (pushed.contains(card->serverId())) card->setMetric(_metricOf(card->serverId()));
}

void MonitorWallPage::_onStatusPush(const RealtimeMessage& message) {
    const QString serverId = serverIdOf(message.payload);
    if (serverId.isEmpty()) return;
    const Json& value = models::member(message.payload, "online");
    const bool online = value.is_boolean() && value.get<bool>();
    // Looked up read-only: the list may be shared with a snapshot being written, and a
    // writable access would copy it whole for a push that changes nothing.
    const QList<Server>& servers = _servers;
    const auto it = std::find_if(servers.cbegin(), servers.cend(),
                                 [&serverId](const Server& s) { return s.id == serverId; });
    if (it == servers.cend() || it->online == online) return;
    const int index = int(it - servers.cbegin());
    Server changed =
        it->copyWith(online, online ? QStringLiteral("online") : QStringLiteral("offline"));
    _servers[index] = changed;
    ++_serversVersion;
    // The first entry of an id is shown by the card of that entry, when it is built.
    for (WallCard* card : _grid->cards()) {
        if (_grid->entries()[_grid->placeOf(card)].index == index) card->setServer(changed);
    }
}

void MonitorWallPage::_onRealtimeState(RealtimeState state) {
    const bool live = state == RealtimeState::connected;
    if (live == _live) return;
    _live = live;
    _renderHeader(int(_servers.size()));
}

// ---- window functions ------------------------------------------------------------------------

void MonitorWallPage::_setFullScreen(bool on) {
    QWidget* w = window();
    if (!w || w == this) return;
    const Qt::WindowStates state = w->windowState();
    w->setWindowState(on ? state | Qt::WindowFullScreen : state & ~Qt::WindowFullScreen);
}

void MonitorWallPage::_toggleFullScreen() {
    const bool target = !_fullScreen;
    _setFullScreen(target);
    // The icon follows the request, not the window.
    _fullScreen = target;
    _renderHeader(int(_servers.size()));
}

void MonitorWallPage::_exitFullScreen() {
    if (!_fullScreen) return;
    _setFullScreen(false);
    _fullScreen = false;
    _renderHeader(int(_servers.size()));
}

void MonitorWallPage::_openSeparateWindow() {
    const bool ok = launchWallWindow(workspaceId);
    showSnack(this,
              ok ? QStringLiteral("已打开独立监控墙窗口") : QStringLiteral("打开独立窗口失败"),
              2000);
}

void MonitorWallPage::_closeWindow() {
    QWidget* w = window();
    // The process ends with its last window; a window that refuses must not strand the wall.
    if (!w || !w->close()) {
        if (exitAfterFailedClose) exitAfterFailedClose();
    }
}

void MonitorWallPage::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (_dragSource) {
        _cancelDrag();
        event->accept();
        return;
    }
    if (!_fullScreen) {
        event->ignore();
        return;
    }
    _exitFullScreen();
    event->accept();
}

// ---- drag and drop ---------------------------------------------------------------------------

QWidget* MonitorWallPage::dragImage() const {
    return _dragImage;
}

void MonitorWallPage::_onDragStarted(WallCard* card, QPoint grabPos) {
    if (_dragSource) return;  // one pointer drags at a time
    _dragSource = card;
    card->setDragSource(true);
    _dragHotSpot =
        QPointF(grabPos.x() * qreal(WallCard::dragImageSize.width()) / qMax(1, card->width()),
                grabPos.y() * qreal(WallCard::dragImageSize.height()) / qMax(1, card->height()));
    _dragImage = new WallDragImage(card->dragImage(), this);
    _dragImage->move(mapFromGlobal(card->mapToGlobal(grabPos)) - _dragHotSpot.toPoint());
    _dragImage->show();
    _dragImage->raise();
}

void MonitorWallPage::_onDragMoved(WallCard* card, QPoint globalPos) {
    if (!_dragSource || card != _dragSource) return;
    _lastDragPos = globalPos;
    if (_dragImage) _dragImage->move(mapFromGlobal(globalPos) - _dragHotSpot.toPoint());
    _setDropTarget(_cardAt(globalPos));
}

void MonitorWallPage::_onDragEnded(WallCard* card, QPoint globalPos) {
    if (!_dragSource || card != _dragSource) return;
    WallCard* target = _cardAt(globalPos);
    const QString dragged = _dragSource->serverId();
    const QString over = target ? target->serverId() : QString();
    _cancelDrag();
    if (target) _swap(dragged, over);
}

WallCard* MonitorWallPage::_cardAt(QPoint globalPos) const {
    QWidget* viewport = _scroll->viewport();
    if (!_scroll->isVisible() || !viewport->rect().contains(viewport->mapFromGlobal(globalPos)))
        return nullptr;
    WallCard* card = _grid->cardAt(globalPos);
    // A card accepts any id but its own.
    if (!card || !_dragSource || card->serverId() == _dragSource->serverId()) return nullptr;
    return card;
}

void MonitorWallPage::_setDropTarget(WallCard* card) {
    if (card == _dropTarget) return;
    if (_dropTarget) _dropTarget->setHighlighted(false);
    _dropTarget = card;
    if (card) card->setHighlighted(true);
}

void MonitorWallPage::_cancelDrag() {
    _setDropTarget(nullptr);
    if (_dragSource) _dragSource->setDragSource(false);
    _dragSource = nullptr;
    if (_dragImage) {
        _dragImage->hide();
        _dragImage->deleteLater();
        _dragImage = nullptr;
    }
}
