#include <algorithm>

#include "TandrelApp/MeetingStopDurability/MeetingStopFileCalls.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopLeases.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaDurabilityStore.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Logging/Log.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopJobContentError.hpp"

namespace tandrel {

namespace fs = std::filesystem;
using Failure = MeetingStopMediaDurabilityError;
using Kind = MeetingStopMediaFileBoundary::Kind;
using Role = MeetingStopMediaRole;

namespace {

using stopfiles::require;

std::vector<MeetingStopManifestMedia> sortedByRole(std::vector<MeetingStopManifestMedia> media) {
    std::stable_sort(media.begin(), media.end(), [](const auto& a, const auto& b) { return a.role < b.role; });
    return media;
}

bool isContentError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const MeetingStopJobContentError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

void MeetingStopMediaDurabilityStore::resumePromotingJobsInDatabase(DictationStore& store,
                                                                    const LibraryFailureTest& isLibraryFailure) const {
    const MeetingStopRecoveryLease lease = MeetingStopRecoveryLease::acquire(supportDirectory);
    resumePromotingJobsAssumingRecoveryLeaseHeld(store, isLibraryFailure);
}

void MeetingStopMediaDurabilityStore::resumePromotingJobsAssumingRecoveryLeaseHeld(
    DictationStore& store, const LibraryFailureTest& isLibraryFailure) const {
    const RecoveryManifestScan scan = recoverableStopManifests();
    if (scan.hasQuarantinedEntries) {
        Log::app().publicError("meeting_stop_manifest_recovery_partially_quarantined");
    }
    for (const ScannedManifest& scanned : scan.manifests) {
        if (scanned.manifest.state == "armed") {
            continue;
        }
        try {
            const Manifest promoting = advanceToPromotingManifest(scanned.manifest, scanned.jobDirectory);
            adoptPromotingManifestIfNeeded(promoting, store);
            const UUID jobID = requireUUID(promoting.jobID);
            const std::optional<MeetingStopJob> job = store.meetingStopJob(jobID);
            if (job && job->state == MeetingStopJobState::completed) {
                cleanupCompletedManifestJob(store.completedMeetingStopJobForCleanup(jobID), promoting, scanned.jobDirectory);
            } else {
                resumePromotingJob(promoting, scanned.jobDirectory, store);
            }
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            if (!isContentError(error) && isLibraryFailure && isLibraryFailure(error)) {
                throw;
            }
            Log::app().publicError("meeting_stop_promotion_recovery_deferred");
        }
    }
}

MeetingStopManifest MeetingStopMediaDurabilityStore::advanceToPromotingManifest(const Manifest& manifest,
                                                                                const fs::path& directory) const {
    if (manifest.state == "promoting") {
        return manifest;
    }
    require(manifest.state == "halted" || manifest.state == "intent");
    Manifest halted = manifest;
    if (manifest.state == "intent") {
        std::vector<ManifestMedia> media;
        for (const ManifestMedia& medium : manifest.media) {
            const auto role = fromRawValue<Role>(medium.role);
            require(role && medium.sourceDevice && medium.sourceInode);
            const InspectedSource inspected =
                synchronizeFinalizedSourceWithoutHash(medium.sourcePath, *medium.sourceDevice, *medium.sourceInode, *role);
            require(inspected.device == *medium.sourceDevice && inspected.inode == *medium.sourceInode,
                    Failure::invalidIdentity());
            validateRecoveredChunkFrames(inspected.sampleFrameCount, *role, manifest);
            media.push_back({medium.role, medium.sourcePath, medium.targetPath, inspected.byteCount, std::nullopt,
                             medium.sourceDevice, medium.sourceInode});
        }
        halted.state = "halted";
        halted.media = sortedByRole(std::move(media));
        validateManifestTransition(manifest, halted);
        validateManifest(halted, directory);
        publishManifest(halted, directory / "stop-job-halted.json");
        reach(MeetingStopMediaFileBoundary::of(Kind::afterHaltedManifestRename));
    }
    std::vector<ManifestMedia> media;
    for (const ManifestMedia& medium : halted.media) {
        const auto role = fromRawValue<Role>(medium.role);
        require(role && medium.byteCount && medium.sourceDevice && medium.sourceInode);
        const InspectedSource inspected = inspectAndSynchronizeSource(medium.sourcePath, *role);
        require(inspected.byteCount == *medium.byteCount && inspected.device == *medium.sourceDevice &&
                    inspected.inode == *medium.sourceInode,
                Failure::invalidIdentity());
        validateRecoveredChunkFrames(inspected.sampleFrameCount, *role, halted);
        ManifestMedia entry = medium;
        entry.sha256 = inspected.sha256;
        media.push_back(std::move(entry));
    }
    Manifest promoting = halted;
    promoting.state = "promoting";
    promoting.media = sortedByRole(std::move(media));
    validateManifestTransition(halted, promoting);
    validateManifest(promoting, directory);
    publishManifest(promoting, directory / "stop-job-promoting.json");
    reach(MeetingStopMediaFileBoundary::of(Kind::afterPromotingManifestRename));
    return promoting;
}

void MeetingStopMediaDurabilityStore::validateRecoveredChunkFrames(std::int64_t frames, Role role, const Manifest& manifest) {
    if (role == Role::lastMicChunk) {
        require(manifest.lastMicChunkSampleCount == frames);
    } else if (role == Role::lastSystemChunk) {
        require(manifest.lastSystemChunkSampleCount == frames);
    }
}

void MeetingStopMediaDurabilityStore::adoptPromotingManifestIfNeeded(const Manifest& manifest, DictationStore& store) const {
    if (store.meetingStopJob(requireUUID(manifest.jobID))) {
        return;
    }
    store.createMeetingStopJob(manifestCreation(manifest));
}

void MeetingStopMediaDurabilityStore::resumePromotingJob(const Manifest& manifest, const fs::path& directory,
                                                         DictationStore& store) const {
    const UUID jobID = requireUUID(manifest.jobID);
    const UUID sessionID = requireUUID(manifest.sessionID);
    const std::optional<MeetingStopJob> job = store.meetingStopJob(jobID);
    require(job.has_value());
    if (job->state != MeetingStopJobState::promoting) {
        return;
    }
    require(job->sessionID == sessionID && job->meetingID == manifest.meetingID);
    const std::vector<MeetingStopJobMediaSeed> seeds = manifestSeeds(manifest);
    const auto start = storageDate(manifest.meetingStartMilliseconds);
    require(start.has_value());
    MeetingStopMediaArming arming;
    arming.jobID = jobID;
    arming.sessionID = sessionID;
    arming.meetingID = job->meetingID;
    arming.savePolicy = manifestSavePolicy(manifest);
    arming.meetingStart = *start;
    arming.directoryURL = directory;
    arming.armedManifestURL = directory / "stop-job-armed.json";
    for (const MeetingStopJobMediaSeed& seed : seeds) {
        arming.sourceURLs[seed.role] = seed.sourcePath;
        arming.sourceIdentities[seed.role] = {seed.sourceDevice, seed.sourceInode};
        arming.targetURLs[seed.role] = seed.targetPath;
    }
    arming.transcriptionContext = manifestTranscriptionContext(manifest);
    std::vector<MeetingStopMediaTargetReceipt> receipts;
    for (const MeetingStopDurableFile& file : promoteMedia(seeds, arming)) {
        receipts.push_back(file.targetReceipt);
    }
    store.markMeetingStopJobReady(jobID, sessionID, job->meetingID, receipts);
}

}  // namespace tandrel
