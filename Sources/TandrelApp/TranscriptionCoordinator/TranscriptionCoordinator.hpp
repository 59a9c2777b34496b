#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Concurrency/Actor.hpp"
#include "Concurrency/Clock.hpp"
#include "Concurrency/Task.hpp"
#include "SpeakerDiarizationKit/LegacyDiarizer.hpp"
#include "SpeakerDiarizationKit/OfflineDiarizer.hpp"
#include "TandrelApp/LocalSpeechEngines/CohereTranscribeLanguage.hpp"
#include "TandrelApp/LocalSpeechEngines/ModelDownloadCenter.hpp"
#include "TandrelApp/Transcription/AsrActivationLifecycle.hpp"
#include "TandrelApp/Transcription/PostProcessorOption.hpp"
#include "TandrelApp/Transcripts/PostProcessorPairArtifact.hpp"
#include "TandrelApp/TranscriptionCoordinator/MeetingDiarizationOutcome.hpp"
#include "TandrelApp/Transcripts/Qwen3PostProcessor.hpp"
#include "TandrelApp/VoiceActivity/VadManager.hpp"

namespace tandrel {

// The dictation post-processor as the coordinator drives it: Qwen3PostProcessor in the
// application, created on first use with the coordinator's configuration at that time.
class DictationPostProcessor {
public:
    virtual ~DictationPostProcessor() = default;
    virtual Task<void> reconfigure(Qwen3PostProcessorConfiguration configuration) = 0;
    // Loads the model of the current configuration when it is not loaded yet; throws its load error.
    virtual Task<void> loadManager() = 0;
    // The rewrite of `text` by the loaded model (loading it first); throws load and generation errors.
    virtual Task<std::string> process(std::string text, std::optional<std::string> appContext) = 0;
    virtual Task<void> shutdown() = 0;
};

// What the coordinator is built with besides its lifecycle; every field may stay empty.
struct TranscriptionCoordinatorOptions {
    using MeetingHelperLoader = std::function<Task<void>()>;
    // Opens the voice-activity model, reporting preparation steps to `progress`; blocking, run on
    // the background pool. Throws on failure.
    using VadModelLoader = std::function<std::shared_ptr<VadManager>(AsrProgressCallback progress)>;
    using PostProcessorFactory =
        std::function<std::shared_ptr<DictationPostProcessor>(const Qwen3PostProcessorConfiguration& configuration)>;
    // Opens the models of a diarizer, reporting preparation steps to `progress`; blocking, run on
    // the background pool. Throws on failure.
    using DiarizerModelsLoader =
        std::function<std::shared_ptr<const OfflineDiarizerModels>(AsrProgressCallback progress)>;

    // Replaces the built-in loading of the meeting helper models when set.
    MeetingHelperLoader meetingHelperLoader;
    // Where helper-model loads show their downloads; none runs them without tickets.
    std::shared_ptr<ModelDownloadCenter> downloadCenter;
    // Records raw and post-processed dictation pairs; none records nothing.
    std::shared_ptr<PostProcessorPairArtifact> pairArtifact;
    // The installed Silero model by default.
    VadModelLoader loadVadModel;
    // The installed offline diarization models by default.
    DiarizerModelsLoader loadOfflineDiarizerModels;
    // Deleted before the one repeated offline load, for a loader that fetches the models afresh.
    // None by default: the installed models are files no download of ours replaces, so the
    // repeated load reads them as they are and a failure leaves them in place.
    std::filesystem::path offlineDiarizerModelsFolder;
    // The installed fallback diarizer's models by default.
    DiarizerModelsLoader loadLegacyDiarizerModels;
    // A Qwen3PostProcessor by default.
    PostProcessorFactory makePostProcessor;
    // Times the voice-activity wait and the post-processor; the system clock by default.
    Clock* clock = nullptr;
};

// The one actor through which audio becomes text: dictations and voice commands, meeting chunks,
// stops, recoveries, re-transcriptions and imports. It owns the activation lifecycle (at most one
// speech model resident, every model operation behind its gate), the clean-up chain (engine
// artifacts, the dictation post-processor, filler words, custom words), the voice-activity model
// that skips silent chunks, the speaker diarizers of meetings, and the shutdown at termination. Every operation runs on the actor's
// executor and honours the calling task's cancellation; backend work waits for the lifecycle's
// gate, not for the actor, so the actor answers other calls meanwhile.
class TranscriptionCoordinator final : public Actor {
public:
    using Options = TranscriptionCoordinatorOptions;
    using MeetingHelperLoader = Options::MeetingHelperLoader;
    using VadModelLoader = Options::VadModelLoader;
    using PostProcessorFactory = Options::PostProcessorFactory;
    using DiarizerModelsLoader = Options::DiarizerModelsLoader;
    // What an offline diarizer load yields: both empty after a failure.
    struct OfflineDiarizerLoad {
        std::shared_ptr<OfflineDiarizer> diarizer;
        std::shared_ptr<const OfflineDiarizerModels> models;
    };

    // On a serial queue of its own.
    explicit TranscriptionCoordinator(std::shared_ptr<AsrActivationLifecycle> lifecycle, Options options = {});
    // On a given executor (a test's manual executor).
    TranscriptionCoordinator(Executor& executor, std::shared_ptr<AsrActivationLifecycle> lifecycle, Options options = {});

    AsrActivationLifecycle& asrLifecycle() const { return *asrLifecycle_; }

    // A saved recording, an interrupted stop's recording or a span of transcript recovery:
    // transcription, engine artifacts removed, then filler words. Backend errors propagate.
    Task<SpeechTranscriptionResult> transcribeMeeting(std::filesystem::path url, BackendOption backend,
                                                      CohereTranscribeLanguage cohereLanguage);
    // One chunk file of a live or stopping meeting, or an imported file: as transcribeMeeting, but
    // a chunk in which the loaded voice-activity model finds no frame above 0.5 returns empty text
    // without touching the backend ("vad_chunk_is_silent_skipping_transcription").
    Task<SpeechTranscriptionResult> transcribeMeetingChunk(std::filesystem::path url, BackendOption backend,
                                                           CohereTranscribeLanguage cohereLanguage);
    // A dictation or a spoken command: artifacts removed, then the post-processor when enabled
    // (falling back to the cleaned transcript on any failure), filler words only when the
    // post-processor gave nothing, then the custom words (the configuration's serialised entries,
    // objects with "word", "replacement" and "matchingThreshold"). With Cohere, a silent file
    // returns empty text at once. Transcription errors propagate; post-processing never fails it.
    Task<SpeechTranscriptionResult> transcribeDictation(std::filesystem::path url, BackendOption backend,
                                                        CohereTranscribeLanguage cohereLanguage, bool enablePostProcessor,
                                                        std::vector<nlohmann::json> customWords,
                                                        std::optional<std::string> appContext);

    // A background warm-up of a chosen model under a fresh advisory token; never throws. An
    // overtaken warm-up logs "advisory_asr_warm_superseded", any other failure "preload_failed";
    // either way the post-processor is not preloaded.
    Task<void> preload(BackendOption backend, bool enablePostProcessor, bool includeMeetingHelpers,
                       AsrProgressCallback progress = {});
    // The same where the model must be ready (onboarding): the warm-up's error propagates.
    Task<void> preloadRequired(BackendOption backend, bool enablePostProcessor, bool includeMeetingHelpers,
                               AsrProgressCallback progress = {});

    Task<std::shared_ptr<NemotronStreamingLease>> beginNemotronStreaming(BackendOption backend);
    Task<void> endNemotronStreaming(std::shared_ptr<NemotronStreamingLease> lease);

    // Stores the option's model and the prompt; a post-processor that exists is reconfigured, one
    // that does not is not created for this.
    Task<void> setActivePostProcessor(PostProcessorOption option, std::string systemPrompt);
    // When enabled, creates the post-processor if needed and loads its model; a failure is only
    // logged ("postprocessor_preload_failed", verbose logging only).
    Task<void> preloadPostProcessorIfNeeded(bool enabled);

    // Starts loading the meeting helper models in a task of their own and returns at once; any
    // thread.
    void startMeetingHelperLoadsInBackground();
    // The voice-activity model, loading it if needed and waiting at most `timeout`; none when the
    // load failed or took longer (it goes on in the background). A cancelled caller gets
    // CancellationError.
    Task<std::shared_ptr<VadManager>> waitForVadManager(Clock::Duration timeout);

    // The shared offline diarizer (exclusive segments), loading it once for every asker; none when
    // it cannot be loaded (logged; tried again on the next request). A failed load is repaired
    // once: the models folder is deleted and the models loaded again.
    Task<std::shared_ptr<OfflineDiarizer>> ensureOfflineDiarizerLoaded();
    // The fallback diarizer, loaded the same way without the repair.
    Task<std::shared_ptr<LegacyDiarizer>> ensureLegacyDiarizerLoaded();

    // A meeting's system audio into speakers: the offline diarizer (limited to `maxSpeakers` when
    // given), else or after its failure the fallback diarizer, else no result. Never throws.
    Task<MeetingDiarizationOutcome> diarizeSystemAudio(std::filesystem::path url, std::optional<int> maxSpeakers);
    // The first `maxSeconds` of a microphone recording, with every window's embeddings; none when
    // no diarizer is loaded or it failed (logged). Never throws.
    Task<std::optional<DiarizationResult>> diarizeMicChannel(std::filesystem::path url, double maxSeconds);

    // At termination: cancels and awaits the helper-model loads, closes the lifecycle's gate
    // (letting the running operation end), unloads the resident model and shuts the
    // post-processor down. True only when all of it came to rest and no load was started
    // meanwhile. Never throws.
    Task<bool> shutdownForApplicationTermination();
    // The backend and post-processor part of it.
    Task<bool> shutDownCoreForApplicationTermination();

private:
    using VadLoadTask = Task<std::shared_ptr<VadManager>>;
    using OfflineDiarizerLoadTask = Task<OfflineDiarizerLoad>;
    using LegacyDiarizerLoadTask = Task<std::shared_ptr<LegacyDiarizer>>;

    void install(Options options);
    Task<SpeechTranscriptionResult> transcribe(std::filesystem::path url, BackendOption backend,
                                               CohereTranscribeLanguage cohereLanguage);
    Task<void> preloadBody(BackendOption backend, bool enablePostProcessor, bool includeMeetingHelpers,
                           AsrProgressCallback progress, std::optional<std::int64_t> advisoryToken);
    // Whether the loaded voice-activity model hears speech in the file; none without a model or
    // when the check failed (logged "vad_check_failed_transcribing_anyway").
    Task<std::optional<bool>> fileHasSpeech(std::filesystem::path url);
    Task<std::optional<SpeechTranscriptionResult>> postProcessDictationIfNeeded(SpeechTranscriptionResult result,
                                                                                BackendOption backend, bool enabled,
                                                                                std::optional<std::string> appContext);
    std::shared_ptr<DictationPostProcessor> qwen3PostProcessor();
    Qwen3PostProcessorConfiguration postProcessorConfiguration() const;

    Task<void> backgroundHelperLoad();
    VadLoadTask vadEnsureTask();
    void finishVadLoad(const VadLoadTask& task, std::shared_ptr<VadManager> manager);
    Task<void> finishVadLoadWhenDone(VadLoadTask task);
    std::shared_ptr<OfflineDiarizer> finishOfflineDiarizerLoad(const OfflineDiarizerLoadTask& task, OfflineDiarizerLoad loaded);
    std::shared_ptr<LegacyDiarizer> finishLegacyDiarizerLoad(const LegacyDiarizerLoadTask& task,
                                                             std::shared_ptr<LegacyDiarizer> diarizer);
    Task<std::shared_ptr<OfflineDiarizer>> offlineDiarizer(std::optional<int> maxSpeakers);
    Task<std::optional<DiarizationResult>> legacyDiarize(std::filesystem::path url);

    static SpeechTranscriptionResult removeArtifacts(SpeechTranscriptionResult result);
    static SpeechTranscriptionResult removeFillersWithLogging(SpeechTranscriptionResult result, Clock& clock);
    static SpeechTranscriptionResult applyCustomWords(SpeechTranscriptionResult result,
                                                      const std::vector<nlohmann::json>& customWords);

    const std::shared_ptr<AsrActivationLifecycle> asrLifecycle_;
    MeetingHelperLoader meetingHelperLoader_;
    std::shared_ptr<ModelDownloadCenter> downloadCenter_;
    std::shared_ptr<DictationPostProcessor> qwen3PostProcessor_;
    std::shared_ptr<VadManager> vadManager_;
    std::shared_ptr<LegacyDiarizer> diarizerManager_;
    std::shared_ptr<OfflineDiarizer> offlineDiarizerManager_;
    std::shared_ptr<const OfflineDiarizerModels> offlineDiarizerModels_;
    // Set when quitting begins: the background helper load then starts nothing more.
    bool shutdownStarted_ = false;
    std::optional<VadLoadTask> vadLoadTask_;
    std::optional<OfflineDiarizerLoadTask> offlineDiarizerLoadTask_;
    std::optional<LegacyDiarizerLoadTask> legacyDiarizerLoadTask_;
    std::shared_ptr<PostProcessorPairArtifact> postProcessorPairArtifact_;
    std::filesystem::path postProcessorModelURL_;
    AuthenticatedModelArtifact postProcessorArtifact_;
    std::filesystem::path postProcessorCacheDirectory_;
    std::string postProcessorSystemPrompt_;
    std::string postProcessorModelId_;
    VadModelLoader loadVadModel_;
    PostProcessorFactory makePostProcessor_;
    DiarizerModelsLoader loadOfflineDiarizerModels_;
    std::filesystem::path offlineDiarizerModelsFolder_;
    DiarizerModelsLoader loadLegacyDiarizerModels_;
    Clock* clock_ = nullptr;
};

}  // namespace tandrel
