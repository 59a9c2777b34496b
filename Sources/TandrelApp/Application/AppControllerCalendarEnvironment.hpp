#pragma once

#include "TandrelApp/Calendar/CalendarNotificationServiceEnvironment.hpp"

namespace tandrel {

class AppController;

// The controller as the calendar notification service sees it. Main thread only.
class AppControllerCalendarEnvironment final : public CalendarNotificationServiceEnvironment {
public:
    explicit AppControllerCalendarEnvironment(AppController& controller) : controller_(controller) {}

    bool meetingFeatureMonitorsAllowed() const override;
    bool isTerminationAdmissionSealed() const override;
    const AppConfig& config() const override;
    bool updateConfig(const std::function<void(AppConfig&)>& change) override;
    const std::vector<UnifiedCalendarEvent>& upcomingCalendarEvents() const override;
    void setUpcomingCalendarEvents(const std::vector<UnifiedCalendarEvent>& events) override;
    const std::set<std::string>& hiddenCalendarEventIDs() const override;
    void setHiddenCalendarEventIDs(const std::set<std::string>& keys) override;
    CalendarContactsAuthorizationState calendarContactsAuthorizationState() const override;
    void setCalendarContactsAuthorizationState(CalendarContactsAuthorizationState state) override;
    void setAvailableCalendars(const std::vector<AvailableCalendar>& calendars) override;
    bool isMeetingRecording() const override;
    bool isStartingMeetingRecording() const override;
    bool isStoppingMeetingRecording() const override;
    std::optional<std::int64_t> activeMeetingID() const override;
    bool startMeetingRecording(const ScheduledMeetingRecordingStart& start) override;
    void stopMeetingRecording(const std::string& reason) override;
    void joinOnly(const std::string& meetingURL, std::optional<Date> endDate) override;
    void openURL(const std::string& url) override;
    void suppressMeetingDetection(double seconds) override;
    bool requestMeetingDetectionEvaluation(bool calendarChanged) override;
    std::optional<std::pair<MeetingCandidate, Date>> latestMeetingActivity() const override;
    bool requireDatabaseAvailableForMeeting() override;
    bool ensureBasicDictationPermissionsBeforeDashboard() override;
    void presentMeetingsWindow() override;
    void showPendingMeetingCompletionNotificationIfPossible() override;
    MeetingNoticePanel* noticePanel() override;
    DesktopNotifier* desktopNotifier() override;
    void setCountdownOverride(const std::optional<std::string>& text) override;
    void updateMenuBarTitle() override;
    LanternClockClipPlayer* lanternClockClipPlayer() override;
    void playSystemSound(const std::string& name) override;
    void showRecorderWarning(const std::string& message, const std::string& icon, double seconds) override;

private:
    AppController& controller_;
};

}  // namespace tandrel
