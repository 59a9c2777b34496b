#pragma once

#include <optional>

#include "CorvKit/CorvMeetingProjector.hpp"
#include "TandrelCore/LibraryRecords/MeetingRecord.hpp"

namespace tandrel {

// The library's meeting as the knowledge base receives it; none for a meeting that is not
// finished (recording, processing, failed). Reads the record only.
std::optional<CorvProjectableMeeting> corvProjectable(const MeetingRecord& record);

}  // namespace tandrel
