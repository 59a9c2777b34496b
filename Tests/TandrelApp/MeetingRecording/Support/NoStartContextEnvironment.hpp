#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TandrelApp/MeetingRecording/MeetingRecordingCoordinatorEnvironment.hpp"

namespace tandrel::testing {

// An application without meeting detection or calendar, in which nothing was prepared for a
// scheduled meeting and no model but the settings' one is known to be downloaded.
class NoStartContextEnvironment : public MeetingRecordingCoordinatorEnvironment {
public:
    std::vector<BackendOption> downloadedTranscriptionBackends() override { return {}; }
    std::optional<MeetingAutoStopSource> recentMeetingAutoStopSource() override { return std::nullopt; }
    std::optional<MeetingCalendarContextSnapshot> calendarContextSnapshot(const std::string&) override { return std::nullopt; }
    const std::map<std::string, std::string>& scheduledMeetingNotes() const override { return nothingPrepared_; }
    void removeScheduledMeetingNotes(const std::string&) override {}
    const std::map<std::string, std::string>& scheduledMeetingTemplates() const override { return nothingPrepared_; }
    void removeScheduledMeetingTemplate(const std::string&) override {}
    void suppressMeetingDetectionWhileActive() override {}
    void resumeMeetingDetectionAfterCooldown() override {}
    void syncMeetingDetectionMonitor() override {}
    void requestMeetingEndConfirmation() override {}
    void noteIdleMeetingActivity(const std::optional<MeetingCandidate>&) override {}
    void clearLatestMeetingActivity() override {}
    void scheduleMeetingEndNotification(std::optional<Date>, const std::string&) override {}

private:
    const std::map<std::string, std::string> nothingPrepared_;
};

}  // namespace tandrel::testing
