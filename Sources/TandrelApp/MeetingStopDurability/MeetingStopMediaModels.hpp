#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "TandrelCore/Foundation/Date.hpp"
#include "TandrelCore/Foundation/UUID.hpp"
#include "TandrelCore/LibraryRecords/MeetingRecordingSavePolicy.hpp"
#include "TandrelApp/MeetingStopDurability/StopCheckpoint.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopJob.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopJobCreation.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopJobMediaSeed.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopMediaRole.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopMediaTargetReceipt.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopTranscriptionContext.hpp"

namespace tandrel {

// What the session was writing when it froze for the stop: one file per role that has one.
struct MeetingStopArmingSnapshot {
    Date meetingStart;
    std::map<MeetingStopMediaRole, std::filesystem::path> sources;
};

// What the session hands to arming when it freezes for the stop.
struct MeetingStopArmingContext {
    MeetingStopArmingSnapshot snapshot;
    MeetingRecordingSavePolicy savePolicy = MeetingRecordingSavePolicy::prompt;
    MeetingStopTranscriptionContext transcriptionContext;
};

// Device and inode of an armed source when the stop was armed.
struct MeetingStopArmedSourceIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const MeetingStopArmedSourceIdentity&) const = default;
};

// The result of arming: where the job's files lie and what was armed.
struct MeetingStopMediaArming {
    UUID jobID;
    UUID sessionID;
    std::int64_t meetingID = 0;
    MeetingRecordingSavePolicy savePolicy = MeetingRecordingSavePolicy::prompt;
    Date meetingStart;
    std::filesystem::path directoryURL;
    std::filesystem::path armedManifestURL;
    std::map<MeetingStopMediaRole, std::filesystem::path> sourceURLs;
    std::map<MeetingStopMediaRole, MeetingStopArmedSourceIdentity> sourceIdentities;
    // All five roles, whether or not they have a source.
    std::map<MeetingStopMediaRole, std::filesystem::path> targetURLs;
    std::optional<MeetingStopTranscriptionContext> transcriptionContext;
};

// One promoted medium: the seed the job records and the receipt of its target file.
struct MeetingStopDurableFile {
    MeetingStopJobMediaSeed seed;
    MeetingStopMediaTargetReceipt targetReceipt;
    bool operator==(const MeetingStopDurableFile&) const = default;
};

// The plan that preparing the stop publishes once capture halted: the job to record and the media
// to promote.
struct MeetingStopMediaPlan {
    MeetingStopMediaArming arming;
    StopCheckpoint::HaltArtifacts halt;
    MeetingStopJobCreation creation;
    std::filesystem::path haltedManifestURL;
    std::filesystem::path promotingManifestURL;
};

struct MeetingStopMediaDurabilityStore;

// The promoted media of a stop, used to mark the job ready and, after completion, to clean up.
struct MeetingStopMediaPromotion {
    MeetingStopMediaArming arming;
    StopCheckpoint::HaltArtifacts halt;
    std::vector<MeetingStopDurableFile> files;
    std::filesystem::path haltedManifestURL;
    std::filesystem::path promotingManifestURL;

    std::vector<MeetingStopMediaTargetReceipt> targetReceipts() const;
    // The completed job read back from the library is the one this promotion produced; else
    // invalidManifest, before any file is removed.
    void validateCompletedCleanupJob(const MeetingStopJob& job) const;
    // Removes each medium's exact source and target, then the job's manifests. Repeatable: files
    // already gone count as removed.
    void removeExactMediaAfterCompletion(const std::filesystem::path& trustedTemporaryRoot,
                                         const MeetingStopMediaDurabilityStore& store) const;
};

}  // namespace tandrel
