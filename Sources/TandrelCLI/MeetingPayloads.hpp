#pragma once

#include <nlohmann/json.hpp>

#include "TandrelCore/LibraryRecords/MeetingRecord.hpp"

namespace tandrel {

// One compact row of `meetings list`; "folderID" is left out for a meeting in no folder.
nlohmann::json meetingListRow(const MeetingRecord& meeting);

// The whole meeting as `meetings get` and `meetings update-notes` print it; absent optional
// fields are left out. The cleaned transcript, source and creation time are not part of it.
nlohmann::json meetingDetailPayload(const MeetingRecord& meeting);

}  // namespace tandrel
