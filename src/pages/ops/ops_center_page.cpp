#include "pages/ops/ops_center_page.h"

OpsCenterPage::OpsCenterPage(QString workspaceId, QWidget* parent)
    : PlaceholderPage(QStringLiteral("运维中心"), QStringLiteral("ops-") + workspaceId, parent) {}
