// The CPU time of the whole process beside each benchmark's wall time.
//
// Google Benchmark's CPU column counts the calling thread only, which hides
// the work of pools, consumers and spinning workers. Including this header
// after <benchmark/benchmark.h> makes every BENCHMARK of the file report,
// per iteration of its measured run:
//   proc_cpu  CPU seconds of all the process's threads
//   cores     proc_cpu over wall time (2 means two cores kept busy)
//   cpu/item  proc_cpu per item, when the benchmark sets items processed
// Both are taken over the whole benchmark function, its set-up included,
// which long runs make negligible.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

namespace vlr::bench {

inline double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

class ProcessCpu {
public:
    explicit ProcessCpu(benchmark::State& state_)
        : state(state_)
        , cpuStart(processCpuSeconds())
        , wallStart(std::chrono::steady_clock::now()) {}

    ~ProcessCpu() {
        const double cpu = processCpuSeconds() - cpuStart;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        state.counters["proc_cpu"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
        state.counters["cores"] = benchmark::Counter(wall > 0 ? cpu / wall : 0);
        if (state.items_processed() > 0) {
            state.counters["cpu/item"] = benchmark::Counter(cpu / double(state.items_processed()));
        }
    }

    ProcessCpu(const ProcessCpu&) = delete;
    ProcessCpu& operator=(const ProcessCpu&) = delete;

private:
    benchmark::State& state;
    const double cpuStart;
    const std::chrono::steady_clock::time_point wallStart;
};

} // namespace vlr::bench

// Every benchmark registered after this point runs inside a ProcessCpu.
#undef BENCHMARK
#define BENCHMARK(...)                                                                                       \
    BENCHMARK_PRIVATE_DECLARE(_benchmark_) =                                                                 \
        ::benchmark::RegisterBenchmark(#__VA_ARGS__, [](::benchmark::State& state) {                         \
            ::vlr::bench::ProcessCpu cpu(state);                                                             \
            __VA_ARGS__(state);                                                                              \
        })
