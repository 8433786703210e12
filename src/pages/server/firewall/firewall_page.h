#pragma once
// The firewall tool of one server, the "防火墙" tab of the server detail page: a bar of three
// sub-tabs over the rules ("规则"), the traffic ("流量") and the threats ("威胁") of the host.
//
// The detail page creates it when the tab is chosen and deletes it when another is chosen, so
// each visit starts afresh. A sub-tab is built the first time it is shown and then kept, so
// coming back shows what it already holds without asking again; only the traffic tab's 8 s
// refresh runs on its own, and only while that sub-tab is shown.
#include <QList>
#include <QString>
#include <QWidget>

#include "services/server_tool_services.h"

class QAbstractButton;
class QStackedWidget;
class FirewallRulesTab;
class FirewallThreatsTab;
class FirewallTrafficTab;

class FirewallPage : public QWidget {
    Q_OBJECT
public:
    enum Tab { Rules = 0, Traffic = 1, Threats = 2 };

    explicit FirewallPage(QString workspaceId, QString serverId, QWidget* parent = nullptr);
    ~FirewallPage() override;

    int selectedTab() const { return _selectedTab; }
    // The sub-tabs; traffic and threats are null until first shown.
    FirewallRulesTab* rulesTab() const { return _rules; }
    FirewallTrafficTab* trafficTab() const { return _traffic; }
    FirewallThreatsTab* threatsTab() const { return _threats; }

private:
    void _switchTab(int index);
    QAbstractButton* _subTab(const QString& label, int index, int glyph);

    const QString _workspaceId;
    const QString _serverId;
    FirewallService _firewallService;
    int _selectedTab = Rules;

    QList<QAbstractButton*> _subTabs;
    QStackedWidget* _areas = nullptr;
    FirewallRulesTab* _rules = nullptr;
    FirewallTrafficTab* _traffic = nullptr;
    FirewallThreatsTab* _threats = nullptr;
};
