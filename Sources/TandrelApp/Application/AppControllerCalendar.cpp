// The calendar's place in the controller: the service it creates on first use, and the controller
// members the service reaches through its environment.
#include <QDesktopServices>
#include <QUrl>

#include "Platform/Calendar/CalendarFolders.hpp"
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Application/AppControllerCalendarEnvironment.hpp"
#include "TandrelApp/Application/FloatingMeetingNoticePanel.hpp"
#include "TandrelApp/Application/MeetingDetectionPrompts.hpp"
#include "TandrelApp/Calendar/CalendarFolderLocations.hpp"
#include "TandrelApp/Calendar/CalendarNotificationService.hpp"
#include "TandrelApp/MeetingRecording/MeetingStartAdmission.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

CalendarNotificationService& AppController::calendar()
{
    if (!calendar_) {
        calendarEnvironment_ = std::make_unique<AppControllerCalendarEnvironment>(*this);
        auto resolver = std::make_shared<CalendarContactResolver>(
            std::make_shared<VCardContactStore>(CalendarFolderLocations::contactRoots()), mainExecutor_);
        Clock& clock = clock_;
        auto monitor = std::make_unique<CalendarMonitor>(
            std::make_shared<platform::CalendarFolders>(CalendarFolderLocations::calendarRoots()), std::move(resolver), mainExecutor_,
            [&clock] { return std::chrono::time_point_cast<Date::duration>(clock.wallNow()); });
        calendar_ = std::make_unique<CalendarNotificationService>(*calendarEnvironment_, std::move(monitor), clock_, mainExecutor_);
    }
    return *calendar_;
}

bool AppController::meetingFeatureMonitorsAllowed() const
{
    // Linux asks no permission for meetings: started services and an open library suffice.
    return meetingFeatureMonitorsAllowed_ && !appState_.isTerminationAdmissionSealed() && appState_.databaseAvailability().isAvailable();
}

void AppController::noteMeetingActivityCandidate(const std::optional<MeetingCandidate>& candidate)
{
    if (meetingRecording_ != nullptr && (meetingRecording_->isRecording() || meetingRecording_->isStartingMeetingRecording() ||
                                         meetingRecording_->isStoppingMeetingRecording())) {
        return;
    }
    if (!candidate) {
        latestMeetingActivity_.reset();
        return;
    }
    const Date now = std::chrono::time_point_cast<Date::duration>(clock_.wallNow());
    latestMeetingActivity_.emplace(*candidate, now);
    calendar().evaluateAutoRecord(now, calendar().lifecycleEpoch());
}

void AppController::clearLatestMeetingActivity()
{
    latestMeetingActivity_.reset();
    if (meetingDetection_) {
        meetingDetection_->latestMeetingActivityCandidate.reset();
        meetingDetection_->latestMeetingActivityCandidateObservedAt.reset();
    }
}

bool AppControllerCalendarEnvironment::meetingFeatureMonitorsAllowed() const { return controller_.meetingFeatureMonitorsAllowed(); }

bool AppControllerCalendarEnvironment::isTerminationAdmissionSealed() const
{
    return controller_.appState_.isTerminationAdmissionSealed();
}

const AppConfig& AppControllerCalendarEnvironment::config() const { return controller_.config_; }

bool AppControllerCalendarEnvironment::updateConfig(const std::function<void(AppConfig&)>& change)
{
    return controller_.updateConfig(change);
}

const std::vector<UnifiedCalendarEvent>& AppControllerCalendarEnvironment::upcomingCalendarEvents() const
{
    return controller_.appState_.upcomingCalendarEvents();
}

void AppControllerCalendarEnvironment::setUpcomingCalendarEvents(const std::vector<UnifiedCalendarEvent>& events)
{
    controller_.appState_.setUpcomingCalendarEvents(events);
}

const std::set<std::string>& AppControllerCalendarEnvironment::hiddenCalendarEventIDs() const
{
    return controller_.appState_.hiddenCalendarEventIDs();
}

void AppControllerCalendarEnvironment::setHiddenCalendarEventIDs(const std::set<std::string>& keys)
{
    controller_.appState_.setHiddenCalendarEventIDs(keys);
}

CalendarContactsAuthorizationState AppControllerCalendarEnvironment::calendarContactsAuthorizationState() const
{
    return controller_.appState_.calendarContactsAuthorizationState();
}

void AppControllerCalendarEnvironment::setCalendarContactsAuthorizationState(CalendarContactsAuthorizationState state)
{
    controller_.appState_.setCalendarContactsAuthorizationState(state);
}

void AppControllerCalendarEnvironment::setAvailableCalendars(const std::vector<AvailableCalendar>& calendars)
{
    controller_.appState_.setAvailableEventKitCalendars(calendars);
}

bool AppControllerCalendarEnvironment::isMeetingRecording() const
{
    return controller_.meetingRecording_ != nullptr && controller_.meetingRecording_->isRecording();
}

bool AppControllerCalendarEnvironment::isStartingMeetingRecording() const
{
    return controller_.meetingRecording_ != nullptr && controller_.meetingRecording_->isStartingMeetingRecording();
}

bool AppControllerCalendarEnvironment::isStoppingMeetingRecording() const
{
    return controller_.meetingRecording_ != nullptr && controller_.meetingRecording_->isStoppingMeetingRecording();
}

std::optional<std::int64_t> AppControllerCalendarEnvironment::activeMeetingID() const
{
    return controller_.meetingRecording_ != nullptr ? controller_.meetingRecording_->activeMeetingID() : std::nullopt;
}

bool AppControllerCalendarEnvironment::startMeetingRecording(const ScheduledMeetingRecordingStart& start)
{
    if (controller_.meetingRecording_ == nullptr) {
        Log::app().publicNotice("meeting_recording_not_installed");
        return false;
    }
    MeetingRecordingStartRequest request{
        .title = start.title,
        .initialTitleSource = start.hasExplicitTitle ? MeetingInitialTitleSource::calendar : MeetingInitialTitleSource::fallback,
        .calendarEventID = start.calendarEventID,
        .openDocument = true,
        .endDate = start.endDate,
        .autoStopMeetingURL = start.autoStopMeetingURL};
    return controller_.meetingRecording_->startMeetingRecording(request);
}

void AppControllerCalendarEnvironment::stopMeetingRecording(const std::string& reason)
{
    if (controller_.meetingRecording_ != nullptr) {
        controller_.meetingRecording_->stopMeetingRecording(reason);
    }
}

void AppControllerCalendarEnvironment::joinOnly(const std::string& meetingURL, std::optional<Date> endDate)
{
    double seconds = 120;
    if (endDate) {
        seconds = std::max(seconds, secondsSince1970(*endDate) - secondsSince1970(std::chrono::time_point_cast<Date::duration>(
                                                                      controller_.clock_.wallNow())));
    }
    suppressMeetingDetection(seconds);
    requestMeetingDetectionEvaluation(false);
    openURL(meetingURL);
}

void AppControllerCalendarEnvironment::openURL(const std::string& url)
{
    // The calendar's links are outside input, and the desktop's opener would launch a file or the
    // handler of any scheme: only an https meeting link is handed to it.
    const std::optional<std::string> link = openableMeetingJoinLink(url);
    if (!link) {
        Log::calendar().publicError("meeting_link_refused");
        return;
    }
    if (!QDesktopServices::openUrl(QUrl(QString::fromStdString(*link)))) {
        Log::calendar().publicError("meeting_link_not_opened");
    }
}

// Without detection (start-up was given no monitor) there is nothing to silence or to evaluate.
void AppControllerCalendarEnvironment::suppressMeetingDetection(double seconds)
{
    if (controller_.meetingDetection_) {
        controller_.meetingDetection_->monitor().suppress(seconds);
    }
}

bool AppControllerCalendarEnvironment::requestMeetingDetectionEvaluation(bool calendarChanged)
{
    if (!controller_.meetingDetection_ || !controller_.meetingDetection_->monitor().isStarted()) {
        return false;
    }
    controller_.meetingDetection_->monitor().requestEvaluation(calendarChanged ? MeetingDetectionTrigger::calendarChanged
                                                                               : MeetingDetectionTrigger::manualRefresh);
    return true;
}

std::optional<std::pair<MeetingCandidate, Date>> AppControllerCalendarEnvironment::latestMeetingActivity() const
{
    return controller_.latestMeetingActivity_;
}

bool AppControllerCalendarEnvironment::requireDatabaseAvailableForMeeting()
{
    return controller_.requireDatabaseAvailable(DatabaseActionBoundary::meeting);
}

// Linux asks no permission before the dashboard opens.
bool AppControllerCalendarEnvironment::ensureBasicDictationPermissionsBeforeDashboard() { return true; }

void AppControllerCalendarEnvironment::presentMeetingsWindow() { controller_.showMeetingsTab(); }

void AppControllerCalendarEnvironment::showPendingMeetingCompletionNotificationIfPossible()
{
    if (controller_.meetingDetection_) {
        controller_.meetingDetection_->showPendingMeetingCompletionNotificationIfPossible();
    }
}

MeetingNoticePanel* AppControllerCalendarEnvironment::noticePanel()
{
    if (controller_.meetingNoticePanel_ != nullptr) {
        return controller_.meetingNoticePanel_;
    }
    if (!controller_.floatingNoticePanel_) {
        if (MeetingNotificationController* shared = controller_.meetingNotification()) {
            controller_.floatingNoticePanel_ = std::make_unique<FloatingMeetingNoticePanel>(*shared);
        }
    }
    return controller_.floatingNoticePanel_.get();
}

DesktopNotifier& AppController::desktopNotifier()
{
    static SessionBusDesktopNotifier sessionBus;
    return desktopNotifier_ != nullptr ? *desktopNotifier_ : sessionBus;
}

DesktopNotifier* AppControllerCalendarEnvironment::desktopNotifier() { return &controller_.desktopNotifier(); }

void AppControllerCalendarEnvironment::setCountdownOverride(const std::optional<std::string>& text)
{
    if (StatusBarController* statusBar = controller_.statusBarController()) {
        statusBar->setCountdownOverride(text);
    }
}

void AppControllerCalendarEnvironment::updateMenuBarTitle()
{
    if (StatusBarController* statusBar = controller_.statusBarController()) {
        statusBar->updateMenuBarTitle();
    }
}

// No countdown clips ship yet: the countdown runs silently.
LanternClockClipPlayer* AppControllerCalendarEnvironment::lanternClockClipPlayer() { return nullptr; }

void AppControllerCalendarEnvironment::playSystemSound(const std::string&) {}

void AppControllerCalendarEnvironment::showRecorderWarning(const std::string& message, const std::string& icon, double seconds)
{
    if (controller_.recorderWarning_) {
        controller_.recorderWarning_(message, icon, std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
    }
}

}  // namespace tandrel
