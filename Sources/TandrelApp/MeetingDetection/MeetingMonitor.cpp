#include "TandrelApp/MeetingDetection/MeetingMonitor.hpp"

namespace tandrel {

namespace {

constexpr double sensorAttributionMaxAge = 8;
constexpr double recentAudioDeviceChangeWindow = 10;

}  // namespace

std::shared_ptr<MeetingMonitor> MeetingMonitor::create(Environment environment) {
    return std::shared_ptr<MeetingMonitor>(new MeetingMonitor(std::move(environment)));
}

MeetingMonitor::MeetingMonitor(Environment environment)
    : main_(*environment.main),
      clock_(*environment.clock),
      environment_(environment),
      cameraMonitor_(*environment.main, environment.cameras),
      sensorAttributionMonitor_(environment.sensorAttributionMonitor),
      runningApplicationStore_(environment.runningApplications) {}

MeetingDetectionService& MeetingMonitor::detectionService() {
    if (!detectionService_) {
        std::weak_ptr<MeetingMonitor> weak = weak_from_this();
        detectionService_ = MeetingDetectionService::create(
            {.main = &main_, .clock = &clock_, .audio = environment_.audio, .executor = environment_.serviceExecutor,
             .audioExecutor = environment_.serviceExecutor},
            [weak](DetectionDate now) {
                const auto monitor = weak.lock();
                return monitor ? monitor->makeEvaluationContext(now) : MeetingDetectionEvaluationContext::disabled();
            },
            [weak](const MeetingActivityObservation& observation, std::int64_t generation) {
                const auto monitor = weak.lock();
                if (monitor && monitor->isStarted_ && generation == monitor->lifecycleGeneration_ &&
                    monitor->onActivityCandidateChanged) {
                    monitor->onActivityCandidateChanged(observation);
                }
            },
            [weak](const MeetingPromptUpdate& update, std::int64_t generation) {
                const auto monitor = weak.lock();
                if (monitor && generation == monitor->lifecycleGeneration_) {
                    monitor->handlePromptUpdate(update);
                }
            },
            environment_.log);
    }
    return *detectionService_;
}

void MeetingMonitor::handlePromptUpdate(const MeetingPromptUpdate& update) {
    if (onPromptCandidateChanged) {
        onPromptCandidateChanged(update.candidate);
    }
}

void MeetingMonitor::start() {
    if (isStarted_) {
        return;
    }
    isStarted_ = true;
    const std::int64_t generation = ++lifecycleGeneration_;
    installMicListener();
    std::weak_ptr<MeetingMonitor> weak = weak_from_this();
    runningApplicationStore_.onChanged = [weak](MeetingDetectionTrigger trigger) {
        if (const auto monitor = weak.lock()) {
            monitor->scheduleEvaluation(trigger);
        }
    };
    runningApplicationStore_.start();
    cameraMonitor_.onCameraStateChanged = [weak](bool) {
        if (const auto monitor = weak.lock()) {
            monitor->scheduleEvaluation(MeetingDetectionTrigger::cameraChanged);
        }
    };
    cameraMonitor_.start();
    if (sensorAttributionMonitor_) {
        // Called on the stream's reading thread: only hands the work to the main thread.
        sensorAttributionMonitor_->onAttributionsChanged = [weak, &main = main_] {
            main.post([weak] {
                if (const auto monitor = weak.lock()) {
                    monitor->scheduleEvaluation(MeetingDetectionTrigger::sensorAttributionChanged);
                }
            });
        };
    }
    const std::optional<Task<void>> previousStop = detectionStopTask_;
    const std::uint64_t id = nextTaskID_++;
    detectionService();
    const Task<void> task = startTask(weak, previousStop, id, generation, detectionService_);
    detectionStartTask_ = task;
    detectionStartTaskID_ = id;
    task.startDetached(main_);
}

Task<void> MeetingMonitor::startTask(std::weak_ptr<MeetingMonitor> weak, std::optional<Task<void>> previousStop,
                                     std::uint64_t id, std::int64_t generation,
                                     std::shared_ptr<MeetingDetectionService> service) {
    if (previousStop) {
        try {
            co_await *previousStop;
        } catch (...) {
        }
    }
    const auto monitor = weak.lock();
    if (!monitor) {
        co_return;
    }
    if (monitor->detectionStartTaskID_ == id && monitor->isStarted_ && monitor->lifecycleGeneration_ == generation) {
        if (monitor->sensorAttributionMonitor_) {
            monitor->sensorAttributionMonitor_->start();
        }
        co_await service->start(generation);
    }
    if (monitor->detectionStartTaskID_ == id) {
        monitor->detectionStartTask_.reset();
        monitor->detectionStartTaskID_.reset();
    }
}

void MeetingMonitor::stop() {
    if (!isStarted_) {
        return;
    }
    isStarted_ = false;
    const std::int64_t generation = ++lifecycleGeneration_;
    removeMicListener();
    runningApplicationStore_.stop();
    runningApplicationStore_.onChanged = nullptr;
    cameraMonitor_.stop();
    std::optional<Task<void>> sensorStop;
    if (sensorAttributionMonitor_) {
        sensorStop = sensorAttributionMonitor_->stop();
    }
    const std::optional<Task<void>> start = detectionStartTask_;
    const std::uint64_t id = nextTaskID_++;
    detectionService();
    const Task<void> task = stopTask(weak_from_this(), start, sensorStop, detectionService_, generation, id);
    detectionStopTask_ = task;
    detectionStopTaskID_ = id;
    task.startDetached(main_);
}

Task<void> MeetingMonitor::stopTask(std::weak_ptr<MeetingMonitor> weak, std::optional<Task<void>> start,
                                    std::optional<Task<void>> sensorStop,
                                    std::shared_ptr<MeetingDetectionService> service, std::int64_t generation,
                                    std::uint64_t id) {
    for (auto* waited : {&start, &sensorStop}) {
        if (*waited) {
            try {
                co_await **waited;
            } catch (...) {
            }
        }
    }
    co_await service->stop(generation);
    if (const auto monitor = weak.lock(); monitor && monitor->detectionStopTaskID_ == id) {
        monitor->detectionStopTask_.reset();
        monitor->detectionStopTaskID_.reset();
    }
}

Task<void> MeetingMonitor::settleForApplicationTermination() {
    stop();
    const auto start = detectionStartTask_;
    const auto startID = detectionStartTaskID_;
    const auto stopping = detectionStopTask_;
    const auto stopID = detectionStopTaskID_;
    for (const auto* waited : {&start, &stopping}) {
        if (*waited) {
            try {
                co_await **waited;
            } catch (...) {
            }
        }
    }
    if (startID && detectionStartTaskID_ == startID) {
        detectionStartTask_.reset();
        detectionStartTaskID_.reset();
    }
    if (stopID && detectionStopTaskID_ == stopID) {
        detectionStopTask_.reset();
        detectionStopTaskID_.reset();
    }
}

bool MeetingMonitor::isSettledForApplicationTermination() const {
    return !isStarted_ && !detectionStartTask_ && !detectionStopTask_ &&
           !(sensorAttributionMonitor_ && sensorAttributionMonitor_->hasProcessOwner());
}

void MeetingMonitor::installMicListener() {
    if (!environment_.audio) {
        return;
    }
    if (const auto device = environment_.audio->defaultInputDeviceID(); device && *device != 0) {
        micListenerDeviceID_ = *device;
        micRunning_ = environment_.audio->isInputDeviceRunning(*device);
    }
    std::weak_ptr<MeetingMonitor> weak = weak_from_this();
    std::weak_ptr<MeetingAudioSystem> audio = environment_.audio;
    // Runs on the watcher's thread: reads the sound server there, then hands over to the main thread.
    audioWatch_ = environment_.audio->watchChanges([weak, audio, &main = main_] {
        const auto system = audio.lock();
        if (!system) {
            return;
        }
        const auto device = system->defaultInputDeviceID();
        const bool running = device && system->isInputDeviceRunning(*device);
        main.post([weak, device, running] {
            if (const auto monitor = weak.lock()) {
                monitor->audioChanged(device, running);
            }
        });
    });
}

void MeetingMonitor::removeMicListener() {
    audioWatch_.reset();  // joins the watcher's threads: no post follows
    micListenerDeviceID_ = 0;
}

void MeetingMonitor::audioChanged(std::optional<std::uint32_t> defaultDevice, bool running) {
    if (!isStarted_) {
        return;
    }
    const std::uint32_t device = defaultDevice.value_or(0);
    if (device != micListenerDeviceID_) {
        // The default input moved: the listener follows it.
        lastAudioRouteChangeAt_ = clock_.wallNow();
        micListenerDeviceID_ = device;
        micRunning_ = running;
        scheduleEvaluation(MeetingDetectionTrigger::micChanged);
    } else if (running != micRunning_) {
        micRunning_ = running;
        scheduleEvaluation(MeetingDetectionTrigger::micChanged);
    }
}

MeetingDetectionEvaluationContext MeetingMonitor::makeEvaluationContext(DetectionDate now) {
    runningApplicationStore_.refresh();
    MeetingDetectionEvaluationContext context;
    context.micDeviceID = micListenerDeviceID_;
    context.cameraActive = cameraMonitor_.isCameraActive();
    context.sensorAttributions = sensorAttributionMonitor_ ? sensorAttributionMonitor_->snapshot(sensorAttributionMaxAge, now)
                                                           : SensorAttributionSnapshot::empty();
    context.calendarEvent = calendarEventProvider ? calendarEventProvider() : std::nullopt;
    context.detectionEnabled = detectionEnabledProvider ? detectionEnabledProvider() : true;
    context.isRecording = isRecordingProvider && isRecordingProvider();
    context.isStartingRecording = isStartingRecordingProvider && isStartingRecordingProvider();
    context.isCalendarNotificationVisible = isCalendarNotificationVisibleProvider && isCalendarNotificationVisibleProvider();
    if (promptVisibilityProvider) {
        context.promptVisibility = promptVisibilityProvider();
    }
    if (mutedDetectionBundleIDsProvider) {
        context.mutedBundleIDs = mutedDetectionBundleIDsProvider();
    }
    context.isDictationCaptureActive = isDictationCaptureActiveProvider && isDictationCaptureActiveProvider();
    context.recentAudioDeviceChange =
        lastAudioRouteChangeAt_ && secondsBetween(*lastAudioRouteChangeAt_, now) < recentAudioDeviceChangeWindow;
    context.runningApps = runningApplicationStore_.runningApps();
    context.foregroundBundleID = runningApplicationStore_.foregroundBundleID();
    context.detectionTraceCaptureEnabled = detectionTraceCaptureEnabledProvider && detectionTraceCaptureEnabledProvider();
    return context;
}

void MeetingMonitor::scheduleEvaluation(MeetingDetectionTrigger trigger) {
    if (!isStarted_) {
        return;
    }
    const std::int64_t generation = lifecycleGeneration_;
    detectionService().scheduleEvaluation(trigger, generation).startDetached(main_);
}

void MeetingMonitor::requestEvaluation(MeetingDetectionTrigger trigger) { scheduleEvaluation(trigger); }

template <typename Operation>
void MeetingMonitor::forward(Operation operation) {
    const std::int64_t generation = lifecycleGeneration_;
    operation(detectionService(), generation).startDetached(main_);
}

void MeetingMonitor::suppress(double seconds) {
    forward([seconds](MeetingDetectionService& service, std::int64_t g) { return service.suppress(seconds, g); });
}
void MeetingMonitor::suppressWhileActive() {
    forward([](MeetingDetectionService& service, std::int64_t g) { return service.suppressWhileActive(g); });
}
void MeetingMonitor::resumeAfterCooldown() {
    forward([](MeetingDetectionService& service, std::int64_t g) { return service.resumeAfterCooldown(g); });
}
void MeetingMonitor::markPromptShown(const MeetingCandidate& candidate) {
    forward([&](MeetingDetectionService& service, std::int64_t g) { return service.markPromptShown(candidate, g); });
}
void MeetingMonitor::markPromptAutoDismissed(const MeetingCandidate& candidate) {
    forward([&](MeetingDetectionService& service, std::int64_t g) { return service.markPromptAutoDismissed(candidate, g); });
}
void MeetingMonitor::markPromptUserDismissed(const MeetingCandidate& candidate) {
    forward([&](MeetingDetectionService& service, std::int64_t g) { return service.markPromptUserDismissed(candidate, g); });
}
void MeetingMonitor::markPromptClosed(const MeetingCandidate& candidate) {
    forward([&](MeetingDetectionService& service, std::int64_t g) { return service.markPromptClosed(candidate, g); });
}
void MeetingMonitor::markRecordingStarted(const std::optional<MeetingCandidate>& candidate) {
    forward([&](MeetingDetectionService& service, std::int64_t g) { return service.markRecordingStarted(candidate, g); });
}

}  // namespace tandrel
