// Decoding server lists, the biggest answers the client reads in one go:
//
//   ServerFactory        bytes of N servers to QList<Server> exactly as ServerService::list
//                        does it: decode::strictList of the answer, each object read by
//                        Server::fromJson. The time is the decoding alone; freeing the records
//                        afterwards is timed apart and shown as free_ms
//   QJsonDocumentFromJson  QJsonDocument::fromJson of the same bytes alone: no field read, no
//                        record built; the yardstick the factory is held against
//   ServerFactoryOneThread  the same on the calling thread alone (no parallel runs)
//   ParseJson            the tree parser alone (the answers' reading before the parsed
//                        documents), to tell the parser's share from the records'
//   Simdjson             the bare parse of the same bytes by a reused simdjson parser: the
//                        floor every reading of an answer is held against
//   ServersAnswer50MB    ServerService::list of a 50 MB answer (84,000 servers) over loopback
//                        from a stand-in backend running in a child process, so that only the
//                        client's memory is counted: the call's duration, the longest stall of
//                        the event loop while it runs, the UI thread's own CPU time in that
//                        while (on a loaded machine a stall can also be time the system gave
//                        to others), the process's peak resident set and its growth over the
//                        idle process as a multiple of the answer's size
//
// Every benchmark runs several repetitions and prints min / median / max. Release build only.
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <limits>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>

#include <malloc.h>
#include <time.h>

#include "core/api_client.h"
#include "core/api_config.h"
#include "models/workspace_records.h"
#include "platform/freed_memory.h"
#include "services/service_support.h"
#include "services/workspace_service.h"
#include "support/stub_backend.h"

#include "bench_stats.h"

namespace {

constexpr int kBigServers = 84000;

const char* const kRegions[] = {"上海", "北京", "深圳", "法兰克福", "新加坡"};
const char* const kStatuses[] = {"online", "offline", "maintenance"};

Json serverJson(int i) {
    Json hostInfo = {
        {"hostname", "node-" + std::to_string(i) + ".dc1.internal"},
        {"agent_host", "10.1." + std::to_string(i / 250 % 250) + "." + std::to_string(i % 250)},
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
        {"agentToken", "agt-" + std::to_string(i * 7919) + "-c3f1e2d4b5a69788"},
        {"expiresAt", "2025-06-" + std::to_string(10 + i % 20) + "T00:00:00Z"},
        {"note", "机房A 机柜" + std::to_string(i % 40) + " 负责人：运维一组，变更窗口周二凌晨"},
    };
    // Some servers carry the address at the top level, the rest only inside hostInfo.
    if (i % 2) o["host"] = "app" + std::to_string(i) + ".example.com";
    if (i % 4 == 1) o["agentPort"] = "2222";
    return o;
}

QByteArray listBytes(int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) list.push_back(serverJson(i));
    return dumpJson(list);
}

double elapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

// The answer as the client receives it: its body read into room with the parser's padding.
HttpAnswer listAnswer(int count) {
    const QByteArray bytes = listBytes(count);
    HttpAnswer answer;
    answer.status = 200;
    answer.contentType = "application/json";
    answer.body.reserve(bytes.size() + kJsonReadPadding);
    answer.body.append(bytes);
    return answer;
}

// Bytes to records, timed apart from freeing the records, which is shown as free_ms.
void readServerList(benchmark::State& state) {
    const HttpAnswer answer = listAnswer(int(state.range(0)));
    double freeMs = 0;
    for (auto _ : state) {
        // What ServerService::list does with the answer (it releases the body it reads).
        HttpAnswer taken = answer;
        const auto start = std::chrono::steady_clock::now();
        auto servers = std::make_optional(decode::strictList<Server>(taken));
        state.SetIterationTime(elapsedMs(start) / 1e3);
        if (servers->size() != state.range(0)) state.SkipWithError("servers lost");
        benchmark::DoNotOptimize(servers->data());
        const auto freeing = std::chrono::steady_clock::now();
        servers.reset();
        freeMs += elapsedMs(freeing);
    }
    state.SetBytesProcessed(state.iterations() * answer.body.size());
    state.counters["servers"] = double(state.range(0));
    state.counters["free_ms"] = freeMs / double(state.iterations());
}

void BM_ServerFactory(benchmark::State& state) {
    readServerList(state);
}
BENCHMARK(BM_ServerFactory)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Apply(minMedianMax);

void BM_ServerFactoryOneThread(benchmark::State& state) {
    const qsizetype parallelBytes = decode::parallelReadBytes;
    decode::parallelReadBytes = std::numeric_limits<qsizetype>::max();
    readServerList(state);
    decode::parallelReadBytes = parallelBytes;
}
BENCHMARK(BM_ServerFactoryOneThread)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Apply(minMedianMax);

void BM_Simdjson(benchmark::State& state) {
    const QByteArray bytes = listBytes(int(state.range(0)));
    const simdjson::padded_string padded(bytes.constData(), size_t(bytes.size()));
    simdjson::dom::parser parser;
    for (auto _ : state) {
        auto root = parser.parse(padded);
        if (root.error() || !root.value_unsafe().is_array()) state.SkipWithError("not parsed");
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_Simdjson)->Arg(10000)->Unit(benchmark::kMillisecond)->Apply(minMedianMax);

void BM_QJsonDocumentFromJson(benchmark::State& state) {
    const QByteArray bytes = listBytes(int(state.range(0)));
    for (auto _ : state) {
        QJsonDocument document = QJsonDocument::fromJson(bytes);
        if (!document.isArray()) state.SkipWithError("not parsed");
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["servers"] = double(state.range(0));
}
BENCHMARK(BM_QJsonDocumentFromJson)->Arg(10000)->Unit(benchmark::kMillisecond)->Apply(minMedianMax);

void BM_ParseJson(benchmark::State& state) {
    const QByteArray bytes = listBytes(int(state.range(0)));
    for (auto _ : state) {
        Json value = parseJson(bytes);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_ParseJson)->Arg(10000)->Unit(benchmark::kMillisecond)->Apply(minMedianMax);

// ---- the 50 MB answer over loopback ----------------------------------------------------------

QProcess* s_stub = nullptr;
qint64 s_bigAnswerBytes = 0;

// Started once: this very program with "--serve-servers N", which prints its base URL and the
// answer's size on one line and serves until killed.
bool startStubProcess() {
    if (s_stub) return true;
    s_stub = new QProcess();
    s_stub->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    s_stub->start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--serve-servers"), QString::number(kBigServers)});
    if (!s_stub->waitForStarted(10000)) return false;
    while (!s_stub->canReadLine())
        if (!s_stub->waitForReadyRead(60000)) return false;
    const QList<QByteArray> line = s_stub->readLine().trimmed().split(' ');
    if (line.size() != 2) return false;
    ApiConfig::baseUrl = QString::fromLatin1(line[0]);
    s_bigAnswerBytes = line[1].toLongLong();
    return true;
}

void stopStubProcess() {
    if (!s_stub) return;
    s_stub->kill();
    s_stub->waitForFinished(5000);
    delete s_stub;
    s_stub = nullptr;
}

// CPU time of the calling thread: tells work on the UI thread from time the system gave away.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

qint64 statusKb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

// Starts a new peak: the kernel resets VmHWM to the current resident set.
void resetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

QCoro::Task<> fetchServers(QList<Server>* out, bool* done, QString* failure, QEventLoop* loop) {
    try {
        ServerService service(ApiClient::instance());
        auto call = service.list(QStringLiteral("w1"));
        *out = co_await std::move(call);
    } catch (const std::exception& e) {
        *failure = QString::fromUtf8(e.what());
    }
    *done = true;
    loop->quit();
}

void BM_ServersAnswer50MB(benchmark::State& state) {
    if (!startStubProcess()) {
        state.SkipWithError("stand-in backend did not start");
        return;
    }
    double stallSum = 0, peakSum = 0, growthSum = 0, uiCpuSum = 0;
    for (auto _ : state) {
        QList<Server> servers;
        bool done = false;
        QString failure;
        malloc_trim(0);
        const qint64 baseKb = statusKb("VmRSS:");
        resetPeak();

        // A 1 ms heartbeat on the event loop: the longest gap between two beats is the
        // longest time the loop could not run anything else.
        QElapsedTimer beat;
        qint64 last = 0, longest = 0;
        QTimer heart;
        heart.setInterval(1);
        QObject::connect(&heart, &QTimer::timeout, [&] {
            const qint64 now = beat.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        QElapsedTimer clock;
        const double cpuBefore = threadCpuMs();
        clock.start();
        beat.start();
        heart.start();
        QEventLoop loop;
        auto task = fetchServers(&servers, &done, &failure, &loop);
        if (!done) loop.exec();
        heart.stop();
        const double uiCpu = threadCpuMs() - cpuBefore;
        const qint64 now = beat.nsecsElapsed();
        longest = std::max(longest, now - last);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);

        const qint64 peakKb = statusKb("VmHWM:");
        if (!failure.isEmpty()) {
            state.SkipWithError(failure.toStdString().c_str());
            break;
        }
        if (servers.size() != kBigServers) {
            state.SkipWithError("servers lost");
            break;
        }
        stallSum += double(longest) / 1e6;
        uiCpuSum += uiCpu;
        peakSum += double(peakKb) / 1024.0;
        growthSum += double(peakKb - baseKb) * 1024.0 / double(s_bigAnswerBytes);
    }
    const double n = double(state.iterations());
    state.counters["stall_ms"] = stallSum / n;
    state.counters["ui_cpu_ms"] = uiCpuSum / n;
    state.counters["peak_MB"] = peakSum / n;
    state.counters["growth_x_answer"] = growthSum / n;
    state.counters["answer_MB"] = double(s_bigAnswerBytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ServersAnswer50MB)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->Apply(minMedianMax);

// The child: one route with the whole list, served as raw bytes.
int serveServers(int argc, char** argv, int count) {
    QCoreApplication app(argc, argv);
    StubBackend backend;
    if (!backend.start()) return 1;
    const QByteArray bytes = listBytes(count);
    backend.on("GET", QStringLiteral("/workspaces/w1/servers"),
               StubReply::text(bytes, 200, "application/json"));
    std::cout << backend.baseUrl().toStdString() << ' ' << bytes.size() << std::endl;
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--serve-servers") == 0)
        return serveServers(argc, argv, std::atoi(argv[2]));
    returnFreedMemoryPromptly();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    stopStubProcess();
    return 0;
}
