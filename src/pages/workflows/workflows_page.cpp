#include "pages/workflows/workflows_page.h"

WorkflowsPage::WorkflowsPage(QString workspaceId, QWidget* parent)
    : PlaceholderPage(QStringLiteral("工作流"), QStringLiteral("wf-") + workspaceId, parent) {}
