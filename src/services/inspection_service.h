#pragma once
// REST calls of the inspection page: inspection reports, AI diagnoses with their repairs, and
// the weekly report, each with its exported file.
//
// An optional server filter is sent only when it is given and not empty.
#include <QList>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/api_client.h"
#include "models/inspection_records.h"
#include "models/remote_file.h"

class InspectionService {
public:
    explicit InspectionService(ApiClient& client) : client(client) {}

    // The latest 50 reports.
    QCoro::Task<QList<InspectionReport>> list(QString ws,
                                              std::optional<QString> serverId = std::nullopt);
    QCoro::Task<InspectionReport> get(QString ws, QString id);
    // Runs an inspection now and gives the report it produced.
    QCoro::Task<InspectionReport> generate(QString ws, QString sid);
    // The report as "pdf", "docx", "markdown" or "html", named title + "." + extension ("md"
    // for "markdown"). `export` is a C++ keyword.
    QCoro::Task<RemoteFile> exportFile(QString ws, QString id, QString format, QString title);

    ApiClient& client;
};

class DiagnosisService {
public:
    explicit DiagnosisService(ApiClient& client) : client(client) {}

    // The latest 50 runs.
    QCoro::Task<QList<DiagnosisRun>> list(QString ws,
                                          std::optional<QString> serverId = std::nullopt);
    // The raw maps below are read by the diagnosis dialog.
    QCoro::Task<Json> queue(QString ws);
    QCoro::Task<DiagnosisRun> get(QString ws, QString id);
    // The answer holds the new run's "id".
    QCoro::Task<Json> start(QString ws, QString sid, QString goal);
    QCoro::Task<Json> stop(QString ws, QString id);
    // The answer holds the run's "status" after verification.
    QCoro::Task<Json> verify(QString ws, QString id);
    // Template repair options.
    QCoro::Task<Json> repairs(QString ws, QString id);
    // Repair options planned by the AI.
    QCoro::Task<Json> planRepairs(QString ws, QString id);
    // Runs one option; `confirmTarget` (the typed confirmation) is sent only when not empty.
    QCoro::Task<Json> executeRepair(QString ws, QString id, QString ticket, QString confirmTarget);
    // The run as "pdf" or "docx", named title + "." + format. `export` is a C++ keyword.
    QCoro::Task<RemoteFile> exportFile(QString ws, QString id, QString format, QString title);

    ApiClient& client;
};

class ReportService {
public:
    explicit ReportService(ApiClient& client) : client(client) {}

    QCoro::Task<WeeklyReport> weekly(QString ws, int days,
                                     std::optional<QString> serverId = std::nullopt);
    // Named "corvane-weekly-<days>d.<format>"; the formats are "md" and "docx".
    QCoro::Task<RemoteFile> weeklyDownload(QString ws, QString format, int days,
                                           std::optional<QString> serverId = std::nullopt);

    ApiClient& client;
};
