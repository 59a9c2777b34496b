#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "TandrelCore/Foundation/Date.hpp"
#include "TandrelCore/LibraryRecords/MeetingTemplateKind.hpp"
#include "TandrelCore/Foundation/UUID.hpp"

namespace tandrel {

// The finished meeting content written when a stop job completes.
struct MeetingStopCompletion {
    UUID jobID;
    UUID sessionID;
    std::int64_t meetingID = 0;
    std::string title;
    std::optional<std::string> calendarEventID;
    Date startTime;
    Date endTime;
    std::string rawTranscript;
    std::string formattedNotes;
    // Present exactly when the job's decision keeps the retained recording.
    std::optional<std::string> savedRecordingPath;
    std::optional<std::string> selectedTemplateID;
    std::optional<std::string> selectedTemplateName;
    std::optional<MeetingTemplateKind> selectedTemplateKind;
    std::optional<std::string> selectedTemplatePrompt;
    bool operator==(const MeetingStopCompletion&) const = default;
};

}  // namespace tandrel
