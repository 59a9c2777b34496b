// The main loop while the library answers a search over 10,000 meetings: the longest gap between
// two turns of a loop that reads the next page of dictations at each turn, awaiting the store (what
// the window does) beside blocking on it (what it did), in one run. The goal: at most 50 ms awaited.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "BenchmarkFiles.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "MeetingLibrarySeed.hpp"
#include "TandrelCore/Database/DictationStore.hpp"

namespace tandrel::bench {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path& stallLibrary() {
    static const std::filesystem::path file = [] {
        const std::filesystem::path made = benchmarkFolder() / "main-loop-stall" / "recorder.db";
        seedMeetingLibrary(made, 10'000);
        return made;
    }();
    return file;
}

Task<void> readDictationPage(DictationStore& store, std::atomic<bool>* inFlight) {
    co_await store.run([](sqlite3* db) { return DictationStore::recentDictations(50, 0, std::nullopt, std::nullopt, db); });
    *inFlight = false;
}

void mainLoopDuringSearch(benchmark::State& state, bool awaited) {
    DictationStore store(stallLibrary());
    store.prepareForUse();
    ManualExecutor main;
    double longestGap = 0;
    for (auto _ : state) {
        std::atomic<bool> searching = true;
        std::thread search([&] {
            for (int round = 0; round < 5; ++round) {
                benchmark::DoNotOptimize(store.searchMeetings("nowhere", 100));
            }
            searching = false;
        });
        std::atomic<bool> inFlight = false;
        auto last = std::chrono::steady_clock::now();
        while (searching || inFlight) {
            if (awaited) {
                if (!inFlight.exchange(true)) {
                    readDictationPage(store, &inFlight).startDetached(main);
                }
                main.runUntilIdle();
            } else {
                benchmark::DoNotOptimize(store.recentDictations(50, 0));
            }
            const auto now = std::chrono::steady_clock::now();
            longestGap = std::max(longestGap, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
            // One frame's worth of other work.
            std::this_thread::sleep_for(1ms);
        }
        search.join();
    }
    state.counters["longest_turn_gap_ms"] = longestGap;
}

BENCHMARK_CAPTURE(mainLoopDuringSearch, awaited, true)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(mainLoopDuringSearch, blocking, false)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tandrel::bench
