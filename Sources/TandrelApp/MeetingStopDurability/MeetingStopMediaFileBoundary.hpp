#pragma once

#include <optional>
#include <string>

#include "TandrelCore/MediaLifecycle/MeetingStopMediaRole.hpp"

namespace tandrel {

// A named point of the stop-job file work at which a test hook may fail the operation, as a crash
// there would. The first eight kinds carry a role, the next two a file name.
struct MeetingStopMediaFileBoundary {
    enum class Kind {
        afterFinalizedSourceSync,
        afterSourceSync,
        afterStagingOpen,
        afterPartialCopy,
        afterBackupExclusion,
        afterFileSync,
        afterRename,
        afterFinalDirectorySync,
        beforeManifestUnlink,
        beforeStagingUnlink,
        afterDirectorySync,
        afterArmedManifestRename,
        afterIntentManifestRename,
        afterHaltedManifestRename,
        afterPromotingManifestRename,
        afterSavedRecordingFileSync,
        afterSavedRecordingRename,
        afterExactFileVerification,
        beforeExactUnlink,
        afterExactUnlinkBeforeDirectorySync,
        afterExactUnlink,
    };

    Kind kind;
    std::optional<MeetingStopMediaRole> role;
    std::string fileName;

    static MeetingStopMediaFileBoundary of(Kind kind) { return {kind, std::nullopt, {}}; }
    static MeetingStopMediaFileBoundary of(Kind kind, MeetingStopMediaRole role) { return {kind, role, {}}; }
    static MeetingStopMediaFileBoundary of(Kind kind, std::string fileName) { return {kind, std::nullopt, std::move(fileName)}; }

    bool operator==(const MeetingStopMediaFileBoundary&) const = default;
};

}  // namespace tandrel
