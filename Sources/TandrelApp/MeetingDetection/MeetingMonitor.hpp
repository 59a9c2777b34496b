#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Concurrency/Clock.hpp"
#include "Concurrency/Executor.hpp"
#include "Concurrency/Task.hpp"
#include "TandrelApp/MeetingDetection/CameraActivityMonitor.hpp"
#include "TandrelApp/MeetingDetection/MeetingDetectionService.hpp"
#include "TandrelApp/MeetingDetection/DesktopApplicationStore.hpp"
#include "TandrelApp/MeetingDetection/SensorAttributionMonitor.hpp"

namespace tandrel {

// The main-thread owner of meeting detection: turns platform changes (the default input and its
// use, cameras, sensor attribution, the foreground application) into detection triggers for the
// one detection service, which it creates on first use and drives with a lifecycle generation
// (odd while started, raised at every start and stop). It builds each pass's context from the
// application's state through the providers, and hands the service's prompt updates and activity
// observations to the application. Start and stop form a chain: each start waits for the stop
// before it, each stop for the start before it. Main thread only; hold it in a shared_ptr (its
// tasks and listeners hold it weakly).
class MeetingMonitor final : public std::enable_shared_from_this<MeetingMonitor> {
public:
    struct Environment {
        Executor* main = nullptr;
        Clock* clock = nullptr;
        std::shared_ptr<MeetingAudioSystem> audio;
        std::shared_ptr<SensorAttributionMonitor> sensorAttributionMonitor;
        CameraDeviceLocations cameras;
        DesktopApplicationStore::Source runningApplications;
        Executor* serviceExecutor = nullptr;  // tests: run the service on the main executor
        Log log = Log::meetingDetection();
    };

    static std::shared_ptr<MeetingMonitor> create(Environment environment);

    // Set once by the application controller before detection starts; an absent one gives its default.
    std::function<std::optional<CalendarEventContext>()> calendarEventProvider;
    std::function<bool()> detectionEnabledProvider;
    std::function<bool()> isRecordingProvider;
    std::function<bool()> isStartingRecordingProvider;
    std::function<bool()> isCalendarNotificationVisibleProvider;
    std::function<MeetingPromptVisibility()> promptVisibilityProvider;
    std::function<std::set<std::string>()> mutedDetectionBundleIDsProvider;
    std::function<bool()> isDictationCaptureActiveProvider;
    std::function<bool()> detectionTraceCaptureEnabledProvider;
    std::function<void(const MeetingActivityObservation&)> onActivityCandidateChanged;
    std::function<void(const std::optional<MeetingCandidate>&)> onPromptCandidateChanged;

    void start();
    void stop();
    // Stops and returns once no start or stop work is left.
    Task<void> settleForApplicationTermination();
    bool isSettledForApplicationTermination() const;

    // Does nothing unless started.
    void requestEvaluation(MeetingDetectionTrigger trigger);
    void suppress(double seconds);
    void suppressWhileActive();
    void resumeAfterCooldown();
    void markPromptShown(const MeetingCandidate& candidate);
    void markPromptAutoDismissed(const MeetingCandidate& candidate);
    void markPromptUserDismissed(const MeetingCandidate& candidate);
    void markPromptClosed(const MeetingCandidate& candidate);
    void markRecordingStarted(const std::optional<MeetingCandidate>& candidate);

    bool isStarted() const { return isStarted_; }
    std::int64_t lifecycleGeneration() const { return lifecycleGeneration_; }
    MeetingDetectionEvaluationContext makeEvaluationContext(DetectionDate now);
    MeetingDetectionService& detectionService();
    CameraActivityMonitor& cameraMonitor() { return cameraMonitor_; }

private:
    explicit MeetingMonitor(Environment environment);

    void scheduleEvaluation(MeetingDetectionTrigger trigger);
    void installMicListener();
    void removeMicListener();
    void audioChanged(std::optional<std::uint32_t> defaultDevice, bool running);
    void handlePromptUpdate(const MeetingPromptUpdate& update);
    template <typename Operation>
    void forward(Operation operation);

    static Task<void> startTask(std::weak_ptr<MeetingMonitor> monitor, std::optional<Task<void>> previousStop,
                                std::uint64_t id, std::int64_t generation, std::shared_ptr<MeetingDetectionService> service);
    static Task<void> stopTask(std::weak_ptr<MeetingMonitor> monitor, std::optional<Task<void>> start,
                               std::optional<Task<void>> sensorStop, std::shared_ptr<MeetingDetectionService> service,
                               std::int64_t generation, std::uint64_t id);

    Executor& main_;
    Clock& clock_;
    Environment environment_;
    std::shared_ptr<MeetingDetectionService> detectionService_;
    CameraActivityMonitor cameraMonitor_;
    std::shared_ptr<SensorAttributionMonitor> sensorAttributionMonitor_;
    DesktopApplicationStore runningApplicationStore_;
    std::uint32_t micListenerDeviceID_ = 0;
    bool micRunning_ = false;
    std::shared_ptr<void> audioWatch_;
    std::optional<DetectionDate> lastAudioRouteChangeAt_;
    std::int64_t lifecycleGeneration_ = 0;
    bool isStarted_ = false;
    std::optional<Task<void>> detectionStartTask_;
    std::optional<std::uint64_t> detectionStartTaskID_;
    std::optional<Task<void>> detectionStopTask_;
    std::optional<std::uint64_t> detectionStopTaskID_;
    std::uint64_t nextTaskID_ = 1;
};

}  // namespace tandrel
