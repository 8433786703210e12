#pragma once
// The monitor wall: every server of a workspace as a card in a grid, meant to stay open on a
// screen. It reloads every 30 seconds, takes pushed samples and status changes from the
// realtime channel between reloads, and falls back to the last saved copy of itself when the
// backend cannot be reached. The operator arranges the cards by dragging one onto another; the
// arrangement is saved per workspace. A click on a card opens the server's detail page.
//
// Embedded, the wall is the body of the home page's rail entry "监控墙" (key "wall-" + id);
// standalone, it is the whole window of a wall process. The modes differ only in the header's
// window buttons and in which window full screen applies to.
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/json.h"
#include "models/workspace_records.h"
#include "pages/page_support.h"
#include "services/workspace_service.h"

class QLabel;
class QScrollArea;
class QStackedWidget;
class QTimer;
class RealtimeMessage;
enum class RealtimeState;
enum class WallGlyph;
enum class KitIcon;
class WallCard;
class WallIconButton;
class WallPill;
class MonitorWallGrid;
class WallDragImage;

enum class WallMode { embedded, standalone };

class MonitorWallPage : public QWidget {
    Q_OBJECT
public:
    MonitorWallPage(QString workspaceId, WallMode mode, QWidget* parent = nullptr);
    ~MonitorWallPage() override;

    // Period of the silent reload; read when the page opens (tests shorten it).
    static inline int refreshIntervalMs = 30000;
    // A load asks for the servers' samples this many at a time: a workspace of tens of
    // thousands must not open that many requests at once.
    static inline int metricsInFlight = 8;
    // Pushed samples are held this long and shown together, at most one repaint a frame.
    static inline int pushFrameMs = 16;

    // Builds the page a clicked card pushes (the server's detail page) with a 220 ms fade onto
    // the stack that holds the wall. Set once at start-up; without one a click opens nothing.
    using DetailPageFactory =
        std::function<QWidget*(const QString& workspaceId, const Server& server)>;
    static DetailPageFactory detailPageFactory;
    // What a standalone wall does when its window refuses to close: end the process with 0.
    static std::function<void()> exitAfterFailedClose;

    // Tiles are at most this wide and this far apart; the columns follow the width.
    static constexpr int maxTileWidth = 400;
    static constexpr int tileGap = 14;
    static constexpr int gridMargin = 18;
    // The fewest columns that keep every tile within maxTileWidth (never fewer than one).
    static int columnsFor(int availableWidth);
    // Cards are built this far above and below what the wall shows.
    static constexpr int buildMargin = 400;

    const QString workspaceId;
    const WallMode mode;

    // The state, for the tests and the benchmark.
    const QList<Server>& servers() const { return _servers; }
    std::optional<MetricPoint> metricFor(const QString& serverId) const;
    QStringList order() const { return _order; }
    // The ids of the cards in the order shown.
    QStringList orderedIds() const;
    bool isLoading() const { return _loading; }
    bool isOffline() const { return _offline; }
    std::optional<QDateTime> snapshotAt() const { return _snapshotAt; }
    std::optional<QString> error() const { return _error; }
    bool isLive() const { return _live; }
    bool isFullScreen() const { return _fullScreen; }

    // What the wall shows.
    QLabel* headerText() const { return _headerText; }
    WallPill* liveBadge() const { return _liveBadge; }
    WallPill* offlinePill() const { return _offlinePill; }
    WallIconButton* separateWindowButton() const { return _separateButton; }
    WallIconButton* fullScreenButton() const { return _fullScreenButton; }
    WallIconButton* refreshButton() const { return _refreshButton; }
    WallIconButton* closeButton() const { return _closeButton; }
    QLabel* emptyText() const { return _emptyText; }
    QScrollArea* scrollArea() const { return _scroll; }
    // The cards built (those in view and a margin around it) in order, and the first built
    // card of a server. A card scrolled far out of view is not built.
    QList<WallCard*> cards() const;
    WallCard* cardFor(const QString& serverId) const;
    // The copy of the card the pointer carries, while a card is being dragged.
    QWidget* dragImage() const;

Q_SIGNALS:
    // A load has been applied: the backend's answer, or the fallback after a failure.
    void loaded();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _requestLoad(bool silent);
    void _endRound();
    QCoro::Task<> _load(bool silent = false);
    QCoro::Task<QHash<QString, MetricPoint>> _fetchMetrics(QList<Server> servers);
    Json _wallRows() const;
    void _restoreFromRows(const QList<Json>& rows);
    void _restoreOrder();
    QList<int> _ordered() const;  // indices into _servers
    void _swap(const QString& draggedId, const QString& targetId);
    void _openCard(WallCard* card);
    QCoro::Task<> _openWithWholeName(Server server, QByteArray name);
    void _open(const Server& server);

    void _attachLive();
    void _detachLive();
    void _onMetricPush(const RealtimeMessage& message);
    void _applyPushes();
    void _onStatusPush(const RealtimeMessage& message);
    void _onRealtimeState(RealtimeState state);
    void _toggleFullScreen();
    void _exitFullScreen();
    void _openSeparateWindow();
    void _closeWindow();

    QWidget* _header();
    WallIconButton* _headerButton(WallGlyph glyph, KitIcon icon, const QString& tooltip,
                                  std::function<void()> action);
    void _render();
    void _renderHeader(int count);
    void _renderContent(const QList<int>& ordered);
    std::optional<MetricPoint> _metricOf(const QString& serverId) const;
    WallCard* _makeCard(int serverIndex);
    void _setFullScreen(bool on);

    void _onDragStarted(WallCard* card, QPoint grabPos);
    void _onDragMoved(WallCard* card, QPoint globalPos);
    void _onDragEnded(WallCard* card, QPoint globalPos);
    WallCard* _cardAt(QPoint globalPos) const;
    void _setDropTarget(WallCard* card);
    void _cancelDrag();

    ServerService _service;
    // Names longer than a card shows are held cut, their whole text in _names (wall_names.h).
    QList<Server> _servers;
    QHash<int, QByteArray> _names;
    // Counts the changes to _servers; the snapshot file holds version `version` of them when
    // the cache's count of server-list saves is still `saves` (set once this wall's write
    // has ended).
    quint64 _serversVersion = 0;
    struct StoredServers {
        quint64 version = 0;
        quint64 saves = 0;
    };
    std::optional<StoredServers> _storedServers;
    QHash<QString, MetricPoint> _metrics;
    QStringList _order;
    bool _loading = true;
    bool _offline = false;
    std::optional<QDateTime> _snapshotAt;
    std::optional<QString> _error;
    QTimer* _refreshTimer = nullptr;
    // Each load takes the next number; only the latest one is applied.
    quint64 _loadSerial = 0;
    bool _loadRunning = false;
    // A load asked for while one runs, started when it ends: silent unless a click asked.
    std::optional<bool> _queuedLoad;
    // Set to stop the metric requests of the running load from going out.
    std::shared_ptr<bool> _stopMetrics;
    // Servers whose pushed samples the cards do not show yet.
    QSet<QString> _pushed;
    QTimer* _pushTimer = nullptr;
    bool _live = false;
    bool _fullScreen = false;
    std::function<void()> _metricUnsubscribe;
    std::function<void()> _statusUnsubscribe;
    quint64 _realtimeResets = 0;

    QLabel* _headerText = nullptr;
    WallPill* _liveBadge = nullptr;
    WallPill* _offlinePill = nullptr;
    WallIconButton* _separateButton = nullptr;
    WallIconButton* _fullScreenButton = nullptr;
    WallIconButton* _refreshButton = nullptr;
    WallIconButton* _closeButton = nullptr;
    QStackedWidget* _body = nullptr;
    QLabel* _emptyText = nullptr;
    QScrollArea* _scroll = nullptr;
    MonitorWallGrid* _grid = nullptr;

    QPointer<WallCard> _dragSource;
    QPointer<WallCard> _dropTarget;
    WallDragImage* _dragImage = nullptr;
    QPointF _dragHotSpot;
    QPoint _lastDragPos;

    PageLife _life;
};
