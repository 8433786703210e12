/*
 * Builds the ops centre's records from backend JSON and finds the text that tells where a
 * notification channel delivers. A fromJson reads kept and dropped keys in one pass, using locals
 * where a dropped key falls between kept ones. The braces around the constructor arguments matter:
 * a braced list is evaluated left to right, which a parenthesised call does not promise, so reads
 * placed inside it stay in order. NotificationChannel keeps its settings as JSON, and targetHint
 * searches them when asked.
 */
#include "models/ops_records.h"

#include "models/json_readers.h"

// Keys the backend sends but no screen shows are still read, in the backend's order.

CronJob CronJob::fromJson(JsonView o) {
    // The record is built before the last two reads because those keys follow the kept ones;
    // returning it directly would leave no place for them.
    auto job = CronJob{field::text(o, {"id"}),
                       field::text(o, {"name"}, QStringLiteral("未命名任务")),
                       field::text(o, {"cronExpr"}),
                       field::text(o, {"command"}),
                       field::textList(o, {"targetServers"}),
                       field::flagOn(o, {"isEnabled"})};
    (void)field::optText(o, {"lastRunAt"});
    (void)field::optText(o, {"createdAt"});
    return job;
}

CronExecution CronExecution::fromJson(JsonView o) {
    // These three are read and dropped, so a run in memory does not know its own id, its job or
    // its server.
    for (const char* key : {"id", "jobId", "serverId"}) (void)field::text(o, {key});
    auto status = field::text(o, {"status"}, QStringLiteral("unknown"));
    auto output = field::optText(o, {"output"});
    auto startedAt = field::optText(o, {"startedAt"});
    (void)field::optText(o, {"finishedAt"});
    // The read of createdAt can sit inside the braces: finishedAt, the key before it, has been
    // read by then, and the moves beside it read nothing.
    return CronExecution{std::move(status), std::move(output), std::move(startedAt),
                         field::optText(o, {"createdAt"})};
}

CronPreview CronPreview::fromJson(JsonView o) {
    return CronPreview{field::textList(o, {"nextRuns"}),
                       field::text(o, {"humanReadable"}, QStringLiteral("Custom schedule"))};
}

AppStoreEntry AppStoreEntry::fromJson(JsonView o) {
    (void)field::text(o, {"id"});
    auto name = field::text(o, {"name"}, QStringLiteral("未命名应用"));
    auto category = field::sharedText(o, {"category"}, QStringLiteral("Tools"));
    (void)field::text(o, {"icon"}, QStringLiteral("package"));
    auto composeYaml = field::text(o, {"composeYaml"});
    auto description = field::optText(o, {"description"});
    (void)field::optText(o, {"logoUrl"});
    auto version = field::optText(o, {"version"});
    auto author = field::optSharedText(o, {"author"});
    auto homepage = field::optText(o, {"homepage"});
    (void)field::optText(o, {"memoryLimit"});
    (void)field::optText(o, {"cpuLimit"});
    (void)field::object(o, {"defaultEnv"});
    (void)field::flagOn(o, {"isEnabled"});
    // All the reads are done here, so this only moves locals. A new kept key needs its read placed
    // among those above and its argument placed where the constructor expects it.
    return AppStoreEntry{std::move(name),        std::move(category), std::move(composeYaml),
                         std::move(description), std::move(version),  std::move(author),
                         std::move(homepage)};
}

MirrorSource MirrorSource::fromJson(JsonView o) {
    auto id = field::text(o, {"id"});
    auto kind = field::text(o, {"kind"}, QStringLiteral("package"));
    auto name = field::text(o, {"name"}, QStringLiteral("未命名镜像"));
    auto urlTemplate = field::text(o, {"urlTemplate"});
    (void)field::optWhole(o, {"priority"});
    const bool enabled = field::flagOn(o, {"enabled"});
    const bool builtin = field::flagOff(o, {"builtin"});
    (void)field::optText(o, {"builtinKey"});
    // The four probe results are the last keys, so they are read in place, after the moves and in
    // the order of the constructor's parameters.
    return MirrorSource{std::move(id),
                        std::move(kind),
                        std::move(name),
                        std::move(urlTemplate),
                        enabled,
                        builtin,
                        field::optFlag(o, {"lastProbeOk"}),
                        field::optWhole(o, {"lastProbeMs"}),
                        field::optText(o, {"lastProbeAt"}),
                        field::optText(o, {"lastProbeError"})};
}

StatusPage StatusPage::fromJson(JsonView o) {
    auto id = field::text(o, {"id"});
    auto name = field::text(o, {"name"}, QStringLiteral("未命名状态页"));
    auto slug = field::text(o, {"slug"});
    auto customDomain = field::optText(o, {"customDomain"});
    (void)field::optText(o, {"logoUrl"});
    // Built here and not in the return, since createdAt is still to be read after isPublished.
    auto page = StatusPage{std::move(id), std::move(name), std::move(slug), std::move(customDomain),
                           field::flagOff(o, {"isPublished"})};
    (void)field::optText(o, {"createdAt"});
    return page;
}

NotificationChannel NotificationChannel::fromJson(JsonView o) {
    auto channel = NotificationChannel{
        field::text(o, {"id"}), field::text(o, {"name"}, QStringLiteral("未命名渠道")),
        field::text(o, {"type"}, QStringLiteral("webhook")), field::object(o, {"config"}),
        field::flagOn(o, {"isEnabled"})};
    (void)field::optText(o, {"createdAt"});
    return channel;
}

// The order of the keys is the order of preference, and the search stops at the first usable one.
// A config with both "to" and "host" filled and none of the earlier keys gives the text of "to".
std::optional<QString> NotificationChannel::targetHint() const {
    for (const char* key : {"url", "webhook", "webhookUrl", "address", "to", "host"}) {
        const Json& v = models::member(config, key);
        if (models::isAbsent(v)) continue;
        // A setting that is present but has an empty text does not end the search, so an empty
        // "url" cannot hide a filled "webhook".
        QString text = textForm(v);
        if (!text.isEmpty()) return text;
    }
    return std::nullopt;
}
