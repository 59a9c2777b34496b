#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Concurrency/Clock.hpp"
#include "Concurrency/Executor.hpp"
#include "Concurrency/WeakPtrFactory.hpp"
#include "TandrelApp/Calendar/CalendarMonitor.hpp"
#include "TandrelApp/Calendar/CalendarNotificationServiceEnvironment.hpp"
#include "TandrelApp/Calendar/CalendarOccurrenceKey.hpp"

namespace tandrel {

class LanternClockCountdownController;

// Keeps the calendar running: decides when monitoring runs, refreshes the upcoming events every
// 60 seconds and on every calendar change, announces upcoming and starting meetings and the
// scheduled end of a recorded one, and records scheduled meetings by itself when asked to. Every
// timer and callback carries the monitor epoch, so one shutdown() makes all of it harmless.
// Main thread only.
class CalendarNotificationService {
public:
    // `clock` times the checks and notices; its timers are delivered on `mainExecutor`.
    CalendarNotificationService(CalendarNotificationServiceEnvironment& app, std::unique_ptr<CalendarMonitor> monitor,
                                Clock& clock, Executor& mainExecutor);
    ~CalendarNotificationService();
    CalendarNotificationService(const CalendarNotificationService&) = delete;
    CalendarNotificationService& operator=(const CalendarNotificationService&) = delete;

    CalendarMonitor& monitor() { return *monitor_; }

    // Brings monitoring in line with the settings and the application state.
    void syncMonitor();
    // Stops everything and moves the epoch on.
    void shutdown();
    bool isSettledForApplicationTermination() const;
    bool isCurrentMonitorEpoch(std::int64_t epoch) const;
    std::int64_t lifecycleEpoch() const { return lifecycleEpoch_; }
    // True while a calendar notice of this service holds the notice panel.
    bool isShowingNotification() const { return isShowingNotification_; }

    // Upcoming events refresh.
    void syncContactEnrichmentConfiguration();
    void refreshAvailableEventKitCalendars();
    void setContactEnrichmentEnabled(bool enabled);
    void refreshUpcomingEvents();

    // Notices and automatic recording.
    // True when a scheduled meeting was handed to the coordinator to record.
    bool evaluateAutoRecord(Date now, std::int64_t epoch);
    void showMeetingStartingNowNotification(const std::string& title, bool hasExplicitTitle, const CalendarOccurrenceKey& calendarEventID,
                                            const std::optional<std::string>& meetingURL, std::optional<Date> endDate,
                                            std::optional<std::int64_t> epoch);
    // The coordinator calls it with every newly started meeting's title and scheduled end.
    void scheduleMeetingEndNotification(std::optional<Date> endDate, const std::string& title);

    // The hidden countdown mode.
    void checkLanternClockActivation(const std::string& text);
    void startLanternClockMonitoring();
    void updateLanternClockAudioClip();
    void resetLanternClock();
    LanternClockCountdownController* lanternClockCountdown() const { return lanternClockCountdown_.get(); }

private:
    using TimerId = Clock::TimerId;
    bool shouldRunMonitor() const;
    void startMonitoring();
    void runRefreshCycle(std::int64_t epoch, bool startMonitor);
    void performUpcomingEventsRefresh(std::int64_t epoch);
    void checkUpcomingNotifications(std::int64_t epoch);
    void handleUpcomingMeeting(const UpcomingMeetingEvent& event, const std::optional<CalendarOccurrenceKey>& notificationKey,
                               std::int64_t epoch);
    void handleStartingNowTimerFired(std::int64_t epoch, const CalendarOccurrenceKey& key, const std::string& eventID, Date startDate);
    void handleMeetingEndTimerFired(std::int64_t epoch, const std::string& title, std::optional<std::int64_t> meetingID);
    void showMeetingEndNotification(const std::string& title, std::int64_t epoch, std::optional<std::int64_t> meetingID);
    bool hasFreshLiveMeetingActivity(Date now) const;
    void runNoticeStartSequence(const ScheduledMeetingRecordingStart& start);
    void silenceDetection(std::optional<Date> endDate);
    bool handlerMayRun(std::int64_t epoch) const;
    bool showNotice(MeetingNotice notice, bool calendarNotice);
    void cancelStartingNowTimer(const CalendarOccurrenceKey& key);
    bool isRecordingStartingOrStopping() const;
    Date now() const;
    // Runs `work` on the main thread after `delay`, while the service exists.
    TimerId scheduleTimer(double delaySeconds, std::function<void(CalendarNotificationService&)> work);
    void cancelTimer(std::optional<TimerId>& timer);

    CalendarNotificationServiceEnvironment& app_;
    std::unique_ptr<CalendarMonitor> monitor_;
    Clock& clock_;
    Executor& mainExecutor_;
    std::optional<TimerId> checkTimer_;
    bool monitoringStarted_ = false;
    std::int64_t lifecycleEpoch_ = 0;
    std::map<CalendarOccurrenceKey, TimerId> startingNowTimers_;
    std::set<CalendarOccurrenceKey> notifiedUpcomingEventIDs_;
    std::set<CalendarOccurrenceKey> autoRecordedEventIDs_;
    bool isShowingNotification_ = false;
    // Which calendar notice holds the flag, so that a stale close or replacement leaves a newer one alone.
    std::uint64_t shownNoticeSerial_ = 0;
    std::optional<TimerId> endTimer_;
    std::unique_ptr<LanternClockCountdownController> lanternClockCountdown_;
    WeakPtrFactory<CalendarNotificationService> weakFactory_{*this, mainExecutor_};
};

}  // namespace tandrel
