#include <cmath>
#include <ctime>
#include <string>

#include "TandrelApp/AppShell/DatabaseAvailabilityFailureClassifier.hpp"
#include "TandrelApp/MeetingRecording/MeetingRecordingCoordinator.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

void MeetingRecordingCoordinator::beginLiveTranscriptProjection(const std::shared_ptr<MeetingRecordingSession>& session,
                                                                std::int64_t meetingID) {
    const LiveTranscriptProjectionOwner owner{meetingID, session->stopSessionID()};
    liveTranscriptProjection_.begin(owner);
    app_.setLiveMeetingTranscript("", meetingID);
    session->setOnChunkTranscribed([weak = weak_from_this(), weakSession = std::weak_ptr(session), &main = dependencies_.main,
                                    owner](const LiveTranscriptChunk& chunk) {
        main.post([weak, weakSession, owner, chunk] {
            const auto self = weak.lock();
            if (!self) {
                return;
            }
            const auto reporting = weakSession.lock();
            const std::optional<Date> start = reporting ? reporting->startTime() : std::nullopt;
            self->persistLiveTranscriptCheckpoint(owner.meetingID, owner, start.value_or(currentSystemDate()), chunk);
        });
    });
}

void MeetingRecordingCoordinator::persistLiveTranscriptCheckpoint(std::int64_t meetingID, const LiveTranscriptProjectionOwner& owner,
                                                                  Date liveTranscriptStart, const LiveTranscriptChunk& chunk) {
    // Another meeting's or an older session's chunk is dropped before anything is stored.
    if (!app_.requireDatabaseAvailable(DatabaseActionBoundary::meeting) || app_.liveMeetingTranscriptOwnerID() != meetingID ||
        !liveTranscriptProjection_.owns(owner)) {
        return;
    }
    std::vector<LiveTranscriptCheckpointEntry> entries;
    for (const SpeechSegment& segment : chunk.segments) {
        std::string text = trimmedWhitespace(segment.text);
        if (text.empty()) {
            continue;
        }
        entries.push_back({liveTranscriptTimestampLabel(liveTranscriptStart, segment.start), chunk.speaker, segment.start,
                           segment.end, std::move(text)});
    }
    if (entries.empty()) {
        return;
    }
    try {
        app_.dictationStore().appendLiveTranscriptCheckpoints(meetingID, entries);
    } catch (...) {
        if (const auto reason = DatabaseAvailabilityFailureClassifier::reason(std::current_exception(), DatabaseFailureContext::write)) {
            app_.transitionDatabaseUnavailable(*reason);
        }
        Log::app().publicError("failed_to_checkpoint_live_transcript_for_meeting");
    }
    std::vector<LiveTranscriptProjectionLine> lines;
    for (const LiveTranscriptCheckpointEntry& entry : entries) {
        lines.push_back({chunk.source, entry.timestampLabel, entry.speaker, entry.startSeconds, entry.endSeconds, entry.text});
    }
    const std::size_t suppressedBefore = liveTranscriptProjection_.suppressedMicIndices().size();
    const auto visible = liveTranscriptProjection_.ingest(owner, std::move(lines));
    if (!visible) {
        return;  // the stop began: checkpointed, not shown
    }
    if (const std::size_t suppressed = liveTranscriptProjection_.suppressedMicIndices().size(); suppressed > suppressedBefore) {
        Log::meeting().publicNotice("live_mic_echo_suppressed",
                                    {LogPublicField::count("count", static_cast<std::int64_t>(suppressed - suppressedBefore))});
    }
    app_.setLiveMeetingTranscript(renderLiveTranscript(*visible), app_.liveMeetingTranscriptOwnerID());
}

std::string MeetingRecordingCoordinator::liveTranscriptTimestampLabel(Date start, double offset) {
    // The time of day the words were spoken, not the offset into the meeting.
    const auto seconds = static_cast<std::time_t>(std::floor(secondsSince1970(start) + offset));
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char label[16];
    std::snprintf(label, sizeof label, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return label;
}

std::string MeetingRecordingCoordinator::renderLiveTranscript(const std::vector<LiveTranscriptProjectionLine>& lines) {
    std::string text;
    for (const LiveTranscriptProjectionLine& line : lines) {
        text += "[" + line.timestampLabel + "] " + line.speaker + ": " + line.text + "\n";
    }
    return text;
}

void MeetingRecordingCoordinator::clearLiveTranscriptProjection(const LiveTranscriptProjectionOwner& owner) {
    if (!liveTranscriptProjection_.end(owner)) {
        return;
    }
    if (app_.liveMeetingTranscriptOwnerID() == owner.meetingID) {
        app_.setLiveMeetingTranscript("", std::nullopt);
    }
}

void MeetingRecordingCoordinator::clearLiveTranscriptProjection(std::int64_t meetingID) {
    if (const auto& owner = liveTranscriptProjection_.owner(); owner && owner->meetingID == meetingID) {
        clearLiveTranscriptProjection(LiveTranscriptProjectionOwner(*owner));
        return;
    }
    if (app_.liveMeetingTranscriptOwnerID() == meetingID) {
        app_.setLiveMeetingTranscript("", std::nullopt);
    }
}

}  // namespace tandrel
