// A dictation's transcription and its clean-up chain with the optional post-processor.
#include <chrono>

#include "TandrelApp/TranscriptionCoordinator/TranscriptionCoordinator.hpp"
#include "TandrelApp/Transcripts/Qwen3PostProcessorConfig.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace fs = std::filesystem;

namespace {

bool verbose() { return Qwen3PostProcessorLogging::isVerboseEnabled(); }

std::int64_t characters(const std::string& text) { return static_cast<std::int64_t>(text.size()); }

void logSkipped(StaticText reason)
{
    if (verbose()) {
        Log::app().publicNotice("postprocessor_skipped", {LogPublicField::constant("reason", reason)});
    }
}

}  // namespace

Task<SpeechTranscriptionResult> TranscriptionCoordinator::transcribeDictation(
    fs::path url, BackendOption backend, CohereTranscribeLanguage cohereLanguage, bool enablePostProcessor,
    std::vector<nlohmann::json> customWords, std::optional<std::string> appContext)
{
    if (backend.backend == "cohere" && co_await fileHasSpeech(url) == std::optional<bool>(false)) {
        Log::app().publicNotice("vad_dictation_is_silent_skipping_cohere_transcription");
        co_return SpeechTranscriptionResult{};
    }
    SpeechTranscriptionResult cleaned = removeArtifacts(co_await transcribe(std::move(url), backend, cohereLanguage));
    if (!cleaned.text.empty() && verbose()) {
        Log::app().publicNotice("dictation_artifacts_removed", {LogPublicField::count("characters", characters(cleaned.text))});
    }
    std::optional<SpeechTranscriptionResult> processed =
        co_await postProcessDictationIfNeeded(cleaned, backend, enablePostProcessor, std::move(appContext));
    SpeechTranscriptionResult result = processed ? std::move(*processed) : removeFillersWithLogging(std::move(cleaned), *clock_);
    result = applyCustomWords(std::move(result), customWords);
    if (!result.text.empty() && verbose()) {
        Log::app().publicNotice("dictation_postprocessing_completed", {LogPublicField::count("characters", characters(result.text))});
    }
    co_return result;
}

Task<std::optional<SpeechTranscriptionResult>> TranscriptionCoordinator::postProcessDictationIfNeeded(
    SpeechTranscriptionResult result, BackendOption backend, bool enabled, std::optional<std::string> appContext)
{
    if (!enabled) {
        logSkipped("disabled");
        co_return std::nullopt;
    }
    if (result.text.empty()) {
        logSkipped("empty_input");
        co_return std::nullopt;
    }
    if (verbose()) {
        Log::app().publicNotice("postprocessor_started", {LogPublicField::constant("reason", "explicit_toggle"),
                                                          LogPublicField::count("input_characters", characters(result.text))});
    }
    const auto started = clock_->monotonicNow();
    std::string output;
    try {
        output = co_await qwen3PostProcessor()->process(result.text, std::move(appContext));
    } catch (...) {
        if (verbose()) {
            Log::app().publicNotice("postprocessor_fallback", {LogPublicField::constant("reason", "processing_failed")});
        }
        co_return std::nullopt;
    }
    output = trimmedWhitespace(output);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_->monotonicNow() - started).count();
    if (output.empty() && !Qwen3DeletionCueDetector::containsDeletionCue(result.text)) {
        if (verbose()) {
            Log::app().publicNotice("postprocessor_fallback", {LogPublicField::constant("reason", "empty_output"),
                                                               LogPublicField::milliseconds("elapsed_ms", elapsed)});
        }
        co_return std::nullopt;
    }
    if (verbose()) {
        Log::app().publicNotice("postprocessor_applied",
                                {LogPublicField::count("input_characters", characters(result.text)),
                                 LogPublicField::count("output_characters", characters(output)),
                                 LogPublicField::milliseconds("elapsed_ms", elapsed),
                                 LogPublicField::flag("empty", output.empty())});
    }
    if (postProcessorPairArtifact_) {
        (void)postProcessorPairArtifact_->append(result.text, output, postProcessorModelId_, backend.backend,
                                                 Date{clock_->wallNow()});
    }
    SpeechTranscriptionResult replacement{output, {}};
    if (!output.empty() && verbose()) {
        replacement.segments = std::move(result.segments);
    }
    co_return replacement;
}

Qwen3PostProcessorConfiguration TranscriptionCoordinator::postProcessorConfiguration() const
{
    return {postProcessorModelURL_, postProcessorSystemPrompt_, postProcessorArtifact_, postProcessorCacheDirectory_};
}

std::shared_ptr<DictationPostProcessor> TranscriptionCoordinator::qwen3PostProcessor()
{
    if (!qwen3PostProcessor_) {
        qwen3PostProcessor_ = makePostProcessor_(postProcessorConfiguration());
    }
    return qwen3PostProcessor_;
}

Task<void> TranscriptionCoordinator::setActivePostProcessor(PostProcessorOption option, std::string systemPrompt)
{
    postProcessorModelURL_ = option.cacheDirectory() / ".authenticated" / option.artifact.commit / option.artifact.filename;
    postProcessorArtifact_ = option.artifact;
    postProcessorCacheDirectory_ = option.cacheDirectory();
    postProcessorSystemPrompt_ = std::move(systemPrompt);
    postProcessorModelId_ = option.id;
    if (qwen3PostProcessor_) {
        co_await qwen3PostProcessor_->reconfigure(postProcessorConfiguration());
    }
}

Task<void> TranscriptionCoordinator::preloadPostProcessorIfNeeded(bool enabled)
{
    if (!enabled) {
        co_return;
    }
    try {
        co_await qwen3PostProcessor()->loadManager();
    } catch (...) {
        if (verbose()) {
            Log::app().publicNotice("postprocessor_preload_failed");
        }
    }
}

}  // namespace tandrel
