/*
 * Plain value records with public fields, filled in one go by their constructors. The usual way in
 * is a static fromJson, which passes the values in the order of the constructor's parameters, and
 * that order also decides when the reads written inside the call happen. Declaring a constructor
 * removes the default one, so a record cannot exist with its flags unset, and containers cannot
 * create blank ones. The fields are not tied to each other or checked after construction.
 */
#pragma once
// Records of the workspace's ops centre: cron jobs and their runs, app templates, mirror
// sources, status pages and notification channels.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "models/json.h"
#include "models/json_view.h"

class CronJob {
public:
    // The parameters share the members' names: inside the parentheses the name means the
    // parameter, outside it the member. Two neighbouring strings passed in the wrong order would
    // still compile.
    CronJob(QString id, QString name, QString cronExpr, QString command, QStringList targetServers,
            bool isEnabled)
        : id(std::move(id)),
          name(std::move(name)),
          cronExpr(std::move(cronExpr)),
          command(std::move(command)),
          targetServers(std::move(targetServers)),
          isEnabled(isEnabled) {}
    static CronJob fromJson(JsonView o);

    // No target list means the job runs on every server of the workspace.
    bool allServers() const { return targetServers.isEmpty(); }

    QString id;
    QString name;
    // Kept as text; nothing here parses the expression or checks it.
    QString cronExpr;
    QString command;
    QStringList targetServers;  // server ids
    bool isEnabled;
};

// One run of a cron job, reduced to its outcome, output and times. It holds no ids, so whoever
// keeps a list of runs must remember which job the list belongs to.
class CronExecution {
public:
    CronExecution(QString status, std::optional<QString> output, std::optional<QString> startedAt,
                  std::optional<QString> createdAt)
        : status(std::move(status)),
          output(std::move(output)),
          startedAt(std::move(startedAt)),
          createdAt(std::move(createdAt)) {}
    static CronExecution fromJson(JsonView o);

    QString status;
    std::optional<QString> output;
    // The times stay as text and are optional one by one, so a reader must test the one it uses. A
    // run can have createdAt without startedAt.
    std::optional<QString> startedAt;
    std::optional<QString> createdAt;
};

class CronPreview {
public:
    CronPreview(QStringList nextRuns, QString humanReadable)
        : nextRuns(std::move(nextRuns)), humanReadable(std::move(humanReadable)) {}
    static CronPreview fromJson(JsonView o);

    // Run times as text in the order received; they are not sorted or parsed here.
    QStringList nextRuns;
    QString humanReadable;
};

// An app template. The backend's id is not kept, so two entries with the same name can be told
// apart only by their other fields.
class AppStoreEntry {
public:
    AppStoreEntry(QString name, QString category, QString composeYaml,
                  std::optional<QString> description, std::optional<QString> version,
                  std::optional<QString> author, std::optional<QString> homepage)
        : name(std::move(name)),
          category(std::move(category)),
          composeYaml(std::move(composeYaml)),
          description(std::move(description)),
          version(std::move(version)),
          author(std::move(author)),
          homepage(std::move(homepage)) {}
    static AppStoreEntry fromJson(JsonView o);

    QString name;
    QString category;
    // Plain text that is not checked as YAML here.
    QString composeYaml;
    std::optional<QString> description;
    std::optional<QString> version;
    std::optional<QString> author;
    std::optional<QString> homepage;
};

class MirrorSource {
public:
    MirrorSource(QString id, QString kind, QString name, QString urlTemplate, bool enabled,
                 bool builtin, std::optional<bool> lastProbeOk, std::optional<qint64> lastProbeMs,
                 std::optional<QString> lastProbeAt, std::optional<QString> lastProbeError)
        : id(std::move(id)),
          kind(std::move(kind)),
          name(std::move(name)),
          urlTemplate(std::move(urlTemplate)),
          enabled(enabled),
          builtin(builtin),
          lastProbeOk(lastProbeOk),
          lastProbeMs(lastProbeMs),
          lastProbeAt(std::move(lastProbeAt)),
          lastProbeError(std::move(lastProbeError)) {}
    static MirrorSource fromJson(JsonView o);

    QString id;
    QString kind;
    QString name;
    QString urlTemplate;
    bool enabled;
    bool builtin;
    // Test has_value() before the value itself: used directly as a condition, an optional holding
    // false counts as true.
    std::optional<bool> lastProbeOk;  // no value: never probed, neither good nor bad
    // Independent of lastProbeOk: nothing here makes the probe fields agree, so a known result
    // does not promise a duration.
    std::optional<qint64> lastProbeMs;
    std::optional<QString> lastProbeAt;
    std::optional<QString> lastProbeError;
};

class StatusPage {
public:
    StatusPage(QString id, QString name, QString slug, std::optional<QString> customDomain,
               bool isPublished)
        : id(std::move(id)),
          name(std::move(name)),
          slug(std::move(slug)),
          customDomain(std::move(customDomain)),
          isPublished(isPublished) {}
    static StatusPage fromJson(JsonView o);

    QString id;
    QString name;
    QString slug;
    std::optional<QString> customDomain;
    bool isPublished;
};

// A delivery channel whose settings depend on its type, which is why they stay as JSON and not as
// fields. targetHint works its answer out from config on each call, so a changed config shows at
// once.
class NotificationChannel {
public:
    NotificationChannel(QString id, QString name, QString type, Json config, bool isEnabled)
        : id(std::move(id)),
          name(std::move(name)),
          type(std::move(type)),
          config(std::move(config)),
          isEnabled(isEnabled) {}
    static NotificationChannel fromJson(JsonView o);

    // Where the channel delivers, for the channel list: the first non-empty of the settings
    // "url", "webhook", "webhookUrl", "address", "to", "host".
    std::optional<QString> targetHint() const;

    QString id;
    QString name;
    QString type;
    Json config;  // the settings object as it arrived, keys in the backend's order
    bool isEnabled;
};
