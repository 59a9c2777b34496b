#include <nlohmann/json.hpp>

#include <map>

#include "TandrelApp/MeetingStopDurability/MeetingStopFileCalls.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaDurabilityStore.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/LibraryRecords/VoiceNoteStorageDate.hpp"
#include "TandrelCore/Logging/Log.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopJobContentError.hpp"

namespace tandrel {

namespace fs = std::filesystem;
using Failure = MeetingStopMediaDurabilityError;
using Role = MeetingStopMediaRole;
using namespace stopfiles;

namespace {

// Errors that belong to one stop (its files, manifests or job content), as opposed to errors of
// the library itself.
bool isStopContentError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const MeetingStopMediaDurabilityError&) {
        return true;
    } catch (const nlohmann::json::exception&) {
        return true;
    } catch (const MeetingStopJobContentError&) {
        return true;
    } catch (const fs::filesystem_error&) {
        return true;
    } catch (const DictationStoreError& storeError) {
        return storeError.errorCase() == DictationStoreError::Case::meetingNotFound;
    } catch (...) {
        return false;
    }
}

void requireIdentity(const struct stat& found, std::uint64_t device, std::uint64_t inode) {
    require(static_cast<std::uint64_t>(found.st_dev) == device && static_cast<std::uint64_t>(found.st_ino) == inode,
            Failure::invalidIdentity());
}

}  // namespace

MeetingRecordingSavePolicy MeetingStopMediaDurabilityStore::manifestSavePolicy(const Manifest& manifest) {
    const auto policy = fromRawValue<MeetingRecordingSavePolicy>(manifest.savePolicy);
    require(policy.has_value());
    return *policy;
}

std::optional<MeetingStopTranscriptionContext> MeetingStopMediaDurabilityStore::manifestTranscriptionContext(
    const Manifest& manifest) {
    if (!manifest.transcriptionBackend || !manifest.transcriptionModel || !manifest.transcriptionLanguage) {
        return std::nullopt;
    }
    return MeetingStopTranscriptionContext{*manifest.transcriptionBackend, *manifest.transcriptionModel,
                                           *manifest.transcriptionLanguage};
}

std::vector<MeetingStopJobMediaSeed> MeetingStopMediaDurabilityStore::manifestSeeds(const Manifest& manifest) {
    std::vector<MeetingStopJobMediaSeed> seeds;
    for (const ManifestMedia& medium : manifest.media) {
        const auto role = fromRawValue<Role>(medium.role);
        require(role && medium.byteCount && medium.sha256 && medium.sourceDevice && medium.sourceInode);
        seeds.push_back({*role, medium.sourcePath, medium.targetPath, *medium.byteCount, *medium.sha256,
                         *medium.sourceDevice, *medium.sourceInode});
    }
    return seeds;
}

MeetingStopJobCreation MeetingStopMediaDurabilityStore::manifestCreation(const Manifest& manifest) {
    MeetingStopJobCreation creation;
    creation.jobID = requireUUID(manifest.jobID);
    creation.sessionID = requireUUID(manifest.sessionID);
    creation.meetingID = manifest.meetingID;
    creation.media = manifestSeeds(manifest);
    creation.lastMicChunkTiming = manifestTiming(manifest.lastMicChunkStartSample, manifest.lastMicChunkSampleCount);
    creation.lastSystemChunkTiming = manifestTiming(manifest.lastSystemChunkStartSample, manifest.lastSystemChunkSampleCount);
    require(!creation.media.empty());
    creation.savePolicy = manifestSavePolicy(manifest);
    const auto start = storageDate(manifest.meetingStartMilliseconds);
    const auto end = manifest.endedAtMilliseconds ? storageDate(*manifest.endedAtMilliseconds) : std::nullopt;
    require(start && end);
    creation.meetingStart = *start;
    creation.endedAt = *end;
    creation.transcriptionContext = manifestTranscriptionContext(manifest);
    return creation;
}

std::set<std::int64_t> MeetingStopMediaDurabilityStore::reconcileManifestsIntoDatabaseAssumingRecoveryLeaseHeld(
    DictationStore& store) const {
    // The tolerant scan: a job folder that cannot be read is logged and passed over, and its
    // meeting is kept from the stale-meeting recovery like one whose stop exists only on disk.
    const RecoveryManifestScan scan = recoverableStopManifests();
    std::set<std::int64_t> manifestOnly = scan.quarantinedMeetingIDs;
    for (const ScannedManifest& scanned : scan.manifests) {
        const Manifest& manifest = scanned.manifest;
        const fs::path& directory = scanned.jobDirectory;
        try {
            validateManifest(manifest, directory);
            const UUID jobID = requireUUID(manifest.jobID);
            requireUUID(manifest.sessionID);
            if (const std::optional<MeetingStopJob> job = store.meetingStopJob(jobID)) {
                validateExistingJob(*job, manifest, directory);
                if (job->state == MeetingStopJobState::completed) {
                    try {
                        cleanupCompletedManifestJob(store.completedMeetingStopJobForCleanup(jobID), manifest, directory);
                    } catch (const std::exception&) {
                        Log::app().publicError("meeting_stop_startup_cleanup_deferred");
                    }
                }
            } else if (manifest.state == "promoting") {
                const MeetingStopJobCreation creation = manifestCreation(manifest);
                validateManifestSources(creation.media, creation.lastMicChunkTiming, creation.lastSystemChunkTiming);
                store.createMeetingStopJob(creation);
            } else if (manifest.state != "armed" || !preserveArmedOnlyStopAssumingRecoveryLeaseHeld(manifest, directory, store)) {
                manifestOnly.insert(manifest.meetingID);
            }
        } catch (...) {
            if (!isStopContentError(std::current_exception())) {
                throw;
            }
            // The stop stays on disk as it is, and its meeting is kept from the stale-meeting
            // recovery as if it had no job yet: nothing of it is lost, and the other stops go on.
            Log::app().publicError("meeting_stop_manifest_recovery_quarantined");
            manifestOnly.insert(manifest.meetingID);
        }
    }
    return manifestOnly;
}

std::set<std::string> MeetingStopMediaDurabilityStore::protectedManifestPathsAssumingRecoveryLeaseHeld() const {
    std::set<std::string> paths;
    for (const ScannedManifest& scanned : stopManifests()) {
        paths.insert(scanned.manifest.protectedPaths.begin(), scanned.manifest.protectedPaths.end());
    }
    return paths;
}

void MeetingStopMediaDurabilityStore::validateExistingJob(const MeetingStopJob& job, const Manifest& manifest,
                                                          const fs::path& directory) const {
    const auto micTiming = manifestTiming(manifest.lastMicChunkStartSample, manifest.lastMicChunkSampleCount);
    const auto systemTiming = manifestTiming(manifest.lastSystemChunkStartSample, manifest.lastSystemChunkSampleCount);
    const auto context = manifestTranscriptionContext(manifest);
    require(job.jobID.lowercaseText() == manifest.jobID && job.sessionID.lowercaseText() == manifest.sessionID &&
            job.meetingID == manifest.meetingID && rawValue(job.savePolicy) == manifest.savePolicy &&
            job.transcriptionContext == context);
    const auto start = VoiceNoteStorageDate::milliseconds(job.meetingStart);
    require(start && *start == manifest.meetingStartMilliseconds);
    const auto endAndChunksAgree = [&] {
        require(VoiceNoteStorageDate::milliseconds(job.endedAt) == manifest.endedAtMilliseconds &&
                job.lastMicChunkTiming == micTiming && job.lastSystemChunkTiming == systemTiming);
    };
    if (manifest.state != "promoting") {
        require(job.state == MeetingStopJobState::completed);
        if (manifest.state != "armed") {
            endAndChunksAgree();
        }
        return;
    }
    endAndChunksAgree();
    std::map<Role, MeetingStopJobMediaSeed> seeds;
    std::vector<MeetingStopJobMediaSeed> ordered = manifestSeeds(manifest);
    for (const MeetingStopJobMediaSeed& seed : ordered) {
        seeds.emplace(seed.role, seed);
    }
    require(seeds.size() == job.media.size());
    for (const MeetingStopJobMedia& medium : job.media) {
        const auto found = seeds.find(medium.role);
        require(found != seeds.end());
        const MeetingStopJobMediaSeed& seed = found->second;
        require(seed.sourcePath == medium.sourcePath && seed.targetPath == medium.targetPath &&
                seed.byteCount == medium.byteCount && seed.sha256 == medium.sha256 &&
                seed.sourceDevice == medium.sourceDevice && seed.sourceInode == medium.sourceInode);
        const bool hasTarget = medium.targetDevice && medium.targetInode;
        if (job.state == MeetingStopJobState::promoting) {
            require(!medium.targetDevice && !medium.targetInode);
        } else {
            require(hasTarget);
            if (job.state != MeetingStopJobState::completed || pathExists(medium.targetPath)) {
                requireIdentity(requireExactFile(medium.targetPath, medium.byteCount, medium.sha256), *medium.targetDevice,
                                *medium.targetInode);
            }
        }
        require(medium.targetPath == targetURL(directory, medium.role).string());
    }
    if (job.state != MeetingStopJobState::completed) {
        validateManifestSources(ordered, job.lastMicChunkTiming, job.lastSystemChunkTiming);
    }
}

void MeetingStopMediaDurabilityStore::validateManifestSources(const std::vector<MeetingStopJobMediaSeed>& seeds,
                                                              const std::optional<MeetingStopChunkTiming>& micTiming,
                                                              const std::optional<MeetingStopChunkTiming>& systemTiming) const {
    for (const MeetingStopJobMediaSeed& seed : seeds) {
        const InspectedSource inspected = inspectAndSynchronizeSource(seed.sourcePath, seed.role);
        require(inspected.byteCount == seed.byteCount && inspected.sha256 == seed.sha256 &&
                    inspected.device == seed.sourceDevice && inspected.inode == seed.sourceInode,
                Failure::invalidIdentity());
        if (seed.role == Role::lastMicChunk) {
            require(micTiming && micTiming->sampleCount == inspected.sampleFrameCount);
        } else if (seed.role == Role::lastSystemChunk) {
            require(systemTiming && systemTiming->sampleCount == inspected.sampleFrameCount);
        }
    }
}

void MeetingStopMediaDurabilityStore::cleanupCompletedManifestJob(const MeetingStopJob& job, const Manifest& manifest,
                                                                  const fs::path& directory) const {
    if (manifest.state == "promoting") {
        for (const MeetingStopJobMedia& medium : job.media) {
            if (pathExists(medium.sourcePath)) {
                requireIdentity(requireExactFile(medium.sourcePath, medium.byteCount, medium.sha256), medium.sourceDevice,
                                medium.sourceInode);
            }
            removeExact(medium.sourcePath, medium.sourceDevice, medium.sourceInode, trustedTemporaryRoot);
            require(medium.targetDevice && medium.targetInode);
            if (pathExists(medium.targetPath)) {
                requireIdentity(requireExactFile(medium.targetPath, medium.byteCount, medium.sha256), *medium.targetDevice,
                                *medium.targetInode);
            }
            removeExact(medium.targetPath, *medium.targetDevice, *medium.targetInode, directory);
        }
    }
    removeManifestChainAfterCompletion(directory, job.jobID, job.sessionID, job.meetingID, manifestChain(directory));
}

}  // namespace tandrel
