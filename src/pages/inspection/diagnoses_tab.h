#pragma once
// The "自主排查" tab: the workspace's AI diagnosis runs with the queue's depth, "发起排查" to
// start one on a server with a goal in the user's words, and a dialog per run.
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
class KitPill;
class QVBoxLayout;

namespace inspection {

class ServerFilter;

class DiagnosesTab : public QWidget {
    Q_OBJECT
public:
    explicit DiagnosesTab(QString workspaceId, QWidget* parent = nullptr);
    ~DiagnosesTab() override;

    // The depth of a queue state: the first of "depth", "queued", "pending" that holds a value.
    static std::optional<QString> queueDepth(const Json& queue);

    const QList<DiagnosisRun>& runs() const { return _runs; }
    std::optional<QString> serverId() const { return _serverId; }
    bool isLoading() const { return _loading; }
    bool isSubmitting() const { return _submitting; }
    std::optional<QString> error() const { return _error; }

private:
    QCoro::Task<> _load();
    QCoro::Task<> _open(DiagnosisRun run);
    QCoro::Task<> _start();
    QWidget* _content();
    void _render();
    void _renderTools();

    const QString _workspaceId;
    DiagnosisService _service;
    ServerService _serverService;
    QList<DiagnosisRun> _runs;
    QList<Server> _servers;
    Json _queue = Json::object();
    std::optional<QString> _serverId;
    bool _loading = true;
    bool _submitting = false;
    std::optional<QString> _error;
    // Only the newest load applies its answer (see ReportsTab).
    quint64 _loadSerial = 0;

    ServerFilter* _filter = nullptr;
    KitPill* _queuePill = nullptr;
    KitButton* _refresh = nullptr;
    KitButton* _startButton = nullptr;
    QVBoxLayout* _body = nullptr;
    QWidget* _shown = nullptr;

    PageLife _life;
};

}  // namespace inspection
