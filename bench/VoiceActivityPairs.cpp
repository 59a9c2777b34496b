// The voice-activity model's silence check of a 60 s espeak-ng recording (WAV reading, framing and
// the recurrent state) beside the same file read and run frame by frame through the bare session.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchmarkFiles.hpp"
#include "ModelTestSupport/SpeechAudio.hpp"
#include "ONNXRuntimeBridge/ONNXRuntimeBridge.hpp"
#include "TandrelApp/TemporaryArtifacts/WavReader.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"
#include "TandrelApp/VoiceActivity/VadManager.hpp"

namespace tandrel::bench {
namespace {

const std::filesystem::path& recording() {
    static const std::filesystem::path made = [] {
        const auto folder = benchmarkFolder() / "voice-activity";
        std::filesystem::create_directories(folder);
        WavWriter::writeWAV(
            test::samplesOfLength(test::spokenSamples("Let us go through the open items before the break.", folder), 60.0),
            folder / "speech.wav");
        return folder / "speech.wav";
    }();
    return made;
}

void voiceActivity_bridge(benchmark::State& state) {
    const auto manager = VadManager::load({VELLORO_ONNXRUNTIME_LIBRARY, {VELLORO_SILERO_VAD_DIR}});
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager->processFile(recording()));
    }
}

void voiceActivity_raw(benchmark::State& state) {
    auto session = onnx::Session::open(onnx::Runtime::load(VELLORO_ONNXRUNTIME_LIBRARY),
                                       std::filesystem::path(VELLORO_SILERO_VAD_DIR) / VadManager::modelFileName);
    for (auto _ : state) {
        std::vector<float> samples = WavReader::readFloatMonoWAV(recording()).samples;
        samples.resize((samples.size() + 511) / 512 * 512, 0.0f);
        std::vector<float> recurrent(256, 0.0f);
        std::vector<float> probabilities;
        for (std::size_t start = 0; start < samples.size(); start += 512) {
            const auto outputs = session.run({{"input", {1, 512}, std::vector<float>(samples.begin() + start, samples.begin() + start + 512)},
                                              {"state", {2, 1, 128}, recurrent},
                                              {"sr", {}, std::vector<std::int64_t>{16000}}},
                                             {"output", "stateN"});
            probabilities.push_back(outputs[0].floats()[0]);
            recurrent = outputs[1].floats();
        }
        benchmark::DoNotOptimize(probabilities);
    }
}

BENCHMARK(voiceActivity_bridge)->Name("voiceActivity60s/bridge")->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(voiceActivity_raw)->Name("voiceActivity60s/raw")->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
}  // namespace tandrel::bench
