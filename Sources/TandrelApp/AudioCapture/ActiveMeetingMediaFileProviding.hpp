#pragma once

#include <filesystem>
#include <optional>

namespace tandrel {

// The file a recorder is writing right now, for a durable stop to protect.
class ActiveMeetingMediaFileProviding {
public:
    virtual ~ActiveMeetingMediaFileProviding() = default;
    virtual std::optional<std::filesystem::path> activeMeetingMediaFileURL() const = 0;
};

}  // namespace tandrel
