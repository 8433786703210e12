#pragma once
// The "巡检报告" tab: the workspace's latest inspection reports, filtered by server, with
// "一键巡检" to inspect one server now and a dialog per report.
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/inspection_records.h"
#include "models/workspace_records.h"
#include "pages/page_support.h"
#include "services/inspection_service.h"
#include "services/workspace_service.h"

class KitButton;
class QVBoxLayout;

namespace inspection {

class ServerFilter;

class ReportsTab : public QWidget {
    Q_OBJECT
public:
    explicit ReportsTab(QString workspaceId, QWidget* parent = nullptr);
    ~ReportsTab() override;

    const QList<InspectionReport>& reports() const { return _reports; }
    const QList<Server>& servers() const { return _servers; }
    std::optional<QString> serverId() const { return _serverId; }
    bool isLoading() const { return _loading; }
    bool isGenerating() const { return _generating; }
    std::optional<QString> error() const { return _error; }

private:
    QCoro::Task<> _load();
    QCoro::Task<> _open(InspectionReport report);
    QCoro::Task<> _generate();
    QWidget* _content();
    void _render();
    void _renderTools();

    const QString _workspaceId;
    InspectionService _service;
    ServerService _serverService;
    QList<InspectionReport> _reports;
    QList<Server> _servers;
    std::optional<QString> _serverId;
    bool _loading = true;
    bool _generating = false;
    std::optional<QString> _error;
    // Only the newest load applies its answer: an older one finishing late (after a filter
    // change) would show reports of the wrong server.
    quint64 _loadSerial = 0;

    ServerFilter* _filter = nullptr;
    KitButton* _refresh = nullptr;
    KitButton* _generateButton = nullptr;
    QVBoxLayout* _body = nullptr;
    QWidget* _shown = nullptr;

    PageLife _life;
};

}  // namespace inspection
