/*
 * Each method here is one request: it builds a path below the workspace and, where needed, a query
 * or JSON body, awaits the shared ApiClient and decodes the reply into a record, a list or raw
 * JSON. The services keep no state besides the client reference, so calls need no order. Nothing
 * is caught here, so what the client throws reaches whoever awaits the task. The three helpers at
 * the top shape the small query and body forms that several services share.
 */
#include "services/ops_services.h"

#include "services/service_support.h"

namespace {

// Builds a query of a single parameter, such as limit=100. The key goes through fromLatin1, so it
// must be a plain Latin-1 literal; the value may be any text.
QueryMap queryOf(const char* key, const QString& value) {
    QueryMap query;
    query.insert(QString::fromLatin1(key), value);
    return query;
}

// Starting from Json::array() makes an empty list go out as [] and not as null. The cron job calls
// depend on that, because an empty target list has a meaning of its own there.
Json textArray(const QStringList& texts) {
    Json array = Json::array();
    for (const QString& t : texts) array.push_back(toStd(t));
    return array;
}

// The body of a switch-style PATCH: one key with a JSON boolean, for example {"enabled": false}.
// Other fields are left out, so the request says nothing about them.
Json flagBody(const char* key, bool value) {
    Json body = Json::object();
    body[key] = value;
    return body;
}

}  // namespace

// ---- cron jobs ----------------------------------------------------------------------------------

QCoro::Task<QList<CronJob>> CronJobService::list(QString ws) {
    // Asks for 100 jobs in a single request. No further page is fetched, so a caller must not take
    // the result for a complete list once it holds that many.
    auto call = getLenientList<CronJob>(client, _workspacePath(ws, QStringLiteral("/cronjobs")),
                                        queryOf("limit", QStringLiteral("100")));
    co_return co_await std::move(call);
}

QCoro::Task<CronJob> CronJobService::create(QString ws, QString name, QString cronExpr,
                                            QString command, QStringList targetServers) {
    // The enabled state is not part of this body. A caller who needs to set it follows up with
    // update().
    Json body = Json::object();
    body["name"] = toStd(name);
    body["cronExpr"] = toStd(cronExpr);
    body["command"] = toStd(command);
    body["targetServers"] = textArray(targetServers);
    Json reply =
        co_await client.post(_workspacePath(ws, QStringLiteral("/cronjobs")), std::move(body));
    co_return decode::objectOrEmpty<CronJob>(reply);
}

QCoro::Task<CronJob> CronJobService::update(QString ws, QString id, CronJobChanges changes) {
    // Each member is tested for presence, not for content. A name holding an empty string is
    // therefore sent as "", while an absent one is omitted. With no member set the request still
    // goes out, with {} as its body.
    Json body = Json::object();
    if (changes.name) body["name"] = toStd(*changes.name);
    if (changes.cronExpr) body["cronExpr"] = toStd(*changes.cronExpr);
    if (changes.command) body["command"] = toStd(*changes.command);
    if (changes.targetServers) body["targetServers"] = textArray(*changes.targetServers);
    // This asks whether the optional holds a value; the value itself is read with the star.
    // Testing the value instead would make it impossible to switch a job off.
    if (changes.enabled) body["isEnabled"] = *changes.enabled;
    Json reply = co_await client.patch(_workspacePath(ws, QStringLiteral("/cronjobs/") + seg(id)),
                                       std::move(body));
    co_return decode::objectOrEmpty<CronJob>(reply);
}

QCoro::Task<> CronJobService::remove(QString ws, QString id) {
    co_await client.del(_workspacePath(ws, QStringLiteral("/cronjobs/") + seg(id)));
}

// Posts an empty object, since the path alone names the job and the action. The answer is handed
// on as raw JSON rather than as a typed record, so callers must cope with absent keys.
QCoro::Task<Json> CronJobService::runNow(QString ws, QString id) {
    Json reply = co_await client.post(
        _workspacePath(ws, QStringLiteral("/cronjobs/") + seg(id) + QStringLiteral("/run")),
        Json::object());
    co_return decode::rawMap(reply);
}

QCoro::Task<CronPreview> CronJobService::preview(QString ws, QString cronExpr) {
    Json body = Json::object();
    body["cronExpr"] = toStd(cronExpr);
    // Fixes how many run times are asked for; callers cannot choose another number.
    body["count"] = 5;
    Json reply = co_await client.post(_workspacePath(ws, QStringLiteral("/cronjobs/preview")),
                                      std::move(body));
    co_return decode::objectOrEmpty<CronPreview>(reply);
}

// Asks for 50 executions of this one job, again without fetching further pages.
QCoro::Task<QList<CronExecution>> CronJobService::jobExecutions(QString ws, QString id) {
    auto call = getLenientList<CronExecution>(
        client,
        _workspacePath(ws, QStringLiteral("/cronjobs/") + seg(id) + QStringLiteral("/executions")),
        queryOf("limit", QStringLiteral("50")));
    co_return co_await std::move(call);
}

// ---- app centre ---------------------------------------------------------------------------------

QCoro::Task<QList<AppStoreEntry>> AppStoreService::list(QString ws, std::optional<QString> category,
                                                        std::optional<QString> search) {
    // An absent filter and an empty one are treated alike, so a cleared search box lists
    // everything. With category "db" and search "" only category=db is sent.
    QueryMap query;
    if (category && !category->isEmpty()) query.insert(QStringLiteral("category"), *category);
    if (search && !search->isEmpty()) query.insert(QStringLiteral("search"), *search);
    // Stays without a value when no filter applies, so the list call gets no query at all instead
    // of an empty one.
    std::optional<QueryMap> maybeQuery;
    if (!query.isEmpty()) maybeQuery = query;
    auto call = getLenientList<AppStoreEntry>(
        client, _workspacePath(ws, QStringLiteral("/app-store")), maybeQuery);
    co_return co_await std::move(call);
}

// Takes no choice of templates: the body is an empty object and the workspace in the path is the
// only input.
QCoro::Task<Json> AppStoreService::seed(QString ws) {
    Json reply =
        co_await client.post(_workspacePath(ws, QStringLiteral("/app-store/seed")), Json::object());
    co_return decode::rawMap(reply);
}

// ---- mirror sources -----------------------------------------------------------------------------

QCoro::Task<QList<MirrorSource>> MirrorSourceService::list(QString ws) {
    auto call =
        getLenientList<MirrorSource>(client, _workspacePath(ws, QStringLiteral("/mirror-sources")));
    co_return co_await std::move(call);
}

QCoro::Task<MirrorSource> MirrorSourceService::create(QString ws, QString kind, QString name,
                                                      QString urlTemplate, qint64 priority) {
    Json body = Json::object();
    body["kind"] = toStd(kind);
    body["name"] = toStd(name);
    body["urlTemplate"] = toStd(urlTemplate);
    // The priority is passed on as the caller gave it, with no range check or reordering against
    // the existing sources.
    body["priority"] = priority;
    body["enabled"] = true;
    Json reply = co_await client.post(_workspacePath(ws, QStringLiteral("/mirror-sources")),
                                      std::move(body));
    co_return decode::objectOrEmpty<MirrorSource>(reply);
}

// Only the enabled switch can be changed this way. Kind, name, URL template and priority have no
// update call in this service.
QCoro::Task<MirrorSource> MirrorSourceService::update(QString ws, QString id, bool enabled) {
    Json reply =
        co_await client.patch(_workspacePath(ws, QStringLiteral("/mirror-sources/") + seg(id)),
                              flagBody("enabled", enabled));
    co_return decode::objectOrEmpty<MirrorSource>(reply);
}

QCoro::Task<> MirrorSourceService::remove(QString ws, QString id) {
    co_await client.del(_workspacePath(ws, QStringLiteral("/mirror-sources/") + seg(id)));
}

// The reply is decoded as a full source, so the caller can replace its row with the result and
// needs no second list request.
QCoro::Task<MirrorSource> MirrorSourceService::probe(QString ws, QString id) {
    Json reply = co_await client.post(
        _workspacePath(ws, QStringLiteral("/mirror-sources/") + seg(id) + QStringLiteral("/probe")),
        Json::object());
    co_return decode::objectOrEmpty<MirrorSource>(reply);
}

// Probing is a POST, so the GET-based list helper does not fit; the reply is decoded as a lenient
// list here. The result is a list of sources, as from list().
QCoro::Task<QList<MirrorSource>> MirrorSourceService::probeAll(QString ws) {
    Json reply = co_await client.post(
        _workspacePath(ws, QStringLiteral("/mirror-sources/probe-all")), Json::object());
    co_return decode::lenientList<MirrorSource>(reply);
}

// ---- status pages -------------------------------------------------------------------------------

QCoro::Task<QList<StatusPage>> StatusPageService::list(QString ws) {
    auto call =
        getLenientList<StatusPage>(client, _workspacePath(ws, QStringLiteral("/status-pages")));
    co_return co_await std::move(call);
}

// Whether the page is published is not sent here; update() is the call that sets it.
QCoro::Task<StatusPage> StatusPageService::create(QString ws, QString name, QString slug) {
    Json body = Json::object();
    body["name"] = toStd(name);
    body["slug"] = toStd(slug);
    Json reply =
        co_await client.post(_workspacePath(ws, QStringLiteral("/status-pages")), std::move(body));
    co_return decode::objectOrEmpty<StatusPage>(reply);
}

// Sends the publish flag alone, so name and slug cannot be changed through this service.
QCoro::Task<StatusPage> StatusPageService::update(QString ws, QString id, bool isPublished) {
    Json reply =
        co_await client.patch(_workspacePath(ws, QStringLiteral("/status-pages/") + seg(id)),
                              flagBody("isPublished", isPublished));
    co_return decode::objectOrEmpty<StatusPage>(reply);
}

QCoro::Task<> StatusPageService::remove(QString ws, QString id) {
    co_await client.del(_workspacePath(ws, QStringLiteral("/status-pages/") + seg(id)));
}

// ---- notification channels ----------------------------------------------------------------------

QCoro::Task<QList<NotificationChannel>> NotificationService::list(QString ws) {
    // As with cron jobs, one request for 100 channels and no paging after it.
    auto call = getLenientList<NotificationChannel>(
        client, _workspacePath(ws, QStringLiteral("/notifications")),
        queryOf("limit", QStringLiteral("100")));
    co_return co_await std::move(call);
}

QCoro::Task<NotificationChannel> NotificationService::create(QString ws, QString name, QString type,
                                                             Json config) {
    Json body = Json::object();
    body["name"] = toStd(name);
    body["type"] = toStd(type);
    // The config is this coroutine's own by-value parameter, so moving it into the body leaves the
    // caller's object alone and avoids a second copy.
    body["config"] = std::move(config);
    Json reply =
        co_await client.post(_workspacePath(ws, QStringLiteral("/notifications")), std::move(body));
    co_return decode::objectOrEmpty<NotificationChannel>(reply);
}

// Only the switch is sent. The channel's config is not repeated, so a caller need not hold its
// settings to turn it on or off.
QCoro::Task<NotificationChannel> NotificationService::update(QString ws, QString id,
                                                             bool isEnabled) {
    Json reply =
        co_await client.patch(_workspacePath(ws, QStringLiteral("/notifications/") + seg(id)),
                              flagBody("isEnabled", isEnabled));
    co_return decode::objectOrEmpty<NotificationChannel>(reply);
}

QCoro::Task<> NotificationService::remove(QString ws, QString id) {
    co_await client.del(_workspacePath(ws, QStringLiteral("/notifications/") + seg(id)));
}
