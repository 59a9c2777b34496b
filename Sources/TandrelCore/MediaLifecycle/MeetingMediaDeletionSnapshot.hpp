#pragma once

#include <set>
#include <string>
#include <vector>

#include "TandrelCore/MediaLifecycle/MeetingMediaDeletionAbsence.hpp"
#include "TandrelCore/MediaLifecycle/MeetingMediaDeletionIdentity.hpp"

namespace tandrel {

// Everything captured on disk for one deletion of meeting media. The library accepts it only when
// every path the change retires is covered by exactly one identity, absence or retained path.
struct MeetingMediaDeletionSnapshot {
    // Every path the deletion covers, as the caller named them.
    std::set<std::string> paths;
    std::vector<MeetingMediaDeletionIdentity> identities;
    std::vector<MeetingMediaDeletionAbsence> absences;
    // Paths in another installation's retained support directory: covered, never written to the
    // outbox, and their files left in place.
    std::set<std::string> retainedExternalPaths;

    // The snapshot of a change that retires no media; recording it writes nothing.
    static const MeetingMediaDeletionSnapshot& empty() {
        static const MeetingMediaDeletionSnapshot snapshot;
        return snapshot;
    }

    bool operator==(const MeetingMediaDeletionSnapshot&) const = default;
};

}  // namespace tandrel
