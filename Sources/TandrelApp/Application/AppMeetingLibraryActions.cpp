#include "TandrelApp/Application/AppMeetingLibraryActions.hpp"

#include "Platform/Desktop/FileManager.hpp"
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/MeetingRecording/SavedMeetingActions.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

void AppMeetingLibraryActions::showMeetingDocument(std::int64_t id) { controller_.showMeetingDocument(id); }

void AppMeetingLibraryActions::moveMeeting(std::int64_t id, std::optional<std::int64_t> folderID)
{
    controller_.moveMeeting(id, folderID);
}

void AppMeetingLibraryActions::createFolderAndMoveMeeting(const std::string& name, std::int64_t meetingID)
{
    controller_.createFolderAndMoveMeeting(name, meetingID);
}

bool AppMeetingLibraryActions::canDeleteMeeting(const MeetingRecord& meeting)
{
    return controller_.savedMeetingActions().canDeleteMeeting(meeting);
}

void AppMeetingLibraryActions::deleteMeeting(std::int64_t id) { controller_.deleteMeeting(id); }

void AppMeetingLibraryActions::revealRecording(const std::string& path)
{
    try {
        platform::revealInFileManager(path);
    } catch (...) {
        Log::app().publicError("meeting_recording_reveal_failed");
        controller_.presentErrorAlert("Recording not shown",
                                      "No file manager could be opened. Install a file manager (or xdg-open), then try again.");
    }
}

void AppMeetingLibraryActions::importAudioFile(const std::filesystem::path& file)
{
    if (MeetingRecordingEntry* recording = controller_.meetingRecordingEntry()) {
        recording->importAudioFileFromURL(file);
    } else {
        Log::app().publicNotice("meeting_recording_not_installed");
    }
}

}  // namespace tandrel
