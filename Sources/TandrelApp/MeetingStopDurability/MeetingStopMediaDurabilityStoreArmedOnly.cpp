#include <cerrno>
#include <map>

#include "TandrelApp/MeetingStopDurability/MeetingMediaDeletionOutboxFileStore.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingRecoveryMediaStore.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopFileCalls.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopLeases.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaDurabilityStore.hpp"
#include "TandrelApp/TemporaryArtifacts/StreamingWavFile.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/LibraryRecords/VoiceNoteStorageDate.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace fs = std::filesystem;
using Failure = MeetingStopMediaDurabilityError;
using Role = MeetingStopMediaRole;
using namespace stopfiles;

namespace {

bool isLive(MeetingStatus status) { return status == MeetingStatus::recording || status == MeetingStatus::processing; }

bool isWholeRecording(Role role) { return role == Role::rawMic || role == Role::systemAudio || role == Role::retainedAudio; }

// The whole recording that a last chunk is the end of.
Role recordingOfChunk(Role chunk) { return chunk == Role::lastMicChunk ? Role::rawMic : Role::systemAudio; }

// Whether the source is still the very file that was armed and can be read. A file that is gone,
// cannot be opened or was replaced holds nothing of this stop.
std::optional<struct stat> armedSourceStatus(const MeetingStopManifestMedia& medium) {
    try {
        const platform::FileDescriptor descriptor = openForReading(medium.sourcePath);
        const struct stat opened = MeetingStopMediaDurabilityStore::requireOwnedRegularFile(descriptor.get());
        if (static_cast<std::uint64_t>(opened.st_dev) != medium.sourceDevice ||
            static_cast<std::uint64_t>(opened.st_ino) != medium.sourceInode) {
            return std::nullopt;
        }
        return opened;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Date modificationDate(const struct stat& status) {
    return dateFromSecondsSince1970(static_cast<double>(status.st_mtim.tv_sec) +
                                    static_cast<double>(status.st_mtim.tv_nsec) / 1e9);
}

}  // namespace

bool MeetingStopMediaDurabilityStore::publishIntentFromArmedRecordingsAssumingLeasesHeld(const Manifest& manifest,
                                                                                         const fs::path& directory) const {
    std::vector<ManifestMedia> media;
    std::set<std::string> retired;
    std::optional<Date> lastWritten;
    for (const ManifestMedia& medium : manifest.media) {
        const auto role = fromRawValue<Role>(medium.role);
        const std::optional<struct stat> found = role && isWholeRecording(*role) ? armedSourceStatus(medium) : std::nullopt;
        if (!found) {
            retired.insert(medium.sourcePath);
            continue;
        }
        // Taken before the repair, which writes: the time the recording last grew.
        const Date written = modificationDate(*found);
        try {
            StreamingWavFile::repairHeader(medium.sourcePath);
        } catch (const std::exception&) {
            retired.insert(medium.sourcePath);
            continue;
        }
        const std::optional<struct stat> repaired = armedSourceStatus(medium);
        if (!repaired || repaired->st_size <= static_cast<off_t>(WavWriter::headerSize)) {
            retired.insert(medium.sourcePath);
            continue;
        }
        lastWritten = lastWritten ? std::max(*lastWritten, written) : written;
        media.push_back({medium.role, medium.sourcePath, medium.targetPath, std::nullopt, std::nullopt, medium.sourceDevice,
                         medium.sourceInode});
    }
    if (media.empty()) {
        return false;
    }
    Manifest intent = manifest;
    intent.state = "intent";
    intent.endedAtMilliseconds =
        std::max(manifest.meetingStartMilliseconds, VoiceNoteStorageDate::milliseconds(*lastWritten).value_or(0));
    intent.media = std::move(media);
    intent.retiredArmedPaths = {retired.begin(), retired.end()};
    validateManifest(intent, directory);
    validateManifestTransition(manifest, intent);
    publishManifest(intent, directory / "stop-job-intent.json");
    Log::app().publicNotice("meeting_stop_armed_only_resumed_from_recordings",
                            {LogPublicField::count("media", static_cast<std::int64_t>(intent.media.size()))});
    return true;
}

bool MeetingStopMediaDurabilityStore::preserveArmedOnlyStopAssumingRecoveryLeaseHeld(const Manifest& manifest,
                                                                                      const fs::path& directory,
                                                                                      DictationStore& store) const {
    const UUID jobID = requireUUID(manifest.jobID);
    const UUID sessionID = requireUUID(manifest.sessionID);
    // A live stop plans under its job lease; between arming and planning it holds no lease at all,
    // which is why this runs only at start-up, before this process records.
    std::optional<MeetingStopJobLease> jobLease;
    try {
        jobLease.emplace(MeetingStopJobLease::acquire(supportDirectory, jobID));
    } catch (const MeetingStopMediaDurabilityError& error) {
        if (error.errorCase() == MeetingStopMediaDurabilityError::Case::systemCall && error.errorNumber() == EWOULDBLOCK) {
            return false;
        }
        throw;
    }
    const std::optional<MeetingRecord> meeting = store.meeting(manifest.meetingID);
    if (!meeting) {
        return false;
    }
    const auto removeChain = [&] {
        removeManifestChainAfterCompletion(directory, jobID, sessionID, manifest.meetingID, manifestChain(directory));
    };
    if (!isLive(meeting->status)) {
        // An earlier start preserved the meeting and died before the manifest went: it may go now
        // when no recording it protects still needs it (each one released to the deletion outbox,
        // or no longer the armed file).
        const std::set<std::string> retired = store.pendingMeetingMediaDeletionPaths();
        for (const MeetingStopManifestMedia& medium : manifest.media) {
            const auto role = fromRawValue<Role>(medium.role);
            if (role && !isWholeRecording(*role)) {
                continue;
            }
            if (armedSourceStatus(medium) && !retired.contains(store.cleanupReferenceIdentityPath(medium.sourcePath))) {
                return false;
            }
        }
        removeChain();
        return true;
    }

    // Its recordings hold the meeting: it is transcribed again from them, as a finished stop is.
    if (publishIntentFromArmedRecordingsAssumingLeasesHeld(manifest, directory)) {
        return false;
    }

    std::map<Role, fs::path> sources;
    std::map<Role, fs::path> chunks;
    std::optional<Date> lastWritten;
    int missing = 0;
    for (const MeetingStopManifestMedia& medium : manifest.media) {
        const auto role = fromRawValue<Role>(medium.role);
        if (!role) {
            continue;
        }
        if (!isWholeRecording(*role)) {
            if (armedSourceStatus(medium)) {
                chunks[*role] = medium.sourcePath;
            }
            continue;
        }
        const std::optional<struct stat> found = armedSourceStatus(medium);
        if (!found) {
            Log::app().publicError("meeting_stop_armed_only_source_missing");
            ++missing;
            continue;
        }
        sources[*role] = medium.sourcePath;
        const Date written = dateFromSecondsSince1970(static_cast<double>(found->st_mtim.tv_sec) +
                                                      static_cast<double>(found->st_mtim.tv_nsec) / 1e9);
        lastWritten = lastWritten ? std::max(*lastWritten, written) : written;
    }
    const auto source = [&](Role role) -> std::optional<fs::path> {
        const auto found = sources.find(role);
        return found == sources.end() ? std::nullopt : std::optional<fs::path>(found->second);
    };
    const MeetingRecoveryMediaPromotion promotion =
        MeetingRecoveryMediaStore::promote(std::to_string(manifest.meetingID), source(Role::rawMic),
                                           source(Role::systemAudio), source(Role::retainedAudio), supportDirectory);
    const auto rollBack = [&] {
        MeetingRecoveryMediaPromotion::removeFiles(promotion.createdURLs, "failed_to_rollback_promoted_meeting_recovery_media");
        promotion.removeCreatedDirectoryIfEmpty();
    };
    if (promotion.promotionError) {
        // A readable source that could not be copied stays protected by its manifest.
        rollBack();
        Log::app().publicError("meeting_stop_armed_only_preservation_deferred");
        return false;
    }
    try {
        std::set<std::string> retiredPaths = promotion.retiredOriginalSourcePaths();
        // A last chunk goes with its whole recording once that is copied; without the copy it is
        // left where it is.
        for (const auto& [role, chunk] : chunks) {
            if (const auto whole = sources.find(recordingOfChunk(role));
                whole != sources.end() && retiredPaths.contains(standardized(whole->second).string())) {
                retiredPaths.insert(standardized(chunk).string());
            }
        }
        const MeetingMediaDeletionSnapshot retired =
            retiredPaths.empty() ? MeetingMediaDeletionSnapshot::empty()
                                 : MeetingMediaDeletionOutboxFileStore(supportDirectory, trustedTemporaryRoot,
                                                                       promotion.temporarySourceRoots())
                                       .captureSnapshot(retiredPaths);
        const auto path = [](const std::optional<fs::path>& url) {
            return url ? std::optional<std::string>(url->string()) : std::nullopt;
        };
        store.preserveFailedLiveMeeting(manifest.meetingID, lastWritten, store.liveTranscriptCheckpointText(manifest.meetingID),
                                        path(promotion.micURL), path(promotion.systemURL), path(promotion.retainedURL), retired);
    } catch (...) {
        rollBack();
        Log::app().publicError("meeting_stop_armed_only_preservation_deferred");
        throw;
    }
    removeChain();
    Log::app().publicNotice("meeting_stop_armed_only_preserved",
                            {LogPublicField::count("media", static_cast<std::int64_t>(sources.size())),
                             LogPublicField::count("missing_media", missing)});
    return true;
}

}  // namespace tandrel
