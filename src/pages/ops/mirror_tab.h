#pragma once
#include "pages/ops/ops_tab.h"

class MirrorTab : public OpsTab {
    Q_OBJECT
public:
    explicit MirrorTab(QString workspaceId, QWidget* parent = nullptr)
        : OpsTab(std::move(workspaceId), parent) {}
    ~MirrorTab() override { _life.end(); }
};
