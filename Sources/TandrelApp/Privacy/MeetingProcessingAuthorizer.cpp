#include "TandrelApp/Privacy/MeetingProcessingAuthorizer.hpp"

#include <algorithm>

#include "TandrelApp/CloudLLMAccess/OpenAICompatibleTransport.hpp"
#include "TandrelApp/Configuration/EgressConsentRecord.hpp"
#include "TandrelApp/Privacy/EgressConsentPolicy.hpp"
#include "TandrelApp/Privacy/MeetingProcessingAuthorizationError.hpp"
#include "TandrelCore/Foundation/URL.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

namespace {

using Authorizer = MeetingProcessingAuthorizer;

std::string configuredBackendID(const AppConfig& config) {
    return config.meetingSummaryBackend.empty() ? std::string("chatgpt") : asciiLowercased(config.meetingSummaryBackend);
}

CustomLLMFormat customFormat(const AppConfig& config) {
    return config.customLLMFormat == "anthropic" ? CustomLLMFormat::anthropic : CustomLLMFormat::openai;
}

// The Ollama base address: the trimmed setting, the default server when blank; none when the
// setting does not parse as an address.
std::optional<std::string> ollamaBaseURL(const AppConfig& config) {
    const std::string typed = trimmedWhitespace(config.ollamaURL);
    if (typed.empty()) {
        return std::string(Authorizer::defaultOllamaBaseURL);
    }
    return URL::fromString(typed) ? std::optional(typed) : std::nullopt;
}

// `base` with the path component "api/chat" appended, before any query.
std::string appendingAPIChat(const std::string& base) {
    const std::size_t schemeEnd = base.find("://");
    const std::size_t pathStart = schemeEnd == std::string::npos ? 0 : base.find_first_of("/?#", schemeEnd + 3);
    const std::size_t tailStart = pathStart == std::string::npos ? std::string::npos : base.find_first_of("?#", pathStart);
    std::string head = base.substr(0, tailStart);
    const std::string tail = tailStart == std::string::npos ? std::string() : base.substr(tailStart);
    if (head.empty() || head.back() != '/') {
        head += '/';
    }
    return head + "api/chat" + tail;
}

Authorizer::ResolvedDestination resolvedAt(std::string backendID, const std::optional<std::string>& url) {
    return {std::move(backendID), MeetingProcessingDestination::classify(url),
            url ? MeetingProcessingOrigin::fromURL(*url) : std::nullopt};
}

Authorizer::ResolvedDestination titleDestination() {
    return {"apple_intelligence", MeetingProcessingDestination::inProcessLocal("apple_intelligence"), std::nullopt};
}

bool isSubset(const std::set<MeetingProcessingDataClass>& inner, const std::set<MeetingProcessingDataClass>& outer) {
    return std::includes(outer.begin(), outer.end(), inner.begin(), inner.end());
}

}  // namespace

std::optional<std::string> MeetingProcessingAuthorizer::destinationURL(const AppConfig& config) {
    const std::string id = configuredBackendID(config);
    if (id == "local_llm" || id == "apple_intelligence") {
        return std::nullopt;
    }
    if (id == "chatgpt") {
        return std::string(chatGPTWhamURL);
    }
    if (id == "openrouter") {
        return std::string(openRouterURL);
    }
    if (id == "ollama") {
        return ollamaBaseURL(config);
    }
    if (id == "lmstudio") {
        return OpenAICompatibleTransport::resolveLMStudioURL(config);
    }
    if (id == "custom_llm") {
        return OpenAICompatibleTransport::resolveCustomLLMURL(config, customFormat(config));
    }
    return std::string(openAIResponsesURL);
}

MeetingProcessingAuthorizer::ResolvedDestination MeetingProcessingAuthorizer::destination(const AppConfig& config) {
    const std::string id = configuredBackendID(config);
    if (id == "local_llm" || id == "apple_intelligence") {
        return {id, MeetingProcessingDestination::inProcessLocal(id), std::nullopt};
    }
    const std::optional<std::string> url = destinationURL(config);
    if (id == "custom_llm" && trimmedWhitespace(config.customLLMURL).empty()) {
        // The default endpoint gives an origin, but nobody chose it: unknown, never authorised.
        auto resolved = resolvedAt(id, url);
        resolved.destination = MeetingProcessingDestination::unknown();
        return resolved;
    }
    const bool known = id == "chatgpt" || id == "openrouter" || id == "ollama" || id == "lmstudio" || id == "custom_llm";
    return resolvedAt(known ? id : std::string("openai"), url);
}

std::optional<std::string> MeetingProcessingAuthorizer::transportEndpoint(const AppConfig& config, const std::string& backendID,
                                                                          MeetingProcessingOperation operation) {
    if (backendID == "local_llm" || backendID == "apple_intelligence") {
        return std::nullopt;
    }
    if (backendID == "chatgpt") {
        return std::string(chatGPTWhamURL);
    }
    if (backendID == "openrouter") {
        return std::string(openRouterURL);
    }
    if (backendID == "ollama") {
        const auto base = ollamaBaseURL(config);
        return base ? std::optional(appendingAPIChat(*base)) : std::nullopt;
    }
    if (backendID == "lmstudio") {
        return OpenAICompatibleTransport::resolveLMStudioURL(config);
    }
    if (backendID == "custom_llm") {
        return OpenAICompatibleTransport::resolveCustomLLMURL(config, customFormat(config));
    }
    return std::string(operation == MeetingProcessingOperation::summary ? openAIResponsesURL : openAIChatCompletionsURL);
}

bool MeetingProcessingAuthorizer::manualTriggerSupports(MeetingProcessingTrigger trigger, MeetingProcessingOperation operation) {
    using Operation = MeetingProcessingOperation;
    switch (trigger) {
    case MeetingProcessingTrigger::manualGenerate:
    case MeetingProcessingTrigger::manualApplyTemplate:
        return operation == Operation::title || operation == Operation::summary || operation == Operation::speakerInference;
    case MeetingProcessingTrigger::manualCleanup:
        return operation == Operation::cleanup;
    case MeetingProcessingTrigger::manualRename:
        return operation == Operation::title;
    default:
        return false;
    }
}

bool MeetingProcessingAuthorizer::remoteConsentAllows(const MeetingProcessingRequest& request, const AppConfig& config,
                                                      const ResolvedDestination& resolved) {
    if (!resolved.destination.isNotLocal()) {
        return true;
    }
    const auto fingerprint = EgressConsentPolicy::meetingDestination(config);
    if (!fingerprint || !config.meetingTranscriptEgressConsent ||
        !config.meetingTranscriptEgressConsent->authorizes(EgressConsentPolicy::meetingTextDataClasses(), *fingerprint)) {
        return false;
    }
    if (request.dataClasses.contains(MeetingProcessingDataClass::visualContext)) {
        return EgressConsentPolicy::meetingVisualContextAuthorized(config);
    }
    return true;
}

MeetingProcessingAuthorizationDecision MeetingProcessingAuthorizer::authorize(const MeetingProcessingRequest& request,
                                                                              const AppConfig& config) {
    using Reason = MeetingProcessingDenialReason;
    const bool isTitle = request.operation == MeetingProcessingOperation::title;
    const ResolvedDestination resolved = isTitle ? titleDestination() : destination(config);
    bool consentStep = true;
    if (isManual(request.trigger)) {
        if (!manualTriggerSupports(request.trigger, request.operation)) {
            return {Reason::invalidManualOperation};
        }
    } else if (isTitle && resolved == titleDestination()) {
        consentStep = false;  // titles are made in the application whatever the policy says
    } else {
        const std::string& policy = config.meetingAutoNotesPolicy;
        if (policy == "off") {
            return {Reason::automaticProcessingOff};
        }
        if (policy != "always" && resolved.destination.isNotLocal()) {
            return {Reason::destinationNotProvenLocal};
        }
    }
    if (consentStep && !remoteConsentAllows(request, config, resolved)) {
        if (request.dataClasses.contains(MeetingProcessingDataClass::visualContext)) {
            return {EgressConsentPolicy::meetingVisualContextAuthorized(config) ? Reason::transcriptConsentRequired
                                                                               : Reason::visualContextConsentRequired};
        }
        return {Reason::transcriptConsentRequired};
    }
    const auto endpointURL = transportEndpoint(config, resolved.backendID, request.operation);
    return {MeetingProcessingAuthorization{request, resolved.backendID, resolved.destination, resolved.transportOrigin,
                                           endpointURL ? EgressDestinationFingerprint::canonicalEndpoint(*endpointURL) : std::nullopt}};
}

void MeetingProcessingAuthorization::validate(MeetingProcessingOperation operation,
                                              const std::set<MeetingProcessingDataClass>& requiredDataClasses,
                                              const AppConfig& config) const {
    using Code = MeetingProcessingAuthorizationError::Code;
    if (operation != request.operation) {
        throw MeetingProcessingAuthorizationError(Code::operationMismatch);
    }
    if (!isSubset(requiredDataClasses, request.dataClasses)) {
        throw MeetingProcessingAuthorizationError(Code::dataClassNotAuthorized);
    }
    const auto fresh = MeetingProcessingAuthorizer::authorize({request.trigger, operation, request.dataClasses}, config);
    const MeetingProcessingAuthorization* granted = fresh.authorization();
    if (granted == nullptr) {
        throw MeetingProcessingAuthorizationError(Code::authorizationNoLongerPermitted);
    }
    if (granted->backendID != backendID || granted->destination != destination || granted->transportOrigin != transportOrigin ||
        granted->transportEndpoint != transportEndpoint) {
        throw MeetingProcessingAuthorizationError(Code::destinationChanged);
    }
}

void MeetingProcessingAuthorization::validateForChatDispatch() const {
    if (request.operation != MeetingProcessingOperation::cleanup && request.operation != MeetingProcessingOperation::speakerInference) {
        throw MeetingProcessingAuthorizationError(MeetingProcessingAuthorizationError::Code::operationMismatch);
    }
}

}  // namespace tandrel
