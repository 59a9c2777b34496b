#pragma once

#include <cstdint>
#include <string>

#include "TandrelCore/MediaLifecycle/MeetingStopMediaRole.hpp"

namespace tandrel {

// The proof that one promoted target file exists with the promised size and content.
struct MeetingStopMediaTargetReceipt {
    MeetingStopMediaRole role = MeetingStopMediaRole::rawMic;
    std::int64_t byteCount = 0;
    std::string sha256;
    std::uint64_t targetDevice = 0;
    std::uint64_t targetInode = 0;
    bool operator==(const MeetingStopMediaTargetReceipt&) const = default;
};

}  // namespace tandrel
