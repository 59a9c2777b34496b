#include "TandrelApp/Transcription/Qwen3AsrBackend.hpp"

#include <chrono>
#include <vector>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/CancellationError.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "TandrelApp/Transcription/AsrBackendSupport.hpp"
#include "TandrelApp/Transcription/BackendOption.hpp"
#include "TandrelApp/Transcription/SpeechEngineModels.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

namespace fs = std::filesystem;
using Phase = ModelPreparationProgress::Phase;

constexpr const char* displayName = "Qwen3 ASR";

Error unavailable()
{
    return Error("Qwen3AsrTranscriber", 2,
                 "Qwen3 ASR can't run on Linux yet: its model is published only in Core ML form, and neither ONNX "
                 "Runtime nor llama.cpp in this build loads it. Choose Parakeet or Whisper instead.");
}

}  // namespace

Qwen3Runtime Qwen3Runtime::standard()
{
    Qwen3Runtime runtime;
    runtime.defaultCacheDirectory = [] { return SpeechModelLocations::standard().modelCache / "qwen3-asr-0.6b"; };
    runtime.modelsExist = [](const fs::path&) { return false; };
    runtime.download = [](bool, const SonvikToolkitProgressHandler&, std::stop_token) -> fs::path { throw unavailable(); };
    runtime.load = [](const fs::path&) -> std::shared_ptr<Qwen3Recognizer> { throw unavailable(); };
    return runtime;
}

Qwen3AsrTranscriber::TranscriberError::TranscriberError(std::string description)
    : Error("Qwen3AsrTranscriber", 1, std::move(description))
{
}

Qwen3AsrTranscriber::TranscriberError Qwen3AsrTranscriber::TranscriberError::notLoaded()
{
    return TranscriberError("Qwen3 ASR models not loaded. Call loadModels() first.");
}

Qwen3AsrTranscriber::Qwen3AsrTranscriber(Qwen3Runtime runtime)
    : Actor("com.pavik.tandrel.qwen3-asr"), runtime_(std::move(runtime))
{
}

Task<void> Qwen3AsrTranscriber::loadModels(AsrProgressCallback progress) { return loadOn(*this, std::move(progress)); }

Task<std::pair<std::string, double>> Qwen3AsrTranscriber::transcribe(fs::path wavURL)
{
    return transcribeOn(*this, std::move(wavURL));
}

Task<void> Qwen3AsrTranscriber::unload() { return unloadOn(*this); }

Task<void> Qwen3AsrTranscriber::loadOn(Qwen3AsrTranscriber& self, AsrProgressCallback progress)
{
    co_await self.executor().schedule();
    if (self.manager_) {
        co_return;
    }
    Log::qwen3Asr().publicNotice("downloading_loading_models");
    const Qwen3Runtime runtime = self.runtime_;
    const std::stop_token stop = currentStopToken();
    SonvikToolkitProgressHandler toolkitProgress;
    if (progress) {
        toolkitProgress = [progress](const SonvikToolkitProgress& value) {
            if (const auto mapped = SonvikProgressMapper::map(value, std::string(displayName))) {
                progress(*mapped);
            }
        };
    }
    co_await BackgroundPool::shared().schedule();
    const bool existed = runtime.modelsExist(runtime.defaultCacheDirectory());
    const fs::path folder = runtime.download(false, toolkitProgress, stop);
    reportPreparationStep(progress, Phase::loading, "Loading Qwen3 ASR...");
    std::shared_ptr<Qwen3Recognizer> recognizer;
    try {
        recognizer = runtime.load(folder);
    } catch (...) {
        if (stop.stop_requested()) {
            throw CancellationError();
        }
        if (!existed) {
            throw;
        }
    }
    if (!recognizer) {
        // Files that were there before this load and fail to load are damaged: one forced download.
        reportPreparationStep(progress, Phase::checking, "Repairing Qwen3 ASR model files...");
        const fs::path repaired = runtime.download(true, toolkitProgress, stop);
        reportPreparationStep(progress, Phase::loading, "Loading Qwen3 ASR...");
        recognizer = runtime.load(repaired);
    }
    Log::qwen3Asr().publicNotice("models_loaded_running_warmup_inference");
    reportPreparationStep(progress, Phase::warming, "Warming up Qwen3 ASR...");
    const std::vector<float> silence(16000, 0.0f);
    recognizer->transcribe(silence, std::nullopt, maxNewTokens, stop);
    co_await self.executor().schedule();
    self.manager_ = std::move(recognizer);
    Log::qwen3Asr().publicNotice("warmup_complete_ready");
}

Task<std::pair<std::string, double>> Qwen3AsrTranscriber::transcribeOn(Qwen3AsrTranscriber& self, fs::path wavURL)
{
    co_await self.executor().schedule();
    if (!self.manager_) {
        throw TranscriberError::notLoaded();
    }
    const auto recognizer = self.manager_;
    const std::stop_token stop = currentStopToken();
    co_await BackgroundPool::shared().schedule();
    const auto started = std::chrono::steady_clock::now();
    std::string text;
    std::exception_ptr failure;
    try {
        text = recognizer->transcribe(readSpeechSamples(wavURL), std::nullopt, maxNewTokens, stop);
    } catch (...) {
        failure = std::current_exception();
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    co_await self.executor().schedule();
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return std::pair{std::move(text), elapsed};
}

Task<void> Qwen3AsrTranscriber::unloadOn(Qwen3AsrTranscriber& self)
{
    co_await self.executor().schedule();
    self.manager_.reset();
}

Qwen3AsrBackend::Qwen3AsrBackend(std::shared_ptr<Qwen3AsrTranscriber> transcriber)
    : Actor("com.pavik.tandrel.asr-backend.qwen"), transcriber_(std::move(transcriber))
{
}

Task<void> Qwen3AsrBackend::prepare(std::string model, AsrProgressCallback progress)
{
    return prepareOn(*this, std::move(model), std::move(progress));
}

Task<void> Qwen3AsrBackend::prepareOn(Qwen3AsrBackend& self, std::string model, AsrProgressCallback progress)
{
    co_await self.executor().schedule();
    AsrBackendModelValidation::requireSupported(model, "qwen");
    co_await self.transcriber_->loadModels(std::move(progress));
}

Task<SpeechTranscriptionResult> Qwen3AsrBackend::transcribe(AsrRequest request)
{
    return transcribeOn(*this, std::move(request));
}

Task<SpeechTranscriptionResult> Qwen3AsrBackend::transcribeOn(Qwen3AsrBackend& self, AsrRequest request)
{
    co_await self.executor().schedule();
    Log::app().publicNotice("transcribing_with_qwen3_asr");
    const auto [rawText, seconds] = co_await self.transcriber_->transcribe(request.audioURL);
    co_return completedTranscription("qwen3_asr", rawText, seconds);
}

Task<void> Qwen3AsrBackend::unload() { return transcriber_->unload(); }

}  // namespace tandrel
