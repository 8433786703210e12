// Saving the offline snapshot of a 2,000-server workspace, one save per repetition:
//
//   SyncStoreSave     the way snapshots used to be saved: payload, text and the preferences
//                     store's sync, all on the calling (UI) thread, into a store that also
//                     holds the workspace's wall rows
//   SaveUiThread      what a save costs the UI thread now: copying the list and queueing it
//   SaveWallUiThread  the same for the wall's rows, built on the worker from copies
//   SaveFull          a save until its file is committed (worker thread, for comparison)
//   LoadFromFile      reading a snapshot back (the offline fallback, on the UI thread)
//
// Times are wall-clock; thread_cpu_ms is the calling thread's CPU time of the same step.
//
// Run it from a Release build:  snapshot_bench [--benchmark_filter=...]
#include <QCoreApplication>
#include <QDateTime>
#include <QSettings>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>

#include <time.h>

#include "core/preferences.h"
#include "core/snapshot_cache.h"
#include "models/workspace_records.h"
#include "support/test_helpers.h"

#include "bench_stats.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRepetitions = 30;

QList<Server> servers(int count) {
    QList<Server> out;
    out.reserve(count);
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
        s["host"] = "host-" + std::to_string(i) + ".example";
        s["region"] = "cn-east";
        s["status"] = i % 7 ? "online" : "offline";
        s["isOnline"] = i % 7 != 0;
        s["agentToken"] = "token-" + std::to_string(i);
        s["hostInfo"] = hostInfo;
        s["expiresAt"] = "2030-01-31";
        out.append(Server::fromJson(s));
    }
    return out;
}

Json payloadOf(const QList<Server>& list) {
    Json payload = Json::array();
    for (const Server& server : list) payload.push_back(SnapshotCache::serverToMap(server));
    return payload;
}

Json wallRowsOf(const QList<Server>& list) {
    Json rows = Json::array();
    for (const Server& server : list) {
        Json row = Json::object();
        row["server"] = SnapshotCache::serverToMap(server);
        row["metric"] = Json{{"time", "2024-05-01T12:00:00.000"}, {"cpuPercent", 12.5}};
        rows.push_back(std::move(row));
    }
    return rows;
}

// The writer's threads live as long as the process; the first save of a run starts them.
void warmUp(SnapshotCache& cache) {
    cache.saveOrder(QStringLiteral("warm-up"), {QStringLiteral("a")}).waitForFinished();
}

// Seconds, as Google Benchmark's manual time wants them.
double msSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU time of the calling thread: the share of a save that preemption on a busy machine
// cannot inflate.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void BM_SyncStoreSave(benchmark::State& state) {
    const TempProfile profile;
    const QList<Server> list = servers(int(state.range(0)));
    const QString key = SnapshotCache::keyFor(QStringLiteral("servers"), QStringLiteral("w1"));
    auto store = Preferences::open();
    store->setValue(SnapshotCache::keyFor(QStringLiteral("wall"), QStringLiteral("w1")),
                    SnapshotCache::encode(wallRowsOf(list), QDateTime::currentDateTime()));
    store->sync();
    for (auto _ : state) {
        const double cpu = threadCpuMs();
        const auto start = Clock::now();
        store->setValue(key, SnapshotCache::encode(payloadOf(list), QDateTime::currentDateTime()));
        store->sync();
        state.SetIterationTime(msSince(start));
        state.counters["thread_cpu_ms"] = threadCpuMs() - cpu;
    }
}

// Saves of `state.range(0)` servers through the cache in a fresh profile. `save(cache, list)`
// starts one; the iteration's time and UI-thread CPU are those of the call alone, or with
// `untilWritten` also of the wait for its file (the write itself runs on the cache's thread).
template <class Save>
void timeCacheSaves(benchmark::State& state, Save save, bool untilWritten) {
    const TempProfile profile;
    SnapshotCache& cache = SnapshotCache::instance();
    cache.close();
    const QList<Server> list = servers(int(state.range(0)));
    warmUp(cache);
    for (auto _ : state) {
        const double cpu = threadCpuMs();
        const auto start = Clock::now();
        QFuture<void> saved = save(cache, list);
        if (untilWritten) saved.waitForFinished();
        state.SetIterationTime(msSince(start));
        state.counters["thread_cpu_ms"] = threadCpuMs() - cpu;
        saved.waitForFinished();
    }
    cache.close();
}

QFuture<void> saveServerList(SnapshotCache& cache, const QList<Server>& list) {
    return cache.saveServers(QStringLiteral("w1"), list);
}

void BM_SaveUiThread(benchmark::State& state) {
    timeCacheSaves(state, saveServerList, false);
}

void BM_SaveWallUiThread(benchmark::State& state) {
    timeCacheSaves(
        state,
        [](SnapshotCache& cache, const QList<Server>& list) {
            return cache.saveWall(QStringLiteral("w1"), [copy = list] { return wallRowsOf(copy); });
        },
        false);
}

void BM_SaveFull(benchmark::State& state) {
    timeCacheSaves(state, saveServerList, true);
}

void BM_LoadFromFile(benchmark::State& state) {
    const TempProfile profile;
    SnapshotCache& cache = SnapshotCache::instance();
    cache.close();
    cache.saveServers(QStringLiteral("w1"), servers(int(state.range(0)))).waitForFinished();
    for (auto _ : state) {
        const double cpu = threadCpuMs();
        const auto start = Clock::now();
        auto entry = cache.loadServers(QStringLiteral("w1"));
        state.SetIterationTime(msSince(start));
        state.counters["thread_cpu_ms"] = threadCpuMs() - cpu;
        if (!entry || entry->value.size() != state.range(0)) state.SkipWithError("snapshot lost");
    }
    cache.close();
}

// One save per repetition, so min, median and max are those of single saves.
void configure(benchmark::internal::Benchmark* b) {
    withMinMedianMax(b->Arg(2000)->UseManualTime()->Iterations(1), kRepetitions)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_SyncStoreSave)->Apply(configure);
BENCHMARK(BM_SaveUiThread)->Apply(configure);
BENCHMARK(BM_SaveWallUiThread)->Apply(configure);
BENCHMARK(BM_SaveFull)->Apply(configure);
BENCHMARK(BM_LoadFromFile)->Apply(configure);

}  // namespace

int main(int argc, char** argv) {
    // As the client does: local times without a zone-file check each time.
    if (qEnvironmentVariableIsEmpty("TZ")) qputenv("TZ", ":/etc/localtime");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
