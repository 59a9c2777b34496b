#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Concurrency/Task.hpp"
#include "MeetingPolicyKit/Detection/MeetingAutoStopSource.hpp"
#include "TandrelApp/AudioCapture/MeetingMicHealthTracker.hpp"
#include "TandrelApp/Calendar/CalendarOccurrenceKey.hpp"
#include "TandrelApp/Configuration/AppConfig.hpp"
#include "TandrelApp/MeetingRecording/StopPipeline.hpp"
#include "TandrelApp/MeetingSession/LiveTranscriptChunk.hpp"
#include "TandrelApp/MeetingSession/MeetingInitialTitleSource.hpp"
#include "TandrelApp/MeetingSession/MeetingStartOwnership.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaModels.hpp"
#include "TandrelApp/Transcription/BackendOption.hpp"
#include "TandrelCore/Foundation/Date.hpp"
#include "TandrelCore/Foundation/UUID.hpp"

namespace tandrel {

enum class MeetingProcessingStage;

// What the recording coordinator needs of one meeting's session: its start and the start
// ownership it shares with the coordinator, pause and resume, discard, the freeze a durable stop
// arms against, and the stop phases. Main thread, except the stop phases.
class MeetingRecordingSession : public StopPipelineSession {
public:
    // Makes the halted media durable (the stop job's copies); runs on the main thread.
    using Promoter = std::function<Task<MeetingStopMediaPromotion>(StopCheckpoint::HaltArtifacts, MeetingStopMediaArming)>;
    using PlanPreparer = std::function<MeetingStopMediaPlan(const StopCheckpoint::HaltArtifacts&, const MeetingStopMediaArming&)>;

    virtual Task<void> start() = 0;
    virtual MeetingStartOwnership& startOwnership() = 0;
    virtual bool isRecording() const = 0;
    virtual bool isPaused() const = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void discardCaptureResources() = 0;
    virtual std::optional<Date> startTime() const = 0;
    // Fixed for the session: the stop job a durable stop creates, and the stop's own identity.
    virtual UUID stopJobID() const = 0;
    virtual UUID stopSessionID() const = 0;

    // Freezes the capture for a durable stop (no chunk rotates any more) and names what it was
    // writing; the undo lets the recording go on as before.
    virtual MeetingStopArmingContext prepareForDurableStopArming(MeetingRecordingSavePolicy savePolicy) = 0;
    virtual void cancelDurableStopArming() = 0;
    // What the session writes for the whole meeting (no chunk), without freezing anything: the
    // capture record that lets the next start recover the meeting from its audio after a crash.
    // None for a session that writes no such file.
    virtual std::optional<MeetingStopArmingContext> captureRecordContext(MeetingRecordingSavePolicy) const {
        return std::nullopt;
    }
    // After arming: the halt prepares the plan with `preparer`, the media phase promotes with
    // `promoter`.
    virtual void installDurableStop(MeetingStopMediaArming arming, Promoter promoter, PlanPreparer preparer) = 0;
    virtual std::optional<MeetingStopMediaArming> stopMediaArming() const = 0;
    virtual std::optional<MeetingStopMediaPlan> preparedStopMediaPlan() const = 0;
    // Called by the stop phases from any thread.
    virtual void setOnProgress(std::function<void(MeetingProcessingStage)> onProgress) = 0;
    // Called from capture threads; set before start().
    virtual void setOnMicHealthChanged(std::function<void(const MeetingMicHealthSnapshot&)> onChange) = 0;
    // The current settings, which the stop phases ask for at each processing check so that a
    // backend chosen or a consent revoked while the meeting runs holds for its title and notes.
    // A session that ignores it keeps the settings it was built with.
    using ProcessingConfigProvider = std::function<Task<std::optional<AppConfig>>()>;
    virtual void setProcessingConfigProvider(ProcessingConfigProvider) {}
    // Each transcribed live chunk, on a background thread; set before start().
    virtual void setOnChunkTranscribed(std::function<void(const LiveTranscriptChunk&)> onChunk) = 0;
    // When speech was last heard on each side; automatic stop waits while people still talk.
    virtual std::optional<Date> lastSystemSpeech() const = 0;
    virtual std::optional<Date> lastMicSpeech() const = 0;
};

// What a new session is built from.
struct MeetingRecordingSessionRequest {
    std::int64_t meetingID = 0;
    std::string title;
    MeetingInitialTitleSource initialTitleSource = MeetingInitialTitleSource::fallback;
    std::optional<CalendarOccurrenceKey> calendarEventID;
    BackendOption backend;
    // The settings of the start with the meeting's summary engine and template applied.
    AppConfig config;
    // Where the meeting was detected (the screen context's scope), and the meeting mode's
    // summary engine, which the notes use for the settings of the moment too.
    std::optional<MeetingAutoStopSource> contextSource{};
    std::optional<std::string> summaryBackendOverride{};
};

}  // namespace tandrel
