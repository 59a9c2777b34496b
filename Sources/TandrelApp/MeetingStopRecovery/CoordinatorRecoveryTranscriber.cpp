#include "TandrelApp/MeetingStopRecovery/CoordinatorRecoveryTranscriber.hpp"

#include "Concurrency/Error.hpp"
#include "TandrelApp/LocalSpeechEngines/CohereTranscribeLanguage.hpp"
#include "TandrelApp/TranscriptionCoordinator/TranscriptionCoordinator.hpp"

namespace tandrel {

namespace {

Error transcriptionNotStarted()
{
    return Error("TandrelApp.MeetingStopRecovery", 2,
                 "Transcription has not started yet, so the stopped meeting is finished at a later recovery pass.");
}

Error unknownLanguage(const std::string& language)
{
    return Error("TandrelApp.MeetingStopRecovery", 3, "The stopped meeting names a language no engine knows: " + language + ".");
}

}  // namespace

bool CoordinatorRecoveryTranscriber::acceptsLanguage(const std::string& language) const
{
    return cohereTranscribeLanguageFromRawValue(language).has_value();
}

Task<std::string> CoordinatorRecoveryTranscriber::transcribe(std::filesystem::path file, BackendOption backend, std::string language)
{
    const std::shared_ptr<TranscriptionCoordinator> coordinator = coordinator_();
    if (!coordinator) {
        throw transcriptionNotStarted();
    }
    const std::optional<CohereTranscribeLanguage> pinned = cohereTranscribeLanguageFromRawValue(language);
    if (!pinned) {
        throw unknownLanguage(language);
    }
    Task<SpeechTranscriptionResult> transcribing = coordinator->transcribeMeeting(std::move(file), std::move(backend), *pinned);
    const SpeechTranscriptionResult result = co_await transcribing;
    co_return result.text;
}

}  // namespace tandrel
