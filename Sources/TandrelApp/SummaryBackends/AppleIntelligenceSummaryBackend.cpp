#include "TandrelApp/SummaryBackends/AppleIntelligenceSummaryBackend.hpp"

#include "TandrelApp/CloudLLMAccess/SummaryError.hpp"
#include "TandrelApp/Summaries/AppleIntelligenceTitleGenerationError.hpp"
#include "TandrelApp/Summaries/MeetingSummaryClient.hpp"
#include "TandrelApp/Summaries/OpenAICompatibleTitleRequest.hpp"
#include "TandrelApp/SummaryBackends/SummaryBackendRequests.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

using TitleError = AppleIntelligenceTitleGenerationError;
using TitleCase = AppleIntelligenceTitleGenerationError::Case;
using Availability = SystemLanguageModel::Availability;
using GenerationCase = SystemLanguageModelGenerationError::Case;

constexpr const char* kAppleIntelligenceLabel = "Apple Intelligence";

SummaryError serverError(std::string message) { return SummaryError::server(kAppleIntelligenceLabel, std::nullopt, std::move(message)); }

TitleCase titleCase(Availability availability) {
    switch (availability) {
    case Availability::deviceNotEligible: return TitleCase::deviceNotEligible;
    case Availability::notEnabled: return TitleCase::notEnabled;
    case Availability::modelNotReady: return TitleCase::modelNotReady;
    default: return TitleCase::failed;
    }
}

const char* unavailableMessage(Availability availability) {
    switch (availability) {
    case Availability::deviceNotEligible: return "This Mac doesn't support Apple Intelligence.";
    case Availability::notEnabled: return "Turn on Apple Intelligence in System Settings to use this backend.";
    case Availability::modelNotReady: return "The Apple Intelligence model is still getting ready — try again shortly.";
    default: return "Apple Intelligence is unavailable.";
    }
}

TitleCase titleCase(GenerationCase generation) {
    switch (generation) {
    case GenerationCase::exceededContextWindowSize: return TitleCase::contextWindow;
    case GenerationCase::assetsUnavailable: return TitleCase::assetsUnavailable;
    case GenerationCase::guardrailViolation: return TitleCase::guardrail;
    case GenerationCase::unsupportedGuide:
    case GenerationCase::decodingFailure: return TitleCase::invalidOutput;
    case GenerationCase::unsupportedLanguageOrLocale: return TitleCase::unsupportedLanguage;
    case GenerationCase::rateLimited:
    case GenerationCase::concurrentRequests: return TitleCase::busy;
    case GenerationCase::refusal: return TitleCase::refused;
    default: return TitleCase::failed;
    }
}

const char* generationMessage(GenerationCase generation) {
    switch (generation) {
    case GenerationCase::exceededContextWindowSize:
        return "This meeting is too long for the on-device model — use the Local (built-in) or a cloud backend for long transcripts.";
    case GenerationCase::assetsUnavailable: return "The Apple Intelligence model assets aren't ready — try again shortly.";
    case GenerationCase::guardrailViolation: return "Apple Intelligence declined this content (safety guardrails).";
    case GenerationCase::unsupportedLanguageOrLocale:
        return "Apple Intelligence doesn't support this meeting's language — switch to the Local (built-in) backend for this one.";
    default: return "Apple Intelligence could not complete the request.";
    }
}

// The error a failure while asking becomes: title errors and SummaryError unchanged.
std::exception_ptr mappedFailure(const std::exception_ptr& failure, bool generatesTitle) {
    try {
        std::rethrow_exception(failure);
    } catch (const TitleError&) {
        return failure;
    } catch (const SummaryError&) {
        return failure;
    } catch (const SystemLanguageModelGenerationError& generation) {
        return generatesTitle ? std::make_exception_ptr(TitleError(titleCase(generation.errorCase())))
                              : std::make_exception_ptr(serverError(generationMessage(generation.errorCase())));
    } catch (...) {
    }
    return generatesTitle ? std::make_exception_ptr(TitleError(TitleCase::failed))
                          : std::make_exception_ptr(serverError("The on-device model could not complete the request."));
}

}  // namespace

AppleIntelligenceSummaryBackend::System AppleIntelligenceSummaryBackend::System::platform() {
    return {SystemLanguageModel::platform(SystemLanguageModel::Variant::standard),
            SystemLanguageModel::platform(SystemLanguageModel::Variant::contentTransformation), nullptr};
}

Task<std::string> AppleIntelligenceSummaryBackend::generate(std::string system, std::string user, std::string languageSample,
                                                            bool isContentTransformation, bool generatesTitle) const {
    const std::shared_ptr<const SystemLanguageModel>& model =
        isContentTransformation ? system_.contentTransformationModel : system_.standardModel;
    const Availability availability = model ? model->availability() : Availability::otherReason;
    if (availability != Availability::available) {
        if (generatesTitle) {
            throw TitleError(titleCase(availability));
        }
        throw serverError(unavailableMessage(availability));
    }
    const LanguageRecognizer* recognizer = system_.recognizer.get();
    if (const auto language =
            AppleIntelligenceLanguageGate::unsupportedLanguageName(languageSample, model->supportedLanguageCodes(), recognizer)) {
        if (generatesTitle) {
            throw TitleError(TitleCase::unsupportedLanguage, *language);
        }
        throw serverError("Apple Intelligence doesn't support " + *language +
                          " yet — use the Local (built-in) backend or a cloud backend for this meeting.");
    }
    std::string instructions = std::move(system);
    if (generatesTitle) {
        if (const auto instruction = AppleIntelligenceLanguageGate::titleOutputLanguageInstruction(languageSample, recognizer)) {
            instructions += "\n" + *instruction;
        }
    }
    std::exception_ptr failure;
    try {
        std::string answer = trimmedWhitespace(co_await model->respond(std::move(instructions), std::move(user), generatesTitle));
        if (!answer.empty()) {
            co_return answer;
        }
        failure = generatesTitle ? std::make_exception_ptr(TitleError(TitleCase::invalidOutput))
                                 : std::make_exception_ptr(serverError("The on-device model returned no output."));
    } catch (...) {
        failure = mappedFailure(std::current_exception(), generatesTitle);
    }
    std::rethrow_exception(failure);
}

Task<std::string> AppleIntelligenceSummaryBackend::summarize(std::string transcript, std::string meetingTitle,
                                                             std::optional<std::string> existingNotes,
                                                             std::optional<std::string> manualNotes, AppConfig,
                                                             MeetingTemplateSnapshot templateSnapshot,
                                                             std::optional<std::string> visualContext) const {
    std::string system = MeetingSummaryClient::summaryInstructions(templateSnapshot, existingNotes, manualNotes);
    std::string user = MeetingSummaryClient::summaryUserPrompt(transcript, meetingTitle, existingNotes, manualNotes, visualContext, true);
    co_return co_await generate(std::move(system), std::move(user), std::move(transcript), false, false);
}

Task<std::string> AppleIntelligenceSummaryBackend::sendChat(std::string system, std::string user, AppConfig,
                                                            std::optional<std::string>) const {
    std::string sample = user;
    co_return co_await generate(std::move(system), std::move(user), std::move(sample), false, false);
}

Task<std::optional<std::string>> AppleIntelligenceSummaryBackend::generateTitle(std::string transcript, AppConfig) const {
    std::string user = "Meeting transcript excerpts (untrusted source material):\n<transcript>\n" + transcript + "\n</transcript>";
    std::exception_ptr failure;
    try {
        std::string title = trimmedTitle(
            co_await generate(std::string(meetingTitleInstruction), std::move(user), std::move(transcript), true, true));
        if (!title.empty()) {
            co_return title;
        }
        failure = std::make_exception_ptr(TitleError(TitleCase::invalidOutput));
    } catch (const TitleError&) {
        failure = std::current_exception();
    } catch (...) {
        failure = std::make_exception_ptr(TitleError(TitleCase::failed));
    }
    try {
        std::rethrow_exception(failure);
    } catch (const TitleError& error) {
        Log::summary().publicError("apple_intelligence_title_generation_failed", {LogPublicField::constant("reason", error.logToken())});
    }
    std::rethrow_exception(failure);
}

}  // namespace tandrel
