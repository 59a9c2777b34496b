#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "TandrelCore/Foundation/Date.hpp"
#include "TandrelCore/Foundation/UUID.hpp"
#include "TandrelCore/LibraryRecords/MeetingRecordingSavePolicy.hpp"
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

}  // namespace tandrel
