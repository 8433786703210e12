/*
 * Presents the tab as a PlaceholderPage with a title and an empty second text.
 */
#include "pages/server/services_panel.h"

ServicesPanel::ServicesPanel(QString workspaceId, QString serverId, QWidget* parent)
    : PlaceholderPage(QStringLiteral("系统服务"), QString(), parent) {}
