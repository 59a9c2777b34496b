#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

// A trigger that refuses a media path whose comparison key equals that of a deleted (resolved)
// deletion-outbox entry.
struct MeetingMediaDeletionGuardDefinition {
    std::string name;
    std::string sql;
};

MeetingMediaDeletionGuardDefinition meetingMediaDeletionGuardDefinition(std::string_view name, std::string_view event,
                                                                        std::string_view table,
                                                                        const std::vector<std::string_view>& columns);

// The four guards over the meeting and stop-job media path columns, in creation order.
const std::vector<MeetingMediaDeletionGuardDefinition>& meetingMediaDeletionGuardDefinitions();

}  // namespace tandrel
