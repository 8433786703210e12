/*
 * Builds the paths, queries and bodies for inspections, diagnoses and weekly reports, and hands
 * the replies to the decoders. Reading goes by workspace, while starting an inspection or a
 * diagnosis goes through the path of the server concerned. Report and run records are decoded into
 * types, whereas the remaining diagnosis calls return raw maps. Exports go through _downloadRaw
 * with a file name put together here. Nothing is kept between calls.
 */
#include "services/inspection_service.h"

#include "services/service_support.h"

namespace {

// A missing filter and an empty one are treated alike: the key is left out, so the query does not
// name a server.
void addServerFilter(QueryMap& query, const std::optional<QString>& serverId) {
    if (serverId && !serverId->isEmpty()) query.insert(QStringLiteral("serverId"), *serverId);
}

// Shared by both list() methods, so inspections and diagnoses have the same limit. There is no
// offset, so older entries cannot be reached through them.
QueryMap latestFifty(const std::optional<QString>& serverId) {
    QueryMap query;
    query.insert(QStringLiteral("limit"), QStringLiteral("50"));
    addServerFilter(query, serverId);
    return query;
}

// Shared by the report and its download. With days 7 and no server the query holds just days=7.
QueryMap weeklyQuery(int days, const std::optional<QString>& serverId) {
    QueryMap query;
    query.insert(QStringLiteral("days"), QString::number(days));
    addServerFilter(query, serverId);
    return query;
}

// The id goes through seg(), but the suffix is appended as it stands and must bring its own
// leading slash. A caller that puts a variable into the suffix applies seg() to it first, as
// exportFile() does.
QString diagnosisPath(const QString& ws, const QString& id, const QString& suffix = QString()) {
    return _workspacePath(ws, QStringLiteral("/diagnoses/") + seg(id) + suffix);
}

}  // namespace

QCoro::Task<QList<InspectionReport>> InspectionService::list(QString ws,
                                                             std::optional<QString> serverId) {
    auto call = getLenientList<InspectionReport>(
        client, _workspacePath(ws, QStringLiteral("/inspections")), latestFifty(serverId));
    co_return co_await std::move(call);
}

QCoro::Task<InspectionReport> InspectionService::get(QString ws, QString id) {
    auto call = getDecoded<InspectionReport>(
        client, _workspacePath(ws, QStringLiteral("/inspections/") + seg(id)),
        [](JsonView reply) { return decode::objectOrEmpty<InspectionReport>(reply); });
    co_return co_await std::move(call);
}

// Posts an empty object, since the path already says which server to inspect. The reply is the
// report itself, so no later get() is needed to read it.
QCoro::Task<InspectionReport> InspectionService::generate(QString ws, QString sid) {
    const Json reply =
        co_await client.post(_serverPath(ws, sid, QStringLiteral("/inspections")), Json::object());
    co_return decode::objectOrEmpty<InspectionReport>(reply);
}

QCoro::Task<RemoteFile> InspectionService::exportFile(QString ws, QString id, QString format,
                                                      QString title) {
    // Only "markdown" differs from its extension: the title "Disk" gives "Disk.md", while "pdf"
    // gives "Disk.pdf". The request path below still uses the unmapped format.
    const QString extension = format == u"markdown" ? QStringLiteral("md") : format;
    RemoteFile file = co_await _downloadRaw(
        _workspacePath(ws, QStringLiteral("/inspections/") + seg(id) + u'/' + seg(format)),
        title + u'.' + extension);
    co_return file;
}

QCoro::Task<QList<DiagnosisRun>> DiagnosisService::list(QString ws,
                                                        std::optional<QString> serverId) {
    auto call = getLenientList<DiagnosisRun>(
        client, _workspacePath(ws, QStringLiteral("/diagnoses")), latestFifty(serverId));
    co_return co_await std::move(call);
}

QCoro::Task<Json> DiagnosisService::queue(QString ws) {
    // "queue" stands where the other paths have a run id, so diagnosisPath() is not used here.
    const Json reply = co_await client.get(_workspacePath(ws, QStringLiteral("/diagnoses/queue")));
    co_return decode::rawMap(reply);
}

QCoro::Task<DiagnosisRun> DiagnosisService::get(QString ws, QString id) {
    auto call = getDecoded<DiagnosisRun>(client, diagnosisPath(ws, id), [](JsonView reply) {
        return decode::objectOrEmpty<DiagnosisRun>(reply);
    });
    co_return co_await std::move(call);
}

// The goal is sent even when empty. The "id" in the returned map is what get(), stop(), verify()
// and the repair calls take.
QCoro::Task<Json> DiagnosisService::start(QString ws, QString sid, QString goal) {
    Json body = Json::object();
    body["goal"] = toStd(goal);
    const Json reply =
        co_await client.post(_serverPath(ws, sid, QStringLiteral("/diagnoses")), body);
    co_return decode::rawMap(reply);
}

QCoro::Task<Json> DiagnosisService::stop(QString ws, QString id) {
    const Json reply =
        co_await client.post(diagnosisPath(ws, id, QStringLiteral("/stop")), Json::object());
    co_return decode::rawMap(reply);
}

QCoro::Task<Json> DiagnosisService::verify(QString ws, QString id) {
    const Json reply =
        co_await client.post(diagnosisPath(ws, id, QStringLiteral("/verify")), Json::object());
    co_return decode::rawMap(reply);
}

// Reads with GET, whereas planRepairs() posts to a path below this one to have options planned.
QCoro::Task<Json> DiagnosisService::repairs(QString ws, QString id) {
    const Json reply = co_await client.get(diagnosisPath(ws, id, QStringLiteral("/repairs")));
    co_return decode::rawMap(reply);
}

QCoro::Task<Json> DiagnosisService::planRepairs(QString ws, QString id) {
    const Json reply = co_await client.post(diagnosisPath(ws, id, QStringLiteral("/repairs/plan")),
                                            Json::object());
    co_return decode::rawMap(reply);
}

QCoro::Task<Json> DiagnosisService::executeRepair(QString ws, QString id, QString ticket,
                                                  QString confirmTarget) {
    Json body = Json::object();
    body["ticket"] = toStd(ticket);
    // Sent as true on each call, and nothing here asks the user. The caller must have obtained the
    // consent before calling.
    body["confirmed"] = true;
    // Left out when empty, so the server can tell that no confirmation was typed from the missing
    // field.
    if (!confirmTarget.isEmpty()) body["confirmTarget"] = toStd(confirmTarget);
    const Json reply =
        co_await client.post(diagnosisPath(ws, id, QStringLiteral("/repairs/execute")), body);
    co_return decode::rawMap(reply);
}

QCoro::Task<RemoteFile> DiagnosisService::exportFile(QString ws, QString id, QString format,
                                                     QString title) {
    // The format is used unchanged as the extension, unlike in the inspection export, so it has to
    // be one that suits both the path and the file name.
    RemoteFile file =
        co_await _downloadRaw(diagnosisPath(ws, id, u'/' + seg(format)), title + u'.' + format);
    co_return file;
}

QCoro::Task<WeeklyReport> ReportService::weekly(QString ws, int days,
                                                std::optional<QString> serverId) {
    auto call = getDecoded<WeeklyReport>(
        client, _workspacePath(ws, QStringLiteral("/reports/weekly")),
        [](JsonView reply) { return decode::objectOrEmpty<WeeklyReport>(reply); },
        weeklyQuery(days, serverId));
    co_return co_await std::move(call);
}

QCoro::Task<RemoteFile> ReportService::weeklyDownload(QString ws, QString format, int days,
                                                      std::optional<QString> serverId) {
    // For days 7 and format "md" the name ends in "7d.md". The server filter does not show in it,
    // so downloads for two servers get the same name.
    const QString name =
        QStringLiteral("corvane-weekly-") + QString::number(days) + QStringLiteral("d.") + format;
    RemoteFile file =
        co_await _downloadRaw(_workspacePath(ws, QStringLiteral("/reports/weekly/") + seg(format)),
                              name, weeklyQuery(days, serverId));
    co_return file;
}
