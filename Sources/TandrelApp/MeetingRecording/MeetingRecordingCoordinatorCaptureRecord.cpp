#include "TandrelApp/MeetingRecording/MeetingRecordingCoordinator.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopLeases.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

void MeetingRecordingCoordinator::publishCaptureRecord(const MeetingRecordingSession& session, std::int64_t meetingID) {
    const std::optional<MeetingStopArmingContext> context = session.captureRecordContext(app_.config().meetingRecordingSavePolicy);
    if (!context || context->snapshot.sources.empty()) {
        return;
    }
    try {
        static_cast<void>(dependencies_.makeDurabilityStore().arm(session.stopJobID(), session.stopSessionID(), meetingID,
                                                                  context->savePolicy, context->snapshot,
                                                                  context->transcriptionContext));
        Log::meeting().publicNotice("meeting_capture_record_published",
                                    {LogPublicField::count("media", static_cast<std::int64_t>(context->snapshot.sources.size()))});
    } catch (const std::exception&) {
        // The stop arms on its own; only a crash before it would lose the audio.
        Log::meeting().publicError("meeting_capture_record_failed");
    }
}

void MeetingRecordingCoordinator::withdrawCaptureRecord(const MeetingRecordingSession& session, std::int64_t meetingID) {
    try {
        const MeetingStopMediaDurabilityStore store = dependencies_.makeDurabilityStore();
        const MeetingStopRecoveryLease lease = MeetingStopRecoveryLease::acquire(store.supportDirectory);
        const std::filesystem::path directory = store.stopJobDirectory(meetingID, session.stopJobID());
        if (store.pathExists(directory)) {
            store.removeManifestChainAfterCompletion(directory, session.stopJobID(), session.stopSessionID(), meetingID,
                                                     MeetingStopMediaDurabilityStore::manifestChain(directory));
        }
    } catch (const std::exception&) {
        Log::meeting().publicError("meeting_capture_record_withdrawal_failed");
    }
}

}  // namespace tandrel
