#pragma once
// The integrations of a workspace: virtualization platform bindings, hosting-panel bindings
// of a server, workflows and AI agents. Runs and chats are asynchronous on the backend:
// starting one returns an id that the caller polls. Every list is lenient.
#include <QList>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/api_client.h"
#include "models/integration_records.h"
#include "models/json.h"

class VirtualizationService {
public:
    explicit VirtualizationService(ApiClient& client) : client(client) {}

    QCoro::Task<QList<VirtualBinding>> bindings(QString ws);
    QCoro::Task<VirtualInventory> inventory(QString ws, QString id);
    // The binding's last 20 audit entries.
    QCoro::Task<QList<VirtualActionRecord>> actions(QString ws, QString id);
    // True only when the backend answers with "ok" as the JSON true.
    QCoro::Task<bool> test(QString ws, QString id);
    // `vm` is the guest's platform id; `confirmName` the name the user typed to confirm.
    QCoro::Task<VirtualPowerResult> power(QString ws, QString id, QString vm, QString action,
                                          QString confirmName);
    QCoro::Task<> adopt(QString ws, QString id, QString guest, QString os);

    ApiClient& client;

private:
    static QString _root(const QString& ws);
};

class PanelBindingService {
public:
    explicit PanelBindingService(ApiClient& client) : client(client) {}

    QCoro::Task<QList<PanelBinding>> list(QString ws, QString sid);
    // The name is sent only when given and not empty.
    QCoro::Task<PanelBinding> create(QString ws, QString sid, QString adapter, QString panelUrl,
                                     QString apiKey, std::optional<QString> name, bool enabled);
    // The stored key is kept when `apiKey` is empty and `clearApiKey` false, replaced when a
    // key is given, and removed when `clearApiKey` is true. The name is always sent.
    QCoro::Task<PanelBinding> update(QString ws, QString sid, QString id, QString adapter,
                                     QString name, QString panelUrl, QString apiKey,
                                     bool clearApiKey, bool enabled);
    QCoro::Task<> remove(QString ws, QString sid, QString id);
    QCoro::Task<PanelTestResult> testStored(QString ws, QString sid, QString id);
    // Tests settings that are not stored yet.
    QCoro::Task<PanelTestResult> testCandidate(QString ws, QString sid, QString adapter,
                                               QString panelUrl, QString apiKey);
    QCoro::Task<PanelOverview> overview(QString ws, QString sid, QString id);

    ApiClient& client;

private:
    static QString _root(const QString& ws, const QString& sid);
};

class WorkflowService {
public:
    explicit WorkflowService(ApiClient& client) : client(client) {}

    QCoro::Task<QList<Workflow>> list(QString ws);
    // The answer's "builtin" and "mcp" arrays of tool objects with "id" and "name".
    QCoro::Task<Json> tools(QString ws);
    // The run id to poll; empty when the backend gave none.
    QCoro::Task<QString> run(QString ws, QString sid, QString workflowId);
    QCoro::Task<WorkflowRun> pollRun(QString ws, QString runId);

    ApiClient& client;
};

class AgentService {
public:
    explicit AgentService(ApiClient& client) : client(client) {}

    // The agents offered to every workspace.
    QCoro::Task<QList<AgentInfo>> catalog();
    // `history` holds {"role", "content"} objects, oldest first, sent only when not empty.
    // Gives the task id to poll; empty when the backend gave none.
    QCoro::Task<QString> startChat(QString ws, QString sid, QString agent, QString message,
                                   QList<Json> history);
    QCoro::Task<AgentChatTask> pollChat(QString ws, QString taskId);

    ApiClient& client;
};
