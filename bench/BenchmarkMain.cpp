// Runs every benchmark, then prints the bridge-to-raw ratio of each pair: a pair is two
// benchmarks named "<pair>/bridge" and "<pair>/raw". The goal is a bridge overhead under 5 %.
// A single timing of each side cannot tell 5 % from noise, so every benchmark runs in several
// repetitions, shuffled among the others; each repetition of a pair gives one ratio, and the pair
// is judged by the median of those ratios, printed with their spread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "BenchmarkFiles.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel::bench {

namespace {
testing::TemporaryDirectory* folder = nullptr;

// Repetitions when the command line does not choose them.
constexpr int defaultRepetitions = 5;

class PairReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times[run.benchmark_name()][run.repetition_index] = run.GetAdjustedRealTime();
            }
        }
    }
    // Per benchmark, the time of each repetition by its index.
    std::map<std::string, std::map<std::int64_t, double>> times;
};

std::map<std::string, double>& pairGoals() {
    static std::map<std::string, double> goals;
    return goals;
}

double pairGoal(const std::string& pair) {
    const auto found = pairGoals().find(pair);
    return found != pairGoals().end() ? found->second : 1.05;
}

// The ratio of each repetition that both sides completed, sorted.
std::vector<double> repetitionRatios(const std::map<std::int64_t, double>& bridge,
                                     const std::map<std::int64_t, double>& raw) {
    std::vector<double> ratios;
    for (const auto& [repetition, time] : bridge) {
        const auto other = raw.find(repetition);
        if (other != raw.end() && other->second > 0.0) {
            ratios.push_back(time / other->second);
        }
    }
    std::sort(ratios.begin(), ratios.end());
    return ratios;
}

double median(const std::vector<double>& sorted) {
    const std::size_t middle = sorted.size() / 2;
    return sorted.size() % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2.0;
}

bool hasFlag(int argc, char** argv, std::string_view flag) {
    for (int index = 1; index < argc; ++index) {
        if (std::string_view(argv[index]).starts_with(flag)) {
            return true;
        }
    }
    return false;
}

// The command line with the repetitions and their interleaving added where it does not set them.
std::vector<char*> argumentsWithRepetitions(int argc, char** argv) {
    static std::string repetitions = "--benchmark_repetitions=" + std::to_string(defaultRepetitions);
    static std::string interleaving = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> arguments(argv, argv + argc);
    if (!hasFlag(argc, argv, "--benchmark_repetitions")) {
        arguments.push_back(repetitions.data());
    }
    if (!hasFlag(argc, argv, "--benchmark_enable_random_interleaving")) {
        arguments.push_back(interleaving.data());
    }
    arguments.push_back(nullptr);
    return arguments;
}

void printPairRatios(const PairReporter& reporter) {
    std::printf("\nBridge overhead (median of the per-repetition bridge/raw ratios, their spread, and the goal the "
                "median stays below):\n");
    for (const auto& [name, bridge] : reporter.times) {
        const auto slash = name.rfind("/bridge");
        if (slash == std::string::npos) {
            continue;
        }
        const std::string pair = name.substr(0, slash);
        const auto raw = reporter.times.find(pair + "/raw" + name.substr(slash + 7));
        if (raw == reporter.times.end()) {
            continue;
        }
        const std::vector<double> ratios = repetitionRatios(bridge, raw->second);
        if (ratios.empty()) {
            continue;
        }
        const double middle = median(ratios);
        const double goal = pairGoal(pair);
        std::printf("  %-40s %.3f  (%.3f to %.3f over %zu, goal %.2f%s)\n", pair.c_str(), middle, ratios.front(),
                    ratios.back(), ratios.size(), goal, middle < goal ? "" : ", missed");
    }
}
}  // namespace

bool registerPairGoal(const std::string& pair, double goal) {
    pairGoals()[pair] = goal;
    return true;
}

const std::filesystem::path& benchmarkFolder() { return folder->path(); }

}  // namespace tandrel::bench

int main(int argc, char** argv) {
    tandrel::testing::TemporaryDirectory folder;
    tandrel::bench::folder = &folder;
    std::vector<char*> arguments = tandrel::bench::argumentsWithRepetitions(argc, argv);
    int count = static_cast<int>(arguments.size()) - 1;
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) {
        return 1;
    }
    tandrel::bench::PairReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    tandrel::bench::printPairRatios(reporter);
    return 0;
}
