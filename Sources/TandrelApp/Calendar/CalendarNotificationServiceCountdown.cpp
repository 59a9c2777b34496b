// The hidden countdown mode: unlocked by a dictated phrase, it counts the menu bar down to the
// next joinable meeting and shows its starting-now notice at zero.
#include "TandrelApp/Calendar/CalendarNotificationService.hpp"
#include "TandrelApp/Calendar/LanternClockCountdownController.hpp"
#include "TandrelApp/Calendar/ScheduledMeetingNotificationPolicy.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

void CalendarNotificationService::checkLanternClockActivation(const std::string& text)
{
    TANDREL_CHECK_ON_EXECUTOR(mainExecutor_);
    if (!app_.meetingFeatureMonitorsAllowed() || app_.isTerminationAdmissionSealed() || app_.config().lanternClockUnlocked) {
        return;
    }
    if (!LanternClockDetector::containsActivationPhrase(text)) {
        return;
    }
    Log::app().publicNotice("lantern_s_clock_unlocked");
    app_.updateConfig([](AppConfig& config) { config.lanternClockUnlocked = true; });
    app_.playSystemSound("Glass");
    app_.showRecorderWarning("Lantern Lit", "\u26a1", 3);
    startLanternClockMonitoring();
}

void CalendarNotificationService::startLanternClockMonitoring()
{
    TANDREL_CHECK_ON_EXECUTOR(mainExecutor_);
    if (!app_.meetingFeatureMonitorsAllowed() || app_.isTerminationAdmissionSealed() || !app_.config().lanternClockUnlocked) {
        return;
    }
    const std::int64_t epoch = lifecycleEpoch_;
    if (lanternClockCountdown_) {
        lanternClockCountdown_->stopMonitoring();
    }
    lanternClockCountdown_ = std::make_unique<LanternClockCountdownController>(clock_, mainExecutor_, app_.lanternClockClipPlayer());
    LanternClockCountdownController& controller = *lanternClockCountdown_;
    controller.stopMonitoring();
    const WeakPtr<CalendarNotificationService> weak = weakFactory_.weakPtr();
    controller.eventProvider = [weak, epoch]() -> std::optional<LanternClockEvent> {
        CalendarNotificationService* const self = weak.get();
        if (!self || !self->isCurrentMonitorEpoch(epoch)) {
            return std::nullopt;
        }
        CalendarNotificationService& service = *self;
        const Date current = service.now();
        const std::set<std::string>& hidden = service.app_.hiddenCalendarEventIDs();
        const UnifiedCalendarEvent* next = nullptr;
        for (const UnifiedCalendarEvent& event : service.app_.upcomingCalendarEvents()) {
            if (ScheduledMeetingNotificationPolicy::isJoinableMeeting(event, hidden) && event.startDate > current &&
                (next == nullptr || event.startDate < next->startDate)) {
                next = &event;
            }
        }
        return next ? std::optional<LanternClockEvent>({next->providerEventID, next->title, next->startDate}) : std::nullopt;
    };
    controller.audioClipID = app_.config().lanternClockAudioClip;
    controller.customAudioPath = app_.config().lanternClockCustomAudioPath;
    controller.onStatusBarUpdate = [weak, epoch](const std::optional<std::string>& text) {
        CalendarNotificationService* const self = weak.get();
        if (!self || !self->isCurrentMonitorEpoch(epoch)) {
            return;
        }
        self->app_.setCountdownOverride(text);
        if (!text) {
            self->app_.updateMenuBarTitle();
        }
    };
    controller.onCountdownFinished = [weak, epoch](const LanternClockEvent& event) {
        CalendarNotificationService* const self = weak.get();
        if (!self || !self->isCurrentMonitorEpoch(epoch)) {
            return;
        }
        CalendarNotificationService& service = *self;
        if (service.app_.isMeetingRecording() || service.app_.isStoppingMeetingRecording()) {
            return;
        }
        std::erase_if(service.startingNowTimers_, [&](const auto& entry) {
            if (entry.first.raw().rfind(event.id + "|", 0) != 0) {
                return false;
            }
            service.clock_.cancelTimer(entry.second);
            return true;
        });
        const auto whole = [](Date date) { return static_cast<std::int64_t>(secondsSince1970(date)); };
        for (const UnifiedCalendarEvent& candidate : service.app_.upcomingCalendarEvents()) {
            if (candidate.providerEventID == event.id && whole(candidate.startDate) == whole(event.startDate) &&
                ScheduledMeetingNotificationPolicy::isJoinableMeeting(candidate, service.app_.hiddenCalendarEventIDs())) {
                service.showMeetingStartingNowNotification(candidate.title, candidate.hasExplicitTitle,
                                                           CalendarOccurrenceKey(candidate.providerEventID, candidate.startDate),
                                                           candidate.meetingURL, candidate.endDate, epoch);
                return;
            }
        }
    };
    controller.isMonitoring = true;
    controller.startPolling();
}

void CalendarNotificationService::updateLanternClockAudioClip()
{
    TANDREL_CHECK_ON_EXECUTOR(mainExecutor_);
    if (lanternClockCountdown_) {
        lanternClockCountdown_->audioClipID = app_.config().lanternClockAudioClip;
        lanternClockCountdown_->customAudioPath = app_.config().lanternClockCustomAudioPath;
    }
}

void CalendarNotificationService::resetLanternClock()
{
    TANDREL_CHECK_ON_EXECUTOR(mainExecutor_);
    if (lanternClockCountdown_) {
        lanternClockCountdown_->stopMonitoring();
        lanternClockCountdown_.reset();
    }
    app_.updateConfig([](AppConfig& config) {
        config.lanternClockUnlocked = false;
        config.lanternClockAudioClip = AppConfig{}.lanternClockAudioClip;
        config.lanternClockCustomAudioPath.reset();
    });
}

}  // namespace tandrel
