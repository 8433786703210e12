// Writes the seed corpora of the fuzz targets from the demo backend's answers.
//
//   corvane_fuzz_seeds <corpus folder>     (tests/fuzz/corpus)
//
// Starts the demo routes on a loopback stand-in, asks it the GETs (and a few POSTs) the client
// makes for the first workspace and its first server, and writes: every answer, as the answer
// target reads it; every object of every answer, behind the byte of its record; snapshots,
// wall rows and card orders built from the server list; the realtime pushes; manifests and
// certutil outputs. Each file is named by its content's SHA-1. The answers carry the time of
// the run, so write into an emptied folder to replace the seeds rather than add to them.
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringEncoder>
#include <cstdio>
#include <cstring>

#include "core/snapshot_cache.h"
#include "demo_data.h"
#include "models/json_readers.h"
#include "record_table.h"
#include "support/stub_backend.h"

namespace {

// Set once by main() from the command line before the first seed is written. write() puts its
// files below it, so it must be filled before any of the seed functions runs.
QString g_root;

// The name is the SHA-1 of the content, so the same seed written twice lands in one file, and
// different seeds for a target do not overwrite each other. A folder that could not be made shows
// up when the open fails; a failed open or a short write ends the whole run with exit code 1.
void write(const char* target, const QByteArray& content) {
    const QString dir = g_root + u'/' + QString::fromLatin1(target);
    QDir().mkpath(dir);
    const QString name =
        QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex());
    QFile file(dir + u'/' + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
}

// The index is the selector byte of the records target, which reads it as data[0] % kRecordCount.
// An unknown name stops the run instead of falling back to some index, because a wrong byte would
// file the object under another record's reader without any sign of it.
int recordIndex(const char* name) {
    for (int i = 0; i < fuzz::kRecordCount; ++i) {
        if (std::strcmp(fuzz::kRecordNames[i], name) == 0) return i;
    }
    std::fprintf(stderr, "no record %s in record_table.h\n", name);
    std::exit(1);
}

// The seed is one raw byte followed by the JSON text, with nothing between them, since the target
// parses from the second byte on. The byte is a position in the record table: after the table is
// reordered, seeds written earlier select different records and have to be made again.
void writeRecord(const char* record, const Json& object) {
    QByteArray seed(1, char(recordIndex(record)));
    seed += dumpJson(object);
    write("fuzz_records", seed);
}

// The status byte of the answer target for a status (its table: 200 is 0, 401 is 6, 404 is 8).
char statusByte(int status) {
    // Must hold the same values in the same order as kStatuses in fuzz_answer.cpp, because only
    // the position is stored. For 409 the loop stops at i = 9, and the target reads 9 % 14 = 9,
    // which is 409 again.
    constexpr int statuses[] = {200, 201, 204, 299, 304, 400, 401,
                                403, 404, 409, 422, 500, 502, 599};
    for (size_t i = 0; i < std::size(statuses); ++i) {
        if (statuses[i] == status) return char(i);
    }
    // A status outside the table shares byte 0 with 200, so the target replays such an answer as a
    // success.
    return 0;
}

struct Answer {
    // Stays 0 when the reply carries no HTTP status, as after a failed connection: the missing
    // attribute converts to 0.
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

// Makes the asynchronous request look synchronous: a local event loop runs until the reply emits
// finished(), which comes for errors as well as successes. An HTTP error such as 404 is therefore
// returned like any other answer, with its status and body. It needs the QCoreApplication that
// main() creates first.
Answer fetch(QNetworkAccessManager& network, const QString& url, const QByteArray& method,
             const QByteArray& body, bool signedIn) {
    QNetworkRequest request{QUrl(url)};
    // Without the header the request counts as signed out; main() uses that once, to get a 401
    // seed.
    if (signedIn) request.setRawHeader("Authorization", QByteArray("Bearer ") + demo::kToken);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* reply = network.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // The initialisers follow the order of Answer's fields. Everything wanted from the reply is
    // taken here, before deleteLater() gives it up.
    Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                  reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(),
                  reply->readAll()};
    reply->deleteLater();
    return answer;
}

// One request of the client and the record its answer's objects are read as (none: the answer
// only). "{ws}" and "{sid}" stand for the workspace's and the server's paths, "{<name>}" for
// the "id" of the first object answered to the request named <name>.
struct Call {
    // Also the key under which main() stores the answer and the first object's id, so it has to be
    // unique: a second row of the same name would replace both.
    const char* name;
    const char* method;
    const char* path;
    // Must be spelled as in fuzz::kRecordNames, or recordIndex() ends the run at the first object
    // written.
    const char* record;
    // Null sends an empty body, which lets the GET rows leave the field out.
    const char* body = nullptr;
};

// The order matters. A row that uses "{monitors}" has to come after the row named "monitors",
// because ids are collected while the table is walked; placed earlier, its path would still hold a
// brace and the row would be skipped.
const Call kCalls[] = {
    {"me", "GET", "/auth/me", nullptr},
    {"workspaces", "GET", "/workspaces", "Workspace"},
    {"servers", "GET", "{ws}/servers", "Server"},
    {"dashboard", "GET", "{ws}/dashboard", "DashboardStats"},
    {"comparison", "GET", "{ws}/server-comparison", "ServerComparison"},
    {"metrics", "GET", "{sid}/metrics", "MetricPoint"},
    {"alerts", "GET", "{ws}/alerts", "AlertRule"},
    {"events", "GET", "{ws}/alert-events", "AlertEvent"},
    {"monitors", "GET", "{ws}/monitors", "MonitorTask"},
    {"results", "GET", "{ws}/monitors/{monitors}/results", "ProbeResult"},
    {"inspections", "GET", "{ws}/inspections", "InspectionReport"},
    {"inspection", "GET", "{ws}/inspections/{inspections}", "InspectionReport"},
    {"diagnoses", "GET", "{ws}/diagnoses", "DiagnosisRun"},
    {"diagnosis", "GET", "{ws}/diagnoses/{diagnoses}", "DiagnosisRun"},
    {"queue", "GET", "{ws}/diagnoses/queue", nullptr},
    {"weekly", "GET", "{ws}/reports/weekly", "WeeklyReport"},
    {"fw-status", "GET", "{sid}/firewall/status", "FirewallStatus"},
    {"fw-rules", "GET", "{sid}/firewall/rules", "FirewallChain"},
    {"threats", "GET", "{sid}/firewall/threats", "ThreatResult"},
    {"traffic", "GET", "{sid}/firewall/traffic", "TrafficResult"},
    {"cronjobs", "GET", "{ws}/cronjobs", "CronJob"},
    {"executions", "GET", "{ws}/cronjobs/{cronjobs}/executions", "CronExecution"},
    {"preview", "POST", "{ws}/cronjobs/preview", "CronPreview", R"({"schedule":"*/5 * * * *"})"},
    {"app-store", "GET", "{ws}/app-store", "AppStoreEntry"},
    {"mirrors", "GET", "{ws}/mirror-sources", "MirrorSource"},
    {"status-pages", "GET", "{ws}/status-pages", "StatusPage"},
    {"notifications", "GET", "{ws}/notifications", "NotificationChannel"},
    {"processes", "GET", "{sid}/processes", "ProcessInfo"},
    {"containers", "GET", "{sid}/containers", "ContainerInfo"},
    {"services", "GET", "{sid}/tools/services", "ServiceUnit"},
    {"service", "GET", "{sid}/tools/services/{services}", "ServiceStatusResult"},
    {"logs", "GET", "{sid}/tools/logs", "LogEntry"},
    {"files", "GET", "{sid}/files/list?path=%2F", "FileEntry"},
    {"file", "GET", "{sid}/files/read?path=%2Fetc%2Fhostname", "FilePreview"},
    {"virt", "GET", "{ws}/virtualization/bindings", "VirtualBinding"},
    {"inventory", "GET", "{ws}/virtualization/bindings/{virt}/inventory", "VirtualInventory"},
    {"actions", "GET", "{ws}/virtualization/bindings/{virt}/actions", "VirtualActionRecord"},
    {"panels", "GET", "{sid}/panel-bindings", "PanelBinding"},
    {"overview", "GET", "{sid}/panel-bindings/{panels}/overview", "PanelOverview"},
    {"panel-test", "POST", "{sid}/panel-bindings/{panels}/test", "PanelTestResult", "{}"},
    {"shell-ai", "GET", "{sid}/tools/shell-ai/settings", "ShellAIConfig"},
    {"generate", "POST", "{sid}/tools/shell-ai/generate", "ShellAIResult",
     R"({"prompt":"查看磁盘占用"})"},
    {"agents", "GET", "/agents", "AgentInfo"},
    {"workflows", "GET", "{ws}/workflows", "Workflow"},
    {"tools", "GET", "{ws}/workflow-tools", nullptr},
    {"missing", "GET", "{ws}/no-such-thing", nullptr},
};

// Each server goes through Server::fromJson and SnapshotCache::serverToMap, so the seeds have the
// form the cache stores and not that of the REST answer. Three payloads come from this list: the
// servers, the wall rows and the card order.
void seedSnapshots(const Json& servers, const Json& metrics) {
    const QDateTime at = QDateTime::currentDateTime();
    Json stored = Json::array();
    Json rows = Json::array();
    Json order = Json::array();
    for (const Json& o : asMapList(servers)) {
        const Server server = Server::fromJson(o);
        stored.push_back(SnapshotCache::serverToMap(server));
        // Each row gets the same metric, the last one of the answer. Without any it is null, which
        // the target passes over since it reads only objects there.
        const Json metric = metrics.is_array() && !metrics.empty() ? metrics.back() : Json();
        rows.push_back({{"server", SnapshotCache::serverToMap(server)}, {"metric", metric}});
        order.push_back(toStd(server.id));
    }
    // The empty array and the null payload add the edge cases: a list without elements, and a
    // value that is no list at all.
    for (const Json& payload : {stored, rows, order, Json::array(), Json()})
        write("fuzz_snapshot", SnapshotCache::encode(payload, at).toUtf8());
}

void seedRealtime(const Json& servers, const Json& events) {
    const Json first = servers.is_array() && !servers.empty() ? servers.front() : Json::object();
    const Json id = models::member(first, "id");
    const Json event = events.is_array() && !events.empty() ? events.front() : Json::object();
    // The first three frames are the pushes whose payloads the target goes on to read. The last
    // two break the usual shape: one has no payload, the other has a number as its type and text
    // as its payload.
    const Json frames[] = {
        {{"id", "1734300000000000-0"},
         {"type", "metrics:update"},
         {"payload",
          {{"serverId", id},
           {"cpuPercent", 37.5},
           {"memUsed", 3221225472LL},
           {"memTotal", 8589934592LL},
           {"diskUsed", 42949672960LL},
           {"diskTotal", 107374182400LL},
           {"load1", 0.72}}},
         {"timestamp", 1734300000000LL}},
        {{"type", "server:status"}, {"payload", {{"serverId", id}, {"online", false}}}},
        {{"type", "alert:event"},
         {"payload",
          {{"eventId", models::member(event, "id")},
           {"ruleId", models::member(event, "ruleId")},
           {"ruleName", "CPU 过高"},
           {"severity", "critical"},
           {"message", models::member(event, "message")},
           {"metricValue", 93.2}}}},
        {{"type", "pong"}},
        {{"type", 7}, {"payload", "not an object"}},
    };
    for (const Json& frame : frames) write("fuzz_realtime", dumpJson(frame));
}

void seedUpdates() {
    // The first manifest gives sizes both as numbers and as text, the second has no file list, and
    // the third names a path that climbs out of the folder, for which the target demands an empty
    // file list. Brace depth counts here: two levels around a key and value make an object, a
    // third makes an array holding it.
    const Json manifests[] = {
        {{"version", "1.1.0"},
         {"url", "https://updates.corvane.example/corvane-1.1.0.zip"},
         {"sha256", std::string(64, 'a')},
         {"size", 52428800},
         {"notes", "修复若干问题"},
         {"files_base", "https://updates.corvane.example/files/1.1.0/"},
         {"files",
          {{{"path", "corvane.exe"},
            {"sha256", std::string(64, 'b')},
            {"size", 10485760},
            {"packed", 4194304}},
           {{"path", "plugins/platforms/qwindows.dll"},
            {"sha256", std::string(64, 'c')},
            {"size", "1048576"},
            {"packed", "524288"}}}}},
        {{"version", "v2.0"},
         {"url", "https://updates.corvane.example/corvane-2.0.zip"},
         {"sha256", std::string(64, 'd')}},
        {{"version", "1.0.9"}, {"url", "x"}, {"files", {{{"path", "../escape.dll"}}}}},
    };
    for (const Json& manifest : manifests) write("fuzz_manifest", dumpJson(manifest));

    const QByteArray hex = QByteArray(64, 'A');
    // Holds the digest as byte pairs: 32 pairs with 31 spaces between them, 95 characters. At the
    // last pair i is 62 and i + 2 is not below 64, so no space trails. The target accepts only 64
    // lower-case digits as a result, so both the spaces and the capitals put the extraction to
    // work.
    QByteArray spaced;
    for (int i = 0; i < hex.size(); i += 2)
        spaced += hex.mid(i, 2) + (i + 2 < hex.size() ? " " : "");
    write("fuzz_certutil", "SHA256 hash of C:\\Corvane\\corvane.exe:\r\n" + spaced +
                               "\r\nCertUtil: -hashfile command completed successfully.\r\n");
    write("fuzz_certutil", "SHA256 hash of corvane.exe:\r\n" + hex.toLower() + "\r\n");
    // Output without a digest, for the path that ends in UpdateException.
    write("fuzz_certutil", "CertUtil: -hashfile command FAILED: 0x80070002 (WIN32: 2)\r\n");
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: corvane_fuzz_seeds <corpus folder>\n");
        return 2;
    }
    g_root = QString::fromLocal8Bit(argv[1]);

    StubBackend backend;
    if (!backend.start()) return 1;
    demo::addAllRoutes(backend);
    QNetworkAccessManager network;

    const demo::DemoWorkspace& ws = demo::workspaces().front();
    // Starts with the two fixed paths and grows by one entry for each answer that yields an id or
    // a name. The first workspace must have at least one server, as front() needs one.
    QHash<QString, QString> vars{{QStringLiteral("ws"), demo::workspacePath(ws)},
                                 {QStringLiteral("sid"), demo::serverPath(ws, ws.servers.front())}};
    QHash<QString, Json> answers;
    for (const Call& call : kCalls) {
        QString path = QString::fromUtf8(call.path);
        // With "{ws}/monitors/{monitors}/results", one pass puts in the workspace's path and
        // another the id kept from the "monitors" row. Names not known yet stay in braces, which
        // the check below looks for.
        for (auto it = vars.cbegin(); it != vars.cend(); ++it)
            path.replace(u'{' + it.key() + u'}', it.value());
        if (path.contains(u'{')) continue;  // the list it needs an id from was empty
        const Answer answer = fetch(network, backend.baseUrl() + path, call.method,
                                    call.body ? QByteArray(call.body) : QByteArray(), true);
        // Written before the body is parsed, so error answers and bodies that are not JSON become
        // seeds too. The target splits at the first line break only; later ones stay part of the
        // body.
        write("fuzz_answer", statusByte(answer.status) + answer.contentType + '\n' + answer.body);

        // The last argument turns exceptions off: text that does not parse gives a discarded
        // value, for which is_object() is false.
        const Json value = Json::parse(
            answer.body.constData(), answer.body.constData() + answer.body.size(), nullptr, false);
        answers.insert(QString::fromUtf8(call.name), value);
        // A single object is wrapped in a list, so detail answers and list answers share the steps
        // below.
        const QList<Json> objects = value.is_object() ? QList<Json>{value} : asMapList(value);
        if (call.record) {
            // At most the first three objects of an answer become record seeds; mid() gives fewer
            // when the list is shorter.
            for (const Json& o : objects.mid(0, 3)) writeRecord(call.record, o);
        }
        if (!objects.isEmpty()) {
            const Json& id = models::member(objects.front(), "id");
            const Json& name = models::member(objects.front(), "name");
            // The name stands in where objects carry no id, so a later row can still fill its
            // placeholder. With neither, nothing is stored and the rows that depend on it are
            // skipped.
            const Json& key = id.is_null() ? name : id;
            if (!key.is_null()) vars.insert(QString::fromUtf8(call.name), textForm(key));
        }
    }
    // Signed out: the 401 the client renews on.
    const Answer denied = fetch(network, backend.baseUrl() + "/workspaces", "GET", {}, false);
    write("fuzz_answer", statusByte(denied.status) + denied.contentType + '\n' + denied.body);

    // What a proxy or a misconfigured backend answers: HTML, other charsets, no type at all.
    write("fuzz_answer",
          statusByte(502) + QByteArray("text/html\n<html><body>502 Bad Gateway</body></html>"));
    // The body really is encoded in the charset its type names, so the decoder has to convert it
    // before parsing.
    write("fuzz_answer",
          statusByte(200) + QByteArray("application/json; charset=gb18030\n") +
              QByteArray(QStringEncoder("GB18030").encode(QStringLiteral("{\"name\":\"生产\"}"))));
    write("fuzz_answer", statusByte(200) + QByteArray("application/json; charset=utf-16le\n") +
                             QByteArray(reinterpret_cast<const char*>(u"[{\"id\":\"a\"}]"), 26));
    // The leading line break leaves the content type empty, and the error code is a number instead
    // of text.
    write("fuzz_answer", statusByte(500) + QByteArray("\n{\"error\":{\"code\":7}}"));

    // The keys are row names from kCalls. A row that was skipped gives a null value here, which
    // the seed functions handle as having no first or last element.
    seedSnapshots(answers.value(QStringLiteral("servers")),
                  answers.value(QStringLiteral("metrics")));
    seedRealtime(answers.value(QStringLiteral("servers")), answers.value(QStringLiteral("events")));
    seedUpdates();
    return 0;
}
