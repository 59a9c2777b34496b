#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "MeetingPolicyKit/Detection/MeetingCandidate.hpp"
#include "TandrelApp/Calendar/CalendarContactResolver.hpp"
#include "TandrelApp/Calendar/CalendarMonitor.hpp"
#include "TandrelApp/Calendar/CalendarOccurrenceKey.hpp"
#include "TandrelApp/Calendar/LanternClockCountdownController.hpp"
#include "TandrelApp/Calendar/MeetingNoticePanel.hpp"
#include "TandrelApp/Calendar/UnifiedCalendarEvent.hpp"
#include "TandrelApp/Configuration/AppConfig.hpp"

namespace tandrel {

// A recording the calendar asks for: a scheduled meeting's occurrence.
struct ScheduledMeetingRecordingStart {
    std::string title;
    bool hasExplicitTitle = false;
    CalendarOccurrenceKey calendarEventID;
    std::optional<Date> endDate;
    // The link whose meeting the automatic stop watches.
    std::optional<std::string> autoStopMeetingURL;
};

// The application controller as the calendar notification service sees it. Main thread only.
class CalendarNotificationServiceEnvironment {
public:
    virtual ~CalendarNotificationServiceEnvironment() = default;

    virtual bool meetingFeatureMonitorsAllowed() const = 0;
    virtual bool isTerminationAdmissionSealed() const = 0;
    virtual const AppConfig& config() const = 0;
    virtual bool updateConfig(const std::function<void(AppConfig&)>& change) = 0;

    virtual const std::vector<UnifiedCalendarEvent>& upcomingCalendarEvents() const = 0;
    virtual void setUpcomingCalendarEvents(const std::vector<UnifiedCalendarEvent>& events) = 0;
    virtual const std::set<std::string>& hiddenCalendarEventIDs() const = 0;
    virtual void setHiddenCalendarEventIDs(const std::set<std::string>& keys) = 0;
    virtual CalendarContactsAuthorizationState calendarContactsAuthorizationState() const = 0;
    virtual void setCalendarContactsAuthorizationState(CalendarContactsAuthorizationState state) = 0;
    virtual void setAvailableCalendars(const std::vector<AvailableCalendar>& calendars) = 0;

    // The recording coordinator's state and entries.
    virtual bool isMeetingRecording() const = 0;
    virtual bool isStartingMeetingRecording() const = 0;
    virtual bool isStoppingMeetingRecording() const = 0;
    virtual std::optional<std::int64_t> activeMeetingID() const = 0;
    virtual bool startMeetingRecording(const ScheduledMeetingRecordingStart& start) = 0;
    virtual void stopMeetingRecording(const std::string& reason) = 0;
    // Opens the link without recording, after silencing detection until the meeting ends.
    virtual void joinOnly(const std::string& meetingURL, std::optional<Date> endDate) = 0;
    virtual void openURL(const std::string& url) = 0;

    // Meeting detection: silence its prompts; ask for an evaluation (false when it does not run).
    virtual void suppressMeetingDetection(double seconds) = 0;
    virtual bool requestMeetingDetectionEvaluation(bool calendarChanged) = 0;
    // The last live meeting activity detection reported, with when it was seen.
    virtual std::optional<std::pair<MeetingCandidate, Date>> latestMeetingActivity() const = 0;

    virtual bool requireDatabaseAvailableForMeeting() = 0;
    virtual bool ensureBasicDictationPermissionsBeforeDashboard() = 0;
    virtual void presentMeetingsWindow() = 0;
    virtual void showPendingMeetingCompletionNotificationIfPossible() = 0;

    virtual MeetingNoticePanel* noticePanel() = 0;
    virtual DesktopNotifier* desktopNotifier() = 0;
    // The tray's countdown text (none restores the normal title) and its normal title.
    virtual void setCountdownOverride(const std::optional<std::string>& text) = 0;
    virtual void updateMenuBarTitle() = 0;

    // The countdown mode's sounds and its warning in the recorder display.
    virtual LanternClockClipPlayer* lanternClockClipPlayer() = 0;
    virtual void playSystemSound(const std::string& name) = 0;
    virtual void showRecorderWarning(const std::string& message, const std::string& icon, double seconds) = 0;
};

}  // namespace tandrel
