#pragma once
#include "pages/ops/ops_tab.h"

class AppStoreTab : public OpsTab {
    Q_OBJECT
public:
    explicit AppStoreTab(QString workspaceId, QWidget* parent = nullptr)
        : OpsTab(std::move(workspaceId), parent) {}
    ~AppStoreTab() override { _life.end(); }
};
