// Meeting diarization: the system audio into speakers through the offline diarizer with the
// fallback diarizer behind it, and the start of the microphone recording with its embeddings.
// The diarizers' work is synchronous; it runs on the background pool, so the actor stays free.
#include <algorithm>
#include <cstdint>
#include <set>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "TandrelApp/TranscriptionCoordinator/TranscriptionCoordinator.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace fs = std::filesystem;

namespace {

constexpr int diarizationSampleRate = 16000;

// Each runs as a child of the awaiting task, whose cancellation stops the diarizer.
Task<DiarizationResult> processFile(std::shared_ptr<OfflineDiarizer> diarizer, fs::path url)
{
    co_await BackgroundPool::shared().schedule();
    co_return diarizer->process(url, currentStopToken());
}

Task<DiarizationResult> processSamples(std::shared_ptr<OfflineDiarizer> diarizer, std::vector<float> samples)
{
    co_await BackgroundPool::shared().schedule();
    co_return diarizer->process(samples, currentStopToken());
}

Task<std::vector<float>> readSamples(fs::path url)
{
    co_await BackgroundPool::shared().schedule();
    co_return readDiarizationSamples(url);
}

Task<DiarizationResult> legacyProcessFile(std::shared_ptr<LegacyDiarizer> diarizer, fs::path url)
{
    co_await BackgroundPool::shared().schedule();
    const std::vector<float> samples = readDiarizationSamples(url);
    co_return diarizer->completeDiarization(samples, diarizationSampleRate, 0, currentStopToken());
}

void logComplete(const DiarizationResult& result)
{
    std::set<std::string> speakers;
    for (const TimedSpeakerSegment& segment : result.segments) {
        speakers.insert(segment.speakerId);
    }
    Log::app().publicNotice("diarization_complete",
                            {LogPublicField::count("segments", static_cast<std::int64_t>(result.segments.size())),
                             LogPublicField::count("speakers", static_cast<std::int64_t>(speakers.size()))});
}

std::string describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace

Task<std::shared_ptr<OfflineDiarizer>> TranscriptionCoordinator::offlineDiarizer(std::optional<int> maxSpeakers)
{
    std::shared_ptr<OfflineDiarizer> shared = co_await ensureOfflineDiarizerLoaded();
    if (!maxSpeakers || !offlineDiarizerModels_) {
        co_return shared;
    }
    // A diarizer of its own, so that the hint never changes the shared one's settings.
    OfflineDiarizerConfig config = OfflineDiarizerConfig::defaultConfig();
    config.exclusiveSegments = true;
    config.maxSpeakers = *maxSpeakers;
    auto hinted = std::make_shared<OfflineDiarizer>(config);
    hinted->initialize(offlineDiarizerModels_);
    Log::app().publicNotice("offline_diarization_speaker_hint_applied", {LogPublicField::count("max", *maxSpeakers)});
    co_return hinted;
}

Task<MeetingDiarizationOutcome> TranscriptionCoordinator::diarizeSystemAudio(fs::path url, std::optional<int> maxSpeakers)
{
    using Engine = MeetingDiarizationOutcome::Engine;
    const std::shared_ptr<OfflineDiarizer> diarizer = co_await offlineDiarizer(maxSpeakers);
    if (!diarizer) {
        std::optional<DiarizationResult> legacy = co_await legacyDiarize(url);
        if (legacy) {
            co_return MeetingDiarizationOutcome{std::move(legacy), Engine::legacyStreaming, "offline models unavailable"};
        }
        Log::app().publicNotice("diarization_not_available_skipping");
        co_return MeetingDiarizationOutcome{std::nullopt, Engine::unavailable, "diarizer not loaded"};
    }
    Log::app().publicNotice("offline_diarization_started");
    std::exception_ptr failure;
    try {
        DiarizationResult result = co_await processFile(diarizer, url);
        logComplete(result);
        co_return MeetingDiarizationOutcome{std::move(result), Engine::offlineCommunity1, std::nullopt};
    } catch (...) {
        failure = std::current_exception();
    }
    Log::app().publicError("offline_diarization_failed_trying_legacy");
    std::optional<DiarizationResult> legacy = co_await legacyDiarize(url);
    const Engine engine = legacy ? Engine::legacyStreaming : Engine::offlineCommunity1;
    co_return MeetingDiarizationOutcome{std::move(legacy), engine, "offline pipeline failed: " + describe(failure)};
}

Task<std::optional<DiarizationResult>> TranscriptionCoordinator::legacyDiarize(fs::path url)
{
    const std::shared_ptr<LegacyDiarizer> diarizer = co_await ensureLegacyDiarizerLoaded();
    if (!diarizer || !diarizer->isAvailable()) {
        co_return std::nullopt;
    }
    Log::app().publicNotice("running_speaker_diarization_on_system_audio");
    try {
        DiarizationResult result = co_await legacyProcessFile(diarizer, std::move(url));
        logComplete(result);
        co_return result;
    } catch (...) {
        Log::app().publicError("legacy_diarization_failed");
        co_return std::nullopt;
    }
}

Task<std::optional<DiarizationResult>> TranscriptionCoordinator::diarizeMicChannel(fs::path url, double maxSeconds)
{
    std::shared_ptr<OfflineDiarizer> diarizer = co_await ensureOfflineDiarizerLoaded();
    if (offlineDiarizerModels_) {
        OfflineDiarizerConfig config = OfflineDiarizerConfig::defaultConfig();
        config.exclusiveSegments = true;
        config.exposeChunkEmbeddings = true;
        diarizer = std::make_shared<OfflineDiarizer>(config);
        diarizer->initialize(offlineDiarizerModels_);
    }
    if (!diarizer) {
        co_return std::nullopt;
    }
    std::vector<float> samples;
    try {
        samples = co_await readSamples(std::move(url));
    } catch (...) {
        Log::app().publicError("mic_channel_diarization_failed_non_critical");
        co_return std::nullopt;
    }
    const auto limit = static_cast<std::size_t>(std::max(0.0, maxSeconds * diarizationSampleRate));
    if (samples.size() > limit) {
        samples.resize(limit);
    }
    try {
        co_return co_await processSamples(diarizer, std::move(samples));
    } catch (...) {
        Log::app().publicError("mic_channel_diarization_failed_non_critical");
        co_return std::nullopt;
    }
}

}  // namespace tandrel
