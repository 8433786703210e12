#pragma once
// The "进程与容器" tab of a server: the running processes and the Docker containers, each with
// summary tiles and a table, filtered by one search text and refreshed on their own every
// 5 s (processes) or 10 s (containers) while automatic refresh is on. Read only.
#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>
#include <array>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/server_tool_records.h"
#include "pages/page_support.h"
#include "services/server_tool_services.h"

class KitButton;
class KitEmpty;
class KitSearch;
class KitTile;
class QStackedWidget;
class QTimer;
template <class Row>
class KitTable;

class ProcessesPage : public QWidget {
    Q_OBJECT
public:
    enum Tab { ProcessTab = 0, ContainerTab = 1 };

    explicit ProcessesPage(QString workspaceId, QString serverId, QWidget* parent = nullptr);
    ~ProcessesPage() override;

    // Refresh periods; tests shorten them before they open a page.
    static inline int processPeriodMs = 5000;
    static inline int containerPeriodMs = 10000;

    // What the tables show: the filter is trimmed and compared in lower case. Processes match
    // by name or decimal PID and come sorted by CPU, highest first (ties keep their order);
    // containers match by name or image and keep the order received.
    static QList<ProcessInfo> shownProcesses(const QList<ProcessInfo>& all, const QString& filter);
    static QList<ContainerInfo> shownContainers(const QList<ContainerInfo>& all,
                                                const QString& filter, bool runningOnly);

    // Threshold colours: at or above the first threshold rose, the second amber, else the
    // last colour; a value that is not a number takes the last colour.
    static QColor processCpuColor(double value);
    static QColor containerCpuColor(double value);
    static QColor containerMemColor(double value);
    static QColor stateColor(const QString& state);

    int tab() const { return _tab; }
    bool autoRefresh() const { return _autoRefresh; }
    bool runningOnly() const { return _runningOnly; }
    bool isLoading() const { return _loading; }
    std::optional<QString> error() const { return _error; }
    const QList<ProcessInfo>& processes() const { return _processes; }
    const QList<ContainerInfo>& containers() const { return _containers; }
    // The automatic refresh's period, or none while it is off.
    std::optional<int> timerPeriod() const;

private:
    QCoro::Task<> _load(bool silent);
    void _startLoad(bool silent);
    void _switchTab(int tab);
    void _restartTimer();
    void _render();
    void _renderProcesses();
    void _renderContainers();
    void _showPlaceholder(bool loading, const QString& message);
    QWidget* _tabBar();
    QWidget* _toolbar();
    QWidget* _processPanel();
    QWidget* _containerPanel();

    const QString _workspaceId;
    const QString _serverId;
    ProcessService _processService;
    ContainerService _containerService;

    int _tab = ProcessTab;
    bool _autoRefresh = true;
    bool _runningOnly = false;
    QString _filterText;
    bool _loading = true;
    std::optional<QString> _error;
    QList<ProcessInfo> _processes;
    QList<ContainerInfo> _containers;

    // Per kind: requests started, the newest one applied, and how many are still out. An
    // answer older than one already applied is dropped; a tick skips while one is out.
    std::array<quint64, 2> _issued{};
    std::array<quint64, 2> _applied{};
    std::array<int, 2> _inFlight{};

    QTimer* _timer = nullptr;
    std::array<QWidget*, 2> _tabButtons{};
    KitButton* _autoButton = nullptr;
    KitButton* _runningButton = nullptr;
    KitSearch* _search = nullptr;
    QStackedWidget* _views = nullptr;
    QWidget* _placeholderHost = nullptr;
    QWidget* _procView = nullptr;
    QWidget* _contView = nullptr;
    std::array<KitTile*, 4> _procTiles{};
    std::array<KitTile*, 4> _contTiles{};
    KitTable<ProcessInfo>* _procTable = nullptr;
    KitTable<ContainerInfo>* _contTable = nullptr;
    QStackedWidget* _procBody = nullptr;
    QStackedWidget* _contBody = nullptr;
    KitEmpty* _procEmpty = nullptr;
    KitEmpty* _contEmpty = nullptr;

    PageLife _life;
};
