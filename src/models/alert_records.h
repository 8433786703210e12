#pragma once
// Records of alerting and uptime monitoring: alert rules and their firings, uptime monitors and
// their probe results.
#include <QDateTime>
#include <QString>
#include <optional>

#include "models/json.h"
#include "models/json_view.h"

class AlertRule {
public:
    AlertRule(QString id, QString name, QString metric, QString operator_, double threshold,
              bool isEnabled)
        : id(std::move(id)),
          name(std::move(name)),
          metric(std::move(metric)),
          operator_(std::move(operator_)),
          threshold(threshold),
          isEnabled(isEnabled) {}
    static AlertRule fromJson(JsonView o);

    QString id;
    QString name;
    QString metric;
    // The comparison (">", "<", …); "operator" itself is a C++ keyword.
    QString operator_;
    double threshold;
    // Only the boolean false disables a rule.
    bool isEnabled;
};

// Severity vocabulary: "info", "warning", "critical", "emergency".
class AlertEvent {
public:
    // Also used for realtime pushes, which carry no creation time: pass the moment of receipt.
    AlertEvent(QString id, QString ruleId, QString severity, QString message, bool isResolved,
               QDateTime createdAt, std::optional<QString> ruleName)
        : id(std::move(id)),
          ruleId(std::move(ruleId)),
          severity(std::move(severity)),
          message(std::move(message)),
          isResolved(isResolved),
          createdAt(std::move(createdAt)),
          ruleName(std::move(ruleName)) {}
    static AlertEvent fromJson(JsonView o);

    QString id;
    QString ruleId;
    QString severity;
    QString message;
    bool isResolved;
    // The moment of reading when the backend's time is absent or unreadable.
    QDateTime createdAt;
    std::optional<QString> ruleName;
};

// Monitor types: "http", "tcp", "ping", "dns".
class MonitorTask {
public:
    MonitorTask(QString id, QString name, QString type, QString target, qint64 intervalSec,
                qint64 timeoutMs, bool isEnabled)
        : id(std::move(id)),
          name(std::move(name)),
          type(std::move(type)),
          target(std::move(target)),
          intervalSec(intervalSec),
          timeoutMs(timeoutMs),
          isEnabled(isEnabled) {}
    static MonitorTask fromJson(JsonView o);

    QString id;
    QString name;
    QString type;
    QString target;
    qint64 intervalSec;
    qint64 timeoutMs;
    bool isEnabled;
};

class ProbeResult {
public:
    ProbeResult(QDateTime time, bool isSuccess, std::optional<qint64> responseMs,
                std::optional<qint64> statusCode, std::optional<QString> errorMsg)
        : time(std::move(time)),
          isSuccess(isSuccess),
          responseMs(responseMs),
          statusCode(statusCode),
          errorMsg(std::move(errorMsg)) {}
    // Fails (DecodeError) when "detail" is present and not an object.
    static ProbeResult fromJson(JsonView o);

    QDateTime time;
    bool isSuccess;
    std::optional<qint64> responseMs;
    // No value when the probe got no HTTP status (not 0).
    std::optional<qint64> statusCode;
    std::optional<QString> errorMsg;
};
