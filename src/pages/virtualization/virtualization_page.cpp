#include "pages/virtualization/virtualization_page.h"

VirtualizationPage::VirtualizationPage(QString workspaceId, QWidget* parent)
    : PlaceholderPage(QStringLiteral("虚拟化"), QStringLiteral("virt-") + workspaceId, parent) {}
