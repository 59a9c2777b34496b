#include "TandrelApp/MeetingSession/CoordinatorSessionDiarization.hpp"

#include "TandrelApp/MeetingSession/MeetingSession.hpp"
#include "TandrelApp/TranscriptionCoordinator/TranscriptionCoordinator.hpp"

namespace tandrel {

void installCoordinatorDiarization(MeetingSession& session, const std::shared_ptr<TranscriptionCoordinator>& coordinator) {
    const std::weak_ptr<TranscriptionCoordinator> weak = coordinator;
    session.systemAudioDiarizer = [weak](std::filesystem::path url, std::optional<int> maxSpeakers) -> Task<MeetingSystemDiarization> {
        const auto engines = weak.lock();
        if (!engines) {
            co_return MeetingSystemDiarization{};
        }
        MeetingDiarizationOutcome outcome = co_await engines->diarizeSystemAudio(std::move(url), maxSpeakers);
        MeetingSystemDiarization diarization;
        if (outcome.result) {
            diarization.segments = std::move(outcome.result->segments);
            diarization.speakerDatabase = std::move(outcome.result->speakerEmbeddings);
        }
        diarization.engine = std::string(MeetingDiarizationOutcome::rawValue(outcome.engine));
        diarization.failureReason = std::move(outcome.failureReason);
        co_return diarization;
    };
    session.micChannelDiarizer = [weak](std::filesystem::path url, double maxSeconds) -> Task<std::optional<DiarizationResult>> {
        const auto engines = weak.lock();
        if (!engines) {
            co_return std::nullopt;
        }
        co_return co_await engines->diarizeMicChannel(std::move(url), maxSeconds);
    };
    session.liveSpeakerDiarizerLoader = [weak]() -> Task<std::shared_ptr<LegacyDiarizer>> {
        const auto engines = weak.lock();
        if (!engines) {
            co_return nullptr;
        }
        co_return co_await engines->ensureLegacyDiarizerLoaded();
    };
}

}  // namespace tandrel
