#pragma once
// The workflows of a workspace (the home rail's "工作流"): the list on the left, the selected
// one's steps on the right, and a run of it on one server, followed every 2 seconds until it
// ends. Workflows are defined on the backend; this page only reads and runs them.
//
// The home page makes one per workspace (its key is "wf-" + the workspace id).
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/integration_records.h"
#include "models/json.h"
#include "models/workspace_records.h"
#include "pages/page_support.h"
#include "services/integration_services.h"
#include "services/workspace_service.h"

class QComboBox;
class QScrollArea;
class QTimer;
class QVBoxLayout;

class WorkflowsPage : public QWidget {
    Q_OBJECT
public:
    explicit WorkflowsPage(QString workspaceId, QWidget* parent = nullptr);
    ~WorkflowsPage() override;

    // Period of the poll of a run; tests shorten it before they open a page.
    static inline int pollIntervalMs = 2000;

    const QString& workspaceId() const { return _workspaceId; }
    const QList<Workflow>& workflows() const { return _workflows; }
    std::optional<QString> selectedWorkflowId() const { return _selectedWorkflowId; }
    std::optional<QString> selectedServerId() const { return _selectedServerId; }
    const std::optional<WorkflowRun>& run() const { return _run; }
    std::optional<QString> runError() const { return _runError; }
    bool isLoading() const { return _loading; }
    bool isStarting() const { return _starting; }
    bool isPolling() const;

    // The display name of a tool id: its "builtin" entry's name, else its "mcp" entry's, else
    // the id itself. An entry without "id" is matched by its "name".
    static QString toolName(const Json& tools, const QString& tool);

private:
    QCoro::Task<> _load();
    const Workflow* _selected() const;
    void _selectWorkflow(const QString& id);
    QCoro::Task<> _startRun();
    void _ensurePolling(const QString& runId);
    QCoro::Task<> _poll(QString runId, quint64 generation);
    // Stops following the run shown: its timer stops, and answers for it still under way are
    // dropped when they come.
    void _endPoll();
    void _snack();

    void _render();
    void _setContent(QWidget* content);
    QWidget* _listColumn();
    QWidget* _detail();
    void _renderRun();
    // Step `number` of the selected workflow, as its card.
    QWidget* _stepCard(int number, const Json& step) const;

    const QString _workspaceId;
    WorkflowService _workflowService;
    ServerService _serverService;

    QList<Workflow> _workflows;
    QList<Server> _servers;
    Json _tools = Json::object();
    std::optional<QString> _selectedWorkflowId;
    std::optional<QString> _selectedServerId;
    bool _loading = true;
    std::optional<QString> _loadError;
    quint64 _loadSerial = 0;
    std::optional<WorkflowRun> _run;
    QTimer* _pollTimer = nullptr;
    quint64 _generation = 0;  // the run followed; bumped whenever following ends
    bool _pollInFlight = false;
    bool _starting = false;
    std::optional<QString> _runError;

    QVBoxLayout* _root = nullptr;
    QWidget* _content = nullptr;
    QScrollArea* _detailScroll = nullptr;
    QVBoxLayout* _runHost = nullptr;
    QWidget* _runContent = nullptr;

    PageLife _life;
};
