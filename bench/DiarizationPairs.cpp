// The offline diarizer over 60 s of two alternating espeak-ng voices (windows, masks, clustering,
// the timeline) beside the model runs it makes, done directly through the ONNX bridge: one
// segmentation run per window and one embedding run per window with speech.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "BenchmarkFiles.hpp"
#include "ModelTestSupport/SpeechAudio.hpp"
#include "ModelTestSupport/TinyDiarizationModels.hpp"
#include "ONNXRuntimeBridge/ONNXRuntimeBridge.hpp"
#include "SpeakerDiarizationKit/OfflineDiarizer.hpp"

namespace tandrel::bench {
namespace {

struct Recording {
    std::filesystem::path models;
    std::vector<float> samples;
};

const Recording& recording() {
    static const Recording made = [] {
        const auto folder = benchmarkFolder() / "diarization";
        std::filesystem::create_directories(folder);
        test::writeTinyDiarizationModels(folder);
        std::vector<test::SpokenTurn> turns;
        for (int turn = 0; turn < 12; ++turn) {
            turns.push_back({turn % 2 == 0 ? "en" : "en+f3",
                             "The quarterly planning meeting starts now, please share your screens with everybody."});
        }
        test::spokenConversation(turns, folder / "conversation.wav", folder);
        std::vector<float> samples = readDiarizationSamples(folder / "conversation.wav");
        samples.resize(60 * test::sampleRate);
        return Recording{folder, std::move(samples)};
    }();
    return made;
}

const bool goal = registerPairGoal("diarization60s", 1.3);

void diarization_bridge(benchmark::State& state) {
    const Recording& input = recording();
    OfflineDiarizerConfig config = OfflineDiarizerConfig::defaultConfig();
    config.exclusiveSegments = true;
    OfflineDiarizer diarizer(config);
    diarizer.initialize(OfflineDiarizerModels::load(input.models, VELLORO_ONNXRUNTIME_LIBRARY));
    for (auto _ : state) {
        benchmark::DoNotOptimize(diarizer.process(input.samples));
    }
}

void diarization_raw(benchmark::State& state) {
    const Recording& input = recording();
    const auto runtime = onnx::Runtime::load(VELLORO_ONNXRUNTIME_LIBRARY);
    onnx::Session segmentation = onnx::Session::open(runtime, input.models / "segmentation.onnx");
    onnx::Session embedding = onnx::Session::open(runtime, input.models / "embedding.onnx");
    const int window = test::TinyDiarizationShape().windowSamples;
    const int step = window / 10;
    for (auto _ : state) {
        for (std::size_t start = 0; start + static_cast<std::size_t>(window) <= input.samples.size() + static_cast<std::size_t>(step);
             start += static_cast<std::size_t>(step)) {
            std::vector<float> chunk(static_cast<std::size_t>(window), 0.0F);
            for (std::size_t i = 0; i < chunk.size() && start + i < input.samples.size(); ++i) {
                chunk[i] = input.samples[start + i];
            }
            const std::vector<std::int64_t> shape{1, 1, window};
            benchmark::DoNotOptimize(segmentation.run({{"waveform", shape, chunk}}));
            benchmark::DoNotOptimize(embedding.run({{"waveform", shape, chunk}}));
        }
    }
}

BENCHMARK(diarization_bridge)->Name("diarization60s/bridge")->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(diarization_raw)->Name("diarization60s/raw")->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
}  // namespace tandrel::bench
