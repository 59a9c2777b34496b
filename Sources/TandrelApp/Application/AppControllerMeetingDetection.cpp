// The controller's wiring of meeting detection: the prompts get the controller's state and
// actions through their narrow environment, each holding the controller weakly.
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Application/MeetingDetectionPrompts.hpp"
#include "TandrelApp/Calendar/CalendarNotificationService.hpp"
#include "TandrelApp/Calendar/CalendarOccurrenceKey.hpp"
#include "TandrelApp/MeetingDetection/MeetingSourceWindowLocator.hpp"

namespace tandrel {

MeetingNotificationController* AppController::meetingNotification()
{
    if (!meetingNotification_ && startupDependencies_.meetingNotificationView) {
        meetingNotification_ = std::make_shared<MeetingNotificationController>(startupDependencies_.meetingNotificationView(),
                                                                               mainExecutor_, clock_);
    }
    return meetingNotification_.get();
}

void AppController::startMeetingDetection()
{
    if (!meetingDetection_) {
        const WeakPtr<AppController> weak = weakFactory_.weakPtr();
        const auto controller = [weak]() -> AppController* { return weak.get(); };
        MeetingNotificationController* panel = meetingNotification();
        const std::shared_ptr<MeetingNotificationController> notification = meetingNotification_;
        const auto locator = std::make_shared<MeetingSourceWindowLocator>(
            MeetingSourceWindowLocator::x11Desktop(), [panel] { return panel->view().screens(); });
        MeetingDetectionPrompts::Environment environment{
            .config = [this]() -> const AppConfig& { return config_; },
            .recording = [controller]() -> MeetingRecordingEntry* {
                AppController* self = controller();
                return self != nullptr ? self->meetingRecording_ : nullptr;
            },
            // While a calendar notice holds the shared panel, prompts wait for it.
            .isCalendarNotificationVisible = [controller] {
                AppController* self = controller();
                return self != nullptr && self->calendar_ != nullptr && self->calendar_->isShowingNotification();
            },
            .meetingForOccurrence = [controller](const CalendarOccurrenceKey& key) -> std::optional<std::int64_t> {
                AppController* self = controller();
                try {
                    return self != nullptr ? self->meetingRecordedFor(key) : std::nullopt;
                } catch (...) {
                    // A read failure while a prompt is being decided counts as no meeting: reporting
                    // it here would close the library under the prompt being shown.
                    return std::nullopt;
                }
            },
            .requireMeetingLibrary = [controller] {
                AppController* self = controller();
                return self != nullptr && self->requireDatabaseAvailable(DatabaseActionBoundary::meeting);
            },
            // Linux asks no permission before a recording; the recorder reports a refused microphone.
            .ensureBasicDictationPermissions = [] { return true; },
            .presentMeetingsTab = [controller] {
                if (AppController* self = controller()) {
                    self->showMeetingsTab();
                }
            },
            .showMeetingDocument = [controller](std::int64_t id) {
                if (AppController* self = controller()) {
                    self->showMeetingDocument(id);
                }
            },
            .syncAppState = [controller] {
                if (AppController* self = controller()) {
                    self->syncAppState();
                }
            },
            .isTerminationAdmissionSealed = [controller] {
                AppController* self = controller();
                return self == nullptr || self->appState_.isTerminationAdmissionSealed();
            },
            .meetingFeatureMonitorsAllowed = [controller] {
                AppController* self = controller();
                return self != nullptr && self->meetingFeatureMonitorsAllowed();
            },
            .isDictationCaptureActive = [] { return false; },
            .preferredScreen = [locator](const MeetingCandidate& candidate) { return locator->screen(candidate); },
            .clock = &clock_,
            .onActivityObservation = [controller](const MeetingActivityObservation& observation) {
                AppController* self = controller();
                if (self == nullptr) {
                    return;
                }
                if (self->meetingRecording_ != nullptr) {
                    self->meetingRecording_->handleMeetingActivityCandidate(observation);
                } else {
                    self->noteMeetingActivityCandidate(observation.candidate);
                }
            },
            .isMeetingAutoStopArmed = [controller] {
                AppController* self = controller();
                return self != nullptr && self->meetingRecording_ != nullptr && self->meetingRecording_->isMeetingAutoStopArmed();
            }};
        meetingDetection_ =
            MeetingDetectionPrompts::create(std::move(environment), startupDependencies_.meetingMonitor(), notification);
        meetingDetection_->installMonitorProviders();
        // Detection sees the published calendar event in progress or about to start.
        meetingDetection_->monitor().calendarEventProvider = [controller]() -> std::optional<CalendarEventContext> {
            AppController* self = controller();
            if (self == nullptr) {
                return std::nullopt;
            }
            return selectCurrentOrNearbyCachedCalendarEvent(
                self->appState_.upcomingCalendarEvents(), std::chrono::time_point_cast<Date::duration>(self->clock_.wallNow()));
        };
        // Quitting seals, settles and reopens detection with the other entry services.
        terminationServices_.meetingDetection = meetingDetection_.get();
        setTerminationServices(terminationServices_);
    }
    meetingDetection_->startMeetingFeatureMonitors(true);
}

}  // namespace tandrel
