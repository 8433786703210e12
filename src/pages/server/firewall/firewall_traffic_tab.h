#pragma once
// The traffic sub-tab of the firewall page: one reading of the server's network as its agent
// collects it (summary tiles, throughput, interfaces, busy ports, connections, forwarded
// flows), refreshed every 8 s while the sub-tab is shown and auto-refresh is on.
//
// A refresh never piles up: a tick while a load is under way is skipped; "刷新" starts a new
// load and the answer of the one it replaced is dropped.
#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/firewall_records.h"
#include "pages/page_support.h"
#include "services/server_tool_services.h"

class FirewallSection;
class KitButton;
class KitSearch;
class KitTile;
class QScrollArea;
class QStackedWidget;
class QTimer;
class TrafficChart;
template <class Row>
class KitTable;

// The label and colour of a connection category ("lan" → "内网", green).
QString trafficCategoryLabel(const QString& category);
QColor trafficCategoryColor(const QString& category);

class FirewallTrafficTab : public QWidget {
    Q_OBJECT
public:
    FirewallTrafficTab(FirewallService& service, QString workspaceId, QString serverId,
                       QWidget* parent = nullptr);
    ~FirewallTrafficTab() override;

    // Period of the refresh; tests shorten it before the tab is made.
    static inline int refreshIntervalMs = 8000;

    // The connections the list shows under `query` (trimmed, any case) and the cross-subnet
    // switch, in the backend's order.
    static QList<TrafficConnection> filterConnections(const QList<TrafficConnection>& all,
                                                      const QString& query, bool crossSubnetOnly);

    const std::optional<TrafficResult>& result() const { return _trafficResult; }
    bool isLoading() const { return _trafficLoading; }
    bool loadInFlight() const { return _inFlight; }
    std::optional<QString> error() const { return _trafficError; }
    bool autoRefresh() const { return _autoRefresh; }
    bool timerRunning() const;

    // Stops the refresh and starts it again when auto-refresh is on; the first tick comes a
    // whole period later.
    void _restartTrafficTimer();
    void stopTrafficTimer();
    // Loads unless a load is under way (the page calls it when the tab is shown empty).
    void loadIfIdle();

private:
    QCoro::Task<> _loadTraffic();
    void _startLoad();
    void _tick();

    void _render();
    void _renderToolbar();
    void _renderBody();
    void _renderData();
    void _renderConnections();
    QWidget* _toolbar();
    QWidget* _dataView();
    QWidget* _interfaceTable(const QList<TrafficInterface>& interfaces);
    QWidget* _portTable(const QList<TrafficPort>& ports);
    QWidget* _connectionTable(const QList<TrafficConnection>& connections, int height);

    FirewallService& _service;
    const QString _workspaceId;
    const QString _serverId;

    std::optional<TrafficResult> _trafficResult;
    bool _trafficLoading = true;
    std::optional<QString> _trafficError;
    bool _autoRefresh = true;
    bool _crossSubnetOnly = false;
    QString _trafficSearch;
    QTimer* _trafficTimer = nullptr;
    // The load whose answer counts; an older one's answer is dropped.
    quint64 _loadSerial = 0;
    bool _inFlight = false;

    KitButton* _autoButton = nullptr;
    KitButton* _crossButton = nullptr;
    KitSearch* _search = nullptr;
    QStackedWidget* _body = nullptr;
    QWidget* _loadingView = nullptr;
    QWidget* _errorHost = nullptr;
    QWidget* _unsupportedHost = nullptr;
    QWidget* _data = nullptr;
    QList<KitTile*> _tiles;
    QScrollArea* _scroll = nullptr;
    TrafficChart* _chart = nullptr;
    FirewallSection* _interfaces = nullptr;
    FirewallSection* _ports = nullptr;
    FirewallSection* _connections = nullptr;
    FirewallSection* _forwarded = nullptr;
    QString _errorShown;

    PageLife _life;
};
