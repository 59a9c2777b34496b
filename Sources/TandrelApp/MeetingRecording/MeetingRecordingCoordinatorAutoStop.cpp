// Automatic stop: a meeting recorded for a detected meeting stops when detection says that
// meeting ended, unless people are still talking.
#include <algorithm>
#include <cmath>

#include "TandrelApp/MeetingRecording/MeetingRecordingCoordinator.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

constexpr double kMinimumGracePeriod = 30;
constexpr std::int64_t kMinConsecutiveMisses = 3;
constexpr std::int64_t kFastMinConsecutiveMisses = 2;
constexpr double kFastConfirmationWindow = 2;

StaticText endSignalToken(MeetingAutoStopEndSignal signal) {
    switch (signal) {
        case MeetingAutoStopEndSignal::sourceAppQuit: return "source_app_quit";
        case MeetingAutoStopEndSignal::sourceReleasedMedia: return "source_released_media";
        case MeetingAutoStopEndSignal::meetingTabClosed: return "meeting_tab_closed";
    }
    return "source_app_quit";
}

std::optional<double> secondsSince(const std::optional<Date>& date, DetectionDate now) {
    if (!date) {
        return std::nullopt;
    }
    return secondsBetween(std::chrono::time_point_cast<DetectionDate::duration>(*date), now);
}

std::optional<double> secondsSince(const std::optional<DetectionDate>& date, DetectionDate now) {
    return date ? std::optional(secondsBetween(*date, now)) : std::nullopt;
}

// Whole seconds truncated toward zero; -1 for none.
std::int64_t wholeSeconds(const std::optional<double>& seconds) {
    return seconds ? static_cast<std::int64_t>(std::trunc(*seconds)) : -1;
}

// Recent speech defers a stop until `limit` seconds after the meeting was first missed.
enum class SpeechVeto { none, defers, expired };

SpeechVeto speechVeto(const std::optional<double>& sinceSpeech, double window, const std::optional<double>& sinceFirstMiss,
                      double limit) {
    if (!sinceSpeech || *sinceSpeech >= window) {
        return SpeechVeto::none;
    }
    return !sinceFirstMiss || *sinceFirstMiss < limit ? SpeechVeto::defers : SpeechVeto::expired;
}

}  // namespace

void MeetingRecordingCoordinator::armMeetingAutoStop(std::optional<MeetingAutoStopSource> source) {
    TANDREL_CHECK_SEQUENCE(mainThread_);
    activeMeetingAutoStop_ = MeetingAutoStopTracker();
    activeMeetingAutoStop_.arm(std::move(source));
    app_.syncMeetingDetectionMonitor();
}

void MeetingRecordingCoordinator::disarmMeetingAutoStop() {
    TANDREL_CHECK_SEQUENCE(mainThread_);
    activeMeetingAutoStop_ = MeetingAutoStopTracker();
    app_.clearLatestMeetingActivity();
    app_.syncMeetingDetectionMonitor();
}

void MeetingRecordingCoordinator::handleMeetingActivityCandidate(const MeetingActivityObservation& observation) {
    TANDREL_CHECK_SEQUENCE(mainThread_);
    const std::optional<MeetingCandidate>& candidate = observation.candidate;
    const MeetingAutoStopSignalContext& context = observation.autoStopContext;
    const bool armed = activeMeetingAutoStop_.isArmed();
    if (!armed && !isRecording() && !isStoppingMeetingRecording_ && !isStartingMeetingRecording_) {
        app_.noteIdleMeetingActivity(candidate);
        return;
    }
    if (armed && isStartingMeetingRecording_ && !isStoppingMeetingRecording_) {
        activeMeetingAutoStop_.observeBeforeRecordingStarted(candidate, context);
        return;
    }
    if (!armed || !isRecording() || isStoppingMeetingRecording_) {
        return;
    }
    const AppConfig config = app_.config();
    // Meetings of muted applications are never stopped for the user.
    if (const auto& bundleID = activeMeetingAutoStop_.source()->sourceBundleID;
        bundleID && std::ranges::find(config.mutedMeetingDetectionAppBundleIDs, *bundleID) !=
                        config.mutedMeetingDetectionAppBundleIDs.end()) {
        return;
    }
    const DetectionDate at = now();
    const std::int64_t before = activeMeetingAutoStop_.consecutiveMisses();
    const MeetingAutoStopVerdict verdict =
        activeMeetingAutoStop_.observe(candidate, context, at, std::max(config.meetingAutoStopGraceSeconds, kMinimumGracePeriod),
                                       kMinConsecutiveMisses, kFastMinConsecutiveMisses, kFastConfirmationWindow);
    const std::int64_t after = activeMeetingAutoStop_.consecutiveMisses();
    if (before == 0 && after == 1) {
        Log::meetingAutoStop().publicNotice("first_miss", {LogPublicField::flag("candidate_present", candidate.has_value()),
                                                           LogPublicField::flag("audio_fresh", context.audioAttributionRefreshed),
                                                           LogPublicField::flag("browser_fresh", context.browserMeetingsRefreshed)});
    } else if (before >= 1 && after == 0) {
        Log::meetingAutoStop().publicNotice("source_reobserved", {LogPublicField::count("after_misses", before),
                                                                  LogPublicField::flag("candidate_present", candidate.has_value())});
    }
    if (const auto* awaiting = std::get_if<MeetingAutoStopVerdict::AwaitingEndConfirmation>(&verdict.value)) {
        Log::meetingAutoStop().publicNotice(
            "awaiting_end_confirmation", {LogPublicField::constant("signal", endSignalToken(awaiting->signal)),
                                          LogPublicField::count("end_misses", activeMeetingAutoStop_.consecutiveEndSignalMisses())});
        app_.requestMeetingEndConfirmation();
    } else if (const auto* stop = std::get_if<MeetingAutoStopVerdict::Stop>(&verdict.value)) {
        if (const auto* end = std::get_if<MeetingAutoStopStopReason::ConfirmedEnd>(&stop->reason.value)) {
            stopForConfirmedEnd(end->signal, at);
        } else {
            stopForSustainedAbsence(at);
        }
    }
}

void MeetingRecordingCoordinator::stopForSustainedAbsence(DetectionDate at) {
    const std::optional<double> sinceSystemSpeech = secondsSince(activeMeetingSession_->lastSystemSpeech(), at);
    const std::optional<double> sinceMicSpeech = secondsSince(activeMeetingSession_->lastMicSpeech(), at);
    std::optional<double> sinceSpeech = sinceSystemSpeech;
    if (sinceMicSpeech && (!sinceSpeech || *sinceMicSpeech < *sinceSpeech)) {
        sinceSpeech = sinceMicSpeech;
    }
    const std::optional<double> sinceFirstMiss = secondsSince(activeMeetingAutoStop_.firstMissAt(), at);
    switch (speechVeto(sinceSpeech, meetingAutoStopSpeechVetoWindow, sinceFirstMiss, meetingAutoStopSpeechVetoLimit)) {
        case SpeechVeto::defers:
            Log::meetingAutoStop().publicNotice("stop_deferred_speech", {LogPublicField::seconds("last_speech_s", wholeSeconds(sinceSpeech))});
            return;
        case SpeechVeto::expired: Log::meeting().publicNotice("speech_veto_expired_after"); break;
        case SpeechVeto::none: break;
    }
    Log::meetingAutoStop().publicNotice(
        "stop_sustained_absence",
        {LogPublicField::count("misses", activeMeetingAutoStop_.consecutiveMisses()),
         LogPublicField::seconds("first_miss_s", wholeSeconds(sinceFirstMiss)),
         LogPublicField::seconds("last_seen_s", wholeSeconds(secondsSince(activeMeetingAutoStop_.lastSeenAt(), at))),
         LogPublicField::seconds("system_speech_s", wholeSeconds(sinceSystemSpeech)),
         LogPublicField::seconds("mic_speech_s", wholeSeconds(sinceMicSpeech))});
    stopMeetingRecording("auto_stop_absence");
}

void MeetingRecordingCoordinator::stopForConfirmedEnd(MeetingAutoStopEndSignal signal, DetectionDate at) {
    // Only the other side's speech counts: the user's own voice often goes on after a call ends.
    const std::optional<double> sinceSystemSpeech = secondsSince(activeMeetingSession_->lastSystemSpeech(), at);
    const std::optional<double> sinceFirstEndSignal = secondsSince(activeMeetingAutoStop_.firstEndSignalAt(), at);
    switch (speechVeto(sinceSystemSpeech, meetingAutoStopFastSpeechVetoWindow, sinceFirstEndSignal,
                       meetingAutoStopFastSpeechVetoLimit)) {
        case SpeechVeto::defers: Log::meeting().publicNotice("fast_auto_stop_deferred_system_speech"); return;
        case SpeechVeto::expired: Log::meeting().publicNotice("fast_speech_veto_expired_after"); break;
        case SpeechVeto::none: break;
    }
    Log::meetingAutoStop().publicNotice("stop_fast", {LogPublicField::constant("signal", endSignalToken(signal))});
    stopMeetingRecording("auto_stop_fast");
}

}  // namespace tandrel
