#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Application/MeetingDeletion.hpp"
#include "TandrelApp/MeetingRecording/MeetingMediaDeletionOutboxDrain.hpp"
#include "TandrelApp/MeetingRecording/SavedMeetingActions.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaDurabilityStore.hpp"

namespace tandrel {

bool AppController::deleteMeeting(std::int64_t id)
{
    const MeetingStopMediaDurabilityStore store = makeMeetingStopMediaDurabilityStore();
    MeetingDeletion::Dependencies dependencies;
    dependencies.isTerminationAdmissionSealed = [this] { return appState_.isTerminationAdmissionSealed(); };
    dependencies.requireLibraryMutation = [this] { return requireDatabaseAvailable(DatabaseActionBoundary::libraryMutation); };
    dependencies.canDeleteMeeting = [this](std::int64_t meetingID) {
        const std::optional<MeetingRecord> meeting = dictationStore_.meeting(meetingID);
        return meeting && savedMeetingActions().canDeleteMeeting(*meeting);
    };
    dependencies.supportDirectory = store.supportDirectory;
    dependencies.temporaryRoot = store.trustedTemporaryRoot;
    dependencies.defaultRetainedExternalSupportDirectories = [support = store.supportDirectory] {
        return MeetingMediaDeletionOutboxDrain::retainedExternalMeetingMediaSupportDirectories(support);
    };
    dependencies.unfinishedManifestMeetingIDs = [store] { return store.unfinishedManifestMeetingIDsAssumingRecoveryLeaseHeld(); };
    dependencies.drainOutbox = [this, store](const MeetingMediaDeletionFileOperations& fileOperations) {
        const MeetingMediaDeletionOutboxDrain drain({dictationStore_, [store] { return store; },
                                                     [this] { return referencedVoiceNoteAudioPaths(); }});
        return drain.drainAssumingRecoveryLeaseHeld(fileOperations);
    };
    dependencies.handleLibraryFailure = [this](std::exception_ptr error, DatabaseFailureContext context) {
        handleLibraryFailure(error, context);
    };
    dependencies.presentAlert = [this](const std::string& title, const std::string& message) { presentErrorAlert(title, message); };
    dependencies.didDeleteMeeting = [this](std::int64_t meetingID) {
        // The deleted meeting is no longer open anywhere; the library shows what is left.
        if (appState_.selectedMeetingID() == meetingID) {
            appState_.setSelectedMeetingID(std::nullopt);
        }
        const MeetingsNavigationState& navigation = appState_.meetingsNavigationState();
        if (navigation.kind() == MeetingsNavigationState::Kind::document && navigation.meetingID() == meetingID) {
            appState_.setMeetingsNavigationState(MeetingsNavigationState::library());
        }
        syncAppState();
    };
    dependencies.isMeetingCaptureBusy = [this] { return appState_.isMeetingRecording() || appState_.isMeetingStarting(); };
    dependencies.didClearMeetingHistory = [this] { syncAppState(); };
    return MeetingDeletion(dictationStore_, std::move(dependencies)).deleteMeeting(id);
}

}  // namespace tandrel
