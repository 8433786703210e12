#include "pages/alerts/monitors_page.h"

MonitorsPage::MonitorsPage(QString workspaceId, QWidget* parent)
    : PlaceholderPage(QStringLiteral("监控任务"), QStringLiteral("monitors-") + workspaceId,
                      parent) {}
