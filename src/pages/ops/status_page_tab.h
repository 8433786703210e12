#pragma once
#include "pages/ops/ops_tab.h"

class StatusPageTab : public OpsTab {
    Q_OBJECT
public:
    explicit StatusPageTab(QString workspaceId, QWidget* parent = nullptr)
        : OpsTab(std::move(workspaceId), parent) {}
    ~StatusPageTab() override { _life.end(); }
};
