#include "MeetingRecording/CompletedMeetingPersistenceTestSupport.hpp"

namespace tandrel::testing {

CompletedMeetingPersistenceHost RecordingHost::host(DictationStore& library) {
    CompletedMeetingPersistenceHost host;
    host.requireDatabaseAvailable = [this](DatabaseActionBoundary) { return available; };
    host.requireMeetingFinalizationDatabase = [this] {
        if (!available) {
            throw DatabaseUnavailableError(DatabaseUnavailableReasonCode::writeFailed);
        }
    };
    host.transitionDatabaseUnavailable = [this](DatabaseUnavailableReasonCode reason) {
        available = false;
        transitions.push_back(reason);
    };
    host.config = [this] { return config; };
    host.liveMeetingTitle = [this, &library](std::int64_t id) -> std::optional<std::string> {
        if (const auto cached = liveTitles.find(id); cached != liveTitles.end()) {
            return cached->second;
        }
        const auto stored = library.meeting(id);
        return stored ? std::optional<std::string>(stored->title) : std::nullopt;
    };
    host.forgetLiveMeetingTitle = [this](std::int64_t id) {
        liveTitles.erase(id);
        forgottenTitles.push_back(id);
    };
    host.cachedManualNotes = [this](std::int64_t id) -> std::optional<std::string> {
        const auto found = cachedNotes.find(id);
        return found != cachedNotes.end() ? std::optional<std::string>(found->second) : std::nullopt;
    };
    host.clearCachedManualNotes = [this](std::int64_t id) { cachedNotes.erase(id); };
    host.dispatchCompletedMeetingHook = [this](std::int64_t id, Date completedAt, const AppConfig&) {
        hooks.emplace_back(id, completedAt);
    };
    host.publishEvent = [this](const LocalAPILifecycleEvent& event) { events.push_back(event); };
    host.postDevelopmentMeetingCompletion = [this] { ++developmentSignals; };
    host.referencedVoiceNoteAudioPaths = [this] { return voiceNotePaths; };
    return host;
}

CompletedMeetingPersistenceTest::CompletedMeetingPersistenceTest() : library_(support() / "recorder.db") {
    library_.prepareForUse();
    persistence_ = std::make_unique<CompletedMeetingPersistence>(CompletedMeetingPersistence::Dependencies{
        main_, library_, [this] { return store(); }, support() / "speaker-samples", recorded_.host(library_)});
}

CompletedMeetingPersistenceTest::~CompletedMeetingPersistenceTest() { awaitCleanups(); }

void CompletedMeetingPersistenceTest::awaitCleanups() {
    run([](CompletedMeetingPersistence* persistence) -> Task<bool> {
        co_await persistence->awaitStopJobMediaCleanups();
        co_return true;
    }(persistence_.get()));
}

std::int64_t CompletedMeetingPersistenceTest::liveProcessingMeeting(const std::string& title) {
    const std::int64_t id = library_.createLiveMeeting(title, std::nullopt, kMeetingStart, std::nullopt, std::nullopt,
                                                       std::nullopt, std::nullopt, std::nullopt);
    library_.updateMeetingStatus(id, MeetingStatus::processing);
    return id;
}

CompletedMeetingPersistenceTest::PromotedStop CompletedMeetingPersistenceTest::promotedStop(
    std::optional<MeetingStopSaveDecision> decision) {
    PromotedStop made;
    made.meetingID = liveProcessingMeeting();
    const std::string prefix = std::to_string(made.meetingID) + "-";
    made.mic = writeSource(prefix + "mic.wav", wav(10));
    made.system = writeSource(prefix + "system.wav", wav(8, 's'));
    const MeetingStopMediaArming arming =
        store().arm(UUID::random(), UUID::random(), made.meetingID, MeetingRecordingSavePolicy::prompt,
                    snapshot({{MeetingStopMediaRole::rawMic, made.mic}, {MeetingStopMediaRole::systemAudio, made.system}}),
                    std::nullopt);
    StopCheckpoint::HaltArtifacts halt;
    halt.meetingStart = kMeetingStart;
    halt.endTime = kMeetingStart + std::chrono::duration<double>(60);
    halt.rawStreamingMicURL = made.mic;
    halt.systemAudioURL = made.system;
    const MeetingStopMediaPlan plan = store().preparePlan(arming, halt);
    library_.createMeetingStopJob(plan.creation);
    made.promotion = store().promote(plan);
    library_.markMeetingStopJobReady(arming.jobID, arming.sessionID, made.meetingID, made.promotion.targetReceipts());
    if (decision) {
        library_.setMeetingStopJobSaveDecision(arming.jobID, arming.sessionID, made.meetingID, *decision);
    }
    return made;
}

MeetingSessionResult CompletedMeetingPersistenceTest::resultFor(const PromotedStop* stop) const {
    MeetingSessionResult result;
    if (stop) {
        result.stopMediaPromotion = std::make_shared<const MeetingStopMediaPromotion>(stop->promotion);
    }
    result.title = "Roadmap review";
    result.originalTitle = "Weekly sync";
    result.startTime = kMeetingStart;
    result.endTime = kMeetingStart + std::chrono::duration<double>(60);
    result.rawTranscript = "[00:00:01] You: shall we start";
    result.formattedNotes = "## Summary\nWe started.";
    result.templateSnapshot = {"general", "General", MeetingTemplateKind::builtin, "Summarise."};
    return result;
}

void CompletedMeetingPersistenceTest::enqueueDeletion(const std::set<std::string>& paths) {
    const MeetingMediaDeletionSnapshot snapshot = MeetingMediaDeletionOutboxFileStore(support(), trusted()).captureSnapshot(paths);
    library_.withDatabase([&](sqlite3* db) {
        DictationStore::withImmediateTransaction(db, [&] { library_.enqueueRetiredMeetingMedia(snapshot, db); });
    });
}

}  // namespace tandrel::testing
