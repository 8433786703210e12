// Throughput of the realtime channel: frames pushed by a local WebSocket server, parsed and
// dispatched to three listeners, with the process CPU time they cost.
//
// The server runs in this process, so the CPU figures include its framing and sending as well;
// RawSocketBaseline measures that transport alone (a bare QWebSocket counting frames), and the
// difference is what the channel itself adds.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QWebSocket>

#include <sys/resource.h>

#include "core/api_client.h"
#include "core/api_config.h"
#include "services/realtime_service.h"
#include "support/stub_backend.h"

namespace {

const QString kFrame =
    QStringLiteral(R"({"type":"metrics:update","payload":{"serverId":"srv-0001","cpuPercent":37.5,)"
                   R"("memUsed":6442450944,"memTotal":17179869184,"diskUsed":214748364800,)"
                   R"("diskTotal":536870912000,"load1":1.25}})");

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

template <class Done>
bool spinUntil(Done done, int timeoutMs = 30000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Sends `batch` frames per iteration and spins until `delivered` has grown by `perBatch`.
template <class Delivered>
void pushBatches(benchmark::State& state, StubBackend& backend, Delivered delivered,
                 qint64 perBatch) {
    const int batch = int(state.range(0));
    double cpu = 0;
    for (auto _ : state) {
        const qint64 target = delivered() + perBatch;
        const double before = processCpuSeconds();
        for (int i = 0; i < batch; ++i) backend.wsSend(kFrame);
        if (!spinUntil([&] { return delivered() >= target; })) {
            state.SkipWithError("frames did not arrive");
            break;
        }
        cpu += processCpuSeconds() - before;
    }
    const double messages = double(state.iterations()) * batch;
    state.SetItemsProcessed(int64_t(messages));
    state.counters["cpu_ms_per_10k"] = messages > 0 ? cpu * 1000.0 / (messages / 10000.0) : 0;
}

// range(1) == 0: the listeners only count; 1: two of them read the sample into a MetricPoint
// as the monitor wall does (that stamps the local time of receipt, which costs a time-zone
// look-up per call).
void PushDispatchToThreeListeners(benchmark::State& state) {
    StubBackend backend;
    if (!backend.start()) return state.SkipWithError("no loopback server");
    ApiConfig::wsUrl = backend.wsUrl();
    ApiClient::instance().accessToken = QStringLiteral("bench-token");
    RealtimeService& channel = RealtimeService::instance();

    const bool readSamples = state.range(1) != 0;
    qint64 delivered = 0;
    double sink = 0;
    QList<std::function<void()>> offs;
    for (int i = 0; i < 2; ++i)
        offs.append(channel.on("metrics:update", [&, readSamples](const RealtimeMessage& m) {
            if (readSamples) sink += metricPointFromWs(m.payload).cpuPercent.value_or(0);
            ++delivered;
        }));
    offs.append(channel.on("*", [&](const RealtimeMessage&) { ++delivered; }));

    channel.start(QStringLiteral("w1"), {QStringLiteral("metrics:update")});
    if (!spinUntil([&] { return channel.state() == RealtimeState::connected; }))
        return state.SkipWithError("channel did not connect");

    pushBatches(
        state, backend, [&] { return delivered; }, 3 * state.range(0));
    benchmark::DoNotOptimize(sink);

    for (const auto& off : offs) off();
    channel.reset();
    spinUntil([&] { return backend.wsClientCount() == 0; }, 3000);
}

void RawSocketBaseline(benchmark::State& state) {
    StubBackend backend;
    if (!backend.start()) return state.SkipWithError("no loopback server");
    QWebSocket socket;
    qint64 received = 0;
    QObject::connect(&socket, &QWebSocket::textMessageReceived,
                     [&](const QString&) { ++received; });
    socket.open(QUrl(backend.wsUrl()));
    if (!spinUntil([&] { return backend.wsClientCount() == 1; }))
        return state.SkipWithError("socket did not connect");

    pushBatches(
        state, backend, [&] { return received; }, state.range(0));
    socket.abort();
}

void ParseOnly(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(parseRealtimeMessage(kFrame));
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(PushDispatchToThreeListeners)
    ->ArgNames({"frames", "readSamples"})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(RawSocketBaseline)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ParseOnly)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
