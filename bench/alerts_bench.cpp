// The new-alert watcher's bookkeeping of one poll over a long answer, on the UI thread:
//
//   PollBookkeeping      what a poll does with N fetched events after the baseline: pick the new
//                        ones, keep the answer's ids, trim the ids beside it. Each round the
//                        answer lists one event the last one did not and drops one it listed, as
//                        a busy workspace's list moves on
//   BaselineBookkeeping  the same for the first poll after a start, into an empty memory
//
// Every benchmark runs several repetitions and prints min / median / max. Release build only.
#include <QCoreApplication>
#include <QDateTime>
#include <benchmark/benchmark.h>

#include "services/alert_monitor.h"

#include "bench_stats.h"

namespace {

AlertEvent eventNumber(int i) {
    return AlertEvent("evt-" + QString::number(i), "rule-1", i % 2 ? "critical" : "warning",
                      "CPU 使用率过高", i % 4 == 3, QDateTime::currentDateTime(), "CPU");
}

QList<AlertEvent> answerFrom(int first, int count) {
    QList<AlertEvent> events;
    events.reserve(count);
    for (int i = first; i < first + count; ++i) events.append(eventNumber(i));
    return events;
}

void keep(SeenIds& seen, const QList<AlertEvent>& answer, bool baseline) {
    QList<AlertEvent> fresh = pickNewAlerts(answer, seen, baseline);
    seen.keepAnswer(answer);
    seen.trimTo(AlertMonitor::maxIdsBesideAnswer);
    benchmark::DoNotOptimize(fresh.data());
}

void BM_PollBookkeeping(benchmark::State& state) {
    const int count = int(state.range(0));
    // Answers made beforehand, so that only the bookkeeping is timed, not the making or freeing
    // of the events.
    const QList<AlertEvent> answers[] = {answerFrom(0, count), answerFrom(1, count)};
    SeenIds seen;
    keep(seen, answers[0], true);
    int round = 0;
    for (auto _ : state) keep(seen, answers[++round % 2], false);
    if (seen.size() != count + 1) state.SkipWithError("ids lost");
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PollBookkeeping)
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Apply(minMedianMax);

void BM_BaselineBookkeeping(benchmark::State& state) {
    const QList<AlertEvent> answer = answerFrom(0, int(state.range(0)));
    for (auto _ : state) {
        SeenIds seen;
        keep(seen, answer, true);
        state.PauseTiming();
        seen.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BaselineBookkeeping)->Arg(20000)->Unit(benchmark::kMillisecond)->Apply(minMedianMax);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
