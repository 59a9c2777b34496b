#include "TandrelApp/TranscriptionCoordinator/TranscriptionCoordinator.hpp"

#include <algorithm>
#include <chrono>

#include "Concurrency/SystemClock.hpp"
#include "TandrelApp/Configuration/AppConfig.hpp"
#include "TandrelApp/Configuration/CustomWord.hpp"
#include "TandrelApp/Transcription/FillerWordFilter.hpp"
#include "TandrelApp/TranscriptionCoordinator/CustomWordMatcher.hpp"
#include "TandrelApp/Transcripts/Qwen3PostProcessorConfig.hpp"
#include "TandrelApp/Transcripts/TranscriptionEngineArtifactsFilter.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace fs = std::filesystem;

namespace {

// The application's post-processor: Qwen3PostProcessor and the manager it loads.
class Qwen3DictationPostProcessor final : public DictationPostProcessor {
public:
    explicit Qwen3DictationPostProcessor(const Qwen3PostProcessorConfiguration& configuration)
        : postProcessor_(std::make_shared<Qwen3PostProcessor>(configuration.modelURL, configuration.systemPrompt,
                                                              configuration.artifact, configuration.cacheDirectory))
    {
    }

    Task<void> reconfigure(Qwen3PostProcessorConfiguration configuration) override
    {
        return postProcessor_->reconfigure(std::move(configuration.modelURL), std::move(configuration.systemPrompt),
                                           std::move(configuration.artifact), std::move(configuration.cacheDirectory));
    }
    Task<void> loadManager() override { return load(postProcessor_); }
    Task<std::string> process(std::string text, std::optional<std::string> appContext) override
    {
        return processWith(postProcessor_, std::move(text), std::move(appContext));
    }
    Task<void> shutdown() override { return postProcessor_->shutdown(); }

private:
    static Task<void> load(std::shared_ptr<Qwen3PostProcessor> postProcessor) { co_await postProcessor->loadManager(); }
    static Task<std::string> processWith(std::shared_ptr<Qwen3PostProcessor> postProcessor, std::string text,
                                         std::optional<std::string> appContext)
    {
        const auto manager = co_await postProcessor->loadManager();
        co_return co_await manager->process(std::move(text), std::move(appContext));
    }

    std::shared_ptr<Qwen3PostProcessor> postProcessor_;
};

}  // namespace

TranscriptionCoordinator::TranscriptionCoordinator(std::shared_ptr<AsrActivationLifecycle> lifecycle, Options options)
    : Actor("com.pavik.tandrel.transcription"), asrLifecycle_(std::move(lifecycle))
{
    install(std::move(options));
}

TranscriptionCoordinator::TranscriptionCoordinator(Executor& executor, std::shared_ptr<AsrActivationLifecycle> lifecycle,
                                                   Options options)
    : Actor(executor), asrLifecycle_(std::move(lifecycle))
{
    install(std::move(options));
}

void TranscriptionCoordinator::install(Options options)
{
    meetingHelperLoader_ = std::move(options.meetingHelperLoader);
    downloadCenter_ = std::move(options.downloadCenter);
    postProcessorPairArtifact_ = std::move(options.pairArtifact);
    loadVadModel_ = options.loadVadModel ? std::move(options.loadVadModel)
                                         : VadModelLoader([](const AsrProgressCallback&) { return VadManager::load(); });
    loadOfflineDiarizerModels_ = options.loadOfflineDiarizerModels
                                     ? std::move(options.loadOfflineDiarizerModels)
                                     : DiarizerModelsLoader([](const AsrProgressCallback&) {
                                           return OfflineDiarizerModels::load(OfflineDiarizerModels::defaultFolder());
                                       });
    offlineDiarizerModelsFolder_ = std::move(options.offlineDiarizerModelsFolder);
    loadLegacyDiarizerModels_ = options.loadLegacyDiarizerModels
                                    ? std::move(options.loadLegacyDiarizerModels)
                                    : DiarizerModelsLoader([](const AsrProgressCallback&) {
                                          return OfflineDiarizerModels::load(LegacyDiarizer::defaultModelsFolder());
                                      });
    makePostProcessor_ = options.makePostProcessor
                             ? std::move(options.makePostProcessor)
                             : PostProcessorFactory([](const Qwen3PostProcessorConfiguration& configuration) {
                                   return std::make_shared<Qwen3DictationPostProcessor>(configuration);
                               });
    clock_ = options.clock != nullptr ? options.clock : &SystemClock::shared();
    const PostProcessorOption& option = PostProcessorOption::defaultOption();
    postProcessorModelURL_ = option.cacheDirectory() / ".authenticated" / option.artifact.commit / option.artifact.filename;
    postProcessorArtifact_ = option.artifact;
    postProcessorCacheDirectory_ = option.cacheDirectory();
    postProcessorSystemPrompt_ = std::string(AppConfig::defaultPostProcessorSystemPrompt);
    postProcessorModelId_ = option.id;
}

Task<SpeechTranscriptionResult> TranscriptionCoordinator::transcribe(fs::path url, BackendOption backend,
                                                                     CohereTranscribeLanguage cohereLanguage)
{
    AsrRequest request{std::move(url), std::nullopt};
    if (backend.backend == "cohere") {
        request.languageHint = std::string(rawValue(cohereLanguage));
    }
    // Named, not a temporary inside the co_await: g++ 12 destroys such temporaries twice.
    std::function<Task<SpeechTranscriptionResult>(std::shared_ptr<AsrBackend>)> operation =
        [request](std::shared_ptr<AsrBackend> activated) { return activated->transcribe(request); };
    Task<SpeechTranscriptionResult> activated = asrLifecycle_->withActivatedBackend(std::move(backend), std::move(operation));
    co_return co_await activated;
}

SpeechTranscriptionResult TranscriptionCoordinator::removeArtifacts(SpeechTranscriptionResult result)
{
    result.text = TranscriptionEngineArtifactsFilter::cleanedTranscriptText(result.text);
    if (result.text.empty()) {
        result.segments.clear();
    }
    return result;
}

SpeechTranscriptionResult TranscriptionCoordinator::removeFillersWithLogging(SpeechTranscriptionResult result, Clock& clock)
{
    const auto started = clock.monotonicNow();
    std::string filtered = FillerWordFilter::apply(result.text);
    if (Qwen3PostProcessorLogging::isVerboseEnabled()) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonicNow() - started);
        Log::app().publicNotice("filler_filter_completed",
                                {LogPublicField::count("input_characters", static_cast<std::int64_t>(result.text.size())),
                                 LogPublicField::count("output_characters", static_cast<std::int64_t>(filtered.size())),
                                 LogPublicField::milliseconds("elapsed_ms", elapsed.count()),
                                 LogPublicField::flag("applied", filtered != result.text)});
    }
    result.text = std::move(filtered);
    return result;
}

SpeechTranscriptionResult TranscriptionCoordinator::applyCustomWords(SpeechTranscriptionResult result,
                                                                     const std::vector<nlohmann::json>& customWords)
{
    if (customWords.empty() || result.text.empty()) {
        return result;
    }
    std::vector<CustomWord> words;
    for (const auto& entry : customWords) {
        if (!entry.is_object() || !entry.contains("word") || !entry["word"].is_string()) {
            continue;
        }
        CustomWord word;
        word.word = entry["word"].get<std::string>();
        const auto threshold = entry.find("matchingThreshold");
        word.matchingThreshold = threshold != entry.end() && threshold->is_number() ? threshold->get<double>()
                                                                                     : CustomWord::defaultMatchingThreshold;
        word.matchingThreshold = std::clamp(word.matchingThreshold, CustomWord::minimumMatchingThreshold,
                                            CustomWord::maximumMatchingThreshold);
        const auto replacement = entry.find("replacement");
        if (replacement != entry.end() && replacement->is_string()) {
            word.replacement = replacement->get<std::string>();
        }
        words.push_back(std::move(word));
    }
    if (words.empty()) {
        return result;
    }
    result.text = CustomWordMatcher::apply(result.text, words);
    return result;
}

Task<SpeechTranscriptionResult> TranscriptionCoordinator::transcribeMeeting(fs::path url, BackendOption backend,
                                                                            CohereTranscribeLanguage cohereLanguage)
{
    SpeechTranscriptionResult result = removeArtifacts(co_await transcribe(std::move(url), std::move(backend), cohereLanguage));
    result.text = FillerWordFilter::apply(result.text);
    co_return result;
}

Task<SpeechTranscriptionResult> TranscriptionCoordinator::transcribeMeetingChunk(fs::path url, BackendOption backend,
                                                                                 CohereTranscribeLanguage cohereLanguage)
{
    if (co_await fileHasSpeech(url) == std::optional<bool>(false)) {
        Log::app().publicNotice("vad_chunk_is_silent_skipping_transcription");
        co_return SpeechTranscriptionResult{};
    }
    SpeechTranscriptionResult result = removeArtifacts(co_await transcribe(std::move(url), std::move(backend), cohereLanguage));
    result.text = FillerWordFilter::apply(result.text);
    co_return result;
}

Task<void> TranscriptionCoordinator::preload(BackendOption backend, bool enablePostProcessor, bool includeMeetingHelpers,
                                             AsrProgressCallback progress)
{
    const std::int64_t token = asrLifecycle_->beginAdvisoryRequest();
    try {
        co_await preloadBody(backend, enablePostProcessor, includeMeetingHelpers, std::move(progress), token);
    } catch (const AsrActivationLifecycleError& error) {
        if (error.errorCase() == AsrActivationLifecycleError::Case::advisorySuperseded) {
            Log::app().publicNotice("advisory_asr_warm_superseded",
                                    {LogPublicField::constant("backend", AsrDiagnosticTokens::backend(backend.backend))});
        } else {
            Log::app().publicError("preload_failed",
                                   {LogPublicField::constant("backend", AsrDiagnosticTokens::backend(backend.backend))});
        }
    } catch (...) {
        Log::app().publicError("preload_failed",
                               {LogPublicField::constant("backend", AsrDiagnosticTokens::backend(backend.backend))});
    }
}

Task<void> TranscriptionCoordinator::preloadRequired(BackendOption backend, bool enablePostProcessor,
                                                     bool includeMeetingHelpers, AsrProgressCallback progress)
{
    co_await preloadBody(std::move(backend), enablePostProcessor, includeMeetingHelpers, std::move(progress), std::nullopt);
}

Task<void> TranscriptionCoordinator::preloadBody(BackendOption backend, bool enablePostProcessor, bool includeMeetingHelpers,
                                                 AsrProgressCallback progress, std::optional<std::int64_t> advisoryToken)
{
    if (includeMeetingHelpers) {
        startMeetingHelperLoadsInBackground();
    }
    co_await asrLifecycle_->preload(std::move(backend), std::move(progress), advisoryToken);
    co_await preloadPostProcessorIfNeeded(enablePostProcessor);
}

Task<std::shared_ptr<NemotronStreamingLease>> TranscriptionCoordinator::beginNemotronStreaming(BackendOption backend)
{
    co_return co_await asrLifecycle_->beginNemotronStreaming(std::move(backend));
}

Task<void> TranscriptionCoordinator::endNemotronStreaming(std::shared_ptr<NemotronStreamingLease> lease)
{
    co_await asrLifecycle_->endNemotronStreaming(std::move(lease));
}

}  // namespace tandrel
