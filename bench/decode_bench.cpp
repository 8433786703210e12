// Decoding a large server list: the ordered JSON plus the reading kinds against QJsonDocument
// reading the same fields by hand. The list is the biggest answer the client reads in one go,
// and the readers must not make it noticeably slower than Qt's own JSON.
#include "models/json_readers.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kServers = 10000;

// The fields a Server record keeps, read the way its factory reads them.
struct Row {
    QString id;
    QString name;
    QString host;
    std::optional<QString> ip;
    std::optional<QString> region;
    std::optional<QString> os;
    QString status;
    bool online = false;
    std::optional<qint64> agentPort;
    double cpu = 0;
    std::optional<double> memUsed;
    std::optional<double> memTotal;
    std::optional<double> load1;
    QStringList tags;
    std::optional<Json> hostInfo;
    std::optional<QJsonObject> qtHostInfo;
    QDateTime expiresAt;
};

const char* const kRegions[] = {"上海", "北京", "深圳", "法兰克福", "新加坡"};
const char* const kStatuses[] = {"online", "offline", "maintenance"};

Json serverJson(int i) {
    Json hostInfo = {
        {"hostname", "node-" + std::to_string(i) + ".dc1.internal"},
        {"agent_host", "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250)},
        {"agent_port", 9000 + i % 7},
        {"os", "Debian GNU/Linux 12 (bookworm)"},
        {"kernel", "6.1.0-18-amd64"},
        {"cpus", 4 << (i % 3)},
    };
    Json o = {
        {"id", "srv-" + std::to_string(100000 + i)},
        {"name", "华东-生产-应用服务器-" + std::to_string(i)},
        {"region", kRegions[i % 5]},
        {"status", kStatuses[i % 3]},
        {"isOnline", i % 3 == 0},
        {"cpuPercent", (i % 1000) / 10.0 + 0.25},
        {"memUsed", 3.2e9 + i * 1024.0},
        {"memTotal", 8589934592LL},
        {"load1", (i % 400) / 100.0},
        {"tags", {"web", "生产", i % 2 ? "critical" : "batch"}},
        {"hostInfo", hostInfo},
        {"expiresAt", "2025-06-" + std::to_string(10 + i % 20) + "T00:00:00Z"},
        {"note", "机房A 机柜" + std::to_string(i % 40) + " 负责人：运维一组，变更窗口周二凌晨"},
    };
    // Some servers carry the address at the top level, the rest only inside hostInfo.
    if (i % 2) o["host"] = "app" + std::to_string(i) + ".example.com";
    if (i % 4 == 1) o["agentPort"] = "2222";
    return o;
}

const QByteArray& listBytes() {
    static const QByteArray bytes = [] {
        Json list = Json::array();
        for (int i = 0; i < kServers; ++i) list.push_back(serverJson(i));
        return dumpJson(list);
    }();
    return bytes;
}

Row readRow(const Json& o) {
    Row r;
    r.hostInfo = field::optObject(o, {"hostInfo"});
    r.online = field::flagOff(o, {"isOnline"}) || field::flagOff(o, {"online"});
    r.id = field::text(o, {"id"});
    r.name = field::text(o, {"name"}, QStringLiteral("未命名"));
    r.host = field::text(o, {"host", "hostInfo.hostname"});
    r.ip = field::optText(o, {"ip", "hostInfo.agent_host"});
    r.region = field::optText(o, {"region"});
    r.os = field::optText(o, {"os", "hostInfo.os"});
    r.status =
        field::text(o, {"status"}, r.online ? QStringLiteral("online") : QStringLiteral("unknown"));
    r.agentPort = field::wholeFromReal(o, {"agentPort", "hostInfo.agent_port"});
    r.cpu = field::real(o, {"cpuPercent"});
    r.memUsed = field::optReal(o, {"memUsed"});
    r.memTotal = field::optReal(o, {"memTotal"});
    r.load1 = field::optReal(o, {"load1"});
    r.tags = field::textList(o, {"tags"});
    r.expiresAt = field::time(o, {"expiresAt"});
    return r;
}

QList<Row> decodeWithReaders(const QByteArray& bytes) {
    const Json list = parseJson(bytes);
    QList<Row> rows;
    rows.reserve(qsizetype(list.size()));
    for (const Json& o : list) rows.append(readRow(o));
    return rows;
}

std::optional<QString> qtOptText(const QJsonValue& v) {
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    return v.isString() ? v.toString() : v.toVariant().toString();
}

std::optional<double> qtOptReal(const QJsonValue& v) {
    if (v.isDouble()) return v.toDouble();
    if (v.isString()) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        if (ok) return d;
    }
    return std::nullopt;
}

Row readRowQt(const QJsonObject& o) {
    Row r;
    const QJsonValue info = o.value(QLatin1String("hostInfo"));
    const QJsonObject hostInfo = info.toObject();
    if (info.isObject()) r.qtHostInfo = hostInfo;
    const auto either = [&](const char* key, const char* inner) {
        const QJsonValue v = o.value(QLatin1String(key));
        return v.isUndefined() || v.isNull() ? hostInfo.value(QLatin1String(inner)) : v;
    };
    r.online =
        o.value(QLatin1String("isOnline")).toBool() || o.value(QLatin1String("online")).toBool();
    r.id = o.value(QLatin1String("id")).toString();
    r.name = o.value(QLatin1String("name")).toString(QStringLiteral("未命名"));
    r.host = either("host", "hostname").toString();
    r.ip = qtOptText(either("ip", "agent_host"));
    r.region = qtOptText(o.value(QLatin1String("region")));
    r.os = qtOptText(either("os", "os"));
    r.status = o.value(QLatin1String("status"))
                   .toString(r.online ? QStringLiteral("online") : QStringLiteral("unknown"));
    if (const auto port = qtOptReal(either("agentPort", "agent_port"))) r.agentPort = qint64(*port);
    r.cpu = qtOptReal(o.value(QLatin1String("cpuPercent"))).value_or(0);
    r.memUsed = qtOptReal(o.value(QLatin1String("memUsed")));
    r.memTotal = qtOptReal(o.value(QLatin1String("memTotal")));
    r.load1 = qtOptReal(o.value(QLatin1String("load1")));
    for (const QJsonValue& t : o.value(QLatin1String("tags")).toArray())
        r.tags.append(t.toString());
    r.expiresAt = QDateTime::fromString(o.value(QLatin1String("expiresAt")).toString(), Qt::ISODate)
                      .toLocalTime();
    return r;
}

QList<Row> decodeWithQJson(const QByteArray& bytes) {
    const QJsonArray list = QJsonDocument::fromJson(bytes).array();
    QList<Row> rows;
    rows.reserve(list.size());
    for (const QJsonValue& v : list) rows.append(readRowQt(v.toObject()));
    return rows;
}

// Both sides must read the same thing, or the comparison means nothing.
qint64 checksum(const QList<Row>& rows) {
    qint64 sum = rows.size();
    for (const Row& r : rows) {
        sum += r.host.size() + r.ip.value_or(QString()).size() + r.agentPort.value_or(-1) +
               r.tags.size() + (r.online ? 7 : 0) + qint64(r.cpu * 4) + r.expiresAt.date().day() +
               r.name.size();
    }
    return sum;
}

void checkAgreement() {
    const qint64 ours = checksum(decodeWithReaders(listBytes()));
    const qint64 qt = checksum(decodeWithQJson(listBytes()));
    if (ours != qt) {
        std::fprintf(stderr, "decoders disagree: %lld vs %lld\n", (long long)ours, (long long)qt);
        std::abort();
    }
}

void BM_DecodeServers_Readers(benchmark::State& state) {
    const QByteArray& bytes = listBytes();
    for (auto _ : state) {
        QList<Row> rows = decodeWithReaders(bytes);
        benchmark::DoNotOptimize(rows);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["servers"] = kServers;
}

void BM_DecodeServers_QJsonDocument(benchmark::State& state) {
    const QByteArray& bytes = listBytes();
    for (auto _ : state) {
        QList<Row> rows = decodeWithQJson(bytes);
        benchmark::DoNotOptimize(rows);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["servers"] = kServers;
}

BENCHMARK(BM_DecodeServers_Readers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeServers_QJsonDocument)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    checkAgreement();
    std::fprintf(stderr, "server list: %lld bytes, %d servers\n", (long long)listBytes().size(),
                 kServers);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
