#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "TandrelCore/Foundation/Date.hpp"
#include "TandrelCore/MediaLifecycle/MeetingMediaDeletionAbsence.hpp"
#include "TandrelCore/MediaLifecycle/MeetingMediaDeletionIdentity.hpp"
#include "TandrelCore/MediaLifecycle/MeetingMediaDeletionOutboxState.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopRecordKey.hpp"
#include "TandrelCore/Foundation/UUID.hpp"

namespace tandrel {

// One row of the media deletion outbox as the library returns it. Exactly one of `identity` and
// `absence` is set; the claim fields are set exactly in state claimed. Made only by the library
// store's row decoder.
struct MeetingMediaDeletionOutboxEntry {
    explicit MeetingMediaDeletionOutboxEntry(MeetingStopRecordKey) {}

    UUID entryID;
    // The enqueue call that last armed this evidence.
    UUID batchID;
    std::optional<MeetingMediaDeletionIdentity> identity;
    std::optional<MeetingMediaDeletionAbsence> absence;
    MeetingMediaDeletionOutboxState state = MeetingMediaDeletionOutboxState::pending;
    std::optional<std::string> claimOwner;
    std::optional<Date> claimExpiresAt;
    // Claims made on this evidence since it was last armed.
    std::int64_t attemptCount = 0;
    Date createdAt;
    Date updatedAt;

    bool operator==(const MeetingMediaDeletionOutboxEntry&) const = default;
};

}  // namespace tandrel
