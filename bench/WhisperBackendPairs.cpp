// The Whisper backend's transcription of a 60 s espeak-ng recording (WAV reading, the model run
// and the result's shaping) beside raw whisper.cpp on the same samples, generated model and
// threads. Includes only whisper.rn's headers.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "BenchmarkFiles.hpp"
#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/Support/TaskTestSupport.hpp"
#include "ModelTestSupport/SpeechAudio.hpp"
#include "ModelTestSupport/TinyModels.hpp"
#include "TandrelApp/TemporaryArtifacts/WavReader.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"
#include "TandrelApp/Transcription/WhisperRunAsrBackend.hpp"
#include "whisper.h"

namespace tandrel::bench {
namespace {

constexpr int tokenBudget = 8;

// The model sits in a developer model folder, so the backend loads it without a download.
const std::filesystem::path& recording() {
    static const std::filesystem::path made = [] {
        const auto folder = benchmarkFolder() / "whisper-backend";
        std::filesystem::create_directories(folder);
        test::writeTinyWhisperModel(folder / "ggml-tiny.en.bin");
        ::setenv("TANDREL_WHISPER_MODEL_DIR", folder.c_str(), 1);
        WavWriter::writeWAV(
            test::samplesOfLength(
                test::spokenSamples("The quarterly planning meeting starts now. Please share your screens.", folder), 60.0),
            folder / "speech.wav");
        return folder / "speech.wav";
    }();
    return made;
}

void whisperBackend_bridge(benchmark::State& state) {
    const auto& file = recording();
    WhisperRunTranscriber::Options options = WhisperRunTranscriber::Options::standard();
    options.params.threads = benchmarkThreads;
    options.params.temperatureIncrement = 0.0f;
    options.params.maxTokensPerSegment = tokenBudget;
    WhisperRunAsrBackend backend(std::make_shared<WhisperRunTranscriber>(std::move(options)));
    testing::blockingWait(backend.prepare("tiny.en", {}), BackgroundPool::shared());
    for (auto _ : state) {
        benchmark::DoNotOptimize(testing::blockingWait(backend.transcribe({file, std::nullopt}), BackgroundPool::shared()));
    }
}

void quiet(wsp_ggml_log_level, const char*, void*) {}

void whisperBackend_raw(benchmark::State& state) {
    const auto& file = recording();
    const auto samples = WavReader::readFloatMonoWAV(file).samples;
    whisper_log_set(quiet, nullptr);
    whisper_context_params contextParams = whisper_context_default_params();
    contextParams.use_gpu = false;
    whisper_context* context =
        whisper_init_from_file_with_params((file.parent_path() / "ggml-tiny.en.bin").c_str(), contextParams);
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.n_threads = benchmarkThreads;
    params.language = "en";
    params.temperature_inc = 0.0f;
    params.max_tokens = tokenBudget;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    for (auto _ : state) {
        whisper_full(context, params, samples.data(), static_cast<int>(samples.size()));
        std::string text;
        for (int segment = 0; segment < whisper_full_n_segments(context); ++segment) {
            text += whisper_full_get_segment_text(context, segment);
        }
        benchmark::DoNotOptimize(text);
    }
    whisper_free(context);
}

BENCHMARK(whisperBackend_bridge)->Name("whisperBackend60s/bridge")->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(whisperBackend_raw)->Name("whisperBackend60s/raw")->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
}  // namespace tandrel::bench
