#pragma once

#include <cstdint>
#include <string>

#include "TandrelCore/MediaLifecycle/MeetingStopMediaRole.hpp"

namespace tandrel {

// One file that a new stop job protects, as known when the job is created: the temporary file the
// stop took over and the path inside the stop job's directory it is promoted to.
struct MeetingStopJobMediaSeed {
    MeetingStopMediaRole role = MeetingStopMediaRole::rawMic;
    std::string sourcePath;
    std::string targetPath;
    std::int64_t byteCount = 0;
    std::string sha256;
    std::uint64_t sourceDevice = 0;
    std::uint64_t sourceInode = 0;
    bool operator==(const MeetingStopJobMediaSeed&) const = default;
};

}  // namespace tandrel
