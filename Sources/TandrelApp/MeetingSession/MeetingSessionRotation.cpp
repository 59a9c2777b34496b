#include <algorithm>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/CancellationError.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "TandrelApp/EchoCancellation/MeetingNeuralAec.hpp"
#include "TandrelApp/MeetingSession/MeetingSession.hpp"
#include "TandrelApp/MeetingSession/MeetingSessionLog.hpp"
#include "TandrelApp/MeetingSession/PCMChunkRecorder.hpp"
#include "TandrelApp/Transcripts/MicTurnNormalizer.hpp"
#include "TandrelApp/Transcripts/SystemTurnNormalizer.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

using MeetingChunkDiagnostics::characterCount;
using MeetingChunkDiagnostics::timingFields;

namespace {

// Closes the recorder's chunk. The finished file, and whether the recorder moved on to a new
// file: a rotation that could not open the next file keeps the samples in the open one, whose
// chunk then still starts where it started.
struct Rotation {
    std::optional<std::filesystem::path> file;
    bool movedOn = false;
};
Rotation rotate(PCMChunkRecorder& recorder) {
    const auto before = recorder.currentFileURL();
    auto file = recorder.rotateFile();
    return {std::move(file), recorder.currentFileURL() != before};
}

double seconds(std::int64_t samples) { return static_cast<double>(samples) / MeetingSession::sampleRate; }


}  // namespace

void MeetingSession::flushEchoCancellerOnQueue() {
    if (neuralAec_->isLoaded()) {
        appendCleanedMicSamplesOnQueue(neuralAec_->flushStreamingMic());
    }
}

void MeetingSession::rotateChunkOnQueue() {
    if (!isRecording_ || isPaused_ || isFrozenForStopArming_) {
        return;
    }
    flushEchoCancellerOnQueue();
    if (!chunkTimingTracker_.currentChunkStartSampleIndex) {
        return;
    }
    const std::int64_t start = *chunkTimingTracker_.currentChunkStartSampleIndex;
    const std::int64_t count = chunkTimingTracker_.currentChunkSampleCount;
    // The file first, the clock after, as on the system stream: after a failed rotation the open
    // chunk keeps its samples and its start, so its segments stay at their true times.
    Rotation rotation;
    if (rawMicChunkRecorder_) {
        rotation = rotate(*rawMicChunkRecorder_);
    }
    if (!rawMicChunkRecorder_ || rotation.movedOn) {
        chunkTimingTracker_.currentChunkStartSampleIndex = start + count;
        chunkTimingTracker_.currentChunkSampleCount = 0;
    }
    if (!rotation.file) {
        return;
    }
    const auto fields = timingFields("mic", seconds(start), seconds(count));
    Log::meeting().publicNotice("chunk_rotated", {fields.source, fields.offset, fields.duration});
    startMicChunkTask(std::move(*rotation.file), start, count);
}

void MeetingSession::rotateSystemChunkOnQueue() {
    if (!isRecording_ || isPaused_ || isFrozenForStopArming_ || !systemChunkRecorder_) {
        return;
    }
    Rotation rotation = rotate(*systemChunkRecorder_);
    if (!rotation.file && !rotation.movedOn) {
        return;
    }
    if (!systemChunkTimingTracker_.currentChunkStartSampleIndex) {
        cleanupTemporaryChunkURLs({rotation.file});
        return;
    }
    const std::int64_t start = *systemChunkTimingTracker_.currentChunkStartSampleIndex;
    const std::int64_t count = systemChunkTimingTracker_.currentChunkSampleCount;
    if (rotation.movedOn) {
        systemChunkTimingTracker_.currentChunkStartSampleIndex = start + count;
        systemChunkTimingTracker_.currentChunkSampleCount = 0;
    }
    if (!rotation.file) {
        return;
    }
    const auto fields = timingFields("system", seconds(start), seconds(count));
    Log::meeting().publicNotice("chunk_rotated", {fields.source, fields.offset, fields.duration});
    startSystemChunkTask(std::move(*rotation.file), start, count);
}

namespace {

Task<std::vector<SpeechSegment>> micChunkTask(std::weak_ptr<MeetingSession> weak, std::filesystem::path file, double offset,
                                              double duration) {
    auto self = weak.lock();
    if (!self || isCancelled()) {
        MeetingSession::cleanupTemporaryChunkURLs({file});
        co_return std::vector<SpeechSegment>{};
    }
    std::optional<std::vector<SpeechSegment>> segments = co_await self->transcribeMicChunk(file, offset, duration, false);
    MeetingSession::cleanupTemporaryChunkURLs({file});
    co_return segments.value_or(std::vector<SpeechSegment>{});
}

}  // namespace

Task<void> retireChunk(std::weak_ptr<MeetingSession> weak, MeetingChunkCollector::ChunkTask chunk, std::string retireID,
                       LiveTranscriptSource source, std::uint64_t cut) {
    std::vector<SpeechSegment> segments = co_await chunk;
    auto self = weak.lock();
    if (!self) {
        co_return;
    }
    MeetingChunkCollector& collector = source == LiveTranscriptSource::microphone ? self->micChunkCollector_ : self->systemChunkCollector_;
    std::optional<LiveTranscriptChunk> live;
    if (collector.retire(retireID, segments) && !segments.empty()) {
        std::string speaker = source == LiveTranscriptSource::microphone ? "You" : self->provisionalSystemLabel(segments);
        live = LiveTranscriptChunk{std::move(segments), source, std::move(speaker)};
    }
    self->publish(source, cut, std::move(live));
}

std::uint64_t MeetingSession::reservePublication(LiveTranscriptSource source) {
    Publication& publication = source == LiveTranscriptSource::microphone ? micPublication_ : systemPublication_;
    std::lock_guard guard(publication.lock);
    return publication.nextCut++;
}

void MeetingSession::publish(LiveTranscriptSource source, std::uint64_t cut, std::optional<LiveTranscriptChunk> chunk) {
    Publication& publication = source == LiveTranscriptSource::microphone ? micPublication_ : systemPublication_;
    std::unique_lock guard(publication.lock);
    publication.ready.emplace(cut, std::move(chunk));
    if (publication.publishing) {
        return;  // the thread handing chunks on takes this one too, in its turn
    }
    publication.publishing = true;
    for (auto next = publication.ready.find(publication.nextPublished); next != publication.ready.end();
         next = publication.ready.find(publication.nextPublished)) {
        std::optional<LiveTranscriptChunk> item = std::move(next->second);
        publication.ready.erase(next);
        ++publication.nextPublished;
        // Not under the lock: the receiver may call back into the session.
        guard.unlock();
        if (item && onChunkTranscribed) {
            onChunkTranscribed(*item);
        }
        guard.lock();
    }
    publication.publishing = false;
}

void MeetingSession::startMicChunkTask(std::filesystem::path file, std::int64_t start, std::int64_t count) {
    MeetingChunkCollector::ChunkTask task = micChunkTask(weak_from_this(), file, seconds(start), seconds(count));
    const auto registration = micChunkCollector_.add(task);
    if (!registration.registered) {
        // The stop or a discard has taken over: nothing more is transcribed live.
        cleanupTemporaryChunkURLs({file});
        return;
    }
    const std::uint64_t cut = reservePublication(LiveTranscriptSource::microphone);
    task.startDetached(BackgroundPool::shared());
    retireChunk(weak_from_this(), task, registration.retireID, LiveTranscriptSource::microphone, cut).startDetached(BackgroundPool::shared());
}

Task<std::optional<std::vector<SpeechSegment>>> MeetingSession::transcribeMicChunk(std::filesystem::path url, double chunkOffset,
                                                                                   double chunkDuration, bool isFinalChunk) {
    const auto fields = timingFields("mic", chunkOffset, chunkDuration);
    Log::meeting().publicNotice("chunk_transcription_started",
                                {fields.source, fields.offset, fields.duration, LogPublicField::flag("final", isFinalChunk)});
    SpeechTranscriptionResult result;
    bool failed = false;
    try {
        result = co_await transcriptionCoordinator_->transcribeMeetingChunk(url, currentBackend(), config_.cohereLanguage);
    } catch (const CancellationError&) {
        co_return std::nullopt;
    } catch (const std::exception&) {
        failed = true;
    }
    if (failed) {
        micChunkHealthTracker_.recordFailedChunk();
        Log::meeting().publicError("chunk_transcription_failed",
                                   {fields.source, fields.offset, fields.duration, LogPublicField::flag("final", isFinalChunk)});
        co_return std::nullopt;
    }
    if (result.text.empty()) {
        micChunkHealthTracker_.recordEmptyChunk();
        co_return std::vector<SpeechSegment>{};
    }
    std::vector<SpeechSegment> segments =
        MicTurnNormalizer::normalize(result, chunkOffset, std::max(chunkOffset + chunkDuration, chunkOffset + 0.1));
    Log::meeting().publicNotice("chunk_transcribed",
                                {fields.source, fields.offset, fields.duration,
                                 LogPublicField::count("characters", characterCount(result.text)),
                                 LogPublicField::count("segments", static_cast<std::int64_t>(segments.size())),
                                 LogPublicField::flag("empty", segments.empty()), LogPublicField::flag("final", isFinalChunk)});
    if (segments.empty()) {
        micChunkHealthTracker_.recordEmptyChunk();
    } else {
        micChunkHealthTracker_.recordSuccessfulChunk();
    }
    co_return segments;
}

namespace {

Task<std::vector<SpeechSegment>> systemChunkTask(std::weak_ptr<MeetingSession> weak, std::filesystem::path file, double offset,
                                                 double duration, std::shared_ptr<MeetingChunkTranscriber> transcriber,
                                                 BackendOption backend, std::string language,
                                                 MeetingTranscriptChunkHealthTracker* tracker) {
    std::vector<SpeechSegment> segments;
    if (!weak.lock() || isCancelled()) {
        MeetingSession::cleanupTemporaryChunkURLs({file});
        co_return segments;
    }
    const auto fields = timingFields("system", offset, duration);
    SpeechTranscriptionResult result;
    bool failed = false;
    bool cancelled = false;
    try {
        result = co_await transcriber->transcribeMeetingChunk(file, std::move(backend), std::move(language));
    } catch (const CancellationError&) {
        cancelled = true;
    } catch (const std::exception&) {
        failed = true;
    }
    MeetingSession::cleanupTemporaryChunkURLs({file});
    const auto session = weak.lock();  // keeps the tracker alive while it counts
    if (cancelled || !session) {
        co_return segments;
    }
    if (failed) {
        tracker->recordFailedChunk();
        Log::meeting().publicError("chunk_transcription_failed", {fields.source, fields.offset, fields.duration});
        co_return segments;
    }
    if (result.text.empty()) {
        tracker->recordEmptyChunk();
        co_return segments;
    }
    segments = SystemTurnNormalizer::normalize(result, offset, std::max(offset + duration, offset + 0.1));
    Log::meeting().publicNotice("chunk_transcribed",
                                {fields.source, fields.offset, fields.duration,
                                 LogPublicField::count("characters", characterCount(result.text)),
                                 LogPublicField::count("segments", static_cast<std::int64_t>(segments.size())),
                                 LogPublicField::flag("empty", segments.empty())});
    if (segments.empty()) {
        tracker->recordEmptyChunk();
    } else {
        tracker->recordSuccessfulChunk();
    }
    co_return segments;
}

}  // namespace

void MeetingSession::startSystemChunkTask(std::filesystem::path file, std::int64_t start, std::int64_t count) {
    // The tracker lives as long as the session; the task checks the session before counting.
    MeetingChunkCollector::ChunkTask task =
        systemChunkTask(weak_from_this(), file, seconds(start), seconds(count), transcriptionCoordinator_, currentBackend(),
                        config_.cohereLanguage, &systemChunkHealthTracker_);
    const auto registration = systemChunkCollector_.add(task);
    if (!registration.registered) {
        cleanupTemporaryChunkURLs({file});
        return;
    }
    const std::uint64_t cut = reservePublication(LiveTranscriptSource::system);
    task.startDetached(BackgroundPool::shared());
    retireChunk(weak_from_this(), task, registration.retireID, LiveTranscriptSource::system, cut).startDetached(BackgroundPool::shared());
}

}  // namespace tandrel
