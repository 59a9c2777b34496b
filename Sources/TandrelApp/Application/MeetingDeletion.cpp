#include "TandrelApp/Application/MeetingDeletion.hpp"

#include <utility>
#include <vector>

#include "Platform/SystemError.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingMediaDeletionFileError.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingMediaDeletionOutboxFileStore.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopLeases.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

constexpr const char* kCouldNotDelete = "Couldn't Delete Meeting";
constexpr const char* kCouldNotVerify = "Couldn't Verify Meeting Recordings";
constexpr const char* kCouldNotConfirm = "Couldn't Confirm Meeting Deletion";
constexpr const char* kStillFinalizing =
    "This meeting's recordings are still being finalized. No library or recording files were changed. Try again after processing finishes.";
constexpr const char* kCleanupPending = "Recording cleanup is still pending and will retry automatically.";

void logSnapshotFailure(const std::exception_ptr& error, bool clearing)
{
    try {
        std::rethrow_exception(error);
    } catch (const MeetingMediaDeletionFileError& fileError) {
        using Case = MeetingMediaDeletionFileError::Case;
        switch (fileError.errorCase()) {
            case Case::invalidPath: Log::app().publicError("invalid_path"); return;
            case Case::noncanonicalPath: Log::app().publicError("noncanonical_path"); return;
            case Case::unmanagedPath: Log::app().publicError("unmanaged_path"); return;
            case Case::symlinkedParent: Log::app().publicError("symlinked_parent"); return;
            case Case::invalidIdentity: Log::app().publicError("invalid_identity"); return;
            case Case::invalidEvidence: Log::app().publicError("invalid_evidence"); return;
        }
    } catch (const platform::SystemError&) {
        if (clearing) {
            Log::app().publicError("meeting_media_clear_snapshot_posix_failed");
        } else {
            Log::app().publicError("meeting_media_deletion_snapshot_posix_failed");
        }
    } catch (...) {
        if (clearing) {
            Log::app().publicError("meeting_media_clear_snapshot_database_failed");
        } else {
            Log::app().publicError("meeting_media_deletion_snapshot_database_failed");
        }
    }
}

std::string joined(const std::vector<std::string>& messages)
{
    std::string text;
    for (const auto& message : messages) {
        text += (text.empty() ? "" : " ") + message;
    }
    return text;
}

}  // namespace

MeetingDeletion::MeetingDeletion(DictationStore& store, Dependencies dependencies)
    : store_(store), dependencies_(std::move(dependencies))
{
}

bool MeetingDeletion::deleteMeeting(std::int64_t id, const MeetingMediaDeletionFileOperations& fileOperations,
    const std::optional<Paths>& retainedExternalSupportDirectories)
{
    if (dependencies_.isTerminationAdmissionSealed()) {
        Log::app().publicNotice("library_mutation_blocked_during_termination");
        return false;
    }
    if (!dependencies_.requireLibraryMutation()) {
        return false;
    }
    const Paths retained = retainedDirectories(retainedExternalSupportDirectories);

    std::optional<MeetingStopRecoveryLease> lease;
    try {
        lease.emplace(MeetingStopRecoveryLease::acquire(dependencies_.supportDirectory));
    } catch (...) {
        dependencies_.presentAlert(kCouldNotDelete,
            "Meeting recordings are still being finalized. No library or recording files were changed. Try again after processing finishes.");
        return false;
    }
    if (!dependencies_.canDeleteMeeting(id)) {
        return false;
    }

    std::set<std::int64_t> unfinished;
    try {
        unfinished = dependencies_.unfinishedManifestMeetingIDs();
    } catch (...) {
        dependencies_.presentAlert(kCouldNotVerify,
            "Velloro could not safely verify pending recording recovery. No library or recording files were changed.");
        return false;
    }
    if (unfinished.contains(id)) {
        dependencies_.presentAlert(kCouldNotDelete, kStillFinalizing);
        return false;
    }

    MeetingMediaDeletionSnapshot snapshot;
    try {
        const auto paths = store_.meetingMediaDeletionPaths(id);
        const MeetingMediaDeletionOutboxFileStore files(
            dependencies_.supportDirectory, dependencies_.temporaryRoot, {}, retained, fileOperations);
        snapshot = files.captureSnapshot(paths);
    } catch (...) {
        const auto error = std::current_exception();
        dependencies_.handleLibraryFailure(error, DatabaseFailureContext::read);
        logSnapshotFailure(error, false);
        dependencies_.presentAlert(kCouldNotVerify,
            "Velloro could not authenticate every recording owned by this meeting. No library or recording files were changed.");
        return false;
    }

    if (!commitRemoval([&] { store_.deleteMeeting(id, snapshot); },
                       {kCouldNotDelete, kStillFinalizing, kCouldNotConfirm, "meeting_media_deletion_evidence_rejected",
                        "The meeting changed while its recordings were being verified. No library or recording files were changed. Try again.",
                        "meeting_media_deletion_transaction_failed"})) {
        return false;
    }

    // The row is gone; the outbox owns the files from here.
    std::vector<std::string> messages;
    if (!snapshot.retainedExternalPaths.empty()) {
        messages.emplace_back(
            "The meeting was removed from this library. A recording stored by another Velloro installation was left untouched.");
    }
    drainAfterDeletion(fileOperations, false, messages);
    if (dependencies_.didDeleteMeeting) {
        dependencies_.didDeleteMeeting(id);
    }
    if (!messages.empty()) {
        dependencies_.presentAlert(snapshot.retainedExternalPaths.empty() ? "Meeting Deleted; Recording Cleanup Incomplete"
                                                                          : "Meeting Deleted; External Recording Retained",
            joined(messages));
    }
    return true;
}

MeetingDeletion::Paths MeetingDeletion::retainedDirectories(const std::optional<Paths>& given) const
{
    if (given) {
        return *given;
    }
    return dependencies_.defaultRetainedExternalSupportDirectories ? dependencies_.defaultRetainedExternalSupportDirectories()
                                                                   : Paths{};
}

bool MeetingDeletion::commitRemoval(const std::function<void()>& remove, const RemovalTexts& texts)
{
    std::exception_ptr failure;
    try {
        remove();
        return true;
    } catch (const DictationStoreError& error) {
        if (error.errorCase() == DictationStoreError::Case::unfinishedMeetingStopJob) {
            dependencies_.presentAlert(texts.refusedTitle, texts.stillFinalizing);
            return false;
        }
        if (error.errorCase() == DictationStoreError::Case::meetingMediaDeletionEvidenceRequired) {
            Log::app().publicError(texts.evidenceRejectedEvent);
            dependencies_.presentAlert(texts.unconfirmedTitle, texts.evidenceRejected);
            return false;
        }
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    Log::app().publicError(texts.transactionFailedEvent);
    dependencies_.handleLibraryFailure(failure, DatabaseFailureContext::write);
    dependencies_.presentAlert(texts.unconfirmedTitle,
        "Velloro could not confirm whether the library change was saved. No recording files were changed. Reopen the library before trying again.");
    return false;
}

void MeetingDeletion::drainAfterDeletion(
    const MeetingMediaDeletionFileOperations& fileOperations, bool clearing, std::vector<std::string>& messages)
{
    try {
        if (dependencies_.drainOutbox && !dependencies_.drainOutbox(fileOperations)) {
            messages.emplace_back(kCleanupPending);
        }
    } catch (...) {
        dependencies_.handleLibraryFailure(std::current_exception(), DatabaseFailureContext::write);
        if (clearing) {
            Log::app().publicError("cleared_meeting_media_cleanup_incomplete");
        } else {
            Log::app().publicError("deleted_meeting_media_cleanup_incomplete");
        }
        messages.emplace_back(kCleanupPending);
    }
}

bool MeetingDeletion::clearMeetingHistory(
    const MeetingMediaDeletionFileOperations& fileOperations, const std::optional<Paths>& retainedExternalSupportDirectories)
{
    constexpr const char* kCouldNotClear = "Couldn't Clear Meeting History";
    constexpr const char* kClearConfirm = "Couldn't Confirm History Deletion";
    constexpr const char* kFinalizing =
        "Meeting recordings are still being finalized. No library or recording files were changed. Try again after processing finishes.";
    if (dependencies_.isTerminationAdmissionSealed()) {
        Log::app().publicNotice("library_mutation_blocked_during_termination");
        return false;
    }
    if (!dependencies_.requireLibraryMutation()) {
        return false;
    }
    const Paths retained = retainedDirectories(retainedExternalSupportDirectories);
    if (dependencies_.isMeetingCaptureBusy && dependencies_.isMeetingCaptureBusy()) {
        dependencies_.presentAlert(kCouldNotClear, "A meeting is recording or still being processed. Please wait before clearing saved meetings.");
        return false;
    }
    std::optional<MeetingStopRecoveryLease> lease;
    try {
        lease.emplace(MeetingStopRecoveryLease::acquire(dependencies_.supportDirectory));
    } catch (...) {
        dependencies_.presentAlert(kCouldNotClear, kFinalizing);
        return false;
    }
    std::set<std::int64_t> unfinished;
    try {
        unfinished = dependencies_.unfinishedManifestMeetingIDs();
    } catch (...) {
        dependencies_.presentAlert(kCouldNotVerify,
            "Velloro could not safely verify pending recording recovery. No library or recording files were changed.");
        return false;
    }
    if (!unfinished.empty()) {
        dependencies_.presentAlert(kCouldNotClear, kFinalizing);
        return false;
    }
    std::set<std::string> paths;
    try {
        paths = store_.allMeetingMediaDeletionPaths();
    } catch (...) {
        const auto error = std::current_exception();
        dependencies_.handleLibraryFailure(error, DatabaseFailureContext::read);
        logSnapshotFailure(error, true);
        dependencies_.presentAlert(kCouldNotClear, "Velloro could not read the complete meeting library. No library or recording files were changed.");
        return false;
    }
    MeetingMediaDeletionSnapshot snapshot;
    try {
        const MeetingMediaDeletionOutboxFileStore files(
            dependencies_.supportDirectory, dependencies_.temporaryRoot, {}, retained, fileOperations);
        snapshot = files.captureSnapshot(paths);
    } catch (...) {
        dependencies_.handleLibraryFailure(std::current_exception(), DatabaseFailureContext::read);
        dependencies_.presentAlert(kCouldNotClear,
            "Velloro could not authenticate every recording in the meeting library. No library or recording files were changed.");
        return false;
    }
    if (!commitRemoval([&] { store_.clearMeetings(snapshot); },
                       {kCouldNotClear, kFinalizing, kClearConfirm, "meeting_media_clear_evidence_rejected",
                        "The meeting library changed while recordings were being verified. No library or recording files were changed. Try again.",
                        "meeting_media_clear_transaction_failed"})) {
        return false;
    }
    std::vector<std::string> messages;
    if (!snapshot.retainedExternalPaths.empty()) {
        messages.emplace_back(
            "Meeting history was cleared from this library. Recordings stored by another Velloro installation were left untouched.");
    }
    drainAfterDeletion(fileOperations, true, messages);
    if (dependencies_.didClearMeetingHistory) {
        dependencies_.didClearMeetingHistory();
    }
    if (!messages.empty()) {
        dependencies_.presentAlert(snapshot.retainedExternalPaths.empty() ? "History Cleared; Recording Cleanup Incomplete"
                                                                          : "History Cleared; External Recordings Retained",
            joined(messages));
    }
    return true;
}

}  // namespace tandrel
