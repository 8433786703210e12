#pragma once
// The rules sub-tab of the firewall page: the managed-rules strip, one pill per chain, the
// rules of the chosen chain, and the three actions that change them (add, delete, sync).
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/firewall_records.h"
#include "pages/page_support.h"
#include "services/server_tool_services.h"

class KitButton;
class KitSpinner;
class KitPill;
class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class KitTableBase;
template <class Row>
class KitTable;

class FirewallRulesTab : public QWidget {
    Q_OBJECT
public:
    // The tab loads the rules at once.
    FirewallRulesTab(FirewallService& service, QString workspaceId, QString serverId,
                     QWidget* parent = nullptr);
    ~FirewallRulesTab() override;

    // "filter/INPUT": a chain's table and name.
    static QString chainKey(const FirewallChain& chain);

    const QList<FirewallChain>& chains() const { return _chains; }
    const std::optional<FirewallStatus>& firewallStatus() const { return _firewallStatus; }
    bool isLoading() const { return _rulesLoading; }
    std::optional<QString> error() const { return _rulesError; }
    std::optional<QString> selectedChainKey() const { return _selectedChainKey; }
    bool isBusy() const { return _busy; }
    // The chain whose rules show: the selected one, else the first; none without chains.
    std::optional<FirewallChain> activeChain() const;
    // Every chain held belongs to the table "windows": rules are added as direction/action.
    bool chainNeutral() const;

    // Starts a load of the chains and the status (the page calls it on coming back while no
    // chain is held).
    void reload();

private:
    QCoro::Task<> _loadRules();
    QCoro::Task<> _addRule();
    QCoro::Task<> _deleteRule(FirewallChain chain, FirewallRule rule);
    QCoro::Task<> _sync();
    void _notice(const QString& text);
    void _setBusy(bool busy);

    void _render();
    void _renderToolbar();
    void _renderStatus();
    void _renderPills();
    void _renderList();
    QWidget* _toolbar();
    QWidget* _statusStrip(const FirewallStatus& status);
    QWidget* _rulesTable(const FirewallChain& chain);
    void _showList(const QString& shows, QWidget* view);

    FirewallService& _service;
    const QString _workspaceId;
    const QString _serverId;

    QList<FirewallChain> _chains;
    std::optional<FirewallStatus> _firewallStatus;
    bool _rulesLoading = true;
    std::optional<QString> _rulesError;
    std::optional<QString> _selectedChainKey;
    bool _busy = false;
    // Each load takes the next number; only the latest load started stores its answer.
    quint64 _loadSerial = 0;
    // What the list shows now, so a redraw that changes nothing keeps the table (and its
    // scroll position) as it is.
    QString _listShows;
    QString _tableChain;  // the chain the rules table was made for

    KitButton* _syncButton = nullptr;
    KitButton* _addButton = nullptr;
    KitSpinner* _spinner = nullptr;
    KitPill* _backendPill = nullptr;
    QWidget* _statusHost = nullptr;
    QWidget* _pillRow = nullptr;
    QHBoxLayout* _pills = nullptr;
    QWidget* _listHost = nullptr;
    QWidget* _listView = nullptr;
    KitTableBase* _table = nullptr;
    quint64 _dataSerial = 0;  // counts the loads that stored chains

    PageLife _life;
};
