#include "pages/alerts/alerts_page.h"

AlertsPage::AlertsPage(QString workspaceId, QWidget* parent)
    : PlaceholderPage(QStringLiteral("告警"), QStringLiteral("alerts-") + workspaceId, parent) {}
