// A console reporter that also quotes, for pairs of benchmarks, the subject's
// time over its baseline's: the ratio of the medians over the repetitions,
// with the extremes (slowest subject over fastest baseline and the reverse),
// for wall and CPU time alike. Runs are keyed by function name and
// arguments ("BM_Decode/3"). Run with --benchmark_repetitions=N (several
// runs on the shared machine) and random interleaving, so that load falls
// on both sides alike.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace vlr::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Pair {
        std::string label;
        std::string baseline;
        std::string subject;
    };

    explicit RatioReporter(std::vector<Pair> pairs)
        : pairs_(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) {
                continue;
            }
            const double scale = 1e6 / static_cast<double>(run.iterations);
            std::string key = run.run_name.function_name;
            if (!run.run_name.args.empty()) {
                key += "/" + run.run_name.args;
            }
            auto& [wall, cpu] = times_[key];
            wall.push_back(run.real_accumulated_time * scale);
            cpu.push_back(run.cpu_accumulated_time * scale);
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        bool header = false;
        for (const Pair& pair : pairs_) {
            auto baseline = times_.find(pair.baseline);
            auto subject = times_.find(pair.subject);
            if (baseline == times_.end() || subject == times_.end()) {
                continue;
            }
            if (!header) {
                GetOutputStream()
                    << "subject over baseline, us per iteration, min / median / max over the runs:\n";
                header = true;
            }
            line(pair.label + " wall", baseline->second.first, subject->second.first);
            line(pair.label + " CPU ", baseline->second.second, subject->second.second);
        }
    }

private:
    static double median(std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return (v[(v.size() - 1) / 2] + v[v.size() / 2]) / 2;
    }

    void line(const std::string& label, std::vector<double> base, std::vector<double> subject) {
        const double b = median(base);
        const double s = median(subject);
        char text[320];
        std::snprintf(
            text, sizeof text,
            "  %-28s base %.1f / %.1f / %.1f, subject %.1f / %.1f / %.1f: %.2fx (%.2f-%.2fx, %zu runs)\n",
            label.c_str(), base.front(), b, base.back(), subject.front(), s, subject.back(), s / b,
            subject.front() / base.back(), subject.back() / base.front(), subject.size());
        GetOutputStream() << text;
    }

    std::vector<Pair> pairs_;
    std::map<std::string, std::pair<std::vector<double>, std::vector<double>>> times_;
};

// Runs the file's benchmarks interleaved, reporting the pairs' ratios.
inline int runWithRatios(int argc, char** argv, std::vector<RatioReporter::Pair> pairs) {
    std::vector<char*> arguments(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave.data());
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    RatioReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace vlr::bench
