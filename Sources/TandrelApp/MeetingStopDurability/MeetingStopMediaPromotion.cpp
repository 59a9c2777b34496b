#include <set>

#include "TandrelApp/MeetingStopDurability/MeetingStopFileCalls.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopLeases.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaDurabilityStore.hpp"
#include "TandrelCore/LibraryRecords/VoiceNoteStorageDate.hpp"

namespace tandrel {

namespace fs = std::filesystem;
using Failure = MeetingStopMediaDurabilityError;
using Kind = MeetingStopMediaFileBoundary::Kind;
using Role = MeetingStopMediaRole;

namespace {

bool sameTiming(const std::optional<MeetingStopChunkTiming>& job, const std::optional<MeetingChunkTimingSnapshot>& halt) {
    if (!job || !halt) {
        return !job && !halt;
    }
    return job->startSampleIndex == halt->startSampleIndex && job->sampleCount == halt->sampleCount;
}

}  // namespace

std::vector<MeetingStopMediaTargetReceipt> MeetingStopMediaPromotion::targetReceipts() const {
    std::vector<MeetingStopMediaTargetReceipt> receipts;
    for (const MeetingStopDurableFile& file : files) {
        receipts.push_back(file.targetReceipt);
    }
    return receipts;
}

void MeetingStopMediaPromotion::validateCompletedCleanupJob(const MeetingStopJob& job) const {
    const auto require = [](bool rule) {
        if (!rule) {
            throw Failure::invalidManifest();
        }
    };
    require(job.state == MeetingStopJobState::completed);
    require(job.jobID == arming.jobID && job.sessionID == arming.sessionID && job.meetingID == arming.meetingID &&
            job.savePolicy == arming.savePolicy);
    require(VoiceNoteStorageDate::milliseconds(job.meetingStart) == VoiceNoteStorageDate::milliseconds(halt.meetingStart) &&
            VoiceNoteStorageDate::milliseconds(job.endedAt) == VoiceNoteStorageDate::milliseconds(halt.endTime));
    require(sameTiming(job.lastMicChunkTiming, halt.lastChunkTiming) &&
            sameTiming(job.lastSystemChunkTiming, halt.lastSystemChunkTiming));
    std::set<Role> roles;
    for (const MeetingStopDurableFile& file : files) {
        roles.insert(file.seed.role);
    }
    require(roles.size() == files.size() && files.size() == job.media.size());
    for (const MeetingStopJobMedia& medium : job.media) {
        const MeetingStopDurableFile* file = nullptr;
        for (const MeetingStopDurableFile& candidate : files) {
            if (candidate.seed.role == medium.role) {
                file = &candidate;
            }
        }
        require(file != nullptr);
        const MeetingStopJobMediaSeed& seed = file->seed;
        const MeetingStopMediaTargetReceipt& receipt = file->targetReceipt;
        require(medium.sourcePath == seed.sourcePath && medium.targetPath == seed.targetPath &&
                medium.byteCount == seed.byteCount && medium.sha256 == seed.sha256 &&
                medium.sourceDevice == seed.sourceDevice && medium.sourceInode == seed.sourceInode);
        require(receipt.role == medium.role && seed.byteCount == receipt.byteCount && receipt.sha256 == medium.sha256);
        require(medium.targetDevice == receipt.targetDevice && medium.targetInode == receipt.targetInode);
    }
}

void MeetingStopMediaPromotion::removeExactMediaAfterCompletion(const fs::path& trustedTemporaryRoot,
                                                                const MeetingStopMediaDurabilityStore& store) const {
    // The job folder goes last, after every source and target: without it the clean-up is done.
    if (!store.pathExists(arming.directoryURL)) {
        return;
    }
    for (const MeetingStopDurableFile& file : files) {
        store.removeExact(file.seed.sourcePath, file.seed.sourceDevice, file.seed.sourceInode, trustedTemporaryRoot);
        store.removeExact(file.seed.targetPath, file.targetReceipt.targetDevice, file.targetReceipt.targetInode,
                          arming.directoryURL);
    }
    store.removeManifestFilesAfterCompletion(arming, haltedManifestURL, promotingManifestURL);
}

MeetingStopMediaPromotion MeetingStopMediaDurabilityStore::promote(const MeetingStopMediaPlan& plan) const {
    MeetingStopMediaPromotion promotion;
    promotion.arming = plan.arming;
    promotion.files = promoteMedia(plan.creation.media, plan.arming);
    promotion.halt = plan.halt;
    StopCheckpoint::HaltArtifacts& halt = promotion.halt;
    const std::pair<Role, std::optional<fs::path>*> fields[] = {
        {Role::lastMicChunk, &halt.lastRawMicURL},       {Role::lastSystemChunk, &halt.lastSystemChunkURL},
        {Role::rawMic, &halt.rawStreamingMicURL},        {Role::systemAudio, &halt.systemAudioURL},
        {Role::retainedAudio, &halt.retainedRecordingURL},
    };
    for (const auto& [role, url] : fields) {
        url->reset();
        for (const MeetingStopDurableFile& file : promotion.files) {
            if (file.seed.role == role) {
                *url = fs::path(file.seed.targetPath);
            }
        }
    }
    promotion.haltedManifestURL = plan.haltedManifestURL;
    promotion.promotingManifestURL = plan.promotingManifestURL;
    return promotion;
}

}  // namespace tandrel
