#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Concurrency/SerialQueue.hpp"
#include "Concurrency/SystemClock.hpp"
#include "Concurrency/Task.hpp"
#include "PrivacyFilterKit/CloudEgressPrivacyGateway.hpp"
#include "MeetingPolicyKit/Speakers/ActiveSpeakerUIEvent.hpp"
#include "MeetingPolicyKit/Speakers/KnownSpeakerProfile.hpp"
#include "MeetingPolicyKit/Speakers/OwnerSampleSelection.hpp"
#include "TandrelApp/ActiveSpeaker/ActiveSpeakerAXProbe.hpp"
#include "TandrelApp/ActiveSpeaker/ActiveSpeakerObserver.hpp"
#include "SpeakerDiarizationKit/LiveSpeakerDiarizer.hpp"
#include "TandrelApp/AudioCapture/MeetingMicHealthTracker.hpp"
#include "TandrelApp/AudioCapture/MeetingMicRecording.hpp"
#include "TandrelApp/AudioCapture/SystemAudioCapturing.hpp"
#include "TandrelApp/Configuration/AppConfig.hpp"
#include "TandrelApp/MeetingSession/LiveTranscriptChunk.hpp"
#include "TandrelApp/MeetingSession/MeetingInitialTitleSource.hpp"
#include "TandrelApp/MeetingSession/MeetingChunkCollector.hpp"
#include "TandrelApp/MeetingSession/MeetingChunkTranscriber.hpp"
#include "TandrelApp/MeetingSession/MeetingMicSegmentation.hpp"
#include "TandrelApp/MeetingSession/MeetingSpeakerIdentification.hpp"
#include "TandrelApp/MeetingSession/MeetingStartOwnership.hpp"
#include "TandrelApp/MeetingSession/MeetingStopSummaryAuthorizationPolicy.hpp"
#include "TandrelApp/MeetingSession/MeetingTranscriptHealthMonitor.hpp"
#include "TandrelApp/MeetingSession/MeetingTranscriptRecovery.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaModels.hpp"
#include "TandrelApp/MeetingStopDurability/StopCheckpoint.hpp"
#include "TandrelApp/Transcription/BackendOption.hpp"
#include "TandrelCore/Foundation/Date.hpp"

namespace tandrel {

class MeetingNeuralAec;
class SummaryBackendAdapter;
class MeetingRecordingWriter;
class MeetingSessionDiagnostics;
class PCMChunkRecorder;
class StreamingVadController;
class TemporaryArtifactManager;

// What diarizing a meeting's system recording found, with its engine token
// ("offline-community1", "legacy-streaming" or "unavailable") and why it degraded.
struct MeetingSystemDiarization {
    std::optional<std::vector<TimedSpeakerSegment>> segments;
    std::optional<std::map<std::string, std::vector<float>>> speakerDatabase;
    std::string engine = "unavailable";
    std::optional<std::string> failureReason;
};

// The progress the stop phases report.
enum class MeetingProcessingStage { transcribingAudio, cleaningAudio, generatingTitle, summarizingNotes };

// One meeting recording in progress: it starts the system-audio capture and then the microphone,
// cuts both streams into chunk files where their voice activity pauses (or at the longest chunk
// when no voice-activity model is there), transcribes each chunk while the meeting runs and
// publishes it, keeps the retained recording, and pauses, resumes and discards.
// Owned through a shared_ptr: every callback it installs holds it weakly. Capture state lives on
// its chunk rotation queue; control operations (start bookkeeping, pause, resume, discard) enter
// it synchronously and must never be called from it; audio blocks and boundaries enter it
// asynchronously. The few values other threads read sit behind mutexes.
class MeetingSession : public std::enable_shared_from_this<MeetingSession> {
public:
    static constexpr std::int64_t sampleRate = 16000;
    // Without a voice-activity model a chunk ends when it is this long, so the live transcript
    // keeps coming and no chunk file grows without bound.
    static constexpr double maximumChunkSecondsWithoutVoiceActivity = 10.0;
    static constexpr std::chrono::milliseconds voiceActivityWait{3000};

    struct Captures {
        // Required: the recording coordinator always hands its microphone capture in.
        std::shared_ptr<MeetingMicRecording> meetingMicRecorder;
        // None: the sound server's monitor of the default output, through the process-tap
        // recorder when the useCoreAudioTap setting is on, else the screen-capture recorder.
        std::shared_ptr<SystemAudioCapturing> systemAudioRecorder;
        // None: the canceller the environment selects.
        std::shared_ptr<MeetingNeuralAec> neuralAec;
    };

    static std::shared_ptr<MeetingSession> make(std::string title, MeetingInitialTitleSource initialTitleSource,
                                                BackendOption backend, AppConfig config,
                                                std::shared_ptr<MeetingChunkTranscriber> transcriptionCoordinator,
                                                Captures captures, TemporaryArtifactManager& temporaryArtifacts);
    ~MeetingSession();
    MeetingSession(const MeetingSession&) = delete;
    MeetingSession& operator=(const MeetingSession&) = delete;

    // Starts the capture; called once. A failure after the chunk recorders exist tears everything
    // down (unless a stop already owns the capture) and is thrown on.
    Task<void> start();
    void pause();
    void resume();
    // Ends every capture activity and deletes every capture file; after the coordinator set the
    // start ownership to discarded.
    void discardCaptureResources();

    // The first stop phase: ends every capture and returns the files and timings the later
    // phases need. Armed for a durable stop, it also prepares the stop's media plan; an armed stop
    // without a preparer fails with invalidManifest, after capture has stopped.
    Task<StopCheckpoint::HaltArtifacts> runHalt();
    std::optional<MeetingStopMediaPlan> preparedStopMediaPlan() const;
    // Durable-stop arming: freezes chunk rotation, so that the files named stay the current ones
    // until halt, and hands out the media, the save policy and the transcription settings the
    // stop job is armed with. A second call returns the first context unchanged. Both enter the
    // rotation queue themselves; cancelling (arming failed) lets the session record on as before.
    MeetingStopArmingContext prepareForDurableStopArming(MeetingRecordingSavePolicy savePolicy);
    void cancelDurableStopArming();
    // The whole-meeting files being written (microphone, system audio, retained recording), with
    // the transcription context of this moment; freezes nothing.
    MeetingStopArmingContext captureRecordContext(MeetingRecordingSavePolicy savePolicy);
    bool isFrozenForStopArming();
    // The enrolled owner's voice at unit length; none with speaker identification off or without
    // an owner profile.
    Task<std::optional<std::vector<float>>> enrolledOwnerReference();
    // Logs how far the system recording's length and the system chunk timeline drifted apart.
    static void logSystemTimelineDelta(const std::optional<std::filesystem::path>& systemAudioURL,
                                       const std::optional<MeetingChunkTimingSnapshot>& timing);
    // The third stop phase: transcribes the chunks the halt closed and diarizes the system
    // recording. Degrades instead of failing. A promoted stop's chunk files are never deleted.
    Task<StopCheckpoint::TranscribeArtifacts> runTranscribeRemaining(StopCheckpoint::MediaArtifacts media);
    // The fourth stop phase: gathers both channels' segments, repairs the system transcript
    // against the system recording, reconciles the channels and formats the raw transcript.
    Task<StopCheckpoint::ReconcileArtifacts> runReconcile(StopCheckpoint::HaltArtifacts halt,
                                                          StopCheckpoint::TranscribeArtifacts transcribe);
    // The fifth stop phase: a title the user typed, else a protected initial title, else one
    // generated from the transcript when the processing rules allow it, else the current title;
    // and whether the summary is authorised now. Fails only when the configuration provider
    // fails while the summary authorisation is decided.
    Task<StopCheckpoint::TitleArtifacts> runTitle(StopCheckpoint::ReconcileArtifacts reconcile);
    // The sixth stop phase: the meeting's notes from the configured summary backend when the
    // processing rules allow it, and the speaker name suggestions. Never fails: a revocation or
    // the privacy boundary gives empty notes, any other summary error the failure notes.
    Task<StopCheckpoint::NotesArtifacts> runNotes(StopCheckpoint::ReconcileArtifacts reconcile, std::string generatedTitle);
    // The calendar event's attendee names, asked of the provider once per session.
    Task<std::vector<std::string>> attendeeNamesOnce();
    // Names for the anonymous speakers, asked of the language model; none when the call fails.
    Task<std::vector<SpeakerNameSuggestion>> inferSpeakerNameSuggestions(StopCheckpoint::ReconcileArtifacts reconcile,
                                                                         std::vector<std::string> attendeeNames,
                                                                         MeetingProcessingAuthorization authorization,
                                                                         AppConfig processingConfig);
    // The most speakers the system audio's diarization may find: the attendees and the owner
    // when the calendar names 2 to 6 attendees; no cap otherwise.
    static std::optional<int> diarizationSpeakerCap(std::size_t attendeeCount);

    void updateBackend(BackendOption backend);
    Task<std::optional<std::string>> userEditedLiveTitle();
    static std::optional<std::string> protectedInitialTitleCandidate(const std::string& originalTitle, MeetingInitialTitleSource source);
    // Whether the screen-context capture also recognises window text: screen context's own
    // setting, not the system-audio recorder's switch.
    static bool screenContextUsesOCR(const AppConfig& config) { return config.enableScreenContext; }

    // The system channel's speakers, matched against the voice profiles (with this meeting's own
    // owner voice when no stored profile is the owner) when speaker identification is on.
    Task<SpeakerIdentification> identifySpeakers(std::optional<std::vector<TimedSpeakerSegment>> diarizationSegments,
                                                 std::optional<std::map<std::string, std::vector<float>>> speakerDatabase,
                                                 std::optional<std::vector<float>> freshOwnerEmbedding);
    // Whether the microphone splits into the owner and guests, anchored on the owner's voice when
    // there is one and the diarizer gave window embeddings, else judged from the clusters alone.
    Task<MicSegmentationDecision> decideMicSegmentation(DiarizationResult micResult, std::vector<SpeakerClusterSample> micClusters,
                                                        std::vector<SpeakerClusterSample> systemClusters,
                                                        OwnerSampleSelection selection);
    // With the active-speaker setting on and the session recording: samples who the meeting
    // application in front shows as speaking, once a second, until the notes phase drains it.
    Task<void> startActiveSpeakerObserverIfEnabled();
    // Stops the sampling, keeps its events for the result and fuses them with the diarization's
    // turns into name suggestions. With the setting off: none, and the observer is left alone.
    Task<std::vector<SpeakerNameSuggestion>> drainActiveSpeakerSuggestions(
        std::optional<std::vector<TimedSpeakerSegment>> diarizationSegments);
    // What the last drain collected; written by the stop phases, after capture has ended.
    const std::vector<ActiveSpeakerUIEvent>& drainedActiveSpeakerEvents() const { return drainedActiveSpeakerEvents_; }
    ActiveSpeakerObserver& activeSpeakerObserver() { return *activeSpeakerObserver_; }
    // The application that owns the active window, with its identity-table name; called from a
    // background thread, so it must be thread-safe. None installed: no active speaker is read.
    std::function<std::optional<ActiveSpeakerAXProbe::FrontmostApplication>()> frontmostApplicationProvider;
    // For tests: answers each sample in place of the accessibility probe.
    ActiveSpeakerObserver::Sampler activeSpeakerSamplerOverride;

    // The stored voice profiles, asked of the provider once per session.
    Task<std::optional<std::vector<KnownSpeakerProfile>>> loadSpeakerProfilesOnce();
    // With live speaker labels on and the session recording: diarizes the system audio while the
    // meeting records, so that system chunks carry provisional speakers.
    Task<void> startLiveSpeakerDiarizerIfEnabled();
    // The live diarizer's speaker of the chunk's span ("Speaker 2"); "Others" with live labels
    // off, without a live diarizer, before it diarized that span, or for no segments.
    std::string provisionalSystemLabel(const std::vector<SpeechSegment>& segments) const;
    // Gives the streaming diarizer the live labels run on (the transcription coordinator's);
    // none: live labels stay "Others".
    LiveSpeakerDiarizer::Loader liveSpeakerDiarizerLoader;
    std::shared_ptr<LiveSpeakerDiarizer> liveSpeakerDiarizer() const;

    // Transcribes one microphone chunk (offset and duration in seconds on the meeting's time
    // line); none when the transcription failed.
    Task<std::optional<std::vector<SpeechSegment>>> transcribeMicChunk(std::filesystem::path url, double chunkOffset,
                                                                       double chunkDuration, bool isFinalChunk);
    static void cleanupTemporaryChunkURLs(std::initializer_list<std::optional<std::filesystem::path>> urls);

    // Installed by the coordinator before start().
    std::function<void(const MeetingMicHealthSnapshot&)> onMicHealthChanged;
    // Each stream's chunks in chunk order, on a background thread.
    std::function<void(const LiveTranscriptChunk&)> onChunkTranscribed;
    std::function<Task<std::optional<std::string>>()> liveTitleProvider;
    std::function<Task<std::optional<std::vector<KnownSpeakerProfile>>>()> speakerProfilesProvider;
    std::function<void(MeetingProcessingStage)> onProgress;
    // The settings of the moment, asked again at every processing check; without it the
    // session's own configuration holds.
    std::function<Task<std::optional<AppConfig>>()> processingConfigProvider;
    // For tests: the backends the title phase calls instead of the on-device model and the local model.
    std::shared_ptr<const SummaryBackendAdapter> titleBackendOverride;
    std::shared_ptr<const SummaryBackendAdapter> titleLocalFallbackOverride;
    // The audio-side steps of the system transcript's repair for one system recording; without
    // it the system segments are kept as the chunks left them.
    std::function<MeetingTranscriptRecoveryOperations(const std::filesystem::path& systemAudioURL, Date meetingStart, Date endTime)>
        transcriptRecoveryOperations;
    std::function<Task<std::vector<std::string>>()> calendarAttendeeNames;
    // The notes the user typed during the meeting.
    MeetingStopSummaryAuthorizationPolicy::ManualNotesProvider manualNotesProvider;
    std::optional<MeetingContextCaptureScope> meetingContextCaptureScope;
    // The screen-context collector's side of the start: whether screen capture is already allowed
    // (asked without prompting), and the start of its periodic capture with the scope, the
    // interval in seconds, the current-scope function and the window text switch. Either
    // missing: no screen context is captured.
    std::function<bool()> screenCaptureAccessGranted;
    std::function<Task<void>(MeetingContextCaptureScope scope, double interval,
                             std::function<std::optional<MeetingContextCaptureScope>()> currentScope, bool useOCR)>
        startScreenContextCapture;
    // The scope the meeting may capture now, asked at every capture.
    std::function<std::optional<MeetingContextCaptureScope>()> contextCaptureScopeProvider;
    // Narrows the capture scope by the settings and, when screen capture is allowed, starts the
    // periodic capture every 60 s.
    Task<void> startScreenContextIfAllowed();
    // Ends the screen-context capture and hands over what it read; none: nothing was captured.
    std::function<Task<MeetingCapturedVisualContext>()> screenContextDrain;
    // Sets (true) and clears the collector's pause flag with the meeting's, without waiting.
    std::function<void(bool paused)> screenContextPaused;
    // Ends the screen-context capture and drops what it read, without waiting: the capture
    // resources are discarded.
    std::function<void()> screenContextDiscard;
    // None: the shared on-device privacy filter.
    std::optional<CloudEgressPrivacyGateway> privacyGateway;
    // The system recording's speakers, at most `maxSpeakers` when given.
    std::function<Task<MeetingSystemDiarization>(std::filesystem::path, std::optional<int> maxSpeakers)> systemAudioDiarizer;
    // The first `maxSeconds` of the microphone recording into voices, with window embeddings;
    // none when no diarizer ran. Without it the microphone stays the owner's.
    std::function<Task<std::optional<DiarizationResult>>(std::filesystem::path, double maxSeconds)> micChannelDiarizer;
    // Set by durable-stop arming; the preparer is the durability store's.
    std::optional<MeetingStopMediaArming> stopMediaArming;
    std::function<MeetingStopMediaPlan(const StopCheckpoint::HaltArtifacts&, const MeetingStopMediaArming&)> stopMediaPlanPreparer;

    const std::string& title() const { return title_; }
    MeetingStartOwnership& startOwnership() { return *startOwnership_; }
    MeetingChunkCollector& micChunkCollector() { return micChunkCollector_; }
    MeetingChunkCollector& systemChunkCollector() { return systemChunkCollector_; }
    const MeetingTranscriptChunkHealthTracker& micChunkHealthTracker() const { return micChunkHealthTracker_; }
    const MeetingTranscriptChunkHealthTracker& systemChunkHealthTracker() const { return systemChunkHealthTracker_; }
    SerialQueue& chunkRotationQueue() { return chunkRotationQueue_; }
    bool isPausedForDisplay() const;
    std::optional<Date> lastMicSpeech() const;
    std::optional<Date> lastSystemSpeech() const;
    bool hasVoiceActivityControllers() const;
    // The open chunk files, for durable-stop arming and tests.
    std::optional<std::filesystem::path> currentMicChunkURL() const;
    std::optional<std::filesystem::path> currentSystemChunkURL() const;
    std::optional<Date> startTime() const;

    // For tests: waits until every block and boundary queued so far went through the rotation queue.
    void drainRotationQueue();

private:
    MeetingSession(std::string title, MeetingInitialTitleSource initialTitleSource, BackendOption backend, AppConfig config,
                   std::shared_ptr<MeetingChunkTranscriber> transcriptionCoordinator, Captures captures,
                   TemporaryArtifactManager& temporaryArtifacts);

    void configureRealtimeAudioCallbacks(const SpeechProbabilityModel& model);
    void setupRetainedRecordingWriterIfNeeded();
    void teardownFailedStart();
    // The chunk recorders and the retained recording, taken out of the session (on the rotation
    // queue) so that they are cancelled off it; cancelling deletes their files.
    struct CaptureFiles {
        std::shared_ptr<MeetingRecordingWriter> writer;
        std::shared_ptr<PCMChunkRecorder> mic;
        std::shared_ptr<PCMChunkRecorder> system;
        void cancel() const;
    };
    CaptureFiles takeCaptureFilesOnQueue();
    // Takes both voice-activity controllers out of the session and stops them.
    void stopVoiceActivityControllers();
    void enqueueRealtimeMicSamples(std::vector<std::int16_t> samples);
    void enqueueRealtimeSystemSamples(std::vector<std::int16_t> samples, std::optional<std::int64_t> wavEndSampleIndex);
    void micIntakeOnQueue(const std::vector<std::int16_t>& samples);
    void systemIntakeOnQueue(const std::vector<std::int16_t>& samples, std::optional<std::int64_t> startIndex);
    void appendCleanedMicSamplesOnQueue(std::span<const float> samples);
    void flushEchoCancellerOnQueue();
    void rotateChunkOnQueue();
    void rotateSystemChunkOnQueue();
    void startMicChunkTask(std::filesystem::path file, std::int64_t start, std::int64_t count);
    void startSystemChunkTask(std::filesystem::path file, std::int64_t start, std::int64_t count);
    BackendOption currentBackend() const;
    MeetingStopTranscriptionContext frozenStopTranscriptionContext() const;
    // The files being written, for arming (with the last chunks) or the capture record; runs on
    // the chunk rotation queue.
    MeetingStopArmingSnapshot recordingSnapshotOnRotationQueue(bool withLastChunks) const;
    static Task<std::optional<AppConfig>> currentProcessingConfig(std::weak_ptr<MeetingSession> weak);
    // Chunks transcribe concurrently; their live chunks are handed on in the order they were cut.
    struct Publication {
        std::mutex lock;
        std::uint64_t nextCut = 0;
        std::uint64_t nextPublished = 0;
        bool publishing = false;
        std::map<std::uint64_t, std::optional<LiveTranscriptChunk>> ready;  // none: nothing to show
    };
    std::uint64_t reservePublication(LiveTranscriptSource source);
    void publish(LiveTranscriptSource source, std::uint64_t cut, std::optional<LiveTranscriptChunk> chunk);
    friend Task<void> retireChunk(std::weak_ptr<MeetingSession> weak, MeetingChunkCollector::ChunkTask chunk, std::string retireID,
                                  LiveTranscriptSource source, std::uint64_t cut);

    const std::string title_;
    const MeetingInitialTitleSource initialTitleSource_;
    mutable std::mutex backendLock_;
    BackendOption backend_;
    TemporaryArtifactManager& temporaryArtifacts_;
    const AppConfig config_;
    const std::shared_ptr<MeetingChunkTranscriber> transcriptionCoordinator_;
    std::shared_ptr<SystemAudioCapturing> systemAudioRecorder_;
    std::shared_ptr<MeetingNeuralAec> neuralAec_;
    std::shared_ptr<MeetingStartOwnership> startOwnership_;
    std::shared_ptr<MeetingMicRecording> meetingMicRecorder_;

    // On the chunk rotation queue.
    std::shared_ptr<PCMChunkRecorder> rawMicChunkRecorder_;
    std::shared_ptr<PCMChunkRecorder> systemChunkRecorder_;
    std::shared_ptr<MeetingRecordingWriter> retainedRecordingWriter_;
    std::optional<std::string> retainedRecordingWriterError_;
    std::unique_ptr<MeetingSessionDiagnostics> diagnostics_;
    MeetingChunkTimingTracker chunkTimingTracker_;
    MeetingChunkTimingTracker systemChunkTimingTracker_;
    std::optional<Date> startTime_;
    bool isRecording_ = false;
    bool isPaused_ = false;
    bool isFrozenForStopArming_ = false;
    std::optional<MeetingStopArmingSnapshot> durableStopArmingSnapshot_;
    std::optional<MeetingRecordingSavePolicy> durableStopArmingSavePolicy_;
    std::optional<MeetingStopTranscriptionContext> durableStopArmingTranscriptionContext_;
    // Without voice activity: the chunk length at which the next rotation is tried; a rotation
    // that could not open its next file is tried again a second of audio later.
    std::int64_t micFallbackRotationAt_ = 0;
    std::int64_t systemFallbackRotationAt_ = 0;

    mutable std::mutex vadLock_;
    std::shared_ptr<StreamingVadController> vadController_;
    std::shared_ptr<StreamingVadController> systemVadController_;

    MeetingChunkCollector micChunkCollector_;
    MeetingChunkCollector systemChunkCollector_;
    MeetingTranscriptChunkHealthTracker micChunkHealthTracker_;
    MeetingTranscriptChunkHealthTracker systemChunkHealthTracker_;
    MeetingMicHealthTracker micHealthTracker_;

    mutable std::mutex displayLock_;  // the paused mirror and the last-speech instants
    bool pausedDisplay_ = false;
    std::optional<Date> lastSystemSpeech_;
    std::optional<Date> lastMicSpeech_;

    const std::shared_ptr<ActiveSpeakerObserver> activeSpeakerObserver_ = ActiveSpeakerObserver::make(SystemClock::shared());
    std::vector<ActiveSpeakerUIEvent> drainedActiveSpeakerEvents_;
    // Set on the chunk rotation queue; read by the chunk retire tasks, hence its own lock.
    mutable std::mutex liveSpeakerDiarizerLock_;
    std::shared_ptr<LiveSpeakerDiarizer> liveSpeakerDiarizer_;
    // Takes the live diarizer out and lets it finish what it holds.
    void endLiveSpeakerDiarizer();

    std::mutex speakerProfilesLock_;
    std::optional<Task<std::optional<std::vector<KnownSpeakerProfile>>>> speakerProfilesLoadTask_;

    std::optional<std::vector<std::string>> cachedCalendarAttendees_;  // written by sequential stop phases

    Publication micPublication_;
    Publication systemPublication_;

    mutable std::mutex stopPlanLock_;
    std::optional<MeetingStopMediaPlan> preparedStopMediaPlan_;

    SerialQueue chunkRotationQueue_;
};

}  // namespace tandrel
