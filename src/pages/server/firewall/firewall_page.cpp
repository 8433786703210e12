#include "pages/server/firewall/firewall_page.h"

FirewallPage::FirewallPage(QString workspaceId, QString serverId, QWidget* parent)
    : PlaceholderPage(QStringLiteral("防火墙"), QString(), parent) {}
