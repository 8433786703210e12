#pragma once
// The ops centre of a workspace: cron jobs, the app centre, mirror sources, status pages and
// notification channels. Every path lies under /workspaces/{ws}; every list is lenient.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/api_client.h"
#include "models/json.h"
#include "models/ops_records.h"

// The changes of a cron job update; only the members that hold a value are sent.
struct CronJobChanges {
    std::optional<QString> name = std::nullopt;
    std::optional<QString> cronExpr = std::nullopt;
    std::optional<QString> command = std::nullopt;
    std::optional<QStringList> targetServers = std::nullopt;
    std::optional<bool> enabled = std::nullopt;  // sent as "isEnabled"
};

class CronJobService {
public:
    explicit CronJobService(ApiClient& client) : client(client) {}

    QCoro::Task<QList<CronJob>> list(QString ws);
    // An empty target list runs the job on every server of the workspace.
    QCoro::Task<CronJob> create(QString ws, QString name, QString cronExpr, QString command,
                                QStringList targetServers);
    // `svc.update(ws, id, {.enabled = false})` sends {"isEnabled": false} and nothing else.
    QCoro::Task<CronJob> update(QString ws, QString id, CronJobChanges changes);
    QCoro::Task<> remove(QString ws, QString id);
    QCoro::Task<Json> runNow(QString ws, QString id);
    // The backend's reading of an expression and its next 5 run times; a refused expression
    // fails with an ApiException that says why.
    QCoro::Task<CronPreview> preview(QString ws, QString cronExpr);
    QCoro::Task<QList<CronExecution>> jobExecutions(QString ws, QString id);

    ApiClient& client;
};

class AppStoreService {
public:
    explicit AppStoreService(ApiClient& client) : client(client) {}

    // Category and search filter only when given and not empty.
    QCoro::Task<QList<AppStoreEntry>> list(QString ws,
                                           std::optional<QString> category = std::nullopt,
                                           std::optional<QString> search = std::nullopt);
    // Adds the built-in templates; the answer may carry "inserted" and "total".
    QCoro::Task<Json> seed(QString ws);

    ApiClient& client;
};

class MirrorSourceService {
public:
    explicit MirrorSourceService(ApiClient& client) : client(client) {}

    QCoro::Task<QList<MirrorSource>> list(QString ws);
    // A new source is always created enabled.
    QCoro::Task<MirrorSource> create(QString ws, QString kind, QString name, QString urlTemplate,
                                     qint64 priority);
    QCoro::Task<MirrorSource> update(QString ws, QString id, bool enabled);
    QCoro::Task<> remove(QString ws, QString id);
    // The source with its fresh probe outcome.
    QCoro::Task<MirrorSource> probe(QString ws, QString id);
    QCoro::Task<QList<MirrorSource>> probeAll(QString ws);

    ApiClient& client;
};

class StatusPageService {
public:
    explicit StatusPageService(ApiClient& client) : client(client) {}

    QCoro::Task<QList<StatusPage>> list(QString ws);
    QCoro::Task<StatusPage> create(QString ws, QString name, QString slug);
    QCoro::Task<StatusPage> update(QString ws, QString id, bool isPublished);
    QCoro::Task<> remove(QString ws, QString id);

    ApiClient& client;
};

class NotificationService {
public:
    explicit NotificationService(ApiClient& client) : client(client) {}

    QCoro::Task<QList<NotificationChannel>> list(QString ws);
    // `config` is the channel's settings object as the caller builds it, sent unchanged.
    QCoro::Task<NotificationChannel> create(QString ws, QString name, QString type, Json config);
    QCoro::Task<NotificationChannel> update(QString ws, QString id, bool isEnabled);
    QCoro::Task<> remove(QString ws, QString id);

    ApiClient& client;
};
