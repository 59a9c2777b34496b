#include "TandrelApp/Calendar/CalendarNotificationService.hpp"

#include <algorithm>
#include <cmath>

#include "TandrelApp/Calendar/CalendarContactRedaction.hpp"
#include "TandrelApp/Calendar/LanternClockCountdownController.hpp"
#include "TandrelApp/Calendar/ScheduledMeetingNotificationPolicy.hpp"
#include "TandrelApp/Configuration/OnboardingUseCase.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

constexpr double checkIntervalSeconds = 60;
constexpr double pruneAfterSeconds = 3600;
constexpr int upcomingDaysAhead = 7;

// The start of a key read from its text: the last non-empty piece after a "|".
std::optional<double> keyStart(const CalendarOccurrenceKey& key)
{
    const std::string& raw = key.raw();
    std::size_t end = raw.size();
    while (end > 0 && raw[end - 1] == '|') {
        --end;
    }
    const std::size_t bar = raw.rfind('|', end == 0 ? 0 : end - 1);
    const std::string piece = raw.substr(bar == std::string::npos ? 0 : bar + 1, end - (bar == std::string::npos ? 0 : bar + 1));
    if (piece.empty()) {
        return std::nullopt;
    }
    char* stop = nullptr;
    const double value = std::strtod(piece.c_str(), &stop);
    return stop == piece.c_str() + piece.size() && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

}  // namespace

CalendarNotificationService::CalendarNotificationService(CalendarNotificationServiceEnvironment& app,
                                                         std::unique_ptr<CalendarMonitor> monitor, Clock& clock,
                                                         Executor& mainExecutor)
    : app_(app), monitor_(std::move(monitor)), clock_(clock), mainExecutor_(mainExecutor)
{
    const WeakPtr<CalendarNotificationService> weak = weakFactory_.weakPtr();
    monitor_->onContactEnrichmentInvalidated = [weak](std::optional<CalendarContactsAuthorizationState> state) {
        CalendarNotificationService* const self = weak.get();
        if (!self) {
            return;
        }
        CalendarNotificationServiceEnvironment& environment = self->app_;
        environment.setUpcomingCalendarEvents(CalendarContactRedaction::events(environment.upcomingCalendarEvents()));
        if (state) {
            environment.setCalendarContactsAuthorizationState(*state);
        }
    };
}

CalendarNotificationService::~CalendarNotificationService()
{
    weakFactory_.invalidateWeakPtrs();
    cancelTimer(checkTimer_);
    cancelTimer(endTimer_);
    for (auto& [key, timer] : startingNowTimers_) {
        clock_.cancelTimer(timer);
    }
    monitor_->onContactEnrichmentInvalidated = nullptr;
    monitor_->onCalendarChanged = nullptr;
}

Date CalendarNotificationService::now() const
{
    return std::chrono::time_point_cast<Date::duration>(clock_.wallNow());
}

CalendarNotificationService::TimerId CalendarNotificationService::scheduleTimer(double delaySeconds,
                                                                                std::function<void(CalendarNotificationService&)> work)
{
    const WeakPtr<CalendarNotificationService> weak = weakFactory_.weakPtr();
    Executor& main = mainExecutor_;
    const auto delay = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(std::max(0.0, delaySeconds)));
    return clock_.scheduleAfter(delay, [weak, &main, work = std::move(work)]() mutable {
        main.post([weak, work = std::move(work)] {
            if (CalendarNotificationService* const self = weak.get()) {
                work(*self);
            }
        });
    });
}

void CalendarNotificationService::cancelTimer(std::optional<TimerId>& timer)
{
    if (timer) {
        clock_.cancelTimer(*timer);
        timer.reset();
    }
}

bool CalendarNotificationService::isCurrentMonitorEpoch(std::int64_t epoch) const
{
    TANDREL_CHECK_ON_EXECUTOR(mainExecutor_);
    return epoch == lifecycleEpoch_ && !app_.isTerminationAdmissionSealed() && app_.meetingFeatureMonitorsAllowed();
}

bool CalendarNotificationService::handlerMayRun(std::int64_t epoch) const
{
    return epoch == lifecycleEpoch_ && !app_.isTerminationAdmissionSealed();
}

bool CalendarNotificationService::isRecordingStartingOrStopping() const
{
    return app_.isMeetingRecording() || app_.isStartingMeetingRecording() || app_.isStoppingMeetingRecording();
}

bool CalendarNotificationService::shouldRunMonitor() const
{
    const AppConfig& config = app_.config();
    const OnboardingUseCase useCase = fromRawValue<OnboardingUseCase>(config.onboardingUseCase).value_or(OnboardingUseCase::dictation);
    if (includesMeetings(useCase)) {
        return true;
    }
    return config.showMeetingDetectionNotification || config.showScheduledMeetingNotifications || config.autoRecordMeetings;
}

void CalendarNotificationService::syncMonitor()
{
    TANDREL_CHECK_ON_EXECUTOR(mainExecutor_);
    syncContactEnrichmentConfiguration();
    if (app_.meetingFeatureMonitorsAllowed() && !app_.isTerminationAdmissionSealed() && shouldRunMonitor()) {
        if (monitoringStarted_) {
            return;
        }
        monitor_->start();
        startMonitoring();
        monitoringStarted_ = true;
    } else if (monitoringStarted_) {
        monitor_->stop();
        cancelTimer(checkTimer_);
        monitoringStarted_ = false;
    }
}

void CalendarNotificationService::startMonitoring()
{
    if (!app_.meetingFeatureMonitorsAllowed() || app_.isTerminationAdmissionSealed()) {
        return;
    }
    const std::int64_t epoch = lifecycleEpoch_;
    const WeakPtr<CalendarNotificationService> weak = weakFactory_.weakPtr();
    monitor_->onCalendarChanged = [weak, epoch] {
        CalendarNotificationService* const self = weak.get();
        if (self && self->isCurrentMonitorEpoch(epoch)) {
            self->runRefreshCycle(epoch, false);
        }
    };
    cancelTimer(checkTimer_);
    // A repeating 60-second timer: each firing schedules the next.
    struct Repeat {
        static void arm(CalendarNotificationService& service, std::int64_t epoch)
        {
            service.checkTimer_ = service.scheduleTimer(checkIntervalSeconds, [epoch](CalendarNotificationService& fired) {
                fired.checkTimer_.reset();
                if (!fired.isCurrentMonitorEpoch(epoch) || !fired.monitoringStarted_) {
                    return;
                }
                arm(fired, epoch);
                fired.runRefreshCycle(epoch, true);
            });
        }
    };
    Repeat::arm(*this, epoch);
    if (app_.meetingFeatureMonitorsAllowed() && !app_.isTerminationAdmissionSealed()) {
        runRefreshCycle(epoch, false);
    }
}

void CalendarNotificationService::runRefreshCycle(std::int64_t epoch, bool startMonitor)
{
    if (!isCurrentMonitorEpoch(epoch)) {
        return;
    }
    if (startMonitor) {
        monitor_->start();
    }
    refreshAvailableEventKitCalendars();
    performUpcomingEventsRefresh(epoch);
    if (!isCurrentMonitorEpoch(epoch)) {
        return;
    }
    checkUpcomingNotifications(epoch);
    app_.requestMeetingDetectionEvaluation(true);
}

void CalendarNotificationService::syncContactEnrichmentConfiguration()
{
    TANDREL_CHECK_ON_EXECUTOR(mainExecutor_);
    const CalendarContactsAuthorizationState state = monitor_->contactResolver().currentAuthorizationState();
    if (app_.calendarContactsAuthorizationState() != state) {
        app_.setCalendarContactsAuthorizationState(state);
    }
    monitor_->setContactEnrichmentEnabled(app_.config().calendarContactEnrichmentEnabled && isGranted(state));
}

void CalendarNotificationService::refreshAvailableEventKitCalendars()
{
    TANDREL_CHECK_ON_EXECUTOR(mainExecutor_);
    if (app_.isTerminationAdmissionSealed()) {
        return;
    }
    syncContactEnrichmentConfiguration();
    app_.setAvailableCalendars(monitor_->availableCalendars());
}

void CalendarNotificationService::setContactEnrichmentEnabled(bool enabled)
{
    TANDREL_CHECK_ON_EXECUTOR(mainExecutor_);
    if (app_.isTerminationAdmissionSealed()) {
        return;
    }
    if (!enabled) {
        app_.updateConfig([](AppConfig& config) { config.calendarContactEnrichmentEnabled = false; });
        monitor_->setContactEnrichmentEnabled(false);
        refreshUpcomingEvents();
        return;
    }
    CalendarContactsAuthorizationState state = monitor_->contactResolver().currentAuthorizationState();
    if (state == CalendarContactsAuthorizationState::notDetermined) {
        state = monitor_->contactResolver().requestAccess();
    }
    if (app_.isTerminationAdmissionSealed()) {
        return;
    }
    if (app_.calendarContactsAuthorizationState() != state) {
        app_.setCalendarContactsAuthorizationState(state);
    }
    const bool on = isGranted(state);
    app_.updateConfig([on](AppConfig& config) { config.calendarContactEnrichmentEnabled = on; });
    monitor_->setContactEnrichmentEnabled(on);
    refreshUpcomingEvents();
}

void CalendarNotificationService::refreshUpcomingEvents()
{
    TANDREL_CHECK_ON_EXECUTOR(mainExecutor_);
    if (app_.isTerminationAdmissionSealed()) {
        return;
    }
    performUpcomingEventsRefresh(lifecycleEpoch_);
}

void CalendarNotificationService::performUpcomingEventsRefresh(std::int64_t epoch)
{
    if (epoch != lifecycleEpoch_ || app_.isTerminationAdmissionSealed()) {
        return;
    }
    syncContactEnrichmentConfiguration();
    const std::set<std::string> disabled(app_.config().disabledCalendarIDs.begin(), app_.config().disabledCalendarIDs.end());
    const std::vector<UnifiedCalendarEvent> events = monitor_->eventsSafeForPublication(monitor_->upcomingEvents(upcomingDaysAhead, disabled));
    if (epoch != lifecycleEpoch_ || app_.isTerminationAdmissionSealed()) {
        return;
    }
    app_.setUpcomingCalendarEvents(events);
    std::set<std::string> current;
    for (const UnifiedCalendarEvent& event : events) {
        current.insert(event.id());
    }
    std::set<std::string> remaining;
    bool stale = false;
    for (const std::string& hidden : app_.hiddenCalendarEventIDs()) {
        if (current.count(hidden) > 0) {
            remaining.insert(hidden);
        } else {
            stale = true;
        }
    }
    if (stale) {
        app_.setHiddenCalendarEventIDs(remaining);
        app_.updateConfig([&](AppConfig& config) { config.hiddenCalendarEventIDs.assign(remaining.begin(), remaining.end()); });
    }
    if (epoch == lifecycleEpoch_ && !app_.isTerminationAdmissionSealed()) {
        app_.updateMenuBarTitle();
    }
}

void CalendarNotificationService::checkUpcomingNotifications(std::int64_t epoch)
{
    if (!handlerMayRun(epoch) || isRecordingStartingOrStopping()) {
        return;
    }
    const Date current = now();
    const ScheduledMeetingNotificationLeadTime leadTime = app_.config().scheduledMeetingNotificationLeadTime;
    const double lead = ScheduledMeetingNotificationPolicy::leadSeconds(leadTime);
    const double cutoff = secondsSince1970(current) - pruneAfterSeconds;
    for (std::set<CalendarOccurrenceKey>* keys : {&notifiedUpcomingEventIDs_, &autoRecordedEventIDs_}) {
        std::erase_if(*keys, [cutoff](const CalendarOccurrenceKey& key) {
            const std::optional<double> start = keyStart(key);
            return !start || *start <= cutoff;
        });
    }
    if (evaluateAutoRecord(current, epoch)) {
        return;
    }
    if (!app_.config().showScheduledMeetingNotifications) {
        return;
    }
    for (const UnifiedCalendarEvent& event : ScheduledMeetingNotificationPolicy::upcomingCandidates(
             app_.upcomingCalendarEvents(), current, app_.hiddenCalendarEventIDs(), lead)) {
        const CalendarOccurrenceKey key(event.providerEventID, event.startDate);
        if (notifiedUpcomingEventIDs_.count(key) > 0) {
            continue;
        }
        notifiedUpcomingEventIDs_.insert(key);
        handleUpcomingMeeting({event.providerEventID, event.title, event.hasExplicitTitle, event.startDate, event.meetingURL}, key, epoch);
        const double untilStart = secondsSince1970(event.startDate) - secondsSince1970(now());
        if (leadTime != ScheduledMeetingNotificationLeadTime::atStart && untilStart > 15) {
            cancelStartingNowTimer(key);
            const std::string eventID = event.providerEventID;
            const Date start = event.startDate;
            startingNowTimers_.insert_or_assign(key, scheduleTimer(untilStart, [epoch, key, eventID, start](CalendarNotificationService& service) {
                                                    service.handleStartingNowTimerFired(epoch, key, eventID, start);
                                                }));
        }
        return;
    }
}

void CalendarNotificationService::cancelStartingNowTimer(const CalendarOccurrenceKey& key)
{
    if (const auto timer = startingNowTimers_.find(key); timer != startingNowTimers_.end()) {
        clock_.cancelTimer(timer->second);
        startingNowTimers_.erase(timer);
    }
}

void CalendarNotificationService::shutdown()
{
    TANDREL_CHECK_ON_EXECUTOR(mainExecutor_);
    ++lifecycleEpoch_;
    monitor_->stop();
    cancelTimer(checkTimer_);
    monitoringStarted_ = false;
    for (auto& [key, timer] : startingNowTimers_) {
        clock_.cancelTimer(timer);
    }
    startingNowTimers_.clear();
    cancelTimer(endTimer_);
    if (lanternClockCountdown_) {
        lanternClockCountdown_->stopMonitoring();
        lanternClockCountdown_.reset();
    }
    app_.setCountdownOverride(std::nullopt);
    app_.updateMenuBarTitle();
    isShowingNotification_ = false;
    notifiedUpcomingEventIDs_.clear();
    autoRecordedEventIDs_.clear();
}

bool CalendarNotificationService::isSettledForApplicationTermination() const
{
    TANDREL_CHECK_ON_EXECUTOR(mainExecutor_);
    return !monitoringStarted_ && !checkTimer_ && startingNowTimers_.empty() && !endTimer_ && !lanternClockCountdown_;
}

}  // namespace tandrel
