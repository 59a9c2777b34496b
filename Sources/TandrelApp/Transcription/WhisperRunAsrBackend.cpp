#include "TandrelApp/Transcription/WhisperRunAsrBackend.hpp"

#include <chrono>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/CancellationError.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "TandrelApp/ModelArtifacts/ModelStoreFiles.hpp"
#include "TandrelApp/Transcription/AsrBackendSupport.hpp"
#include "TandrelApp/Transcription/BackendOption.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

namespace fs = std::filesystem;
using Phase = ModelPreparationProgress::Phase;

// Downloads (when needed) and re-hashes the model, then loads its file; blocking.
std::shared_ptr<whisper::Recognizer> makeWhisperRun(const SpeechEngineModel& model, const EngineModelStore& store,
                                                    const AsrProgressCallback& progress, std::stop_token stop,
                                                    const DownloadEnvironment& environment)
{
    const fs::path folder = store.resolvedDirectory(progress, stop, environment);
    reportPreparationStep(progress, Phase::loading, "Loading Whisper model...");
    return std::make_shared<whisper::Recognizer>(
        whisper::Recognizer::load(folder / model.fileName(), whisper::ModelKind::whisper));
}

}  // namespace

WhisperRunTranscriber::TranscriberError::TranscriberError(Case errorCase, std::string description)
    : Error("WhisperRunTranscriber", static_cast<std::int64_t>(errorCase), std::move(description))
{
}

WhisperRunTranscriber::TranscriberError WhisperRunTranscriber::TranscriberError::transcriptionFailed(
    const std::string& message)
{
    return TranscriberError(Case::transcriptionFailed, "Transcription failed: " + message);
}

WhisperRunTranscriber::TranscriberError WhisperRunTranscriber::TranscriberError::notLoaded()
{
    return TranscriberError(Case::notLoaded, "WhisperRun model not loaded.");
}

WhisperRunTranscriber::Options WhisperRunTranscriber::Options::standard()
{
    Options options;
    options.resolveModel = [](const std::string& name) {
        return SpeechEngineModel::whisper(name, SpeechModelLocations::standard().modelCache);
    };
    return options;
}

WhisperRunTranscriber::WhisperRunTranscriber(Options options)
    : Actor("com.pavik.tandrel.whisper-run"), options_(std::move(options))
{
}

Task<void> WhisperRunTranscriber::loadModel(std::string modelName, AsrProgressCallback progress)
{
    return loadOn(*this, std::move(modelName), std::move(progress));
}

Task<std::pair<std::string, double>> WhisperRunTranscriber::transcribe(fs::path wavURL)
{
    return transcribeOn(*this, std::move(wavURL));
}

Task<void> WhisperRunTranscriber::warmup() { return warmupOn(*this); }

Task<void> WhisperRunTranscriber::unload() { return unloadOn(*this); }

bool WhisperRunTranscriber::isModelDownloaded(const std::string& modelName) const
{
    return options_.resolveModel(modelName)->store().isAvailableLocally();
}

void WhisperRunTranscriber::deleteModel(const std::string& modelName) const
{
    try {
        model_store::removeQuietly(options_.resolveModel(modelName)->folder());
    } catch (...) {
        // The folder stays; the next download replaces what it must.
    }
}

Task<void> WhisperRunTranscriber::loadOn(WhisperRunTranscriber& self, std::string modelName, AsrProgressCallback progress)
{
    co_await self.executor().schedule();
    const auto model = self.options_.resolveModel(modelName);
    const std::string folderName = SpeechEngineModel::whisperFolderName(modelName);
    if (self.loadedModel_ == folderName && self.whisperRun_) {
        co_return;
    }
    Log::whisperRun().publicNotice("loading_model");
    const bool onDisk = model->store().isAvailableLocally();
    const std::stop_token stop = currentStopToken();
    std::shared_ptr<whisper::Recognizer> recognizer;
    std::exception_ptr failure;
    co_await BackgroundPool::shared().schedule();
    try {
        recognizer = makeWhisperRun(*model, model->store(), progress, stop, self.options_.download);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (stop.stop_requested() || isCancellation(failure)) {
            co_await self.executor().schedule();
            throw CancellationError();
        }
        if (!onDisk) {
            std::rethrow_exception(failure);
        }
        // Files on disk that cannot be loaded (or no longer match their digests) are damaged:
        // fetched once more from scratch.
        self.deleteModel(modelName);
        recognizer = makeWhisperRun(*model, model->storeWithCheckingStatus("Repairing Whisper model files..."), progress,
                                    stop, self.options_.download);
    }
    co_await self.executor().schedule();
    self.whisperRun_ = std::move(recognizer);
    self.loadedModel_ = folderName;
    Log::whisperRun().publicNotice("model_ready");
}

std::string WhisperRunTranscriber::transcribeSamples(const std::vector<float>& samples)
{
    whisper::TranscriptionParams params = options_.params;
    // English-only models take no language; the others detect it themselves.
    const bool englishOnly = loadedModel_ && loadedModel_->size() > 3 && loadedModel_->ends_with(".en");
    params.language = englishOnly ? "en" : "auto";
    std::string text;
    for (const auto& segment : whisperRun_->transcribe(samples, params, currentStopToken())) {
        const std::string piece = trimmedTranscript(segment.text);
        if (!piece.empty()) {
            text += (text.empty() ? "" : " ") + piece;
        }
    }
    return text;
}

Task<std::pair<std::string, double>> WhisperRunTranscriber::transcribeOn(WhisperRunTranscriber& self, fs::path wavURL)
{
    co_await self.executor().schedule();
    if (!self.whisperRun_) {
        throw TranscriberError::notLoaded();
    }
    const auto started = std::chrono::steady_clock::now();
    std::string text;
    co_await BackgroundPool::shared().schedule();
    std::exception_ptr failure;
    try {
        const auto samples = readSpeechSamples(wavURL);
        if (!isDigitalSilence(samples)) {
            text = self.transcribeSamples(samples);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_await self.executor().schedule();
    rethrowFailure(failure);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    co_return std::pair{trimmedTranscript(text), elapsed};
}

Task<void> WhisperRunTranscriber::warmupOn(WhisperRunTranscriber& self)
{
    co_await self.executor().schedule();
    if (!self.whisperRun_) {
        co_return;
    }
    const auto started = std::chrono::steady_clock::now();
    co_await BackgroundPool::shared().schedule();
    std::exception_ptr failure;
    try {
        self.transcribeSamples(std::vector<float>(whisper::sampleRate, 0.0f));
    } catch (...) {
        failure = std::current_exception();
    }
    co_await self.executor().schedule();
    rethrowFailure(failure);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    Log::whisperRun().publicNotice("warmup_completed", {LogPublicField::milliseconds("elapsed_ms", elapsed.count())});
}

Task<void> WhisperRunTranscriber::unloadOn(WhisperRunTranscriber& self)
{
    co_await self.executor().schedule();
    self.whisperRun_.reset();
    self.loadedModel_.reset();
}

WhisperRunAsrBackend::WhisperRunAsrBackend(std::shared_ptr<WhisperRunTranscriber> transcriber)
    : Actor("com.pavik.tandrel.asr-backend.whisper"), transcriber_(std::move(transcriber))
{
}

Task<void> WhisperRunAsrBackend::prepare(std::string model, AsrProgressCallback progress)
{
    return prepareOn(*this, std::move(model), std::move(progress));
}

Task<SpeechTranscriptionResult> WhisperRunAsrBackend::transcribe(AsrRequest request)
{
    return transcribeOn(*this, std::move(request));
}

Task<void> WhisperRunAsrBackend::unload() { return unloadOn(*this); }

Task<void> WhisperRunAsrBackend::prepareOn(WhisperRunAsrBackend& self, std::string model, AsrProgressCallback progress)
{
    co_await self.executor().schedule();
    AsrBackendModelValidation::requireSupported(model, "whisper");
    co_await self.transcriber_->loadModel(model, progress);
    Log::app().publicNotice("whisperrun_warmup_running_silent_audio_for_coreml_compilation");
    reportPreparationStep(progress, Phase::warming, "Warming up Whisper...");
    co_await self.transcriber_->warmup();
    Log::app().publicNotice("whisperrun_warmup_complete");
}

Task<SpeechTranscriptionResult> WhisperRunAsrBackend::transcribeOn(WhisperRunAsrBackend& self, AsrRequest request)
{
    co_await self.executor().schedule();
    Log::app().publicNotice("transcribing_with_whisperrun");
    const auto [rawText, seconds] = co_await self.transcriber_->transcribe(request.audioURL);
    co_return completedTranscription("whisperrun", rawText, seconds);
}

Task<void> WhisperRunAsrBackend::unloadOn(WhisperRunAsrBackend& self)
{
    co_await self.executor().schedule();
    co_await self.transcriber_->unload();
}

}  // namespace tandrel
