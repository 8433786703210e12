#pragma once
// The home page: the hub after sign-in. A navigation rail on the left, a top bar, and a body
// that shows the server list of the current workspace or the page of another rail entry, built
// for that workspace.
//
// Besides drawing, the page carries the duties of the whole client that need a signed-in user:
// it loads the workspaces and their servers (falling back to the offline snapshot), sets the
// four process-wide actions of the tray and the hotkeys after every server load, runs the
// new-alert watcher and turns its batches into desktop notifications, runs the silent update
// check a few seconds after it is first shown, and signs the user out.
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/alert_records.h"
#include "models/workspace_records.h"
#include "pages/page_support.h"
#include "services/workspace_service.h"
#include "widgets/kit_icons.h"
#include "widgets/kit_chooser.h"

class QAbstractButton;
class QLabel;
class QPushButton;
class QStackedWidget;
class KitSearch;
class ServerGrid;
class QHBoxLayout;
class HomeRailItem;
class HomeRefreshButton;

// ---- the rail and where it leads -------------------------------------------------------------

struct RailEntry {
    KitIcon icon;
    QString label;
    QString keyPrefix;  // entries 1 to 8: the key of the body's page is this and the workspace id
    QString subtitle;   // shown in the top bar for entries 1 to 9
};

// Entries 0 ("服务器") to 9 ("设置"), top to bottom.
const QList<RailEntry>& homeRailEntries();
constexpr int kRailServers = 0;
constexpr int kRailAlerts = 3;
constexpr int kRailWall = 5;
constexpr int kRailSettings = 9;

// The key of the body page of entry `index` for a workspace: "dash-ws1" … "wf-ws1"; the
// settings page has one key whatever the workspace; entry 0 has none.
QString railPageKey(int index, const QString& workspaceId);

// The body page of rail entry `index` (1 to 9), made afresh for the workspace under `key`;
// the settings entry gets `logout` as its sign-out action. Each page that lands replaces its
// one line here.
QWidget* buildRailPage(int index, const QString& workspaceId, const QString& key,
                       std::function<void()> logout);

// The desktop notification for one batch of new alerts: title "告警：" and the message for a
// single event, else the count and " 条新告警"; body the first event's rule name when it has
// one (even an empty one), else its severity. A click selects the alerts entry while a home
// page is open. Holds no reference to any page.
void notifyNewAlerts(const QList<AlertEvent>& batch);
QString newAlertsBody(const QList<AlertEvent>& batch);

// ---- the page --------------------------------------------------------------------------------

class HomePage : public QWidget {
    Q_OBJECT
public:
    // What the body shows.
    enum class BodyView { connecting, error, noWorkspace, servers, empty, railPage };

    explicit HomePage(QWidget* parent = nullptr);
    ~HomePage() override;

    // The delay of the silent update check after the page is first shown; tests shorten it.
    static inline int autoUpdateDelayMs = 5000;

    const QList<Workspace>& workspaces() const { return _workspaces; }
    const QList<Server>& servers() const { return _servers; }
    std::optional<QString> workspaceId() const { return _workspaceId; }
    bool isLoading() const { return _loading; }
    bool isRefreshing() const { return _refreshing; }
    std::optional<QString> error() const { return _error; }
    std::optional<QDateTime> snapshotAt() const { return _snapshotAt; }
    int index() const { return _index; }
    // The servers the grid shows: all of them, or those whose name or host holds the search
    // text (any case, not trimmed).
    QList<Server> filteredServers() const;
    BodyView bodyView() const;

    // What a user sees and touches.
    QAbstractButton* railButton(int index) const;
    QAbstractButton* signOutButton() const;
    QLabel* titleLabel() const { return _title; }
    QLabel* subtitleLabel() const { return _subtitle; }
    QWidget* countPill() const { return _countPill; }
    KitChooser* workspaceChooser() const { return _chooser; }
    KitSearch* searchField() const { return _searchCtrl; }
    QAbstractButton* refreshButton() const;
    ServerGrid* grid() const { return _grid; }
    QWidget* offlineBanner() const { return _banner; }
    QLabel* offlineBannerText() const { return _bannerText; }
    QLabel* errorLabel() const { return _errorText; }
    QPushButton* reconnectButton() const { return _reconnect; }
    QLabel* emptyTitle() const { return _emptyTitle; }
    QLabel* emptyHint() const { return _emptyHint; }
    QLabel* noWorkspaceLabel() const { return _noWorkspace; }
    QWidget* hostedPage() const { return _hosted; }
    QString hostedKey() const { return _hostedKey; }

Q_SIGNALS:
    // The delayed update check has ended (any prompt it raised included), the page still open.
    void silentUpdateCheckFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> _loadWorkspaces();
    QCoro::Task<> _loadServers();
    QCoro::Task<> _refresh();
    QCoro::Task<> _logout();
    void _registerActions();
    void _startAlertMonitor();
    void _saveSnapshotSoon(const QString& workspaceId, const QList<Server>& servers);
    void _flushSnapshot();
    void _autoCheckUpdate();
    QCoro::Task<> _runUpdateCheck();
    void _openServer(const Server& server);
    void _select(int index);
    void _chooseWorkspace(int comboIndex);
    void _setServers(QList<Server> servers, const QString& workspaceId);
    // Positions in _servers of the matches; none while the search field is empty.
    std::optional<QList<int>> _matchPositions() const;

    void _buildRail(QHBoxLayout* row);
    QWidget* _buildTopBar();
    QWidget* _buildBody();
    void _redraw();
    void _redrawTopBar();
    void _redrawBody();
    void _showHosted();
    void _dropHosted();

    WorkspaceService _workspaceService;
    ServerService _serverService;

    QList<Workspace> _workspaces;
    QList<Server> _servers;
    // Lower-case name and host of each server, for the search.
    QList<std::pair<QString, QString>> _searchKeys;
    // The workspace `_servers` belongs to.
    QString _serversWorkspace;
    std::optional<QString> _workspaceId;
    bool _loading = true;
    bool _refreshing = false;
    std::optional<QString> _error;
    std::optional<QDateTime> _snapshotAt;
    int _index = 0;
    bool _signingOut = false;
    // Each load takes the next number; only the latest one's answer is applied.
    quint64 _workspaceSerial = 0;
    quint64 _serverSerial = 0;
    // Bumped when _workspaces changes, so the chooser is refilled only then.
    quint64 _workspacesVersion = 0;
    quint64 _chooserVersion = ~quint64(0);

    QList<HomeRailItem*> _rail;
    HomeRailItem* _signOut = nullptr;
    QLabel* _title = nullptr;
    QLabel* _subtitle = nullptr;
    QWidget* _countPill = nullptr;
    KitChooser* _chooser = nullptr;
    KitSearch* _searchCtrl = nullptr;
    HomeRefreshButton* _refreshButton = nullptr;
    QStackedWidget* _body = nullptr;
    QWidget* _connectingView = nullptr;
    QWidget* _errorView = nullptr;
    QLabel* _errorText = nullptr;
    QPushButton* _reconnect = nullptr;
    QLabel* _noWorkspace = nullptr;
    QWidget* _serverView = nullptr;
    QWidget* _banner = nullptr;
    QLabel* _bannerText = nullptr;
    ServerGrid* _grid = nullptr;
    QWidget* _emptyView = nullptr;
    QLabel* _emptyTitle = nullptr;
    QLabel* _emptyHint = nullptr;
    QWidget* _railHost = nullptr;
    QPointer<QWidget> _hosted;
    QString _hostedKey;

    // A fetched list waiting to be stored once the grid has shown it.
    std::optional<std::pair<QString, QList<Server>>> _pendingSnapshot;
    QTimer* _snapshotTimer;
    QTimer* _updateTimer;
    bool _updateCheckScheduled = false;

    PageLife _life;
};
