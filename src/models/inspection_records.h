#pragma once
// Records of the inspection page: inspection reports, AI diagnosis runs and the weekly report.
//
// Findings, diagnosis steps and suggestions and the weekly statistics stay JSON as they arrived;
// the screens that show them take them apart.
#include <QString>
#include <optional>

#include "models/json.h"
#include "models/json_view.h"

class InspectionReport {
public:
    InspectionReport(QString id, std::optional<QString> serverId, QString title, QString trigger,
                     QString status, std::optional<qint64> healthScore,
                     std::optional<QString> summary, Json findings, std::optional<QString> markdown,
                     std::optional<QString> createdAt)
        : id(std::move(id)),
          serverId(std::move(serverId)),
          title(std::move(title)),
          trigger(std::move(trigger)),
          status(std::move(status)),
          healthScore(healthScore),
          summary(std::move(summary)),
          findings(std::move(findings)),
          markdown(std::move(markdown)),
          createdAt(std::move(createdAt)) {}
    // Fails when "findings" is present and no array, or "metricsSummary" present and no object.
    static InspectionReport fromJson(JsonView o);

    QString id;
    std::optional<QString> serverId;
    QString title;
    QString trigger;
    QString status;
    std::optional<qint64> healthScore;
    std::optional<QString> summary;
    // A JSON array of finding objects.
    Json findings;
    std::optional<QString> markdown;
    // The backend's text; screens pass it to formatStamp.
    std::optional<QString> createdAt;
};

class DiagnosisRun {
public:
    DiagnosisRun(QString id, std::optional<QString> serverId, QString title, QString goal,
                 QString trigger, QString status, std::optional<QString> phase, Json steps,
                 std::optional<QString> rootCause, std::optional<qint64> confidence,
                 std::optional<QString> evidence, std::optional<QString> conclusion,
                 Json suggestions, std::optional<QString> error, std::optional<QString> createdAt)
        : id(std::move(id)),
          serverId(std::move(serverId)),
          title(std::move(title)),
          goal(std::move(goal)),
          trigger(std::move(trigger)),
          status(std::move(status)),
          phase(std::move(phase)),
          steps(std::move(steps)),
          rootCause(std::move(rootCause)),
          confidence(confidence),
          evidence(std::move(evidence)),
          conclusion(std::move(conclusion)),
          suggestions(std::move(suggestions)),
          error(std::move(error)),
          createdAt(std::move(createdAt)) {}
    // Fails when "steps" or "suggestions" is present and no array.
    static DiagnosisRun fromJson(JsonView o);

    // Still in progress ("running" or "queued"): the diagnosis dialog keeps polling.
    bool running() const;

    QString id;
    std::optional<QString> serverId;
    QString title;
    QString goal;
    QString trigger;
    QString status;
    std::optional<QString> phase;
    // JSON arrays as they arrived.
    Json steps;
    std::optional<QString> rootCause;
    std::optional<qint64> confidence;
    std::optional<QString> evidence;
    std::optional<QString> conclusion;
    Json suggestions;
    std::optional<QString> error;
    std::optional<QString> createdAt;
};

class WeeklyReport {
public:
    WeeklyReport(qint64 windowDays, QString markdown, Json stats)
        : windowDays(windowDays), markdown(std::move(markdown)), stats(std::move(stats)) {}
    // Fails when "stats" is present and no object.
    static WeeklyReport fromJson(JsonView o);

    qint64 windowDays;
    QString markdown;
    // A JSON object; its entries become the statistics tiles.
    Json stats;
};
