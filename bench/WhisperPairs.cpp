// WhisperBridge transcription of 10 s of espeak-ng speech beside the same whisper.cpp calls made
// raw, on the same tiny generated model. Includes only whisper.rn's headers.
#include <benchmark/benchmark.h>

#include <chrono>
#include <stop_token>
#include <thread>
#include <vector>

#include "BenchmarkFiles.hpp"
#include "ModelTestSupport/SpeechAudio.hpp"
#include "ModelTestSupport/TinyModels.hpp"
#include "WhisperBridge/WhisperBridge.hpp"
#include "whisper.h"

namespace tandrel::bench {
namespace {

constexpr int tokenBudget = 8;

struct WhisperInputs {
    std::filesystem::path model;
    std::vector<float> speech;
};

const WhisperInputs& inputs() {
    static const WhisperInputs made = [] {
        WhisperInputs result{benchmarkFolder() / "tiny-whisper.bin", {}};
        test::writeTinyWhisperModel(result.model);
        result.speech = test::samplesOfLength(
            test::spokenSamples("The quarterly planning meeting starts now. Please share your screens and your notes.",
                                benchmarkFolder()),
            10.0);
        return result;
    }();
    return made;
}

void whisperTranscription_bridge(benchmark::State& state) {
    whisper::Recognizer recognizer = whisper::Recognizer::load(inputs().model, whisper::ModelKind::whisper);
    whisper::TranscriptionParams params = whisper::Recognizer::defaultParams();
    params.threads = benchmarkThreads;
    params.temperatureIncrement = 0.0f;
    params.maxTokensPerSegment = tokenBudget;
    for (auto _ : state) {
        benchmark::DoNotOptimize(recognizer.transcribe(inputs().speech, params));
    }
}

void quiet(wsp_ggml_log_level, const char*, void*) {}

void whisperTranscription_raw(benchmark::State& state) {
    whisper_log_set(quiet, nullptr);
    whisper_context_params contextParams = whisper_context_default_params();
    contextParams.use_gpu = false;
    whisper_context* context = whisper_init_from_file_with_params(inputs().model.c_str(), contextParams);
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.n_threads = benchmarkThreads;
    params.language = "en";
    params.temperature_inc = 0.0f;
    params.max_tokens = tokenBudget;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    for (auto _ : state) {
        whisper_full(context, params, inputs().speech.data(), static_cast<int>(inputs().speech.size()));
        // What the bridge reads back, so that both sides do the same work.
        std::vector<std::string> texts;
        for (int segment = 0; segment < whisper_full_n_segments(context); ++segment) {
            texts.emplace_back(whisper_full_get_segment_text(context, segment));
            for (int token = 0; token < whisper_full_n_tokens(context, segment); ++token) {
                texts.emplace_back(whisper_full_get_token_text(context, segment, token));
                benchmark::DoNotOptimize(whisper_full_get_token_p(context, segment, token));
            }
        }
        benchmark::DoNotOptimize(texts);
    }
    whisper_free(context);
}

// How long a transcription takes to return once its stop token is triggered in the middle of a
// run with every temperature fallback (seconds of work on random weights). The goal is 100 ms.
void whisperStopLatency(benchmark::State& state) {
    whisper::Recognizer recognizer = whisper::Recognizer::load(inputs().model, whisper::ModelKind::whisper);
    whisper::TranscriptionParams params = whisper::Recognizer::defaultParams();
    params.threads = benchmarkThreads;
    for (auto _ : state) {
        std::stop_source stop;
        std::chrono::steady_clock::time_point requested;
        std::jthread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            requested = std::chrono::steady_clock::now();
            stop.request_stop();
        });
        try {
            recognizer.transcribe(inputs().speech, params, stop.get_token());
        } catch (const whisper::WhisperBridgeError&) {
        }
        const auto returned = std::chrono::steady_clock::now();
        canceller.join();
        state.SetIterationTime(std::chrono::duration<double>(returned - requested).count());
    }
}

BENCHMARK(whisperTranscription_bridge)->Name("whisperTranscription10s/bridge")->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(whisperTranscription_raw)->Name("whisperTranscription10s/raw")->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(whisperStopLatency)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

}  // namespace
}  // namespace tandrel::bench
