#pragma once

#include "TandrelApp/LibraryViews/MeetingLibraryActions.hpp"

namespace tandrel {

class AppController;

// The meeting library's row actions carried out by the application controller. Main thread
// only; the controller outlives it.
class AppMeetingLibraryActions final : public MeetingLibraryActions {
public:
    explicit AppMeetingLibraryActions(AppController& controller) : controller_(controller) {}

    void showMeetingDocument(std::int64_t id) override;
    void moveMeeting(std::int64_t id, std::optional<std::int64_t> folderID) override;
    void createFolderAndMoveMeeting(const std::string& name, std::int64_t meetingID) override;
    bool canDeleteMeeting(const MeetingRecord& meeting) override;
    void deleteMeeting(std::int64_t id) override;
    void revealRecording(const std::string& path) override;
    void importAudioFile(const std::filesystem::path& file) override;

private:
    AppController& controller_;
};

}  // namespace tandrel
