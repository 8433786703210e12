#pragma once
// The tools of one server: remote files, processes, containers, firewall, system services and
// the Shell AI assistant. Every path lies under /workspaces/{ws}/servers/{sid}.
#include <QList>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/api_client.h"
#include "models/firewall_records.h"
#include "models/integration_records.h"
#include "models/json.h"
#include "models/remote_file.h"
#include "models/server_tool_records.h"

class FileService {
public:
    explicit FileService(ApiClient& client) : client(client) {}

    QCoro::Task<QList<FileEntry>> list(QString ws, QString sid, QString path);
    QCoro::Task<FilePreview> read(QString ws, QString sid, QString path);
    QCoro::Task<> write(QString ws, QString sid, QString path, QString content);
    QCoro::Task<> mkdir(QString ws, QString sid, QString path);
    QCoro::Task<> rename(QString ws, QString sid, QString path, QString newName);
    QCoro::Task<> remove(QString ws, QString sid, QString path);

    // Sends the local file `localFile` into the remote folder `path` under the name `name`,
    // streamed from disk. Bypasses the JSON path: bearer token only, no renewal, no time
    // limit. Any status below 400 is success; otherwise ApiException "上传失败 (HTTP n)".
    // A local file that cannot be opened fails before anything is sent.
    QCoro::Task<> upload(QString ws, QString sid, QString path, QString name, QString localFile);
    // The remote file's bytes, named after the last segment of `path` ("\" counts as "/"),
    // "download" when that is empty. Only 200 is success: ApiException "下载失败 (HTTP n)".
    QCoro::Task<RemoteFile> download(QString ws, QString sid, QString path);

    ApiClient& client;
};

class ProcessService {
public:
    explicit ProcessService(ApiClient& client) : client(client) {}

    QCoro::Task<QList<ProcessInfo>> list(QString ws, QString sid);

    ApiClient& client;
};

class ContainerService {
public:
    explicit ContainerService(ApiClient& client) : client(client) {}

    QCoro::Task<QList<ContainerInfo>> list(QString ws, QString sid);

    ApiClient& client;
};

class FirewallService {
public:
    explicit FirewallService(ApiClient& client) : client(client) {}

    QCoro::Task<FirewallStatus> status(QString ws, QString sid);
    QCoro::Task<QList<FirewallChain>> rules(QString ws, QString sid);
    // `rule` is the object the rule editor builds; it is sent unchanged.
    QCoro::Task<Json> addRule(QString ws, QString sid, Json rule);
    // `expect` is the rule's signature as last read; the backend refuses the deletion when the
    // rule at `num` no longer matches it. An empty expectation is left out.
    QCoro::Task<> deleteRule(QString ws, QString sid, QString table, QString chain, QString num,
                             QString expect);
    QCoro::Task<Json> sync(QString ws, QString sid);
    QCoro::Task<ThreatResult> threats(QString ws, QString sid);
    QCoro::Task<TrafficResult> traffic(QString ws, QString sid);

    ApiClient& client;
};

class SystemdService {
public:
    explicit SystemdService(ApiClient& client) : client(client) {}

    QCoro::Task<QList<ServiceUnit>> list(QString ws, QString sid);
    QCoro::Task<ServiceStatusResult> status(QString ws, QString sid, QString unit);
    // `action` is "start", "stop" or "restart"; `name` the unit.
    QCoro::Task<ServiceActionResult> control(QString ws, QString sid, QString action, QString name);
    // The last 100 journal lines, of one unit when `unit` is not empty.
    QCoro::Task<QList<LogEntry>> logs(QString ws, QString sid, QString unit);

    ApiClient& client;
};

class ShellAIService {
public:
    explicit ShellAIService(ApiClient& client) : client(client) {}

    QCoro::Task<ShellAIConfig> config(QString ws, QString sid);
    // Empty model, key or address are left out, so the backend keeps its own.
    QCoro::Task<> saveConfig(QString ws, QString sid, QString provider, QString model,
                             QString apiKey, QString apiUrl);
    // Model, key and address are sent only when given and not empty.
    QCoro::Task<ShellAIResult> generate(QString ws, QString sid, QString prompt, QString provider,
                                        std::optional<QString> model = std::nullopt,
                                        std::optional<QString> apiKey = std::nullopt,
                                        std::optional<QString> apiUrl = std::nullopt);
    // Runs the command on the server with a 30 s limit.
    QCoro::Task<ShellAIExecResult> execute(QString ws, QString sid, QString command);

    ApiClient& client;
};
