#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TandrelApp/Application/MeetingRecordingEntry.hpp"

namespace tandrel::testing {

// The recording coordinator's seam, recording what it was asked.
class FakeMeetingRecording final : public MeetingRecordingEntry {
public:
    std::optional<std::int64_t> activeMeetingID() const override { return activeID; }
    bool isRecording() const override { return recording; }
    bool isStartingMeetingRecording() const override { return starting; }
    bool isStoppingMeetingRecording() const override { return stopping; }
    std::optional<std::string> missingTranscriptionModelMessage() override { return missingModel; }
    bool startMeetingRecording(const MeetingRecordingStartRequest& request) override
    {
        requests.push_back(request);
        if (onStart) {
            onStart(request);
        }
        return accepts;
    }
    bool startDetectedMeetingRecording(const MeetingRecordingStartRequest& request,
                                       const MeetingAutoStopSource& autoStopSource) override
    {
        autoStopSources.push_back(autoStopSource);
        return startMeetingRecording(request);
    }
    void toggleMeetingRecording() override { actions.push_back("toggle"); }
    void startQuickNoteMeeting() override { actions.push_back("quickNote"); }
    void handleMeetingActivityCandidate(const MeetingActivityObservation& observation) override
    {
        observations.push_back(observation);
    }
    void stopMeetingRecording(const std::string& reason) override { actions.push_back("stop:" + reason); }
    bool isMeetingRecordingPaused() const override { return paused; }
    void pauseMeetingRecording() override { actions.push_back("pause"); }
    void resumeMeetingRecording() override { actions.push_back("resume"); }
    void discardMeetingWithConfirmation() override { actions.push_back("discard"); }
    bool updateMeetingTitle(std::int64_t, const std::string& title) override
    {
        renames.push_back(title);
        return acceptsRename;
    }
    std::optional<std::string> liveMeetingTitle(std::int64_t) const override { return liveTitle; }
    std::optional<Date> activeSessionStartTime() const override { return startTime; }
    void importAudioFileFromURL(const std::filesystem::path& file) override { actions.push_back("import:" + file.string()); }
    LocalAPITranscribeStartResult startAPITranscribeJob(const std::filesystem::path& audioFile) override
    {
        imports.push_back(audioFile);
        return importJob ? LocalAPITranscribeStartResult{LocalAPITranscribeStartResult::Ok{*importJob}}
                         : LocalAPITranscribeStartResult{LocalAPITranscribeStartResult::Failed{"not here"}};
    }

    void cancelDeferredDatabaseWritesForOutage() override { libraryLifecycle.push_back("outage:cancel_deferred_writes"); }
    void suspendForDatabaseOutage() override { libraryLifecycle.push_back("outage:suspend"); }
    void reconcileDeferredMeetingStartFailuresAfterDatabaseRecovery() override
    {
        libraryLifecycle.push_back("recovery:reconcile");
        if (reconcileError) {
            std::rethrow_exception(reconcileError);
        }
    }
    void flushCachedLiveEditsAfterDatabaseRecovery() override { libraryLifecycle.push_back("recovery:flush_live_edits"); }

    std::vector<MeetingActivityObservation> observations;
    std::optional<std::int64_t> activeID;
    bool recording = false;
    bool starting = false;
    bool stopping = false;
    bool accepts = true;
    bool paused = false;
    std::vector<std::string> actions;
    std::function<void(const MeetingRecordingStartRequest&)> onStart;
    std::vector<MeetingRecordingStartRequest> requests;
    std::vector<MeetingAutoStopSource> autoStopSources;
    bool acceptsRename = false;
    std::vector<std::string> renames;
    std::optional<std::string> liveTitle;
    std::optional<std::string> missingModel;
    std::optional<Date> startTime;
    // The job an import starts; none refuses it.
    std::optional<LocalAPITranscribeJob> importJob;
    std::vector<std::filesystem::path> imports;
    // What the library's outages and start-ups asked, apart from the user's actions.
    std::vector<std::string> libraryLifecycle;
    // Thrown by the reconciliation of deferred failed starts; none: it succeeds.
    std::exception_ptr reconcileError;
};

}  // namespace tandrel::testing
