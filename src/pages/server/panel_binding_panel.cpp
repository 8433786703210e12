/*
 * Builds a placeholder page titled "面板集成" and passes an empty second text.
 */
#include "pages/server/panel_binding_panel.h"

PanelBindingPanel::PanelBindingPanel(QString workspaceId, QString serverId, QWidget* parent)
    : PlaceholderPage(QStringLiteral("面板集成"), QString(), parent) {}
