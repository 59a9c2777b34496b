#include "TandrelApp/Summaries/MeetingSummaryClient.hpp"

#include "MeetingPolicyKit/Speakers/TranscriptCleanupChunker.hpp"
#include "PrivacyFilterKit/CloudEgressPrivacyError.hpp"
#include "PrivacyFilterKit/PrivacyLabel.hpp"
#include "TandrelApp/Privacy/MeetingProcessingAuthorizationError.hpp"
#include "TandrelApp/Summaries/AppleIntelligenceTitleGenerationError.hpp"
#include "TandrelApp/Summaries/MeetingProcessingAuthorizationScope.hpp"
#include "TandrelApp/Summaries/MeetingSummaryPrivacy.hpp"
#include "TandrelApp/Summaries/SummaryBackendCatalog.hpp"
#include "TandrelApp/Summaries/SummaryText.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

using Operation = MeetingProcessingOperation;
using DataClass = MeetingProcessingDataClass;
using AuthorizationCode = MeetingProcessingAuthorizationError::Code;

using summary_text::isBlank;

// Notes keep account numbers and secrets as placeholders; everything else is put back.
const std::set<PrivacyLabel>& summaryRestoredLabels() {
    static const std::set<PrivacyLabel> labels{PrivacyLabel::privateAddress, PrivacyLabel::privateEmail, PrivacyLabel::privatePerson,
                                               PrivacyLabel::privatePhone,   PrivacyLabel::privateURL,   PrivacyLabel::privateDate};
    return labels;
}

const std::set<PrivacyLabel>& allLabels() {
    static const std::set<PrivacyLabel> labels(allPrivacyLabelCases.begin(), allPrivacyLabelCases.end());
    return labels;
}

[[noreturn]] void placeholderContractViolated() {
    throw CloudEgressPrivacyError(CloudEgressPrivacyError::Code::placeholderContractViolated);
}

std::string restored(const CloudEgressPrivacyProjection& projection, const std::string& answer, PrivacyRestorationMode mode,
                     const std::set<PrivacyLabel>& labels) {
    try {
        return projection.session->restore(answer, mode, labels);
    } catch (...) {
        placeholderContractViolated();
    }
}

// The configuration the request is checked against: the live one when a provider is given.
Task<AppConfig> liveCheck(AppConfig config, MeetingProcessingConfigProvider currentConfig, MeetingProcessingAuthorization authorization,
                          Operation operation, std::set<DataClass> dataClasses) {
    if (currentConfig) {
        std::optional<AppConfig> live = co_await currentConfig();
        if (!live) {
            throw MeetingProcessingAuthorizationError(AuthorizationCode::authorizationNoLongerPermitted);
        }
        config = std::move(*live);
    }
    authorization.validate(operation, dataClasses, config);
    co_return config;
}

SummaryBackend chosenBackend(const AppConfig& live, const SummaryBackend& adapterOverride,
                             const MeetingProcessingAuthorization& authorization) {
    SummaryBackend backend = adapterOverride;
    if (!backend) {
        const std::string id = live.meetingSummaryBackend.empty() ? std::string("chatgpt") : asciiLowercased(live.meetingSummaryBackend);
        backend = MeetingSummaryClient::adapter(id, live);
        if (!backend) {
            backend = SummaryBackendCatalog::make("openai");
        }
    }
    if (backend->id() != authorization.backendID) {
        throw MeetingProcessingAuthorizationError(AuthorizationCode::adapterMismatch);
    }
    return backend;
}

// The backend call with the authorization, the live validator and the dispatch permit bound.
template <class R>
Task<R> scoped(const MeetingProcessingAuthorization& authorization, const MeetingProcessingConfigProvider& currentConfig,
               std::optional<CloudEgressPrivacyProjection> projection, Task<R> call) {
    return MeetingProcessingAuthorizationScope::withAuthorization(
        authorization, MeetingSummaryClient::withProviderScopes(authorization, currentConfig, std::move(projection), std::move(call)));
}

std::optional<std::string> projectedOr(const std::optional<std::string>& projected, const std::optional<std::string>& original) {
    return projected ? projected : original;
}

}  // namespace

SummaryBackend MeetingSummaryClient::adapter(const std::string& backendID, const AppConfig&) {
    static constexpr const char* ids[] = {"chatgpt", "openrouter", "ollama", "lmstudio", "local_llm", "apple_intelligence",
                                          "custom_llm", "openai"};
    for (const char* id : ids) {
        if (backendID == id) {
            return SummaryBackendCatalog::make(id);
        }
    }
    return nullptr;
}

Task<std::string> MeetingSummaryClient::summarize(std::string transcript, std::string meetingTitle, AppConfig config,
                                                  MeetingProcessingAuthorization authorization, MeetingTemplateSnapshot templateSnapshot,
                                                  std::optional<std::string> existingNotes,
                                                  std::optional<std::string> manualNotesToRetain,
                                                  std::optional<std::string> visualContext, MeetingProcessingConfigProvider currentConfig,
                                                  SummaryBackend adapterOverride, CloudEgressPrivacyGateway privacyGateway) {
    std::set<DataClass> classes{DataClass::transcript};
    if (!isBlank(existingNotes)) {
        classes.insert(DataClass::existingNotes);
    }
    if (!isBlank(manualNotesToRetain)) {
        classes.insert(DataClass::manualNotes);
    }
    if (!isBlank(visualContext)) {
        classes.insert(DataClass::visualContext);
    }
    authorization.validate(Operation::summary, classes, config);
    Task<AppConfig> firstCheck = liveCheck(config, currentConfig, authorization, Operation::summary, classes);
    AppConfig live = co_await firstCheck;
    SummaryBackend backend = chosenBackend(live, adapterOverride, authorization);

    std::optional<MeetingSummaryPrivacy::SummaryInputs> projected;
    if (authorization.destination.isNotLocal()) {
        // g++ 12 mishandles temporaries built inside a co_await operand: each task is made first.
        MeetingSummaryPrivacy::SummarySource source{transcript, meetingTitle, templateSnapshot, existingNotes, manualNotesToRetain,
                                                    visualContext};
        Task<MeetingSummaryPrivacy::SummaryInputs> projection = MeetingSummaryPrivacy::projectSummary(std::move(source), privacyGateway);
        projected = co_await projection;
        // The filter may have taken long: read the live configuration once more.
        Task<AppConfig> secondCheck = liveCheck(config, currentConfig, authorization, Operation::summary, classes);
        live = co_await secondCheck;
        backend = chosenBackend(live, adapterOverride, authorization);
    }

    std::string answer;
    if (projected) {
        Task<std::string> call = scoped(authorization, currentConfig, projected->projection,
                                        backend->summarize(projected->transcript, projected->meetingTitle,
                                                           projectedOr(projected->existingNotes, existingNotes),
                                                           projectedOr(projected->manualNotes, manualNotesToRetain), live,
                                                           projected->templateSnapshot,
                                                           projectedOr(projected->visualContext, visualContext)));
        answer = co_await call;
        answer = restored(projected->projection, answer, PrivacyRestorationMode::exactKnownOnly, summaryRestoredLabels());
    } else {
        Task<std::string> call = scoped(authorization, currentConfig, std::nullopt,
                                        backend->summarize(transcript, meetingTitle, existingNotes, manualNotesToRetain, live,
                                                           templateSnapshot, visualContext));
        answer = co_await call;
    }
    co_return notesByRetainingManualNotes(answer, manualNotesToRetain);
}

Task<std::optional<std::string>> MeetingSummaryClient::generateTitle(std::string transcript, AppConfig config,
                                                                     MeetingProcessingAuthorization authorization,
                                                                     std::set<MeetingProcessingDataClass> sourceDataClasses,
                                                                     MeetingProcessingConfigProvider currentConfig,
                                                                     SummaryBackend adapterOverride, SummaryBackend localFallbackAdapter) {
    authorization.validate(Operation::title, sourceDataClasses, config);
    Task<AppConfig> check = liveCheck(config, currentConfig, authorization, Operation::title, sourceDataClasses);
    const AppConfig live = co_await check;
    const std::string input = titleTranscriptExcerpt(transcript, titleExcerptSegmentLength);
    const SummaryBackend primary = adapterOverride ? adapterOverride : SummaryBackendCatalog::make("apple_intelligence");
    if (primary->id() != authorization.backendID) {
        throw MeetingProcessingAuthorizationError(AuthorizationCode::adapterMismatch);
    }

    std::exception_ptr primaryError;
    try {
        Task<std::optional<std::string>> attempt =
            MeetingProcessingAuthorizationScope::withAuthorization(authorization, primary->generateTitle(input, live));
        const std::optional<std::string> title = co_await attempt;
        if (const auto validated = validatedGeneratedTitle(title)) {
            Log::meeting().publicNotice("title_generated", {LogPublicField::constant("source", "apple")});
            co_return validated;
        }
        if (title) {
            Log::summary().publicError("apple_intelligence_title_generation_failed", {LogPublicField::constant("reason", "invalid_output")});
            primaryError = std::make_exception_ptr(
                AppleIntelligenceTitleGenerationError(AppleIntelligenceTitleGenerationError::Case::invalidOutput));
        }
    } catch (...) {
        primaryError = std::current_exception();
    }

    const SummaryBackend fallback = localFallbackAdapter ? localFallbackAdapter : SummaryBackendCatalog::make("local_llm");
    std::optional<std::string> fallbackTitle;
    try {
        Task<std::optional<std::string>> attempt =
            MeetingProcessingAuthorizationScope::withAuthorization(authorization, fallback->generateTitle(input, live));
        fallbackTitle = validatedGeneratedTitle(co_await attempt);
    } catch (...) {
        fallbackTitle.reset();  // the fallback's own failure is never reported
    }
    if (fallbackTitle) {
        Log::meeting().publicNotice("title_fallback_used");
        Log::meeting().publicNotice("title_generated", {LogPublicField::constant("source", "local_fallback")});
        co_return fallbackTitle;
    }
    if (primaryError) {
        std::rethrow_exception(primaryError);
    }
    co_return std::nullopt;
}

Task<std::string> MeetingSummaryClient::cleanTranscript(std::string transcript, AppConfig config,
                                                        MeetingProcessingAuthorization authorization,
                                                        MeetingProcessingConfigProvider currentConfig, SummaryBackend adapterOverride,
                                                        CloudEgressPrivacyGateway privacyGateway) {
    const std::set<DataClass> classes{DataClass::transcript};
    authorization.validate(Operation::cleanup, classes, config);
    const std::vector<std::string> chunks = TranscriptCleanupChunker::chunks(transcript, cleanupChunkLength);
    // One operation and one session for every chunk: entities found early are recognised later.
    const auto operation = authorization.destination.isNotLocal() ? privacyGateway.makeOperation() : nullptr;
    std::string repaired;
    for (std::size_t index = 0; index < chunks.size(); ++index) {
        std::string user = chunks[index];
        std::optional<CloudEgressPrivacyProjection> projection;
        if (operation) {
            // g++ 12 mishandles braced lists inside a co_await operand: build the fields first.
            std::vector<CloudEgressPrivacyField> fields;
            fields.push_back(CloudEgressPrivacyField{std::string("chat_user"), chunks[index]});
            projection = co_await operation->project(std::move(fields));
            const auto field = projection->projection.field("chat_user");
            if (!field) {
                throw CloudEgressPrivacyError(CloudEgressPrivacyError::Code::missingProjectedField);
            }
            user = field->text;
        }
        Task<std::string> chat = sendChat(cleanupSystemText, user, config, authorization, Operation::cleanup, classes, currentConfig,
                                          adapterOverride, projection, std::nullopt);
        std::string answer = co_await chat;
        if (projection) {
            try {
                projection->projection.placeholderManifest.validate(answer, PrivacyPlaceholderValidationMode::exactSequence);
            } catch (...) {
                placeholderContractViolated();
            }
            answer = restored(*projection, answer, PrivacyRestorationMode::exact, allLabels());
        }
        if (index > 0) {
            repaired += '\n';
        }
        repaired += answer;
    }
    co_return repaired;
}

Task<std::string> MeetingSummaryClient::inferSpeakerNames(std::string prompt, AppConfig config, MeetingProcessingAuthorization authorization,
                                                          MeetingProcessingConfigProvider currentConfig, SummaryBackend adapterOverride,
                                                          CloudEgressPrivacyGateway privacyGateway) {
    const std::set<DataClass> classes{DataClass::transcript, DataClass::calendarAttendees};
    authorization.validate(Operation::speakerInference, classes, config);
    std::string user = prompt;
    std::optional<CloudEgressPrivacyProjection> projection;
    if (authorization.destination.isNotLocal()) {
        Task<MeetingSummaryPrivacy::ChatInput> projecting = MeetingSummaryPrivacy::projectChat(prompt, privacyGateway.makeOperation());
        MeetingSummaryPrivacy::ChatInput input = co_await projecting;
        user = std::move(input.user);
        projection = std::move(input.projection);
    }
    Task<std::string> chat = sendChat(speakerInferenceSystemText, user, config, authorization, Operation::speakerInference, classes,
                                      currentConfig, adapterOverride, projection, std::nullopt);
    std::string answer = co_await chat;
    if (projection) {
        answer = restored(*projection, answer, PrivacyRestorationMode::exact, allLabels());
    }
    co_return answer;
}

Task<std::string> MeetingSummaryClient::sendChat(std::string system, std::string user, AppConfig config,
                                                 MeetingProcessingAuthorization authorization, MeetingProcessingOperation operation,
                                                 std::set<MeetingProcessingDataClass> requiredDataClasses,
                                                 MeetingProcessingConfigProvider currentConfig, SummaryBackend adapterOverride,
                                                 std::optional<CloudEgressPrivacyProjection> privacyProjection,
                                                 std::optional<std::string> modelOverride) {
    Task<AppConfig> check = liveCheck(config, currentConfig, authorization, operation, requiredDataClasses);
    const AppConfig live = co_await check;
    authorization.validateForChatDispatch();
    const SummaryBackend backend = chosenBackend(live, adapterOverride, authorization);
    if (operation == Operation::cleanup) {
        const std::string model = trimmedWhitespace(live.meetingCleanupModel);
        modelOverride = model.empty() ? std::nullopt : std::optional(model);
    }
    Task<std::string> call = scoped(authorization, currentConfig, std::move(privacyProjection),
                                    backend->sendChat(std::move(system), std::move(user), live, std::move(modelOverride)));
    co_return co_await call;
}

}  // namespace tandrel
