#pragma once
// The threats sub-tab of the firewall page: the backend's analysis of the server's web access
// logs (totals, attacks per day, where the attacks come from, the attacking addresses and the
// latest suspicious requests). Loaded when first shown and on "重新采集"; it only reads.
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
class QLabel;
class QStackedWidget;

class FirewallThreatsTab : public QWidget {
    Q_OBJECT
public:
    FirewallThreatsTab(FirewallService& service, QString workspaceId, QString serverId,
                       QWidget* parent = nullptr);
    ~FirewallThreatsTab() override;

    // At most this many attackers and events are laid out, whatever the backend sends.
    static constexpr int maxAttackers = 60;
    static constexpr int maxEvents = 80;

    const std::optional<ThreatResult>& result() const { return _threatResult; }
    bool isLoading() const { return _threatsLoading; }
    std::optional<QString> error() const { return _threatsError; }

    // Loads unless a load is under way (the page calls it when the tab is shown empty).
    void loadIfIdle();

private:
    QCoro::Task<> _loadThreats();
    void _render();
    QWidget* _toolbar();
    QWidget* _threatBody();
    QWidget* _dataView(const ThreatResult& r);
    QWidget* _trendTable(const QList<ThreatDayPoint>& days);
    QWidget* _countryTable(const QList<ThreatCountry>& countries);
    QWidget* _attackerTable(const QList<ThreatAttacker>& attackers);
    QWidget* _eventTable(const QList<ThreatEvent>& events);

    FirewallService& _service;
    const QString _workspaceId;
    const QString _serverId;

    std::optional<ThreatResult> _threatResult;
    bool _threatsLoading = true;
    std::optional<QString> _threatsError;
    bool _inFlight = false;
    // What the body shows, so a redraw that changes nothing keeps it (and its scroll).
    QString _bodyShows;
    quint64 _resultSerial = 0;

    KitButton* _reload = nullptr;
    KitSpinner* _spinner = nullptr;
    QLabel* _collected = nullptr;
    QWidget* _bodyHost = nullptr;
    QWidget* _bodyView = nullptr;

    PageLife _life;
};
