// A local generation through the engine (gate, actor, background pool, chat template) beside the
// same generation made straight through LlamaBridge, on the same tiny generated GGUF. The engine
// has no length limit of its own: it writes until the context is full. The context is asked for
// as the prompt plus 64 tokens, which llama.cpp rounds up to its context granularity; the raw side
// is told to write exactly as many tokens as that context leaves.
#include <benchmark/benchmark.h>

#include <future>
#include <string>

#include "BenchmarkFiles.hpp"
#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/Support/TaskTestSupport.hpp"
#include "Concurrency/SystemClock.hpp"
#include "LlamaBridge/LlamaBridge.hpp"
#include "ModelTestSupport/TinyModels.hpp"
#include "TandrelApp/LocalLLM/LocalLLMEngine.hpp"

namespace tandrel::bench {
namespace {

constexpr int tokens = 64;
constexpr const char* system = "You write meeting notes.";
constexpr const char* user = "Summarise the meeting.";

const std::filesystem::path& model() {
    static const std::filesystem::path file = [] {
        auto path = benchmarkFolder() / "engine-tiny.gguf";
        test::writeTinyLlamaModel(path);
        return path;
    }();
    return file;
}

struct Shape {
    std::string prompt;
    int context = 0;
    int promptTokens = 0;
};
const Shape& shape() {
    static const Shape value = [] {
        llama::ModelParams params = llama::LanguageModel::defaultParams();
        params.contextLength = 512;
        llama::LanguageModel language = llama::LanguageModel::load(model(), params);
        Shape result;
        result.prompt = language.applyChatTemplate({{"system", system}, {"user", user}}, true, false);
        result.promptTokens = static_cast<int>(language.tokenize(result.prompt, true).size());
        result.context = result.promptTokens + tokens;
        return result;
    }();
    return value;
}

void localGeneration_bridge(benchmark::State& state) {
    LocalLLMEngine engine(SystemClock::shared(), benchmarkThreads);
    LocalLLMEngine::Request request;
    request.modelURL = model();
    request.contextTokens = shape().context;
    request.system = system;
    request.user = user;
    // The first request loads the model; the pair compares generations only.
    testing::blockingWait(engine.generate(request), BackgroundPool::shared());
    for (auto _ : state) {
        benchmark::DoNotOptimize(testing::blockingWait(engine.generate(request), BackgroundPool::shared()));
    }
    state.counters["loads"] = static_cast<double>(engine.loadCount());
}

void localGeneration_raw(benchmark::State& state) {
    llama::ModelParams params = llama::LanguageModel::defaultParams();
    params.contextLength = shape().context;
    params.batchSize = shape().context;
    params.threads = benchmarkThreads;
    llama::LanguageModel language = llama::LanguageModel::load(model(), params);
    llama::SamplingParams sampling;
    sampling.maxTokens = language.contextLength() - shape().promptTokens;
    state.counters["tokens"] = sampling.maxTokens;
    sampling.temperature = 0.3f;
    sampling.topK = 40;
    sampling.topP = 0.9f;
    sampling.minP = 0.0f;
    sampling.repeatPenalty = 1.1f;
    sampling.repeatLastTokens = 64;
    sampling.seed = 42;
    // On a background pool thread, where the engine generates too: the runtime's speed differs
    // between threads, and the pair measures the engine, not the thread.
    for (auto _ : state) {
        std::promise<void> done;
        BackgroundPool::shared().post([&] {
            const std::string prompt = language.applyChatTemplate({{"system", system}, {"user", user}}, true, false);
            benchmark::DoNotOptimize(language.generate(prompt, sampling).text);
            language.clearConversation();
            done.set_value();
        });
        done.get_future().wait();
    }
}

}  // namespace

BENCHMARK(localGeneration_bridge)->Name("localGeneration/bridge")->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(localGeneration_raw)->Name("localGeneration/raw")->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace tandrel::bench
