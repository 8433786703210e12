#pragma once
// REST calls of alerting and uptime monitoring.
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include "core/api_client.h"
#include "models/alert_records.h"

class AlertService {
public:
    explicit AlertService(ApiClient& client) : client(client) {}

    QCoro::Task<QList<AlertRule>> rules(QString ws);
    QCoro::Task<QList<AlertEvent>> events(QString ws);
    // A rule on every server of the workspace; `threshold` always goes out as a JSON real.
    QCoro::Task<AlertRule> create(QString ws, QString name, QString metric, QString op,
                                  double threshold, qint64 durationSec, QString severity);
    QCoro::Task<> setEnabled(QString ws, QString ruleId, bool enabled);
    // DELETE; named so because `delete` is a C++ keyword.
    QCoro::Task<> del(QString ws, QString ruleId);
    QCoro::Task<> resolve(QString ws, QString ruleId, QString eventId);

    ApiClient& client;
};

class MonitorService {
public:
    explicit MonitorService(ApiClient& client) : client(client) {}

    QCoro::Task<QList<MonitorTask>> list(QString ws);
    QCoro::Task<MonitorTask> create(QString ws, QString name, QString type, QString target,
                                    qint64 intervalSec, qint64 timeoutMs);
    QCoro::Task<> setEnabled(QString ws, QString id, bool enabled);
    // DELETE; named so because `delete` is a C++ keyword.
    QCoro::Task<> del(QString ws, QString id);
    QCoro::Task<QList<ProbeResult>> results(QString ws, QString id);

    ApiClient& client;
};
