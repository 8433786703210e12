/*
 * Builds the placeholder page with a fixed title and empty second text.
 */
#include "pages/server/files_page.h"

FilesPage::FilesPage(QString workspaceId, QString serverId, QString os, QWidget* parent)
    : PlaceholderPage(QStringLiteral("文件"), QString(), parent) {}
