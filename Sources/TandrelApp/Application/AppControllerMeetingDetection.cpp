// The controller's wiring of meeting detection: the prompts get the controller's state and
// actions through their narrow environment, each holding the controller weakly.
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Application/MeetingDetectionPrompts.hpp"
#include "TandrelApp/MeetingDetection/MeetingSourceWindowLocator.hpp"

namespace tandrel {

void AppController::startMeetingDetection()
{
    if (!meetingDetection_) {
        const std::weak_ptr<AppController*> weak = self_;
        const auto controller = [weak]() -> AppController* {
            const auto self = weak.lock();
            return self ? *self : nullptr;
        };
        auto notification = std::make_shared<MeetingNotificationController>(startupDependencies_.meetingNotificationView(),
                                                                             mainExecutor_, clock_);
        MeetingNotificationController* panel = notification.get();
        const auto locator = std::make_shared<MeetingSourceWindowLocator>(
            MeetingSourceWindowLocator::x11Desktop(), [panel] { return panel->view().screens(); });
        MeetingDetectionPrompts::Environment environment{
            .config = [this]() -> const AppConfig& { return config_; },
            .recording = [controller]() -> MeetingRecordingEntry* {
                AppController* self = controller();
                return self != nullptr ? self->meetingRecording_ : nullptr;
            },
            // The calendar's notices are not part of this application yet: none is ever on screen.
            .isCalendarNotificationVisible = [] { return false; },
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
            .clock = &clock_};
        meetingDetection_ =
            MeetingDetectionPrompts::create(std::move(environment), startupDependencies_.meetingMonitor(), notification);
        meetingDetection_->installMonitorProviders();
        // Quitting seals, settles and reopens detection with the other entry services.
        terminationServices_.meetingDetection = meetingDetection_.get();
        setTerminationServices(terminationServices_);
    }
    meetingDetection_->startMeetingFeatureMonitors(true);
}

}  // namespace tandrel
