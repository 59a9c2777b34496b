#include "TandrelApp/Application/MeetingDetectionPrompts.hpp"

#include <algorithm>
#include <chrono>

namespace tandrel {

namespace {

constexpr double recentActivityWindow = 15;

}  // namespace

std::shared_ptr<MeetingDetectionPrompts> MeetingDetectionPrompts::create(
    Environment environment, std::shared_ptr<MeetingMonitor> monitor,
    std::shared_ptr<MeetingNotificationController> notification) {
    return std::shared_ptr<MeetingDetectionPrompts>(
        new MeetingDetectionPrompts(std::move(environment), std::move(monitor), std::move(notification)));
}

MeetingDetectionPrompts::MeetingDetectionPrompts(Environment environment, std::shared_ptr<MeetingMonitor> monitor,
                                                 std::shared_ptr<MeetingNotificationController> notification)
    : environment_(std::move(environment)), monitor_(std::move(monitor)), notification_(std::move(notification)) {}

std::optional<CalendarOccurrenceKey> MeetingDetectionPrompts::calendarOccurrenceKey(const MeetingCandidate& candidate) {
    if (!candidate.calendarEvent || !candidate.calendarEvent->startDate()) {
        return std::nullopt;
    }
    return CalendarOccurrenceKey(candidate.calendarEvent->id(),
                                 std::chrono::time_point_cast<Date::duration>(*candidate.calendarEvent->startDate()));
}

MeetingCandidate MeetingDetectionPrompts::recordingCandidate(const MeetingCandidate& prompt,
                                                            const std::optional<MeetingCandidate>& latestPresented) {
    return latestPresented && latestPresented->id == prompt.id ? *latestPresented : prompt;
}

bool MeetingDetectionPrompts::isRecordingOrStopping() const {
    MeetingRecordingEntry* recording = environment_.recording ? environment_.recording() : nullptr;
    return recording != nullptr && (recording->isRecording() || recording->isStoppingMeetingRecording());
}

void MeetingDetectionPrompts::installMonitorProviders() {
    std::weak_ptr<MeetingDetectionPrompts> weak = weak_from_this();
    const auto with = [weak](auto read, auto fallback) {
        return [weak, read, fallback] {
            const auto self = weak.lock();
            return self ? read(*self) : fallback;
        };
    };
    monitor_->calendarEventProvider = [] { return std::optional<CalendarEventContext>(); };
    monitor_->detectionEnabledProvider = with([](MeetingDetectionPrompts& self) { return self.isDetectionWanted(); }, false);
    monitor_->isRecordingProvider = with([](MeetingDetectionPrompts& self) { return self.isRecordingOrStopping(); }, false);
    monitor_->isStartingRecordingProvider = with(
        [](MeetingDetectionPrompts& self) {
            MeetingRecordingEntry* recording = self.environment_.recording ? self.environment_.recording() : nullptr;
            return recording != nullptr && recording->isStartingMeetingRecording();
        },
        false);
    monitor_->isCalendarNotificationVisibleProvider = with(
        [](MeetingDetectionPrompts& self) {
            return self.environment_.isCalendarNotificationVisible && self.environment_.isCalendarNotificationVisible();
        },
        false);
    monitor_->promptVisibilityProvider = with(
        [](MeetingDetectionPrompts& self) {
            return MeetingPromptVisibility{self.notification_->isVisible(), self.notification_->currentPromptID(),
                                           self.notification_->shownAt()};
        },
        MeetingPromptVisibility{false, std::nullopt, std::nullopt});
    monitor_->mutedDetectionBundleIDsProvider = with(
        [](MeetingDetectionPrompts& self) {
            const auto& muted = self.environment_.config().mutedMeetingDetectionAppBundleIDs;
            return std::set<std::string>(muted.begin(), muted.end());
        },
        std::set<std::string>{});
    monitor_->isDictationCaptureActiveProvider = with(
        [](MeetingDetectionPrompts& self) {
            return self.environment_.isDictationCaptureActive && self.environment_.isDictationCaptureActive();
        },
        false);
    monitor_->detectionTraceCaptureEnabledProvider =
        with([](MeetingDetectionPrompts& self) { return self.environment_.config().detectionTraceCapture; }, false);
    monitor_->onActivityCandidateChanged = [weak](const MeetingActivityObservation& observation) {
        // The recording coordinator's automatic stop keeps the latest activity; until it exists, here.
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        if (observation.candidate) {
            self->latestMeetingActivityCandidate = observation.candidate;
            self->latestMeetingActivityCandidateObservedAt = self->environment_.clock->wallNow();
            // The prompt on screen starts a recording with what detection sees now.
            if (self->presentedMeetingCandidate_ && self->presentedMeetingCandidate_->id == observation.candidate->id) {
                self->presentedMeetingCandidate_ = observation.candidate;
            }
        }
        if (self->environment_.onActivityObservation) {
            self->environment_.onActivityObservation(observation);
        }
    };
    monitor_->onPromptCandidateChanged = [weak](const std::optional<MeetingCandidate>& candidate) {
        if (const auto self = weak.lock()) {
            candidate ? self->presentMeetingDetection(*candidate) : self->dismissPresentedMeetingDetection();
        }
    };
}

void MeetingDetectionPrompts::presentMeetingDetection(const MeetingCandidate& candidate) {
    MeetingRecordingEntry* recording = environment_.recording ? environment_.recording() : nullptr;
    if (!environment_.config().showMeetingDetectionNotification ||
        (environment_.isCalendarNotificationVisible && environment_.isCalendarNotificationVisible()) ||
        isRecordingOrStopping() || (recording != nullptr && recording->isStartingMeetingRecording())) {
        return;
    }
    if (const auto key = calendarOccurrenceKey(candidate);
        key && environment_.meetingForOccurrence && environment_.meetingForOccurrence(*key)) {
        presentedMeetingCandidate_ = candidate;
        return;
    }
    if (notification_->currentPromptID() == candidate.id && notification_->isVisible()) {
        presentedMeetingCandidate_ = candidate;
        return;
    }
    presentedMeetingCandidate_ = candidate;
    std::weak_ptr<MeetingDetectionPrompts> weak = weak_from_this();
    MeetingNotificationController::Request request;
    request.promptID = candidate.id;
    request.title = candidate.subtitle();
    request.subtitle = "Meeting detected";
    request.actionLabel = "Start Recording";
    request.preferredScreen = environment_.preferredScreen ? environment_.preferredScreen(candidate) : std::nullopt;
    request.platform = meetingPlatform(candidate.platform);
    request.onStartRecording = [weak, candidate] {
        if (const auto self = weak.lock()) {
            self->startRecordingFromPrompt(candidate);
        }
    };
    request.onDismiss = [weak, candidate] {
        if (const auto self = weak.lock()) {
            const MeetingCandidate r = recordingCandidate(candidate, self->presentedMeetingCandidate_);
            self->presentedMeetingCandidate_.reset();
            self->monitor_->markPromptUserDismissed(r);
            self->monitor_->requestEvaluation(MeetingDetectionTrigger::manualRefresh);
            self->showPendingMeetingCompletionNotificationIfPossible();
        }
    };
    request.onAutoDismiss = [weak, candidate] {
        if (const auto self = weak.lock()) {
            const MeetingCandidate r = recordingCandidate(candidate, self->presentedMeetingCandidate_);
            self->monitor_->markPromptAutoDismissed(r);
            if (self->presentedMeetingCandidate_ && self->presentedMeetingCandidate_->id == candidate.id) {
                self->presentedMeetingCandidate_.reset();
            }
            self->monitor_->requestEvaluation(MeetingDetectionTrigger::manualRefresh);
            self->showPendingMeetingCompletionNotificationIfPossible();
        }
    };
    request.onClose = [weak, candidate] {
        const auto self = weak.lock();
        if (!self || !self->presentedMeetingCandidate_ || self->presentedMeetingCandidate_->id != candidate.id) {
            return;
        }
        const MeetingCandidate r = recordingCandidate(candidate, self->presentedMeetingCandidate_);
        self->presentedMeetingCandidate_.reset();
        self->monitor_->markPromptClosed(r);
        self->showPendingMeetingCompletionNotificationIfPossible();
    };
    if (notification_->show(std::move(request))) {
        monitor_->markPromptShown(candidate);
    } else if (presentedMeetingCandidate_ == candidate) {
        presentedMeetingCandidate_.reset();
    }
}

void MeetingDetectionPrompts::startRecordingFromPrompt(const MeetingCandidate& candidate) {
    const MeetingCandidate r = recordingCandidate(candidate, presentedMeetingCandidate_);
    const auto key = calendarOccurrenceKey(r);
    if (key && environment_.meetingForOccurrence) {
        if (const auto existing = environment_.meetingForOccurrence(*key)) {
            environment_.showMeetingDocument(*existing);
            presentedMeetingCandidate_.reset();
            monitor_->markPromptUserDismissed(r);
            monitor_->requestEvaluation(MeetingDetectionTrigger::manualRefresh);
            return;
        }
    }
    MeetingRecordingStartRequest start;
    start.title = r.subtitle();
    start.initialTitleSource = r.calendarEvent && r.calendarEvent->titleWasProvided().value_or(true)
                                   ? MeetingInitialTitleSource::calendar
                                   : MeetingInitialTitleSource::fallback;
    start.calendarEventID = key;
    start.openDocument = true;
    const MeetingAutoStopSource autoStop{r.id, r.suppressionID, r.url, r.sourceBundleID, true};
    MeetingRecordingEntry* recording = environment_.recording ? environment_.recording() : nullptr;
    const auto giveUp = [&] { monitor_->requestEvaluation(MeetingDetectionTrigger::manualRefresh); };
    if (!environment_.requireMeetingLibrary() || !environment_.ensureBasicDictationPermissions() || recording == nullptr) {
        giveUp();
        return;
    }
    if (isRecordingOrStopping()) {
        environment_.presentMeetingsTab();
        giveUp();
        return;
    }
    if (recording->isStartingMeetingRecording() || !recording->startDetectedMeetingRecording(start, autoStop)) {
        giveUp();
        return;
    }
    environment_.presentMeetingsTab();
    monitor_->markRecordingStarted(r);
    presentedMeetingCandidate_.reset();
    showPendingMeetingCompletionNotificationIfPossible();
}

void MeetingDetectionPrompts::dismissPresentedMeetingDetection() {
    if (!presentedMeetingCandidate_) {
        return;
    }
    const MeetingCandidate candidate = *presentedMeetingCandidate_;
    presentedMeetingCandidate_.reset();
    monitor_->markPromptClosed(candidate);
    if (!(environment_.isCalendarNotificationVisible && environment_.isCalendarNotificationVisible()) &&
        notification_->currentPromptID() == candidate.id) {
        notification_->close();
    }
    showPendingMeetingCompletionNotificationIfPossible();
}

void MeetingDetectionPrompts::updateMeetingNotificationVisibility() {
    monitor_->requestEvaluation(MeetingDetectionTrigger::manualRefresh);
    showPendingMeetingCompletionNotificationIfPossible();
}

bool MeetingDetectionPrompts::canShowMeetingCompletionNotification() const {
    return !presentedMeetingCandidate_ &&
           !(environment_.isCalendarNotificationVisible && environment_.isCalendarNotificationVisible()) &&
           !notification_->isVisible();
}

void MeetingDetectionPrompts::showPendingMeetingCompletionNotificationIfPossible() {
    if (pendingMeetingCompletionNotification_ && canShowMeetingCompletionNotification()) {
        const auto notice = *pendingMeetingCompletionNotification_;
        pendingMeetingCompletionNotification_.reset();
        showMeetingCompletionNotification(notice);
    }
}

void MeetingDetectionPrompts::enqueueMeetingCompletionNotification(std::optional<std::int64_t> meetingID,
                                                                   const std::string& title) {
    const PendingMeetingCompletionNotification notice{meetingID, title};
    if (canShowMeetingCompletionNotification()) {
        showMeetingCompletionNotification(notice);
    } else {
        pendingMeetingCompletionNotification_ = notice;
    }
}

void MeetingDetectionPrompts::showMeetingCompletionNotification(const PendingMeetingCompletionNotification& notice) {
    std::weak_ptr<MeetingDetectionPrompts> weak = weak_from_this();
    MeetingNotificationController::Request request;
    request.title = notice.title;
    request.subtitle = "Transcription complete";
    request.actionLabel = "View Notes";
    request.onStartRecording = [weak, notice] {
        if (const auto self = weak.lock()) {
            if (notice.meetingID) {
                self->environment_.showMeetingDocument(*notice.meetingID);
            }
            self->environment_.syncAppState();
            self->environment_.presentMeetingsTab();
        }
    };
    request.onClose = [weak] {
        if (const auto self = weak.lock()) {
            self->showPendingMeetingCompletionNotificationIfPossible();
        }
    };
    notification_->show(std::move(request));  // a notice that finds no screen is dropped
}

std::optional<MeetingAutoStopSource> MeetingDetectionPrompts::recentMeetingAutoStopSource() {
    if (!latestMeetingActivityCandidate || !latestMeetingActivityCandidateObservedAt) {
        return std::nullopt;
    }
    if (secondsBetween(*latestMeetingActivityCandidateObservedAt, environment_.clock->wallNow()) > recentActivityWindow) {
        return std::nullopt;
    }
    const auto& candidate = *latestMeetingActivityCandidate;
    const auto& muted = environment_.config().mutedMeetingDetectionAppBundleIDs;
    if (candidate.sourceBundleID && std::ranges::find(muted, *candidate.sourceBundleID) != muted.end()) {
        latestMeetingActivityCandidate.reset();
        latestMeetingActivityCandidateObservedAt.reset();
        return std::nullopt;
    }
    return MeetingAutoStopSource{candidate.id, candidate.suppressionID, candidate.url, candidate.sourceBundleID, true};
}

void MeetingDetectionPrompts::syncMeetingDetectionMonitor() {
    const bool shouldRun =
        !environment_.isTerminationAdmissionSealed() && environment_.meetingFeatureMonitorsAllowed() && isDetectionWanted();
    if (shouldRun && !meetingDetectionMonitorStarted_) {
        monitor_->start();
        meetingDetectionMonitorStarted_ = true;
    } else if (!shouldRun && meetingDetectionMonitorStarted_) {
        monitor_->stop();
        meetingDetectionMonitorStarted_ = false;
        dismissPresentedMeetingDetection();
    }
}

bool MeetingDetectionPrompts::isDetectionWanted() const {
    // A recording waiting for its meeting's end needs the observations even with the prompts off.
    return environment_.config().showMeetingDetectionNotification ||
           (environment_.isMeetingAutoStopArmed && environment_.isMeetingAutoStopArmed());
}

void MeetingDetectionPrompts::stopForLibraryOutage() {
    monitor_->stop();
    meetingDetectionMonitorStarted_ = false;
    dismissPresentedMeetingDetection();
}

void MeetingDetectionPrompts::sealForApplicationTermination(bool withdrawPrompt) {
    monitor_->stop();
    meetingDetectionMonitorStarted_ = false;
    if (withdrawPrompt) {
        dismissPresentedMeetingDetection();
        notification_->close();
    }
}

Task<void> MeetingDetectionPrompts::settleForApplicationTermination() {
    return monitor_->settleForApplicationTermination();
}

bool MeetingDetectionPrompts::isSettledForApplicationTermination() const {
    return !meetingDetectionMonitorStarted_ && monitor_->isSettledForApplicationTermination();
}

void MeetingDetectionPrompts::restartAfterApplicationTerminationAbort() {
    startMeetingFeatureMonitors(true);
}

void MeetingDetectionPrompts::startMeetingFeatureMonitors(bool /*includeLanternClock*/) {
    if (environment_.isTerminationAdmissionSealed() || !environment_.meetingFeatureMonitorsAllowed()) {
        return;
    }
    syncMeetingDetectionMonitor();
}

}  // namespace tandrel
