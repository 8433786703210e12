/*
 * Builds the process tab as a titled placeholder without further text.
 */
#include "pages/server/processes_page.h"

ProcessesPage::ProcessesPage(QString workspaceId, QString serverId, QWidget* parent)
    : PlaceholderPage(QStringLiteral("进程与容器"), QString(), parent) {}
