// A local generation of 64 tokens through the engine (gate, actor, background pool, chat template)
// beside the same generation made straight through LlamaBridge, on the same tiny generated GGUF.
#include <benchmark/benchmark.h>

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

// The engine writes until the context is full: a context of the prompt plus 64 tokens makes it
// write 64, as the raw side is told to.
struct Shape {
    std::string prompt;
    int context = 0;
};
const Shape& shape() {
    static const Shape value = [] {
        llama::ModelParams params = llama::LanguageModel::defaultParams();
        params.contextLength = 512;
        llama::LanguageModel language = llama::LanguageModel::load(model(), params);
        Shape result;
        result.prompt = language.applyChatTemplate({{"system", system}, {"user", user}}, true, false);
        result.context = static_cast<int>(language.tokenize(result.prompt, true).size()) + tokens;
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
    for (auto _ : state) {
        benchmark::DoNotOptimize(testing::blockingWait(engine.generate(request), BackgroundPool::shared()));
    }
}

void localGeneration_raw(benchmark::State& state) {
    llama::ModelParams params = llama::LanguageModel::defaultParams();
    params.contextLength = shape().context;
    params.batchSize = shape().context;
    params.threads = benchmarkThreads;
    llama::LanguageModel language = llama::LanguageModel::load(model(), params);
    llama::SamplingParams sampling;
    sampling.maxTokens = tokens;
    sampling.temperature = 0.3f;
    sampling.topK = 40;
    sampling.topP = 0.9f;
    sampling.minP = 0.0f;
    sampling.repeatPenalty = 1.1f;
    sampling.repeatLastTokens = 64;
    sampling.seed = 42;
    for (auto _ : state) {
        const std::string prompt = language.applyChatTemplate({{"system", system}, {"user", user}}, true, false);
        benchmark::DoNotOptimize(language.generate(prompt, sampling).text);
        language.clearConversation();
    }
}

}  // namespace

BENCHMARK(localGeneration_bridge)->Name("localGeneration64/bridge")->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(localGeneration_raw)->Name("localGeneration64/raw")->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace tandrel::bench
