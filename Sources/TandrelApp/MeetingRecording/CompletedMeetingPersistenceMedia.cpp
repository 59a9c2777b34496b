#include <system_error>

#include "TandrelApp/AppShell/DatabaseUnavailableError.hpp"
#include "TandrelApp/MeetingRecording/CompletedMeetingPersistence.hpp"
#include "TandrelApp/MeetingRecording/MeetingMediaDeletionOutboxDrain.hpp"
#include "TandrelApp/MeetingSession/MeetingRecordingWriter.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingMediaDeletionOutboxFileStore.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopLeases.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace fs = std::filesystem;

namespace {

using Outcome = CompletedMeetingPersistence::RecordingAttachmentOutcome;

Outcome failedAttachment(const std::exception_ptr& error)
{
    return {MeetingLifecycleError(MeetingLifecycleError::Case::failedToSaveRecording, error), true};
}

bool recordingWanted(std::optional<bool> saveDecision, MeetingRecordingSavePolicy policy, bool retainedRecordingFailed)
{
    if (saveDecision) {
        return *saveDecision;
    }
    switch (policy) {
        case MeetingRecordingSavePolicy::always: return true;
        // Asked for nothing, but a failed merged recording is still reported.
        case MeetingRecordingSavePolicy::prompt: return retainedRecordingFailed;
        case MeetingRecordingSavePolicy::never: return false;
    }
    return false;
}

}  // namespace

CompletedMeetingPersistence::RecordingAttachmentOutcome CompletedMeetingPersistence::attachSavedMeetingRecordingIfNeeded(
    const MeetingSessionResult& result, std::int64_t meetingID, const std::optional<fs::path>& retainedSourceURL,
    std::exception_ptr recoveryPromotionError, std::optional<bool> saveDecision)
{
    if (!libraryAllowsMeetingWork()) {
        return failedAttachment(
            std::make_exception_ptr(DatabaseUnavailableError(DatabaseUnavailableReasonCode::writeFailed)));
    }
    if (!recordingWanted(saveDecision, dependencies_.host.config().meetingRecordingSavePolicy,
                         result.retainedRecordingError != nullptr)) {
        return {};
    }
    if (result.retainedRecordingError) {
        return failedAttachment(result.retainedRecordingError);
    }
    if (!retainedSourceURL) {
        if (result.retainedRecordingURL && recoveryPromotionError) {
            return failedAttachment(recoveryPromotionError);
        }
        return {};
    }

    std::optional<fs::path> copy;
    try {
        const fs::path folder = recordingSupportDirectory() / "meeting-recordings";
        fs::create_directories(folder);
        const fs::path destination = MeetingRecordingWriter::availableDestinationURL(
            folder / (MeetingRecordingWriter::fileNamePrefix(result.startTime, result.title) + ".wav"));
        // A copy: the recovery copy is released later with the other recovery media.
        fs::copy_file(*retainedSourceURL, destination, fs::copy_options::none);
        copy = destination;
        dependencies_.library.updateMeetingSavedRecordingPath(meetingID, destination.string());
        return {};
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        classify(error, DatabaseFailureContext::write);
        if (copy) {
            std::error_code removal;
            fs::remove(*copy, removal);
            if (removal) {
                Log::app().publicError("failed_to_remove_unattached_meeting_recording_copy");
            }
        }
        return failedAttachment(error);
    }
}

void CompletedMeetingPersistence::releaseTemporaryMeetingAudioFiles(std::int64_t meetingID,
                                                                     const MeetingRecoveryMediaPromotion& promotion)
{
    if (!libraryAllowsMeetingWork()) {
        // The media stay recorded on the meeting; start-up recovery and later drains see to them.
        return;
    }
    MeetingMediaDeletionSnapshot evidence = MeetingMediaDeletionSnapshot::empty();
    if (const std::set<std::string> paths = promotion.allReleasePaths(); !paths.empty()) {
        try {
            const MeetingStopMediaDurabilityStore durability = dependencies_.makeDurabilityStore();
            const MeetingMediaDeletionOutboxFileStore files(durability.supportDirectory, durability.trustedTemporaryRoot,
                                                            promotion.temporarySourceRoots(), {}, {});
            evidence = files.captureSnapshot(paths);
        } catch (...) {
            Log::app().publicError("failed_to_authenticate_released_meeting_recovery_media");
            return;
        }
    }
    try {
        const std::optional<std::string> provisional =
            promotion.retainedURL ? std::optional<std::string>(promotion.retainedURL->string()) : std::nullopt;
        dependencies_.library.clearMeetingRecoveryMediaPaths(meetingID, provisional, evidence);
    } catch (...) {
        Log::app().publicError("failed_to_release_meeting_recovery_media_paths");
        classify(std::current_exception(), DatabaseFailureContext::write);
        return;
    }
    drainMeetingMediaDeletionOutboxUnderRecoveryLease();
}

void CompletedMeetingPersistence::drainMeetingMediaDeletionOutboxUnderRecoveryLease()
{
    try {
        const MeetingStopRecoveryLease lease = MeetingStopRecoveryLease::acquire(recordingSupportDirectory());
        const MeetingMediaDeletionOutboxDrain drain({dependencies_.library, dependencies_.makeDurabilityStore,
                                                     dependencies_.host.referencedVoiceNoteAudioPaths});
        drain.drainAssumingRecoveryLeaseHeld();
    } catch (...) {
        Log::app().publicError("meeting_recovery_media_cleanup_deferred");
    }
}

}  // namespace tandrel
