#pragma once
#include "pages/ops/ops_tab.h"

class NotificationTab : public OpsTab {
    Q_OBJECT
public:
    explicit NotificationTab(QString workspaceId, QWidget* parent = nullptr)
        : OpsTab(std::move(workspaceId), parent) {}
    ~NotificationTab() override { _life.end(); }
};
