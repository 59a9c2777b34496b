#include "TandrelApp/MeetingSession/MeetingSpeakerSampleClips.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>

#include "MeetingPolicyKit/Speakers/SpeakerSampleSelection.hpp"
#include "TandrelApp/TemporaryArtifacts/WavReader.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

constexpr double minimumSpeechSeconds = 5.0;
constexpr std::int64_t requiredSampleRate = 16000;

bool isWorthASample(const MeetingSpeakerOutcome& speaker) {
    if (speaker.clusterKey.starts_with("mic:") || speaker.speechSeconds < minimumSpeechSeconds) return false;
    return (speaker.matchedProfileID && !speaker.isOwnerBleed && !speaker.isEchoMerged) || speaker.isNewProfileCandidate;
}

}  // namespace

std::vector<AutoSpeakerSampleClip> captureAutoSpeakerSampleClips(const StopCheckpoint::ReconcileArtifacts& reconcile,
                                                                 const std::optional<std::filesystem::path>& systemAudioURL) {
    std::error_code missing;
    if (!reconcile.biometricPersistenceAllowed || !systemAudioURL || !std::filesystem::exists(*systemAudioURL, missing) ||
        !reconcile.diarizationSegments || reconcile.diarizationSegments->empty()) {
        return {};
    }
    std::vector<const MeetingSpeakerOutcome*> eligible;
    for (const auto& speaker : reconcile.speakers) {
        if (isWorthASample(speaker)) eligible.push_back(&speaker);
    }
    if (eligible.empty()) return {};

    WavReader::WavData recording;
    try {
        recording = WavReader::readFloatMonoWAV(*systemAudioURL);
    } catch (const std::exception&) {
        Log::meeting().publicError("speaker_sample_auto_load_failed_non_fatal");
        return {};
    }
    if (recording.sampleRate != requiredSampleRate || recording.samples.empty()) return {};

    std::vector<SpeakerSampleSelection::SpeakerSampleSegment> segments;
    for (const auto& segment : *reconcile.diarizationSegments) {
        segments.push_back({segment.speakerId, static_cast<double>(segment.startTime), static_cast<double>(segment.endTime)});
    }
    const SpeakerSampleSelection::Config config(4.0, 1.5, 0.6);
    const auto count = static_cast<std::int64_t>(recording.samples.size());
    std::vector<AutoSpeakerSampleClip> clips;
    for (const auto* speaker : eligible) {
        const auto run = SpeakerSampleSelection::cleanestSample(segments, speaker->clusterKey, config);
        if (!run) continue;
        const auto first = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::trunc(run->start * requiredSampleRate)));
        const auto last = std::min<std::int64_t>(count, static_cast<std::int64_t>(std::trunc(run->end * requiredSampleRate)));
        if (first >= last) continue;
        std::filesystem::path file;
        try {
            file = WavWriter::writeTemporaryWAV(
                std::vector<float>(recording.samples.begin() + first, recording.samples.begin() + last), "tandrel-speaker-sample");
        } catch (const std::exception&) {
            continue;
        }
        clips.push_back({speaker->clusterKey, file.string(), std::max(0.0, run->end - run->start), run->runDuration, run->start, run->end});
    }
    if (!clips.empty()) {
        Log::meeting().publicNotice("speaker_sample_auto_cut", {LogPublicField::count("clips", static_cast<std::int64_t>(clips.size()))});
    }
    return clips;
}

}  // namespace tandrel
