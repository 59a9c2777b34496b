#pragma once

namespace tandrel {

// What the file side reports after acting on a claimed deletion entry; the library resolves the
// entry the same way for both.
enum class MeetingMediaDeletionResolution {
    // The exact file that the evidence identifies was removed.
    removed,
    // Nothing was removed: the path held no file, or something other than the recorded file.
    absentOrReplaced,
};

}  // namespace tandrel
