#pragma once

#include <functional>
#include <string>

namespace tandrel {

// A point of a media-deletion resolution at which a test hook may fail it.
struct MeetingMediaDeletionBoundary {
    enum class Kind { beforeCleanup, beforeIdentityValidation, afterUnlink, afterParentSync };
    Kind kind;
    // The recorded file path (parent path for afterParentSync); empty for beforeCleanup.
    std::string path;
    bool operator==(const MeetingMediaDeletionBoundary&) const = default;
};

// The hook a deletion store calls at its boundaries; the default does nothing and never fails.
struct MeetingMediaDeletionFileOperations {
    std::function<void(const MeetingMediaDeletionBoundary&)> boundaryHook = [](const MeetingMediaDeletionBoundary&) {};
};

}  // namespace tandrel
