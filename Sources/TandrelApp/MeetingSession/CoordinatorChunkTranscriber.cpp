#include "TandrelApp/MeetingSession/CoordinatorChunkTranscriber.hpp"

#include "TandrelApp/TranscriptionCoordinator/TranscriptionCoordinator.hpp"
#include "TandrelApp/VoiceActivity/VadManager.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

namespace {

class VadManagerStream final : public SpeechProbabilityStream {
public:
    explicit VadManagerStream(std::shared_ptr<VadManager> manager) : manager_(std::move(manager)) {}
    std::vector<float> process(std::span<const float> samples) override { return manager_->process(samples, state_); }

private:
    std::shared_ptr<VadManager> manager_;
    VadManager::StreamState state_;
};

}  // namespace

CohereTranscribeLanguage CoordinatorChunkTranscriber::chunkLanguage(const std::string& cohereLanguage) {
    return cohereTranscribeLanguageFromRawValue(asciiLowercased(trimmedWhitespace(cohereLanguage)))
        .value_or(CohereTranscribeLanguage::english);
}

SpeechProbabilityModel CoordinatorChunkTranscriber::speechModel(std::shared_ptr<VadManager> manager) {
    if (!manager) {
        return {};
    }
    return [manager] { return std::make_unique<VadManagerStream>(manager); };
}

Task<SpeechTranscriptionResult> CoordinatorChunkTranscriber::transcribeMeetingChunk(std::filesystem::path url, BackendOption backend,
                                                                                    std::string cohereLanguage) {
    co_return co_await coordinator_.transcribeMeetingChunk(std::move(url), std::move(backend), chunkLanguage(cohereLanguage));
}

Task<SpeechProbabilityModel> CoordinatorChunkTranscriber::waitForSpeechModel(std::chrono::milliseconds timeout) {
    std::shared_ptr<VadManager> manager = co_await coordinator_.waitForVadManager(timeout);
    co_return speechModel(std::move(manager));
}

}  // namespace tandrel
