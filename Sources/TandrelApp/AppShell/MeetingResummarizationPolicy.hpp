#pragma once

#include <string>

#include "TandrelCore/LibraryRecords/MeetingRecord.hpp"

namespace tandrel {

struct MeetingResummarizationPlan {
    // Handed to the summary generator.
    std::string summaryTitle;
    // The title exactly as stored.
    std::string storedTitle;

    bool operator==(const MeetingResummarizationPlan&) const = default;
};

namespace MeetingResummarizationPolicy {

// The title under which a saved meeting's notes are generated again: its own without the
// surrounding white space, or "Meeting" when nothing else is left.
MeetingResummarizationPlan plan(const MeetingRecord& meeting);

}  // namespace MeetingResummarizationPolicy

}  // namespace tandrel
