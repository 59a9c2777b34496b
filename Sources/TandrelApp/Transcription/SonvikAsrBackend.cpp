#include "TandrelApp/Transcription/SonvikAsrBackend.hpp"

#include <chrono>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/CancellationError.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "TandrelApp/ModelArtifacts/ModelStoreFiles.hpp"
#include "TandrelApp/Transcription/AsrBackendSupport.hpp"
#include "TandrelApp/Transcription/BackendOption.hpp"
#include "TandrelApp/Transcription/SonvikProgressMapper.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

namespace fs = std::filesystem;
using Phase = ModelPreparationProgress::Phase;

// The store's steps in the toolkit's terms: its listing is the size check, its download the
// first half of the fraction, its compile step the verification; everything else stays silent.
ModelPreparationProgressHandler toolkitProgress(const AsrProgressCallback& progress, const std::string& name)
{
    if (!progress) {
        return {};
    }
    return [progress, name](const ModelPreparationProgress& value) {
        SonvikToolkitProgress toolkit;
        switch (value.phase) {
        case Phase::checking:
            toolkit.phase = SonvikToolkitProgress::Phase::listing;
            break;
        case Phase::downloading:
            toolkit.phase = SonvikToolkitProgress::Phase::downloading;
            toolkit.fractionCompleted = value.fraction.value_or(0) / 2;
            toolkit.totalFiles = 1;
            toolkit.completedFiles = value.fraction.value_or(0) >= 1 ? 1 : 0;
            break;
        case Phase::verifying:
            toolkit.phase = SonvikToolkitProgress::Phase::compiling;
            break;
        default:
            return;
        }
        if (const auto mapped = SonvikProgressMapper::map(toolkit, name)) {
            progress(*mapped);
        }
    };
}

}  // namespace

SonvikTranscriber::TranscriberError::TranscriberError(std::string description)
    : Error("SonvikTranscriber", 1, std::move(description))
{
}

SonvikTranscriber::TranscriberError SonvikTranscriber::TranscriberError::notLoaded()
{
    return TranscriberError("Sonvik models not loaded. Call loadModels() first.");
}

SonvikTranscriber::Options SonvikTranscriber::Options::standard()
{
    Options options;
    options.resolveModel = [](int version) {
        return SpeechEngineModel::parakeet(version, SpeechModelLocations::standard().modelCache);
    };
    return options;
}

SonvikTranscriber::SonvikTranscriber(Options options) : Actor("com.pavik.tandrel.sonvik"), options_(std::move(options)) {}

Task<void> SonvikTranscriber::loadModels(int version, AsrProgressCallback progress)
{
    return loadOn(*this, version, std::move(progress));
}

Task<SpeechTranscriptionResult> SonvikTranscriber::transcribe(fs::path audioURL)
{
    return transcribeOn(*this, std::move(audioURL));
}

Task<void> SonvikTranscriber::unload() { return unloadOn(*this); }

Task<void> SonvikTranscriber::loadOn(SonvikTranscriber& self, int version, AsrProgressCallback progress)
{
    co_await self.executor().schedule();
    if (self.loadedVersion_ == version && self.asrManager_) {
        co_return;
    }
    Log::sonvik().publicNotice("downloading_loading_models_version");
    const auto model = self.options_.resolveModel(version);
    const std::string name = "Parakeet v" + std::to_string(version);
    const bool wasComplete = model->store().isAvailableLocally();
    const auto callback = toolkitProgress(progress, name);
    const std::stop_token stop = currentStopToken();
    co_await BackgroundPool::shared().schedule();
    fs::path folder;
    std::exception_ptr failure;
    try {
        folder = model->store().resolvedDirectory(callback, stop, self.options_.download);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (stop.stop_requested() || isCancellation(failure)) {
            throw CancellationError();
        }
        if (!wasComplete) {
            std::rethrow_exception(failure);
        }
        // Files that were complete but no longer match their digests: one fresh download.
        reportPreparationStep(progress, Phase::checking, "Repairing " + name + " model files...");
        model_store::removeQuietly(model->folder());
        folder = model->store().resolvedDirectory(callback, stop, self.options_.download);
    }
    reportPreparationStep(progress, Phase::loading, "Loading " + name + "...");
    auto recognizer = std::make_shared<whisper::Recognizer>(
        whisper::Recognizer::load(folder / model->fileName(), whisper::ModelKind::parakeet));
    co_await self.executor().schedule();
    self.asrManager_ = std::move(recognizer);
    self.loadedVersion_ = version;
    Log::sonvik().publicNotice("models_ready");
}

Task<SpeechTranscriptionResult> SonvikTranscriber::transcribeOn(SonvikTranscriber& self, fs::path audioURL)
{
    co_await self.executor().schedule();
    if (!self.asrManager_) {
        throw TranscriberError::notLoaded();
    }
    const auto recognizer = self.asrManager_;
    const int threads = self.options_.threads;
    co_await BackgroundPool::shared().schedule();
    const auto started = std::chrono::steady_clock::now();
    std::vector<whisper::Segment> segments;
    double duration = 0;
    std::exception_ptr failure;
    try {
        const auto samples = readSpeechSamples(audioURL);
        duration = static_cast<double>(samples.size()) / whisper::sampleRate;
        whisper::TranscriptionParams params = whisper::Recognizer::defaultParams();
        params.threads = threads;
        if (!isDigitalSilence(samples)) {
            segments = recognizer->transcribe(samples, params, currentStopToken());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    co_await self.executor().schedule();
    rethrowFailure(failure);
    SpeechTranscriptionResult result;
    std::string joined;
    for (const auto& segment : segments) {
        const std::string text = trimmedTranscript(segment.text);
        if (text.empty()) {
            continue;
        }
        joined += (joined.empty() ? "" : " ") + text;
        result.segments.push_back({segment.startSeconds, segment.endSeconds, text});
    }
    result.text = trimmedTranscript(joined);
    Log::app().publicNotice("asr_completed",
                            {LogPublicField::constant("backend", "sonvik"),
                             LogPublicField::count("characters", characterCount(result.text)),
                             LogPublicField::count("segments", static_cast<std::int64_t>(result.segments.size())),
                             LogPublicField::milliseconds("inference_ms", elapsed),
                             LogPublicField::flag("empty", result.text.empty())});
    if (result.segments.empty() && !result.text.empty()) {
        result.segments.push_back({0, duration, result.text});
    }
    co_return result;
}

Task<void> SonvikTranscriber::unloadOn(SonvikTranscriber& self)
{
    co_await self.executor().schedule();
    self.asrManager_.reset();
    self.loadedVersion_.reset();
}

SonvikAsrBackend::SonvikAsrBackend(std::shared_ptr<SonvikTranscriber> transcriber)
    : Actor("com.pavik.tandrel.asr-backend.sonvik"), transcriber_(std::move(transcriber))
{
}

int SonvikAsrBackend::parakeetVersion(const std::string& model) { return model.find("v2") != std::string::npos ? 2 : 3; }

Task<void> SonvikAsrBackend::prepare(std::string model, AsrProgressCallback progress)
{
    return prepareOn(*this, std::move(model), std::move(progress));
}

Task<void> SonvikAsrBackend::prepareOn(SonvikAsrBackend& self, std::string model, AsrProgressCallback progress)
{
    co_await self.executor().schedule();
    AsrBackendModelValidation::requireSupported(model, "sonvik");
    co_await self.transcriber_->loadModels(parakeetVersion(model), std::move(progress));
}

Task<SpeechTranscriptionResult> SonvikAsrBackend::transcribe(AsrRequest request)
{
    Log::app().publicNotice("transcribing_with_sonvik");
    return transcriber_->transcribe(std::move(request.audioURL));
}

Task<void> SonvikAsrBackend::unload() { return transcriber_->unload(); }

}  // namespace tandrel
