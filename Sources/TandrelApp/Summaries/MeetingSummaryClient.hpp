#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Concurrency/Task.hpp"
#include "PrivacyFilterKit/CloudEgressPrivacyGateway.hpp"
#include "PrivacyFilterKit/CloudEgressPrivacyProjection.hpp"
#include "TandrelApp/Configuration/AppConfig.hpp"
#include "TandrelApp/Privacy/MeetingProcessingAuthorization.hpp"
#include "TandrelApp/Summaries/MeetingProcessingLiveDispatchValidator.hpp"
#include "TandrelApp/Summaries/SummaryBackendAdapter.hpp"
#include "TandrelApp/Templates/MeetingTemplateSnapshot.hpp"
#include "TandrelCore/LibraryRecords/MeetingRecord.hpp"

namespace tandrel {

using SummaryBackend = std::shared_ptr<const SummaryBackendAdapter>;

// Every language-model job on the content of one meeting, and the text rules of those jobs.
// The caller authorises the job first; the client re-checks the grant against the caller's and
// the live configuration, picks the backend and refuses one the grant was not given for,
// projects the texts through the privacy filter for a destination off this machine and restores
// the answer, and binds for the backend call what the processing transport checks. Stateless;
// any task; only the live-configuration provider runs on the main thread.
class MeetingSummaryClient {
public:
    MeetingSummaryClient() = delete;

    // --- Jobs --------------------------------------------------------------------------------

    // The notes, with the user's written notes retained.
    static Task<std::string> summarize(std::string transcript, std::string meetingTitle, AppConfig config,
                                       MeetingProcessingAuthorization authorization, MeetingTemplateSnapshot templateSnapshot,
                                       std::optional<std::string> existingNotes, std::optional<std::string> manualNotesToRetain,
                                       std::optional<std::string> visualContext, MeetingProcessingConfigProvider currentConfig,
                                       SummaryBackend adapterOverride, CloudEgressPrivacyGateway privacyGateway);

    // A validated title, or none; made in the application, falling back to the built-in model.
    static Task<std::optional<std::string>> generateTitle(std::string transcript, AppConfig config,
                                                          MeetingProcessingAuthorization authorization,
                                                          std::set<MeetingProcessingDataClass> sourceDataClasses,
                                                          MeetingProcessingConfigProvider currentConfig, SummaryBackend adapterOverride,
                                                          SummaryBackend localFallbackAdapter);

    // The transcript repaired chunk by chunk; the first failing chunk fails the whole call.
    static Task<std::string> cleanTranscript(std::string transcript, AppConfig config, MeetingProcessingAuthorization authorization,
                                             MeetingProcessingConfigProvider currentConfig, SummaryBackend adapterOverride,
                                             CloudEgressPrivacyGateway privacyGateway);

    // The model's answer to the caller's speaker-naming prompt, placeholders restored.
    static Task<std::string> inferSpeakerNames(std::string prompt, AppConfig config, MeetingProcessingAuthorization authorization,
                                               MeetingProcessingConfigProvider currentConfig, SummaryBackend adapterOverride,
                                               CloudEgressPrivacyGateway privacyGateway);

    static constexpr std::size_t titleExcerptSegmentLength = 900;
    static constexpr std::size_t cleanupChunkLength = 9000;
    static constexpr const char* cleanupSystemText =
        "You are a transcript repair specialist. You receive a section of an automatic speech recognition (ASR) meeting "
        "transcript. Fix ASR errors: misrecognized words, homophones, punctuation, capitalization, obvious mistranscriptions, "
        "and speaker-label inconsistencies. PRESERVE the line structure, speaker labels, and timestamps exactly as formatted. "
        "Never summarize, never omit or reorder content, and never add commentary. Output only the corrected transcript text, "
        "nothing else.";
    static constexpr const char* speakerInferenceSystemText =
        "You are a precise information-extraction assistant. Output only what is asked.";

    // --- Backend selection -------------------------------------------------------------------

    // The backend of a stored id, compared exactly ("chatgpt", "openrouter", "ollama",
    // "lmstudio", "local_llm", "apple_intelligence", "custom_llm", "openai"); none for any other
    // text. The configuration is not consulted.
    static SummaryBackend adapter(const std::string& backendID, const AppConfig& config);

    // --- Dispatch scopes ---------------------------------------------------------------------

    // `operation` with the live validator bound (when a provider is given) and, for a remote or
    // unknown destination, the dispatch permit of `privacyProjection`; without that projection
    // such a destination fails with CloudEgressPrivacyError::missingDispatchPermit unrun.
    template <class R>
    static Task<R> withProviderScopes(MeetingProcessingAuthorization authorization, MeetingProcessingConfigProvider currentConfig,
                                      std::optional<CloudEgressPrivacyProjection> privacyProjection, Task<R> operation);

    // --- Text rules --------------------------------------------------------------------------

    struct AutoRenameTitleSource {
        std::string text;
        std::set<MeetingProcessingDataClass> dataClasses;
        bool operator==(const AutoRenameTitleSource&) const = default;
    };

    // A long transcript as three labelled excerpts (opening, middle, closing) of segmentLength
    // characters; one of up to three segments whole. Lengths count user-perceived characters.
    static std::string titleTranscriptExcerpt(const std::string& transcript, std::size_t segmentLength);
    // The system text of a notes request.
    static std::string summaryInstructions(const MeetingTemplateSnapshot& templateSnapshot,
                                           const std::optional<std::string>& existingNotes,
                                           const std::optional<std::string>& manualNotes);
    // The user text of a notes request; `logPreparation` writes the two preparation lines.
    static std::string summaryUserPrompt(const std::string& transcript, const std::string& meetingTitle,
                                         const std::optional<std::string>& existingNotes, const std::optional<std::string>& manualNotes,
                                         const std::optional<std::string>& visualContext, bool logPreparation);
    // The title itself when it is a usable title (3 to 96 characters, one line, no refusal or
    // preamble in any of the listed languages), none otherwise; never repaired.
    static std::optional<std::string> validatedGeneratedTitle(const std::optional<std::string>& raw);
    static std::vector<std::string> manualNoteBlocks(const std::string& notes);
    // The generated notes with every written note the model left out appended under "### Written notes".
    static std::string notesByRetainingManualNotes(const std::string& generatedNotes, const std::optional<std::string>& manualNotes);
    // The notes stored when a summary failed: the reason, the written notes and the raw transcript.
    static std::string summaryFailureNotes(const std::string& transcript, const std::string& meetingTitle,
                                           const std::exception_ptr& error, const std::optional<std::string>& manualNotes);
    static std::optional<AutoRenameTitleSource> preferredAutoRenameTitleSource(const std::string& formattedNotes,
                                                                               MeetingNotesState notesState,
                                                                               const std::optional<std::string>& cleanedTranscript,
                                                                               const std::string& rawTranscript);

private:
    static Task<std::string> sendChat(std::string system, std::string user, AppConfig config,
                                      MeetingProcessingAuthorization authorization, MeetingProcessingOperation operation,
                                      std::set<MeetingProcessingDataClass> requiredDataClasses,
                                      MeetingProcessingConfigProvider currentConfig, SummaryBackend adapterOverride,
                                      std::optional<CloudEgressPrivacyProjection> privacyProjection,
                                      std::optional<std::string> modelOverride);
};

}  // namespace tandrel

#include "TandrelApp/Summaries/MeetingSummaryClientScopes.hpp"
