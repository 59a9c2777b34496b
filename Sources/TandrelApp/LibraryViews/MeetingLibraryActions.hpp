#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "TandrelCore/LibraryRecords/MeetingRecord.hpp"

namespace tandrel {

// What the meeting library's rows ask of the application controller. Each refuses quietly (with
// a log entry) while the application quits or the library is unavailable. Main thread only.
class MeetingLibraryActions {
public:
    virtual ~MeetingLibraryActions() = default;

    virtual void showMeetingDocument(std::int64_t id) = 0;
    // Into a folder, or out of every folder without one.
    virtual void moveMeeting(std::int64_t id, std::optional<std::int64_t> folderID) = 0;
    // A new folder of that name (already trimmed, not empty), then the meeting into it.
    virtual void createFolderAndMoveMeeting(const std::string& name, std::int64_t meetingID) = 0;
    // False for a meeting that must stay, e.g. the one being recorded.
    virtual bool canDeleteMeeting(const MeetingRecord& meeting) = 0;
    virtual void deleteMeeting(std::int64_t id) = 0;
    // Shows the recording file selected in the desktop's file manager.
    virtual void revealRecording(const std::string& path) = 0;
    // A dropped audio file as an imported meeting; the import checks and reports the rest.
    virtual void importAudioFile(const std::filesystem::path& file) = 0;
};

}  // namespace tandrel
