// The local API under load over a 10,000-meeting library: the 99th-percentile latency of
// "/v1/health" while clients read the library in a bounded loop (20 running "/v1/search" for a word
// no meeting holds, so each one reads every row, or 50 running "/v1/meetings?limit=50"), beside the
// same health requests on an idle server, in one run. The goal: at most 50 ms under load, none
// refused.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BenchmarkFiles.hpp"
#include "MeetingLibrarySeed.hpp"
#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/SystemClock.hpp"
#include "Platform/Support/LoopbackTestClient.hpp"
#include "TandrelApp/LocalAPI/LocalAPIServer.hpp"
#include "TandrelCore/Database/DictationStore.hpp"

namespace tandrel::bench {
namespace {

using namespace std::chrono_literals;

constexpr int loadMeetingCount = 10'000;
const std::string loadToken = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFG";

const std::filesystem::path& loadLibrary() {
    static const std::filesystem::path file = [] {
        const std::filesystem::path made = benchmarkFolder() / "local-api-load" / "recorder.db";
        seedMeetingLibrary(made, loadMeetingCount);
        return made;
    }();
    return file;
}

// One request on a fresh connection, answered in full: true for a 200 answer. A server that has
// more connections than it admits pushes the oldest out with 503; that counts as refused.
bool exchangeOnce(std::uint16_t port, const std::string& target) {
    testing::RawLoopbackClient client(port);
    client.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                "\r\nAuthorization: Bearer " + loadToken + "\r\n\r\n");
    const std::optional<std::string> answer = client.readUntilClosed(30s);
    return answer && answer->rfind("HTTP/1.1 200", 0) == 0;
}

struct HealthSamples {
    std::vector<double> answeredMilliseconds;
    int refused = 0;
};

double percentile99Milliseconds(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0 : samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

// Health latencies, one request at a time, for as long as `more` answers true (at least `minimum`).
HealthSamples healthLatencies(std::uint16_t port, std::size_t minimum, const std::function<bool()>& more) {
    HealthSamples samples;
    while (samples.answeredMilliseconds.size() < minimum || more()) {
        const auto started = std::chrono::steady_clock::now();
        if (!exchangeOnce(port, "/v1/health")) {
            ++samples.refused;
            continue;
        }
        samples.answeredMilliseconds.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    }
    return samples;
}

void localAPIHealthUnderLoad(benchmark::State& state, int clients, int requestsPerClient, std::string target) {
    auto server = LocalAPIServer::create(std::make_unique<DictationStore>(loadLibrary()), SystemClock::shared(),
                                         BackgroundPool::shared(), LocalAPIServer::Limits{});
    if (!server->setDatabaseAvailability(LocalAPIDatabaseAvailability::available)) {
        state.SkipWithError("the library could not be prepared");
        return;
    }
    server->apply(LocalAPIServer::Settings{0, loadToken, false, false});
    for (int attempt = 0; attempt < 500 && server->boundPort() == 0; ++attempt) {
        std::this_thread::sleep_for(10ms);
    }
    const std::uint16_t port = server->boundPort();
    double idle = 0;
    HealthSamples loaded;
    std::atomic<int> refusedReads = 0;
    for (auto _ : state) {
        idle = percentile99Milliseconds(healthLatencies(port, 200, [] { return false; }).answeredMilliseconds);
        std::atomic<int> running = clients;
        std::vector<std::thread> readers;
        for (int client = 0; client < clients; ++client) {
            readers.emplace_back([&] {
                for (int request = 0; request < requestsPerClient; ++request) {
                    refusedReads += exchangeOnce(port, target) ? 0 : 1;
                }
                --running;
            });
        }
        loaded = healthLatencies(port, 20, [&] { return running > 0; });
        for (std::thread& reader : readers) {
            reader.join();
        }
    }
    server->stopSynchronously();
    const double loadedP99 = percentile99Milliseconds(loaded.answeredMilliseconds);
    state.counters["health_p99_idle_ms"] = idle;
    state.counters["health_p99_loaded_ms"] = loadedP99;
    state.counters["health_refused"] = loaded.refused;
    state.counters["reads_refused"] = refusedReads.load();
    state.counters["goal_met"] = loadedP99 <= 50 && loaded.refused == 0 ? 1 : 0;
}

BENCHMARK_CAPTURE(localAPIHealthUnderLoad, search_20_clients, 20, 10, "/v1/search?q=nowhere&limit=100")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(localAPIHealthUnderLoad, meetings_50_clients, 50, 10, "/v1/meetings?limit=50")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tandrel::bench
