#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TandrelApp/MeetingStopDurability/MeetingStopManifest.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaDurabilityError.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaFileBoundary.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaModels.hpp"
#include "TandrelCore/Foundation/Date.hpp"

namespace tandrel {

class DictationStore;

// The file side of stop jobs under "meeting-recovery" of the support directory: owned folders,
// manifests published through a staging file and an exclusive rename, exact-file proofs and the
// promotion of media into a job's folder. A plain value; its operations block, hold no lock of
// their own and may run on any thread (the leases serialise them across processes). Every failure
// is a MeetingStopMediaDurabilityError unless a member says otherwise.
struct MeetingStopMediaDurabilityStore {
    using Manifest = MeetingStopManifest;
    using ManifestMedia = MeetingStopManifestMedia;
    using ManifestEnvelope = MeetingStopManifestEnvelope;
    using BoundaryHook = std::function<void(const MeetingStopMediaFileBoundary&)>;
    // An answer replaces the existence test; nothing falls through to the file system.
    using PathPresenceHook = std::function<std::optional<bool>(const std::filesystem::path&)>;

    static constexpr const char* kRecoveryRootName = "meeting-recovery";
    static constexpr std::int64_t kManifestByteLimit = 1'048'576;

    std::filesystem::path supportDirectory;
    std::filesystem::path trustedTemporaryRoot;
    BoundaryHook boundaryHook;
    PathPresenceHook pathPresenceHook;

    MeetingStopMediaDurabilityStore(std::filesystem::path support, std::filesystem::path temporaryRoot,
                                    BoundaryHook boundary = {}, PathPresenceHook presence = {});

    // --- Paths and owned folders ---
    // Dot components removed lexically, no trailing "/"; links are not resolved.
    static std::filesystem::path standardized(const std::filesystem::path& path);
    std::filesystem::path recoveryRoot() const { return supportDirectory / kRecoveryRootName; }
    std::filesystem::path stopJobDirectory(std::int64_t meetingID, const UUID& jobID) const;
    static std::filesystem::path targetURL(const std::filesystem::path& jobDirectory, MeetingStopMediaRole role);

    // Opens the folder without following a link (systemCall), requires it owned by this user
    // (invalidIdentity) and fsyncs it.
    static void syncDirectory(const std::filesystem::path& directory);
    // As syncDirectory, but group and other bits must be clear too.
    static void syncOwnedDirectory(const std::filesystem::path& directory);
    // lstat shows a directory of this user that neither group nor others may write.
    static void validateOwnedSupportDirectory(const std::filesystem::path& directory);
    // lstat shows a directory of this user with no group or other bit at all (0700).
    static void validateOwnedDirectory(const std::filesystem::path& directory);
    // Validates an existing directory, or creates it (0700, no parents) and syncs its parent;
    // then syncs it.
    void ensureOwnedDirectory(const std::filesystem::path& directory) const;
    // The standardised path lies strictly below the standardised root and has no NUL byte.
    static void requireContained(const std::filesystem::path& path, const std::filesystem::path& root);
    // Every directory from `start` up to and including `root` is an owned directory.
    static void validateOwnedDirectoryHierarchy(const std::filesystem::path& start, const std::filesystem::path& root);
    static void synchronizeOwnedDirectoryHierarchy(const std::filesystem::path& start, const std::filesystem::path& root);
    // An owned regular file strictly inside the trusted temporary root, reached through owned folders.
    void requireManagedSourcePath(const std::filesystem::path& source) const;
    // fstat shows a regular file of this user with no group or other bit; answers the status.
    static struct stat requireOwnedRegularFile(int descriptor);
    // SHA-256 (lower-case hex) of the bytes from the descriptor's offset to its end.
    static std::string hash(int descriptor);
    // Whether an entry has the name (a link counts): the presence hook first, then lstat.
    bool pathExists(const std::filesystem::path& path) const;

    // --- Exact files ---
    // An owned regular file that its path still names; fsynced with its folder.
    void synchronizeOwnedRegularFile(const std::filesystem::path& file) const;
    // The file has exactly this size and digest (else mismatchedContent; identity faults are
    // invalidIdentity); then it and its folder are fsynced. Answers the final status.
    struct stat synchronizeExactFile(const std::filesystem::path& file, std::int64_t byteCount,
                                     const std::string& sha256) const;
    // synchronizeExactFile, but a file with other content is removed and nothing is answered.
    std::optional<struct stat> synchronizeOrDiscardMismatchedStaging(const std::filesystem::path& file,
                                                                     std::int64_t byteCount,
                                                                     const std::string& sha256) const;
    // The same proof as synchronizeExactFile without changing or flushing anything.
    struct stat requireExactFile(const std::filesystem::path& file, std::int64_t byteCount,
                                 const std::string& sha256) const;
    // Removes an owned regular file that is still the one just examined; absence counts as done.
    void removeOwnedRegularFile(const std::filesystem::path& file) const;
    // Removes the file only while it is inside `allowedRoot` with this device and inode.
    void removeExact(const std::filesystem::path& file, std::uint64_t device, std::uint64_t inode,
                     const std::filesystem::path& allowedRoot) const;

    // --- Manifests ---
    static std::optional<Date> storageDate(std::int64_t milliseconds);
    // invalidManifest, invalidPath and decoding errors: the manifest's bytes are unusable.
    static bool isInvalidManifestContent(const std::exception_ptr& error);
    static bool isSHA256(const std::string& text);
    static std::filesystem::path stagingURL(const std::filesystem::path& destination);

    // Makes the manifest durable under `destination`, or accepts an identical file already there;
    // different content there or in the staging file is invalidManifest.
    void publishManifest(const Manifest& manifest, const std::filesystem::path& destination) const;
    // publishManifest, plus one repair: a staging file whose content is unusable is removed and
    // the publication is tried once more.
    void publishArmedManifest(const Manifest& manifest, const std::filesystem::path& destination) const;
    // Moves a complete, synchronised staging file into place (or accepts an equal destination).
    void finishManifestPublication(const std::filesystem::path& staging, const std::filesystem::path& destination,
                                   const Manifest& manifest) const;
    // Reads one manifest file and checks its owner, size, identity, hash and state. Decoding
    // errors are nlohmann::json exceptions.
    Manifest loadManifest(const std::filesystem::path& file, const std::string& expectedState) const;
    // Every content rule of a manifest that belongs to the stop-job folder `directory`.
    void validateManifest(const Manifest& manifest, const std::filesystem::path& directory) const;
    // Whether the successor keeps the job's members and lists media consistent with its predecessor.
    static void validateManifestTransition(const Manifest& from, const Manifest& to);
    // --- Scanning (the caller holds the recovery lease: a scan finishes and discards files) ---
    struct ScannedManifest {
        Manifest manifest;
        std::filesystem::path jobDirectory;
    };
    struct RecoveryManifestScan {
        std::vector<ScannedManifest> manifests;
        bool hasQuarantinedEntries = false;
        // The meetings (by their folder's name) that have a quarantined folder.
        std::set<std::int64_t> quarantinedMeetingIDs;
    };
    enum class EntryKind { directory, regularFile, other };
    // The latest manifest of every stop job; the first problem fails the whole scan.
    std::vector<ScannedManifest> stopManifests() const;
    // The meetings that still have a stop-job manifest on disk: their recordings are not final
    // until the completion clean-up removed it. The caller holds the recovery lease; the first
    // unreadable or invalid manifest fails the whole query.
    std::set<std::int64_t> unfinishedManifestMeetingIDsAssumingRecoveryLeaseHeld() const;
    // As stopManifests, but a bad meeting or job folder is logged and skipped (quarantined).
    RecoveryManifestScan recoverableStopManifests() const;
    // The proven latest manifest of one job folder; none when the folder held nothing usable and
    // was removed.
    std::optional<Manifest> stopManifest(const std::filesystem::path& meetingDirectory,
                                         const std::filesystem::path& jobDirectory) const;
    // One manifest name with its staging file: finishes, discards or refuses what a crash left.
    std::optional<Manifest> loadPublishedManifest(const std::filesystem::path& directory, const std::string& name,
                                                  const std::string& state, bool required,
                                                  bool mayDiscardInvalidSoleStaging) const;
    static EntryKind entryKind(const std::filesystem::path& path);
    // A folder of this user that others may not write is reduced to 0700 and synced with its parent.
    static void hardenOwnedRecoveryDirectory(const std::filesystem::path& directory);
    static UUID requireUUID(const std::string& text);
    // A chunk timing from its two manifest members: both absent is none; anything but a start of
    // at least 0 with a count of at least 1 is invalidManifest.
    static std::optional<MeetingStopChunkTiming> manifestTiming(const std::optional<std::int64_t>& start,
                                                                const std::optional<std::int64_t>& count);

    // Takes the recovery lease: whether the job's armed manifest or its staging file exists.
    bool hasPotentialArmedOwner(const UUID& jobID, std::int64_t meetingID) const;

    // --- Arming ---
    // Creates the stop-job folder, syncs every armed source and publishes "stop-job-armed.json",
    // all under the recovery lease. An earlier arming of the same job (the recording's capture
    // record) with nothing published past it is replaced in one rename.
    MeetingStopMediaArming arm(const UUID& jobID, const UUID& sessionID, std::int64_t meetingID,
                               MeetingRecordingSavePolicy savePolicy, const MeetingStopArmingSnapshot& snapshot,
                               const std::optional<MeetingStopTranscriptionContext>& transcriptionContext) const;
    // After capture halted: publishes the intent, halted and promoting manifests, each after one
    // more proof about the final files, and answers the plan. Holds the job lease throughout and
    // the recovery lease around each publication.
    MeetingStopMediaPlan preparePlan(const MeetingStopMediaArming& arming, const StopCheckpoint::HaltArtifacts& halt) const;
    static std::map<MeetingStopMediaRole, std::filesystem::path> sources(const StopCheckpoint::HaltArtifacts& halt);
    static std::filesystem::path requireTarget(MeetingStopMediaRole role, const MeetingStopMediaArming& arming);
    struct InspectedSource {
        std::int64_t byteCount = 0;
        std::string sha256;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t sampleFrameCount = 0;
    };
    // The number of sample frames of a well-formed RIFF WAVE file of exactly `byteCount` bytes;
    // anything else is invalidIdentity.
    static std::int64_t validateWAV(int descriptor, std::int64_t byteCount);
    InspectedSource synchronizeFinalizedSourceWithoutHash(const std::filesystem::path& source,
                                                          std::uint64_t device, std::uint64_t inode,
                                                          MeetingStopMediaRole role) const;
    InspectedSource inspectAndSynchronizeSource(const std::filesystem::path& source, MeetingStopMediaRole role) const;
    // Removes a completed job's manifests, latest first, each after proving it is the job's own.
    void removeManifestFilesAfterCompletion(const MeetingStopMediaArming& arming, const std::filesystem::path& haltedURL,
                                            const std::filesystem::path& promotingURL) const;
    // Whether `earlier`, on disk, is an arming of the same stop that `manifest` may replace.
    bool isEarlierArmingOfTheSameStop(const Manifest& earlier, const Manifest& manifest,
                                      const std::filesystem::path& directory) const;
    // Puts `manifest` in place of the armed manifest there through its staging file and one rename.
    void replaceArmedManifest(const Manifest& manifest, const std::filesystem::path& destination) const;
    // The armed source's identity after an fsync of it and of its folders up to the temporary root.
    MeetingStopArmedSourceIdentity synchronizeArmedSource(const std::filesystem::path& source) const;

    // --- Promotion ---
    // Copies one medium into the job folder through ".<role>.promoting", proven exactly against
    // the seed; a repeated call finishes or verifies an earlier one. The caller holds the job lease.
    MeetingStopDurableFile promote(const MeetingStopJobMediaSeed& seed, const MeetingStopMediaArming& arming) const;
    // Takes the job lease and promotes the seeds in role-text order.
    std::vector<MeetingStopDurableFile> promoteMedia(const std::vector<MeetingStopJobMediaSeed>& seeds,
                                                     const MeetingStopMediaArming& arming) const;
    // Takes the job lease, promotes the plan's media and answers the promotion, whose halt names
    // only the promoted files.
    MeetingStopMediaPromotion promote(const MeetingStopMediaPlan& plan) const;
    // Copies a promoted file, proven against its receipt, to "meeting-recordings/stop-<job>.wav"
    // through ".stop-<job>.saving" under the job lease; an existing file there must already hold
    // exactly that content (else mismatchedContent, and it is left alone).
    std::filesystem::path prepareSavedRecording(const MeetingStopDurableFile& file, const UUID& jobID) const;
    void ensureOwnedRecordingsDirectory(const std::filesystem::path& directory) const;
    struct stat finishPromotedMedia(const std::filesystem::path& staging, const std::filesystem::path& target,
                                    const MeetingStopJobMediaSeed& seed) const;

    // --- Completion clean-up (the caller holds the recovery lease) ---
    using ManifestChain = std::vector<std::pair<std::filesystem::path, std::string>>;
    // The chain of a job folder, latest first: promoting, halted, intent, armed.
    static ManifestChain manifestChain(const std::filesystem::path& jobDirectory);
    // Removes the leftover staging files that can be proven, then each present manifest of the
    // chain after proving it the job's own (the armed one only as the folder's last entry), then
    // the empty job folder, and its meeting's folder when nothing else is left in it. Repeatable:
    // what is gone is skipped.
    void removeManifestChainAfterCompletion(const std::filesystem::path& directory, const UUID& jobID,
                                            const UUID& sessionID, std::int64_t meetingID,
                                            const ManifestChain& manifests) const;
    // What ended jobs of earlier builds left at start-up: every job lock file no worker holds (its
    // lease is taken and let go, which removes it) and every empty meeting folder. Failures are
    // logged and leave the entry. The caller holds the recovery lease.
    void removeLeftoversOfEndedJobsAssumingRecoveryLeaseHeld() const;
    // Removes a folder directly under the recovery root when it is empty; a failure other than
    // "not empty" is logged and leaves it.
    void removeMeetingFolderIfEmpty(const std::filesystem::path& meetingFolder) const;
    // Removes ".<role>.promoting" copies that are exact or partial and ".<manifest>.publishing"
    // files that are equal to their manifest or unusable; a different valid one is invalidManifest.
    void reconcileManifestPublicationStagingForCleanup(const std::filesystem::path& directory,
                                                       const ManifestChain& manifests) const;

    // --- Start-up reconciliation (the caller holds the recovery lease) ---
    // Brings the library in line with the manifests on disk: records the job that a promoting
    // manifest proves, proves the jobs it has, cleans up completed ones, and preserves the meetings
    // of stops that a dead process left armed. Runs only at start-up, before this process records.
    // Answers the meetings whose stop exists only on disk (not yet promoting, no job). A manifest that cannot be reconciled
    // is logged and skipped, so that one bad stop never holds up the others; its meeting is
    // answered too, so that nothing treats that meeting as an ordinary stale one. Library
    // failures are raised.
    std::set<std::int64_t> reconcileManifestsIntoDatabaseAssumingRecoveryLeaseHeld(DictationStore& store) const;
    // Every path that a stop manifest on disk still protects.
    std::set<std::string> protectedManifestPathsAssumingRecoveryLeaseHeld() const;
    void validateExistingJob(const MeetingStopJob& job, const Manifest& manifest, const std::filesystem::path& directory) const;
    // Every unfinished source is still the fingerprinted file; last chunks hold their frame counts.
    void validateManifestSources(const std::vector<MeetingStopJobMediaSeed>& seeds,
                                 const std::optional<MeetingStopChunkTiming>& micTiming,
                                 const std::optional<MeetingStopChunkTiming>& systemTiming) const;
    void cleanupCompletedManifestJob(const MeetingStopJob& job, const Manifest& manifest,
                                     const std::filesystem::path& directory) const;
    // An armed stop without a job whose job lease is free belongs to a process that died before
    // its intent. When a whole recording of its live meeting still holds audio, the stop goes on
    // from them (publishIntentFromArmedRecordingsAssumingLeasesHeld) and stays on disk. Otherwise
    // the meeting becomes failed with copies of what is left and the checkpoint transcript, the
    // temporary sources become deletion evidence, and the manifest and job folder go. False when
    // the stop stays on disk.
    bool preserveArmedOnlyStopAssumingRecoveryLeaseHeld(const Manifest& manifest, const std::filesystem::path& directory,
                                                        DictationStore& store) const;
    // The recovery of an armed stop of a live meeting whose whole recordings still hold audio:
    // their headers are brought up to their length and the intent manifest names them (the last
    // chunks, which they contain, retired), so that the ordinary resumption promotes them and the
    // stop recovery transcribes the meeting again from them. False, with nothing changed, when
    // none holds audio. The caller holds the recovery lease and the job lease.
    bool publishIntentFromArmedRecordingsAssumingLeasesHeld(const Manifest& manifest,
                                                            const std::filesystem::path& directory) const;

    // --- Library values derived from a manifest (failures are invalidManifest) ---
    static MeetingRecordingSavePolicy manifestSavePolicy(const Manifest& manifest);
    static std::optional<MeetingStopTranscriptionContext> manifestTranscriptionContext(const Manifest& manifest);
    static std::vector<MeetingStopJobMediaSeed> manifestSeeds(const Manifest& manifest);
    static MeetingStopJobCreation manifestCreation(const Manifest& manifest);

    // --- Resumption (takes the recovery lease itself) ---
    // Whether an error of a library call means the library itself cannot be used (it ends the
    // pass); any other error defers only its stop.
    using LibraryFailureTest = std::function<bool(const std::exception_ptr&)>;
    // Advances every stop past arming to a promoting manifest, records its job when the library
    // lacks it, promotes its media and makes it ready; cleans up jobs the library completed.
    void resumePromotingJobsInDatabase(DictationStore& store, const LibraryFailureTest& isLibraryFailure) const;
    // As resumePromotingJobsInDatabase, for a caller that holds the recovery lease already.
    void resumePromotingJobsAssumingRecoveryLeaseHeld(DictationStore& store, const LibraryFailureTest& isLibraryFailure) const;
    Manifest advanceToPromotingManifest(const Manifest& manifest, const std::filesystem::path& directory) const;
    static void validateRecoveredChunkFrames(std::int64_t frames, MeetingStopMediaRole role, const Manifest& manifest);
    void adoptPromotingManifestIfNeeded(const Manifest& manifest, DictationStore& store) const;
    void resumePromotingJob(const Manifest& manifest, const std::filesystem::path& directory, DictationStore& store) const;

    void reach(const MeetingStopMediaFileBoundary& boundary) const;
};

}  // namespace tandrel
