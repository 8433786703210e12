#pragma once
// Every figure a benchmark reports is min / median / max over several repetitions: a busy
// machine moves the maximum, a quiet one the minimum, and the median says what is typical.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

// `repetitions` runs, shown as their mean, median, standard deviation, min and max only.
inline benchmark::internal::Benchmark* withMinMedianMax(benchmark::internal::Benchmark* b,
                                                        int repetitions) {
    return b->Repetitions(repetitions)
        ->ComputeStatistics(
            "min",
            [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics(
            "max",
            [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
        ->DisplayAggregatesOnly(true);
}

// Seven runs: for BENCHMARK(...)->Apply(minMedianMax).
inline void minMedianMax(benchmark::internal::Benchmark* b) {
    withMinMedianMax(b, 7);
}
