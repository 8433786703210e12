#include "models/alert_records.h"

#include "models/json_readers.h"

// Not kept, and unable to fail, so not read at all: "createdAt", "targetType", "targetId",
// "durationSec" and "severity" of a rule; "resolvedAt", "serverId" and "metricValue" of an
// event; "createdAt" of a monitor; "taskId" of a probe result.

AlertRule AlertRule::fromJson(JsonView o) {
    QString id = field::text(o, {"id"});
    QString name = field::text(o, {"name"}, QStringLiteral("未命名规则"));
    QString metric = field::sharedText(o, {"metric"});
    QString op = field::sharedText(o, {"operator"}, QStringLiteral(">"));
    const double threshold = field::real(o, {"threshold"});
    const bool isEnabled = field::flagOn(o, {"isEnabled"});
    return AlertRule(std::move(id), std::move(name), std::move(metric), std::move(op), threshold,
                     isEnabled);
}

AlertEvent AlertEvent::fromJson(JsonView o) {
    QDateTime createdAt = field::time(o, {"createdAt"});
    QString id = field::text(o, {"id"});
    QString ruleId = field::sharedText(o, {"ruleId"});
    QString severity = field::sharedText(o, {"severity"}, QStringLiteral("warning"));
    QString message = field::text(o, {"message"});
    // Made with room for as many characters as the text has UTF-8 bytes, three times what a
    // Chinese message needs; a long list keeps every message for the whole day.
    message.squeeze();
    const bool isResolved = field::flagOff(o, {"isResolved"});
    std::optional<QString> ruleName = field::optSharedText(o, {"ruleName"});
    return AlertEvent(std::move(id), std::move(ruleId), std::move(severity), std::move(message),
                      isResolved, std::move(createdAt), std::move(ruleName));
}

MonitorTask MonitorTask::fromJson(JsonView o) {
    QString id = field::text(o, {"id"});
    QString name = field::text(o, {"name"}, QStringLiteral("未命名"));
    QString type = field::text(o, {"type"}, QStringLiteral("http"));
    QString target = field::text(o, {"target"});
    const qint64 intervalSec = field::wholeFromReal(o, {"intervalSec"}).value_or(60);
    const qint64 timeoutMs = field::wholeFromReal(o, {"timeoutMs"}).value_or(5000);
    const bool isEnabled = field::flagOn(o, {"isEnabled"});
    return MonitorTask(std::move(id), std::move(name), std::move(type), std::move(target),
                       intervalSec, timeoutMs, isEnabled);
}

ProbeResult ProbeResult::fromJson(JsonView o) {
    QDateTime time = field::time(o, {"time"});
    const bool isSuccess = field::flagOff(o, {"isSuccess"});
    const std::optional<qint64> responseMs = field::wholeFromReal(o, {"responseMs"});
    const std::optional<qint64> statusCode = field::wholeFromReal(o, {"statusCode"});
    std::optional<QString> errorMsg = field::optText(o, {"errorMsg"});
    // Not kept, but a "detail" that is no object marks a malformed answer.
    (void)field::optObject(o, {"detail"});
    return ProbeResult(std::move(time), isSuccess, responseMs, statusCode, std::move(errorMsg));
}
