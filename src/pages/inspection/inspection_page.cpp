#include "pages/inspection/inspection_page.h"

InspectionPage::InspectionPage(QString workspaceId, QWidget* parent)
    : PlaceholderPage(QStringLiteral("巡检报告"), QStringLiteral("insp-") + workspaceId, parent) {}
