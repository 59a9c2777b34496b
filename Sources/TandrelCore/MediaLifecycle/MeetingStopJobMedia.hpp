#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "TandrelCore/MediaLifecycle/MeetingStopMediaRole.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopRecordKey.hpp"

namespace tandrel {

// One media row of a stored stop job: its seed, and the promoted target's identity once the job is
// ready. Made only by the library store's row reader.
struct MeetingStopJobMedia {
    explicit MeetingStopJobMedia(MeetingStopRecordKey) {}

    MeetingStopMediaRole role = MeetingStopMediaRole::rawMic;
    std::string sourcePath;
    std::string targetPath;
    std::int64_t byteCount = 0;
    std::string sha256;
    std::uint64_t sourceDevice = 0;
    std::uint64_t sourceInode = 0;
    std::optional<std::uint64_t> targetDevice;
    std::optional<std::uint64_t> targetInode;
    bool operator==(const MeetingStopJobMedia&) const = default;
};

}  // namespace tandrel
