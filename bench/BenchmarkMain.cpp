// Runs every benchmark, then prints the bridge-to-raw ratio of each pair: a pair is two
// benchmarks named "<pair>/bridge" and "<pair>/raw". The goal is a bridge overhead under 5 %.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "BenchmarkFiles.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel::bench {

namespace {
testing::TemporaryDirectory* folder = nullptr;

class PairReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
    }
    std::map<std::string, double> times;
};

std::map<std::string, double>& pairGoals() {
    static std::map<std::string, double> goals;
    return goals;
}

double pairGoal(const std::string& pair) {
    const auto found = pairGoals().find(pair);
    return found != pairGoals().end() ? found->second : 1.05;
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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    tandrel::bench::PairReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nBridge overhead (bridge time / raw time, and the goal it stays below):\n");
    for (const auto& [name, time] : reporter.times) {
        const auto slash = name.rfind("/bridge");
        if (slash == std::string::npos) {
            continue;
        }
        const std::string pair = name.substr(0, slash);
        std::string rawName = pair + "/raw" + name.substr(slash + 7);
        const auto raw = reporter.times.find(rawName);
        if (raw == reporter.times.end() || raw->second <= 0.0) {
            continue;
        }
        const double ratio = time / raw->second;
        const double goal = tandrel::bench::pairGoal(pair);
        std::printf("  %-40s %.3f  (goal %.2f%s)\n", pair.c_str(), ratio, goal, ratio < goal ? "" : ", missed");
    }
    return 0;
}
