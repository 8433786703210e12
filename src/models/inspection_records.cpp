/*
 * Turns the inspection answers into records: report, diagnosis run and weekly report each read
 * their keys through the field helpers into locals, then move those into a constructor. Only the
 * list and object reads can reject an answer, and such a failure leaves fromJson before a record
 * exists. The functions share no state and depend on no order of calls.
 */
#include "models/inspection_records.h"

#include "models/json_readers.h"

// Not kept, and unable to fail, so not read at all: "error", "startedAt" and "finishedAt" of a
// report; "expertType", "startedAt" and "finishedAt" of a diagnosis run.

InspectionReport InspectionReport::fromJson(JsonView o) {
    // Reading into locals fixes the order of the reads, because C++ leaves open in which order the
    // arguments of a parenthesised call are evaluated. With both "findings" and "metricsSummary"
    // malformed, the failure is the one for "findings".
    QString id = field::text(o, {"id"});
    std::optional<QString> serverId = field::optSharedText(o, {"serverId"});
    QString title = field::text(o, {"title"}, QStringLiteral("巡检报告"));
    QString trigger = field::sharedText(o, {"trigger"}, QStringLiteral("manual"));
    QString status = field::sharedText(o, {"status"}, QStringLiteral("unknown"));
    const std::optional<qint64> healthScore = field::optWhole(o, {"healthScore"});
    std::optional<QString> summary = field::optText(o, {"summary"});
    Json findings = field::rawList(o, {"findings"});
    std::optional<QString> markdown = field::optText(o, {"markdown"});
    std::optional<QString> createdAt = field::optText(o, {"createdAt"});
    // Not kept, but a "metricsSummary" that is no object marks a malformed report.
    (void)field::optObject(o, {"metricsSummary"});
    // The moved locals are deliberately not const: std::move on a const text or Json would quietly
    // copy it.
    return InspectionReport(std::move(id), std::move(serverId), std::move(title),
                            std::move(trigger), std::move(status), healthScore, std::move(summary),
                            std::move(findings), std::move(markdown), std::move(createdAt));
}

DiagnosisRun DiagnosisRun::fromJson(JsonView o) {
    QString id = field::text(o, {"id"});
    std::optional<QString> serverId = field::optSharedText(o, {"serverId"});
    QString title = field::text(o, {"title"}, QStringLiteral("排查记录"));
    QString goal = field::text(o, {"goal"});
    QString trigger = field::sharedText(o, {"trigger"}, QStringLiteral("manual"));
    QString status = field::sharedText(o, {"status"}, QStringLiteral("unknown"));
    std::optional<QString> phase = field::optSharedText(o, {"phase"});
    Json steps = field::rawList(o, {"steps"});
    std::optional<QString> rootCause = field::optText(o, {"rootCause"});
    const std::optional<qint64> confidence = field::optWhole(o, {"confidence"});
    std::optional<QString> evidence = field::optText(o, {"evidence"});
    std::optional<QString> conclusion = field::optText(o, {"conclusion"});
    Json suggestions = field::rawList(o, {"suggestions"});
    std::optional<QString> error = field::optText(o, {"error"});
    std::optional<QString> createdAt = field::optText(o, {"createdAt"});
    return DiagnosisRun(std::move(id), std::move(serverId), std::move(title), std::move(goal),
                        std::move(trigger), std::move(status), std::move(phase), std::move(steps),
                        std::move(rootCause), confidence, std::move(evidence),
                        std::move(conclusion), std::move(suggestions), std::move(error),
                        std::move(createdAt));
}

bool DiagnosisRun::running() const {
    // Exact, case-sensitive matches. An answer without "status" reads as "unknown" and so counts
    // as finished, which ends the polling.
    return status == u"running" || status == u"queued";
}

WeeklyReport WeeklyReport::fromJson(JsonView o) {
    // Without "windowDays" the report counts as covering 7 days.
    const qint64 windowDays = field::whole(o, {"windowDays"}, 7);
    QString markdown = field::text(o, {"markdown"});
    Json stats = field::object(o, {"stats"});
    return WeeklyReport(windowDays, std::move(markdown), std::move(stats));
}
