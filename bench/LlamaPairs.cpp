// LlamaBridge generation of 64 tokens beside the same llama.cpp calls made raw, on the same tiny
// generated GGUF. Includes only llama.rn's headers.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BenchmarkFiles.hpp"
#include "LlamaBridge/LlamaBridge.hpp"
#include "ModelTestSupport/TinyModels.hpp"
#include "llama.h"

namespace tandrel::bench {
namespace {

constexpr int tokens = 64;
constexpr const char* prompt = "<|im_start|>user\nSummarise the meeting.<|im_end|>\n<|im_start|>assistant\n";
// Seeded sampling rarely draws the end token from random weights, so both sides write 64 tokens.
constexpr float temperature = 0.8f;
constexpr std::uint32_t seed = 42;

const std::filesystem::path& model() {
    static const std::filesystem::path file = [] {
        auto path = benchmarkFolder() / "tiny.gguf";
        test::writeTinyLlamaModel(path);
        return path;
    }();
    return file;
}

void llamaGeneration_bridge(benchmark::State& state) {
    llama::ModelParams params = llama::LanguageModel::defaultParams();
    params.contextLength = 512;
    params.threads = benchmarkThreads;
    llama::LanguageModel language = llama::LanguageModel::load(model(), params);
    llama::SamplingParams sampling;
    sampling.maxTokens = tokens;
    sampling.temperature = temperature;
    sampling.seed = seed;
    std::size_t written = 0;
    for (auto _ : state) {
        const llama::Generation generation = language.generate(prompt, sampling);
        written += generation.tokens.size();
        benchmark::DoNotOptimize(generation.text);
    }
    state.counters["tokens"] = benchmark::Counter(static_cast<double>(written), benchmark::Counter::kAvgIterations);
}

void quiet(lm_ggml_log_level, const char*, void*) {}

void llamaGeneration_raw(benchmark::State& state) {
    llama_log_set(quiet, nullptr);
    llama_backend_init();
    llama_model_params modelParams = llama_model_default_params();
    modelParams.n_gpu_layers = 0;
    llama_model* loaded = llama_model_load_from_file(model().c_str(), modelParams);
    llama_context_params contextParams = llama_context_default_params();
    contextParams.n_ctx = 512;
    contextParams.n_batch = 512;
    contextParams.n_ubatch = 512;
    contextParams.n_threads = benchmarkThreads;
    contextParams.n_threads_batch = benchmarkThreads;
    contextParams.no_perf = true;
    llama_context* context = llama_init_from_model(loaded, contextParams);
    const llama_vocab* vocab = llama_model_get_vocab(loaded);
    const std::string text = prompt;
    std::size_t written = 0;
    for (auto _ : state) {
        llama_sampler* chain = llama_sampler_chain_init(llama_sampler_chain_default_params());
        llama_sampler_chain_add(chain, llama_sampler_init_top_k(40));
        llama_sampler_chain_add(chain, llama_sampler_init_top_p(0.95f, 1));
        llama_sampler_chain_add(chain, llama_sampler_init_min_p(0.05f, 1));
        llama_sampler_chain_add(chain, llama_sampler_init_temp(temperature));
        llama_sampler_chain_add(chain, llama_sampler_init_dist(seed));
        std::vector<llama_token> promptTokens(text.size() + 2);
        const int32_t count = llama_tokenize(vocab, text.data(), static_cast<int32_t>(text.size()), promptTokens.data(),
                                             static_cast<int32_t>(promptTokens.size()), true, true);
        promptTokens.resize(static_cast<size_t>(count));
        llama_memory_clear(llama_get_memory(context), true);
        llama_decode(context, llama_batch_get_one(promptTokens.data(), count));
        std::string output;
        for (int step = 0; step < tokens; ++step) {
            llama_token token = llama_sampler_sample(chain, context, -1);
            if (llama_vocab_is_eog(vocab, token)) {
                break;
            }
            char piece[64];
            const int32_t length = llama_token_to_piece(vocab, token, piece, sizeof piece, 0, false);
            output.append(piece, static_cast<size_t>(std::max(length, 0)));
            ++written;
            llama_decode(context, llama_batch_get_one(&token, 1));
        }
        benchmark::DoNotOptimize(output);
        llama_sampler_free(chain);
    }
    state.counters["tokens"] = benchmark::Counter(static_cast<double>(written), benchmark::Counter::kAvgIterations);
    llama_free(context);
    llama_model_free(loaded);
}

BENCHMARK(llamaGeneration_bridge)->Name("llamaGeneration64/bridge")->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(llamaGeneration_raw)->Name("llamaGeneration64/raw")->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
}  // namespace tandrel::bench
