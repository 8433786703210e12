/*
 * Offers the per-server endpoints for files, processes, containers, the firewall, system services
 * and Shell AI as coroutines. A method typically builds its address with _serverPath, puts its
 * arguments in a query or a JSON body, awaits the client and decodes the reply into a typed
 * result. Parameters are taken by value so that the coroutine frame owns them across each
 * suspension. Replies are decoded either by a function handed over with the request or afterwards
 * from the complete Json value. upload() departs from this path: it assembles its own request and
 * streams a multipart form.
 */
#include "services/server_tool_services.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkRequest>
#include <QUrl>
#include <memory>
#include <stdexcept>

#include "services/service_support.h"

namespace {

// Each value becomes a JSON string, even one that looks like a number; a member of another type
// has to be set on the result afterwards, as execute() does with its timeout.
Json textBody(std::initializer_list<std::pair<const char*, QString>> members) {
    Json body = Json::object();
    for (const auto& [key, value] : members) body[key] = toStd(value);
    return body;
}

// A missing value and an empty one are treated alike: the key stays out of the body instead of
// being sent as "". A plain QString converts to the optional, so callers can pass either kind.
void putIfNotEmpty(Json& body, const char* key, const std::optional<QString>& value) {
    if (value && !value->isEmpty()) body[key] = toStd(*value);
}

QueryMap queryOf(const char* key, const QString& value) {
    QueryMap query;
    query.insert(QString::fromLatin1(key), value);
    return query;
}

// The text is already percent-encoded when it is parsed, hence fromEncoded. StrictMode turns
// malformed text into an invalid URL, where the default mode would try to repair it. An empty
// query adds no "?".
QUrl apiUrlWithQuery(const QString& path, const QueryMap& query) {
    QByteArray text = _apiUrl(path).toUtf8();
    if (!query.isEmpty()) text += '?' + encodeQuery(query);
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

// The file name inside the quoted Content-Disposition value. A quote would end the value and
// a CR or LF the header, letting a crafted local name add form fields or headers; browsers
// percent-encode exactly these three, and the backend decodes them the same way.
QByteArray dispositionFileName(const QString& name) {
    // Working on single UTF-8 bytes is sound because every byte of a multi-byte character is 0x80
    // or above and so cannot match one of the three cases. The name a"b.txt comes out as
    // a%22b.txt.
    QByteArray out;
    for (const char c : name.toUtf8()) {
        switch (c) {
            case '"':
                out += "%22";
                break;
            case '\r':
                out += "%0D";
                break;
            case '\n':
                out += "%0A";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A downloaded file is named after the last segment of its remote path, Windows separators
// included.
QString remoteFileName(const QString& remotePath) {
    QString normalized = remotePath;
    normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Section -1 is the text after the last slash, or the whole string when there is none.
    // "C:\logs\app.log" gives "app.log"; "/var/log/" ends in an empty section and falls back to
    // "download".
    const QString last = normalized.section(QLatin1Char('/'), -1);
    return last.isEmpty() ? QStringLiteral("download") : last;
}

}  // namespace

// ---- files --------------------------------------------------------------------------------------

QCoro::Task<QList<FileEntry>> FileService::list(QString ws, QString sid, QString path) {
    auto call = getDecoded<QList<FileEntry>>(
        client, _serverPath(ws, sid, QStringLiteral("/files/list")),
        [](JsonView reply) { return decode::lenientList<FileEntry>(reply); },
        queryOf("path", path));
    co_return co_await std::move(call);
}

// The reply is held in a local, so it outlives the decoding that reads from it.
QCoro::Task<FilePreview> FileService::read(QString ws, QString sid, QString path) {
    Json reply = co_await client.get(_serverPath(ws, sid, QStringLiteral("/files/read")),
                                     queryOf("path", path));
    co_return decode::objectOrEmpty<FilePreview>(reply);
}

// The content travels as one JSON string and is therefore held in memory whole; upload() is the
// way to send a local file's raw bytes.
QCoro::Task<> FileService::write(QString ws, QString sid, QString path, QString content) {
    Json body = textBody({{"path", path}, {"content", content}});
    co_await client.post(_serverPath(ws, sid, QStringLiteral("/files/write")), std::move(body));
}

QCoro::Task<> FileService::mkdir(QString ws, QString sid, QString path) {
    Json body = textBody({{"path", path}});
    co_await client.post(_serverPath(ws, sid, QStringLiteral("/files/mkdir")), std::move(body));
}

// newName is sent exactly as given and is not joined with the directory of path here.
QCoro::Task<> FileService::rename(QString ws, QString sid, QString path, QString newName) {
    Json body = textBody({{"path", path}, {"newName", newName}});
    co_await client.post(_serverPath(ws, sid, QStringLiteral("/files/rename")), std::move(body));
}

// The path goes in the body of the DELETE request, unlike list(), read() and download(), which put
// it in the query.
QCoro::Task<> FileService::remove(QString ws, QString sid, QString path) {
    Json body = textBody({{"path", path}});
    co_await client.del(_serverPath(ws, sid, QStringLiteral("/files/delete")), std::move(body));
}

QCoro::Task<> FileService::upload(QString ws, QString sid, QString path, QString name,
                                  QString localFile) {
    // The file is opened before any part of the form is built, so an unreadable one ends the call
    // without a request. The exception is stored in the task and reaches the caller when it awaits
    // the result; the unique_ptr frees the file on that way out.
    auto file = std::make_unique<QFile>(localFile);
    if (!file->open(QIODevice::ReadOnly))
        throw std::runtime_error((QStringLiteral("无法读取本机文件：") + localFile +
                                  QStringLiteral("（") + file->errorString() + QStringLiteral("）"))
                                     .toStdString());

    auto multipart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    QHttpPart part;
    // The form shows the backend the caller's name, which may differ from that of localFile.
    part.setRawHeader("Content-Disposition",
                      "form-data; name=\"file\"; filename=\"" + dispositionFileName(name) + '"');
    part.setRawHeader("Content-Type", "application/octet-stream");
    // Streamed from disk while sending; the part never holds the whole file.
    part.setBodyDevice(file.get());
    // setBodyDevice takes no ownership, yet the device must stay open and alive until sending
    // ends. Making the form its parent ties the two lifetimes together. This comes after
    // file.get() above, because release() leaves the unique_ptr empty.
    file.release()->setParent(multipart.get());
    multipart->append(part);

    // The form takes up the request body, so the target path travels in the query.
    QNetworkRequest request(apiUrlWithQuery(_serverPath(ws, sid, QStringLiteral("/files/upload")),
                                            queryOf("path", path)));
    ApiClient::applyCommonAttributes(request);
    // The backend may answer a finished upload with a redirect; that answer is the outcome,
    // not a page to fetch with the form's data gone.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // This request is built by hand, so the authentication headers are added here, just as the
    // common attributes are above.
    for (const auto& [header, value] : _authHeaders()) request.setRawHeader(header, value);

    // The reply takes the form, and with it the file, and frees both when it is done.
    const HttpAnswer answer = co_await client.sendMultipart(request, multipart.release());
    // Redirects are not followed, so a 302 arrives here as the final status and counts as success,
    // while a 413 throws an ApiException carrying 413.
    if (answer.status >= 400)
        throw ApiException(answer.status, QStringLiteral("上传失败 (HTTP %1)").arg(answer.status));
}

QCoro::Task<RemoteFile> FileService::download(QString ws, QString sid, QString path) {
    // Only the suggested file name is shortened; the query still carries the full path. For
    // "/etc/hosts" the backend is asked for "/etc/hosts" and the result is named "hosts".
    QString name = remoteFileName(path);
    co_return co_await _downloadRaw(_serverPath(ws, sid, QStringLiteral("/files/download")),
                                    std::move(name), queryOf("path", path));
}

// ---- processes and containers -------------------------------------------------------------------

QCoro::Task<QList<ProcessInfo>> ProcessService::list(QString ws, QString sid) {
    auto call = getDecoded<QList<ProcessInfo>>(
        client, _serverPath(ws, sid, QStringLiteral("/processes")),
        [](JsonView reply) { return decode::lenientList<ProcessInfo>(reply); });
    co_return co_await std::move(call);
}

QCoro::Task<QList<ContainerInfo>> ContainerService::list(QString ws, QString sid) {
    auto call = getDecoded<QList<ContainerInfo>>(
        client, _serverPath(ws, sid, QStringLiteral("/containers")),
        [](JsonView reply) { return decode::lenientList<ContainerInfo>(reply); });
    co_return co_await std::move(call);
}

// ---- firewall -----------------------------------------------------------------------------------

QCoro::Task<FirewallStatus> FirewallService::status(QString ws, QString sid) {
    Json reply = co_await client.get(_serverPath(ws, sid, QStringLiteral("/firewall/status")));
    co_return decode::objectOrEmpty<FirewallStatus>(reply);
}

QCoro::Task<QList<FirewallChain>> FirewallService::rules(QString ws, QString sid) {
    auto call = getDecoded<QList<FirewallChain>>(
        client, _serverPath(ws, sid, QStringLiteral("/firewall/rules")), [](JsonView reply) {
            // rawMap's rules without its copy of the tree: null reads as {}, which holds no chains.
            if (!reply.is_null()) decode::requireObject(reply);
            // Only the "chains" member is decoded; whatever else the reply holds is dropped.
            return decode::lenientList<FirewallChain>(models::member(reply, "chains"));
        });
    co_return co_await std::move(call);
}

// The rule is forwarded as the caller built it, with no check of its members here, and the reply
// comes back as raw JSON for the caller to interpret.
QCoro::Task<Json> FirewallService::addRule(QString ws, QString sid, Json rule) {
    Json reply = co_await client.post(_serverPath(ws, sid, QStringLiteral("/firewall/rules")),
                                      std::move(rule));
    co_return decode::rawMap(reply);
}

// The rule is addressed by table, chain and num, with num sent as text: "3", not 3. An empty
// expect leaves the body with just those three members.
QCoro::Task<> FirewallService::deleteRule(QString ws, QString sid, QString table, QString chain,
                                          QString num, QString expect) {
    Json body = textBody({{"table", table}, {"chain", chain}, {"num", num}});
    putIfNotEmpty(body, "expect", expect);
    co_await client.del(_serverPath(ws, sid, QStringLiteral("/firewall/rules")), std::move(body));
}

QCoro::Task<Json> FirewallService::sync(QString ws, QString sid) {
    // The explicit empty object makes the body {}; a default-constructed Json would be null.
    Json reply = co_await client.post(_serverPath(ws, sid, QStringLiteral("/firewall/sync")),
                                      Json::object());
    co_return decode::rawMap(reply);
}

QCoro::Task<ThreatResult> FirewallService::threats(QString ws, QString sid) {
    Json reply = co_await client.get(_serverPath(ws, sid, QStringLiteral("/firewall/threats")));
    co_return decode::objectOrEmpty<ThreatResult>(reply);
}

QCoro::Task<TrafficResult> FirewallService::traffic(QString ws, QString sid) {
    // Decoding happens in the function passed to getDecoded, so this coroutine receives the
    // finished TrafficResult and not the reply's JSON, unlike threats() above.
    auto call = getDecoded<TrafficResult>(
        client, _serverPath(ws, sid, QStringLiteral("/firewall/traffic")),
        [](JsonView reply) { return decode::objectOrEmpty<TrafficResult>(reply); });
    co_return co_await std::move(call);
}

// ---- system services ----------------------------------------------------------------------------

QCoro::Task<QList<ServiceUnit>> SystemdService::list(QString ws, QString sid) {
    auto call =
        getStrictList<ServiceUnit>(client, _serverPath(ws, sid, QStringLiteral("/tools/services")));
    co_return co_await std::move(call);
}

QCoro::Task<ServiceStatusResult> SystemdService::status(QString ws, QString sid, QString unit) {
    // The unit is part of the path here and goes through seg() as a single segment; logs() passes
    // it as a query value instead.
    Json reply =
        co_await client.get(_serverPath(ws, sid, QStringLiteral("/tools/services/") + seg(unit)));
    co_return decode::strictObject<ServiceStatusResult>(reply);
}

// Posts to the same address that list() reads. Both action and name are QStrings, so swapping them
// at a call compiles without complaint; action comes first.
QCoro::Task<ServiceActionResult> SystemdService::control(QString ws, QString sid, QString action,
                                                         QString name) {
    Json body = textBody({{"name", name}, {"action", action}});
    Json reply = co_await client.post(_serverPath(ws, sid, QStringLiteral("/tools/services")),
                                      std::move(body));
    co_return decode::strictObject<ServiceActionResult>(reply);
}

QCoro::Task<QList<LogEntry>> SystemdService::logs(QString ws, QString sid, QString unit) {
    // The line count is fixed at 100. An empty unit adds no filter, so the query holds lines
    // alone; "nginx.service" gives lines=100 and unit=nginx.service.
    QueryMap query = queryOf("lines", QStringLiteral("100"));
    if (!unit.isEmpty()) query.insert(QStringLiteral("unit"), unit);
    auto call =
        getStrictList<LogEntry>(client, _serverPath(ws, sid, QStringLiteral("/tools/logs")), query);
    co_return co_await std::move(call);
}

// ---- Shell AI -----------------------------------------------------------------------------------

QCoro::Task<ShellAIConfig> ShellAIService::config(QString ws, QString sid) {
    Json reply =
        co_await client.get(_serverPath(ws, sid, QStringLiteral("/tools/shell-ai/settings")));
    co_return decode::strictObject<ShellAIConfig>(reply);
}

QCoro::Task<> ShellAIService::saveConfig(QString ws, QString sid, QString provider, QString model,
                                         QString apiKey, QString apiUrl) {
    // The provider is sent even when empty, the other three only when they hold text. With just
    // the model filled in, the body has provider and model, so a blank field never reaches the
    // backend as an empty value.
    Json body = textBody({{"provider", provider}});
    putIfNotEmpty(body, "model", model);
    putIfNotEmpty(body, "api_key", apiKey);
    putIfNotEmpty(body, "api_url", apiUrl);
    co_await client.put(_serverPath(ws, sid, QStringLiteral("/tools/shell-ai/settings")),
                        std::move(body));
}

QCoro::Task<ShellAIResult> ShellAIService::generate(QString ws, QString sid, QString prompt,
                                                    QString provider, std::optional<QString> model,
                                                    std::optional<QString> apiKey,
                                                    std::optional<QString> apiUrl) {
    // Uses the same member names as saveConfig(), but here model, key and address are optionals;
    // one without a value and one holding an empty string both leave the member out.
    Json body = textBody({{"prompt", prompt}, {"provider", provider}});
    putIfNotEmpty(body, "model", model);
    putIfNotEmpty(body, "api_key", apiKey);
    putIfNotEmpty(body, "api_url", apiUrl);
    Json reply = co_await client.post(
        _serverPath(ws, sid, QStringLiteral("/tools/shell-ai/generate")), std::move(body));
    co_return decode::strictObject<ShellAIResult>(reply);
}

QCoro::Task<ShellAIExecResult> ShellAIService::execute(QString ws, QString sid, QString command) {
    Json body = textBody({{"command", command}});
    // Set separately because textBody() would turn it into the string "30"; this way it is sent as
    // a JSON number.
    body["timeout"] = 30;
    Json reply = co_await client.post(
        _serverPath(ws, sid, QStringLiteral("/tools/shell-ai/execute")), std::move(body));
    co_return decode::strictObject<ShellAIExecResult>(reply);
}
