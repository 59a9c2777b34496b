#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TandrelApp/AppShell/DatabaseAvailabilityFailureClassifier.hpp"
#include "TandrelCore/Foundation/StaticText.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingMediaDeletionFileOperations.hpp"

namespace tandrel {

class DictationStore;

// Deletes one saved meeting so that no recording is lost that something still needs: under the
// stop-recovery lease, after the stop-job manifests were checked, with identity evidence of each
// recording enqueued in the same transaction as the row deletion, and files removed only through
// the deletion outbox afterwards. Every refusal tells the user what was left unchanged. Main
// thread only.
class MeetingDeletion {
public:
    using Paths = std::set<std::filesystem::path>;

    struct Dependencies {
        std::function<bool()> isTerminationAdmissionSealed;
        std::function<bool()> requireLibraryMutation;
        // The meeting exists and the recording coordinator lets it go (it is not being recorded).
        std::function<bool(std::int64_t)> canDeleteMeeting;
        std::filesystem::path supportDirectory;
        std::filesystem::path temporaryRoot;
        std::function<Paths()> defaultRetainedExternalSupportDirectories;
        // Ids of meetings with an unfinished stop-job manifest; throws when they cannot be read.
        std::function<std::set<std::int64_t>()> unfinishedManifestMeetingIDs;
        // Drains the deletion outbox with the lease held; false while entries stay pending.
        std::function<bool(const MeetingMediaDeletionFileOperations&)> drainOutbox;
        std::function<void(std::exception_ptr, DatabaseFailureContext)> handleLibraryFailure;
        std::function<void(const std::string& title, const std::string& message)> presentAlert;
        // Selection, caches and the fresh snapshot after a deletion.
        std::function<void(std::int64_t)> didDeleteMeeting;
        // A meeting records, starts, stops or is still being processed.
        std::function<bool()> isMeetingCaptureBusy;
        std::function<void()> didClearMeetingHistory;
    };

    MeetingDeletion(DictationStore& store, Dependencies dependencies);

    // True when the meeting row is gone.
    bool deleteMeeting(std::int64_t id, const MeetingMediaDeletionFileOperations& fileOperations = {},
        const std::optional<Paths>& retainedExternalSupportDirectories = std::nullopt);

    // Every meeting at once; refused while any capture or stop job is unfinished.
    bool clearMeetingHistory(const MeetingMediaDeletionFileOperations& fileOperations = {},
        const std::optional<Paths>& retainedExternalSupportDirectories = std::nullopt);

private:
    // What a refused or failed removal of rows tells the user, for one meeting or for all.
    struct RemovalTexts {
        const char* refusedTitle;
        const char* stillFinalizing;
        const char* unconfirmedTitle;
        StaticText evidenceRejectedEvent;
        const char* evidenceRejected;
        StaticText transactionFailedEvent;
    };

    Paths retainedDirectories(const std::optional<Paths>& given) const;
    // Runs the store's removal; a refusal or failure is logged, classified and shown, and answers false.
    bool commitRemoval(const std::function<void()>& remove, const RemovalTexts& texts);
    // Drains the outbox after the rows are gone; the messages say what is still pending.
    void drainAfterDeletion(const MeetingMediaDeletionFileOperations& fileOperations, bool clearing,
        std::vector<std::string>& messages);

    DictationStore& store_;
    Dependencies dependencies_;
};

}  // namespace tandrel
