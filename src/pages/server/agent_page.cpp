/*
 * Shows the placeholder page with a fixed title and an empty key.
 */
#include "pages/server/agent_page.h"

AgentPage::AgentPage(QString workspaceId, QString serverId, QString serverName, QWidget* parent)
    : PlaceholderPage(QStringLiteral("AI 运维台"), QString(), parent) {}
