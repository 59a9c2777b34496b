#include <system_error>

#include "MeetingPolicyKit/Speakers/SpeakerIdentityResolver.hpp"
#include "TandrelApp/AudioCapture/ActiveMeetingMediaFileProviding.hpp"
#include "TandrelApp/MeetingSession/CoordinatorChunkTranscriber.hpp"
#include "TandrelApp/MeetingSession/MeetingRecordingWriter.hpp"
#include "TandrelApp/MeetingSession/MeetingSession.hpp"
#include "TandrelApp/MeetingSession/PCMChunkRecorder.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

MeetingStopTranscriptionContext MeetingSession::frozenStopTranscriptionContext() const {
    const BackendOption backend = currentBackend();
    return {backend.backend, backend.model, std::string(rawValue(CoordinatorChunkTranscriber::chunkLanguage(config_.cohereLanguage)))};
}

MeetingStopArmingSnapshot MeetingSession::recordingSnapshotOnRotationQueue(bool withLastChunks) const {
    MeetingStopArmingSnapshot snapshot;
    snapshot.meetingStart = startTime_.value_or(currentSystemDate());
    const auto add = [&](MeetingStopMediaRole role, const std::optional<std::filesystem::path>& url) {
        if (url) {
            snapshot.sources.emplace(role, *url);
        }
    };
    if (withLastChunks) {
        add(MeetingStopMediaRole::lastMicChunk, rawMicChunkRecorder_ ? rawMicChunkRecorder_->currentFileURL() : std::nullopt);
        add(MeetingStopMediaRole::lastSystemChunk, systemChunkRecorder_ ? systemChunkRecorder_->currentFileURL() : std::nullopt);
    }
    add(MeetingStopMediaRole::rawMic, meetingMicRecorder_->activeMeetingMediaFileURL());
    if (const auto* provider = dynamic_cast<const ActiveMeetingMediaFileProviding*>(systemAudioRecorder_.get())) {
        add(MeetingStopMediaRole::systemAudio, provider->activeMeetingMediaFileURL());
    }
    add(MeetingStopMediaRole::retainedAudio, retainedRecordingWriter_ ? retainedRecordingWriter_->currentFileURL() : std::nullopt);
    return snapshot;
}

MeetingStopArmingContext MeetingSession::prepareForDurableStopArming(MeetingRecordingSavePolicy savePolicy) {
    return chunkRotationQueue_.sync([&] {
        isFrozenForStopArming_ = true;
        if (durableStopArmingSnapshot_ && durableStopArmingSavePolicy_ && durableStopArmingTranscriptionContext_) {
            return MeetingStopArmingContext{*durableStopArmingSnapshot_, *durableStopArmingSavePolicy_,
                                            *durableStopArmingTranscriptionContext_};
        }
        MeetingStopArmingSnapshot snapshot = recordingSnapshotOnRotationQueue(true);
        durableStopArmingSnapshot_ = snapshot;
        durableStopArmingSavePolicy_ = savePolicy;
        durableStopArmingTranscriptionContext_ = frozenStopTranscriptionContext();
        return MeetingStopArmingContext{std::move(snapshot), savePolicy, *durableStopArmingTranscriptionContext_};
    });
}

MeetingStopArmingContext MeetingSession::captureRecordContext(MeetingRecordingSavePolicy savePolicy) {
    return chunkRotationQueue_.sync([&] {
        return MeetingStopArmingContext{recordingSnapshotOnRotationQueue(false), savePolicy, frozenStopTranscriptionContext()};
    });
}

void MeetingSession::cancelDurableStopArming() {
    chunkRotationQueue_.sync([&] {
        isFrozenForStopArming_ = false;
        durableStopArmingSnapshot_.reset();
        durableStopArmingSavePolicy_.reset();
        durableStopArmingTranscriptionContext_.reset();
    });
}

bool MeetingSession::isFrozenForStopArming() {
    return chunkRotationQueue_.sync([&] { return isFrozenForStopArming_; });
}

Task<std::optional<std::vector<float>>> MeetingSession::enrolledOwnerReference() {
    if (!config_.speakerIdentificationEnabled) {
        co_return std::nullopt;
    }
    const auto profiles = co_await loadSpeakerProfilesOnce();
    if (!profiles) {
        co_return std::nullopt;
    }
    for (const auto& profile : *profiles) {
        if (profile.isOwner) {
            if (profile.embedding.empty()) {
                co_return std::nullopt;
            }
            co_return SpeakerIdentityResolver::l2Normalized(profile.embedding);
        }
    }
    co_return std::nullopt;
}

void MeetingSession::logSystemTimelineDelta(const std::optional<std::filesystem::path>& systemAudioURL,
                                            const std::optional<MeetingChunkTimingSnapshot>& timing) {
    if (!systemAudioURL || !timing) {
        return;
    }
    std::error_code error;
    const auto size = std::filesystem::file_size(*systemAudioURL, error);
    std::int64_t sampleBytes = 0;
    if (!error) {
        sampleBytes = static_cast<std::int64_t>(size) - static_cast<std::int64_t>(WavWriter::headerSize);
        if (sampleBytes < 0) {
            sampleBytes = 0;
        }
    }
    const double wavSeconds = static_cast<double>(sampleBytes) * 0.5 / sampleRate;
    const double chunkSeconds = static_cast<double>(timing->startSampleIndex) / sampleRate +
                                static_cast<double>(timing->sampleCount) / sampleRate;
    Log::meeting().publicNotice("system_timeline_delta",
                                {LogPublicField::milliseconds("wav_ms", static_cast<std::int64_t>(wavSeconds * 1000)),
                                 LogPublicField::milliseconds("chunk_ms", static_cast<std::int64_t>(chunkSeconds * 1000)),
                                 LogPublicField::milliseconds("delta_ms", static_cast<std::int64_t>((wavSeconds - chunkSeconds) * 1000))});
}

}  // namespace tandrel
