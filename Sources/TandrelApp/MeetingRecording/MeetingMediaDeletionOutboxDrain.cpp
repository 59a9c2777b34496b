#include "TandrelApp/MeetingRecording/MeetingMediaDeletionOutboxDrain.hpp"

#include "TandrelApp/MeetingStopDurability/MeetingMediaDeletionFileError.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingMediaDeletionOutboxFileStore.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Paths/AppPaths.hpp"

namespace tandrel {

MeetingMediaDeletionOutboxDrain::MeetingMediaDeletionOutboxDrain(Dependencies dependencies)
    : dependencies_(std::move(dependencies))
{
}

bool MeetingMediaDeletionOutboxDrain::drainAssumingRecoveryLeaseHeld(
    const MeetingMediaDeletionFileOperations& fileOperations) const
{
    DictationStore& library = dependencies_.library;
    const MeetingStopMediaDurabilityStore durability = dependencies_.makeDurabilityStore();
    const MeetingMediaDeletionOutboxFileStore files(durability.supportDirectory, durability.trustedTemporaryRoot, {}, {},
                                                    fileOperations);
    std::set<std::string> protectedPaths = durability.protectedManifestPathsAssumingRecoveryLeaseHeld();
    if (dependencies_.referencedVoiceNoteAudioPaths) {
        protectedPaths.merge(dependencies_.referencedVoiceNoteAudioPaths());
    }
    const std::string owner = "meeting-media-delete-" + UUID::random().lowercaseText();

    std::set<UUID> waiting;
    std::int64_t resolved = 0;
    for (;;) {
        const std::optional<MeetingMediaDeletionOutboxEntry> entry =
            library.claimMeetingMediaDeletion(owner, library.currentDate(), kClaimLeaseSeconds, waiting);
        if (!entry) {
            return library.pendingMeetingMediaDeletionPaths().empty();
        }
        if (resolved >= kResolvedEntryLimit) {
            throw MeetingMediaDeletionFileError(MeetingMediaDeletionFileError::Case::invalidEvidence);
        }
        const bool done = library.resolveClaimedMeetingMediaDeletion(
            entry->entryID, owner, entry->attemptCount, protectedPaths, library.currentDate(),
            [&](const MeetingMediaDeletionOutboxEntry& claimed) { return files.resolve(claimed); });
        if (done) {
            ++resolved;
        } else {
            // Back to pending for a later drain; the entries behind it are not held up.
            waiting.insert(entry->entryID);
        }
    }
}

std::set<std::filesystem::path> MeetingMediaDeletionOutboxDrain::retainedExternalMeetingMediaSupportDirectories(
    const std::filesystem::path& currentSupportDirectory)
{
    const std::filesystem::path product =
        MeetingStopMediaDurabilityStore::standardized(AppPaths::defaultSupportDirectoryURL("Velloro"));
    if (product == MeetingStopMediaDurabilityStore::standardized(currentSupportDirectory)) {
        return {};
    }
    return {product};
}

}  // namespace tandrel
