// Decoding a large server list and the offline snapshot of a large workspace.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "core/snapshot_cache.h"
#include "models/workspace_records.h"
#include "services/service_support.h"

#include "bench_stats.h"

namespace {

// One list answer as the backend would send it, with the nested host description that the
// fallback keys read.
QByteArray serverListAnswer(int count) {
    // Starting from an explicit array means a count of zero still gives an empty list.
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        Json hostInfo = Json::object();
        hostInfo["hostname"] = "host-" + std::to_string(i);
        hostInfo["os"] = "Debian GNU/Linux 12";
        hostInfo["agent_host"] = "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        hostInfo["agent_port"] = 9000;
        hostInfo["cpu"] = Json{{"model", "Xeon"}, {"cores", 8}};
        Json s = Json::object();
        s["id"] = "srv-" + std::to_string(i);
        s["name"] = "服务器 " + std::to_string(i);
        s["region"] = "cn-east";
        // Indexes 0, 7, 14 and so on are offline. The flag on the next line uses the same test, so
        // the two fields agree in every record.
        s["status"] = i % 7 ? "online" : "offline";
        s["isOnline"] = i % 7 != 0;
        s["agentToken"] = "token-" + std::to_string(i);
        s["hostInfo"] = hostInfo;
        s["expiresAt"] = "2030-01-31";
        list.push_back(s);
    }
    return dumpJson(list);
}

// Times the whole way from bytes to records. The answer is built once before the loop, so
// generating it costs the figures nothing.
void BM_DecodeServerList(benchmark::State& state) {
    const QByteArray bytes = serverListAnswer(int(state.range(0)));
    for (auto _ : state) {
        QList<Server> servers = decode::strictList<Server>(parseJson(bytes));
        benchmark::DoNotOptimize(servers.data());
    }
    // Items are servers, not answers: each iteration decodes range(0) of them, so the reported
    // rate is servers per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_DecodeServerList)->Arg(10000)->Unit(benchmark::kMillisecond)->Apply(minMedianMax);

// The two halves of the above, to tell the JSON parser's share from the records'.
void BM_ParseServerList(benchmark::State& state) {
    const QByteArray bytes = serverListAnswer(int(state.range(0)));
    for (auto _ : state) {
        // The parsed tree is local to the loop body, so freeing it is timed along with building
        // it.
        Json reply = parseJson(bytes);
        benchmark::DoNotOptimize(reply);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseServerList)->Arg(10000)->Unit(benchmark::kMillisecond)->Apply(minMedianMax);

void BM_BuildServers(benchmark::State& state) {
    // Parsed once ahead of the loop and only read inside it, which leaves just the record building
    // in the timing.
    const Json reply = parseJson(serverListAnswer(int(state.range(0))));
    for (auto _ : state) {
        QList<Server> servers = decode::strictList<Server>(reply);
        benchmark::DoNotOptimize(servers.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildServers)->Arg(10000)->Unit(benchmark::kMillisecond)->Apply(minMedianMax);

QList<Server> servers(int count) {
    return decode::strictList<Server>(parseJson(serverListAnswer(count)));
}

// Times repeated saves of one list under one workspace key; the records are decoded before the
// loop starts.
void BM_SnapshotSave(benchmark::State& state) {
    QTemporaryDir profile;
    qputenv("CORVANE_PROFILE_DIR", profile.path().toLocal8Bit());
    // The cache is one instance shared by all the snapshot benchmarks, so whatever an earlier one
    // left open is closed before this one uses it, with the variable already naming the new
    // directory.
    SnapshotCache::instance().close();
    const QList<Server> list = servers(int(state.range(0)));
    for (auto _ : state) SnapshotCache::instance().saveServers(QStringLiteral("w1"), list);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // Must come before the function returns, because the temporary directory is deleted with
    // `profile`.
    SnapshotCache::instance().close();
}
BENCHMARK(BM_SnapshotSave)->Arg(1000)->Unit(benchmark::kMillisecond);

// The one save happens outside the timing, and the cache is not closed between iterations, unlike
// in BM_SnapshotLoadFromFile.
void BM_SnapshotLoad(benchmark::State& state) {
    QTemporaryDir profile;
    qputenv("CORVANE_PROFILE_DIR", profile.path().toLocal8Bit());
    SnapshotCache::instance().close();
    SnapshotCache::instance().saveServers(QStringLiteral("w1"), servers(int(state.range(0))));
    for (auto _ : state) {
        auto entry = SnapshotCache::instance().loadServers(QStringLiteral("w1"));
        // The missing entry is tested first, so the size is only read from an entry that exists. A
        // wrong count is reported as an error too, so a short load can't pass as a fast one.
        if (!entry || entry->value.size() != state.range(0)) state.SkipWithError("snapshot lost");
        benchmark::DoNotOptimize(entry);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    SnapshotCache::instance().close();
}
BENCHMARK(BM_SnapshotLoad)->Arg(1000)->Unit(benchmark::kMillisecond);

// As after a restart: the store is opened and its file read again before the load.
void BM_SnapshotLoadFromFile(benchmark::State& state) {
    QTemporaryDir profile;
    qputenv("CORVANE_PROFILE_DIR", profile.path().toLocal8Bit());
    SnapshotCache::instance().close();
    SnapshotCache::instance().saveServers(QStringLiteral("w1"), servers(int(state.range(0))));
    for (auto _ : state) {
        // Closing is inside the timed loop, so its cost is part of the figure together with the
        // reopening and the load.
        SnapshotCache::instance().close();
        auto entry = SnapshotCache::instance().loadServers(QStringLiteral("w1"));
        if (!entry || entry->value.size() != state.range(0)) state.SkipWithError("snapshot lost");
        benchmark::DoNotOptimize(entry);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    SnapshotCache::instance().close();
}
BENCHMARK(BM_SnapshotLoadFromFile)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Has to run before the benchmarks do, since it reads the flags that choose and configure
    // them.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
