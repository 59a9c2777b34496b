#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "MeetingPolicyKit/Detection/MeetingAutoStopSource.hpp"
#include "TandrelApp/AppShell/ApplicationTerminationServices.hpp"
#include "MeetingPolicyKit/Detection/MeetingCandidate.hpp"
#include "TandrelApp/Application/MeetingRecordingEntry.hpp"
#include "TandrelApp/Configuration/AppConfig.hpp"
#include "TandrelApp/MeetingDetection/MeetingMonitor.hpp"
#include "TandrelApp/MeetingDetection/MeetingNotificationController.hpp"

namespace tandrel {

// The application controller's side of meeting detection: turns the monitor's prompt decisions
// into the "Meeting detected" notice, acts on the answer (start a recording, open the meeting
// the occurrence already has, dismiss), reports every outcome back through the monitor, switches
// the monitor with the settings, queues the "Transcription complete" notice until the panel is
// free, and gives a starting recording the recently detected meeting as its automatic-stop
// source. Main thread only; the callbacks it hands out hold it weakly.
class MeetingDetectionPrompts final : public std::enable_shared_from_this<MeetingDetectionPrompts>,
                                      public MeetingDetectionTerminationParticipant {
public:
    // The controller's state and actions this needs, each a plain call on the main thread.
    struct Environment {
        std::function<const AppConfig&()> config;
        std::function<MeetingRecordingEntry*()> recording;
        std::function<bool()> isCalendarNotificationVisible;
        // The library id of the meeting recorded for an occurrence; none also when the library cannot say.
        std::function<std::optional<std::int64_t>(const CalendarOccurrenceKey&)> meetingForOccurrence;
        std::function<bool()> requireMeetingLibrary;
        std::function<bool()> ensureBasicDictationPermissions;
        std::function<void()> presentMeetingsTab;
        std::function<void(std::int64_t)> showMeetingDocument;
        std::function<void()> syncAppState;
        std::function<bool()> isTerminationAdmissionSealed;
        // Whether the meeting features may watch at all (the controller's rule: started, not quitting, the library open).
        std::function<bool()> meetingFeatureMonitorsAllowed;
        std::function<bool()> isDictationCaptureActive;
        std::function<std::optional<std::size_t>(const MeetingCandidate&)> preferredScreen;
        Clock* clock = nullptr;
        // Every detection pass's observation, after the prompts' own bookkeeping (the recording's
        // automatic stop), and whether that stop keeps detection running.
        std::function<void(const MeetingActivityObservation&)> onActivityObservation{};
        std::function<bool()> isMeetingAutoStopArmed{};
    };

    struct PendingMeetingCompletionNotification {
        std::optional<std::int64_t> meetingID;
        std::string title;
    };

    static std::shared_ptr<MeetingDetectionPrompts> create(Environment environment, std::shared_ptr<MeetingMonitor> monitor,
                                                           std::shared_ptr<MeetingNotificationController> notification);

    // Sets the monitor's providers and handlers; once, before detection starts.
    void installMonitorProviders();
    void presentMeetingDetection(const MeetingCandidate& candidate);
    void dismissPresentedMeetingDetection();
    void updateMeetingNotificationVisibility();
    void syncMeetingDetectionMonitor();
    void startMeetingFeatureMonitors(bool includeLanternClock);
    // The library failed: detection stops with the other entry services and the prompt goes.
    void stopForLibraryOutage();
    // Quitting: detection is forbidden and stopped at the seal, waited for with the background
    // work, and allowed and started again when an abandoned quit restarts the entry services.
    void sealForApplicationTermination(bool withdrawPrompt) override;
    Task<void> settleForApplicationTermination() override;
    bool isSettledForApplicationTermination() const override;
    void restartAfterApplicationTerminationAbort() override;
    std::optional<MeetingAutoStopSource> recentMeetingAutoStopSource();
    void enqueueMeetingCompletionNotification(std::optional<std::int64_t> meetingID, const std::string& title);
    void showPendingMeetingCompletionNotificationIfPossible();

    static MeetingCandidate recordingCandidate(const MeetingCandidate& prompt,
                                               const std::optional<MeetingCandidate>& latestPresented);
    static std::optional<CalendarOccurrenceKey> calendarOccurrenceKey(const MeetingCandidate& candidate);

    // The most recent meeting activity and when it was seen (the recording's automatic stop).
    std::optional<MeetingCandidate> latestMeetingActivityCandidate;
    std::optional<DetectionDate> latestMeetingActivityCandidateObservedAt;

    const std::optional<MeetingCandidate>& presentedMeetingCandidate() const { return presentedMeetingCandidate_; }
    const std::optional<PendingMeetingCompletionNotification>& pendingMeetingCompletionNotification() const {
        return pendingMeetingCompletionNotification_;
    }
    bool isMeetingDetectionMonitorStarted() const { return meetingDetectionMonitorStarted_; }
    MeetingMonitor& monitor() { return *monitor_; }
    MeetingNotificationController& notification() { return *notification_; }

private:
    MeetingDetectionPrompts(Environment environment, std::shared_ptr<MeetingMonitor> monitor,
                            std::shared_ptr<MeetingNotificationController> notification);

    bool canShowMeetingCompletionNotification() const;
    void showMeetingCompletionNotification(const PendingMeetingCompletionNotification& notice);
    void startRecordingFromPrompt(const MeetingCandidate& candidate);
    bool isRecordingOrStopping() const;
    // The prompts are switched on, or a recording's automatic stop is armed.
    bool isDetectionWanted() const;

    Environment environment_;
    std::shared_ptr<MeetingMonitor> monitor_;
    std::shared_ptr<MeetingNotificationController> notification_;
    std::optional<MeetingCandidate> presentedMeetingCandidate_;
    std::optional<PendingMeetingCompletionNotification> pendingMeetingCompletionNotification_;
    bool meetingDetectionMonitorStarted_ = false;
};

}  // namespace tandrel
