#include "TandrelApp/Privacy/EgressConsentPolicy.hpp"

#include "TandrelApp/Privacy/MeetingProcessingAuthorizer.hpp"
#include "TandrelCore/Foundation/UUIDText.hpp"

namespace tandrel {

namespace {

bool isLocal(const MeetingProcessingDestination& destination) { return !destination.isNotLocal(); }

// The protocol a meeting backend speaks at its destination: part of what a consent names.
std::string wireFormat(const std::string& backendID, const AppConfig& config) {
    if (backendID == "chatgpt") {
        return "wham-responses-v1";
    }
    if (backendID == "ollama") {
        return "ollama-chat-v1";
    }
    if (backendID == "custom_llm" && config.customLLMFormat == "anthropic") {
        return "anthropic-messages-v1";
    }
    if (backendID == "openrouter" || backendID == "lmstudio" || backendID == "custom_llm") {
        return "openai-chat-completions-v1";
    }
    return "openai-responses-v1";
}

bool authorizedLocallyOrBy(const AppConfig& config, const std::optional<EgressConsentRecord>& record,
                           const std::set<EgressDataClass>& classes) {
    if (isLocal(MeetingProcessingAuthorizer::destination(config).destination)) {
        return true;
    }
    const auto fingerprint = EgressConsentPolicy::meetingDestination(config);
    return fingerprint && record && record->authorizes(classes, *fingerprint);
}

}  // namespace

std::set<EgressDataClass> EgressConsentPolicy::meetingTextDataClasses() {
    return {EgressDataClass::meetingTranscript, EgressDataClass::meetingNotesAndMetadata};
}

std::optional<EgressDestinationFingerprint> EgressConsentPolicy::meetingDestination(const AppConfig& config) {
    const auto resolved = MeetingProcessingAuthorizer::destination(config);
    const auto url = MeetingProcessingAuthorizer::destinationURL(config);
    if (!resolved.destination.isRemote() || !url) {
        return std::nullopt;
    }
    const auto endpoint = EgressDestinationFingerprint::canonicalEndpoint(*url);
    if (!endpoint) {
        return std::nullopt;
    }
    EgressDestinationFingerprint fingerprint{EgressDestinationFingerprint::currentSchemaVersion, resolved.backendID,
                                             *endpoint, wireFormat(resolved.backendID, config)};
    if (!fingerprint.isWellFormedAndCurrent()) {
        return std::nullopt;
    }
    return fingerprint;
}

bool EgressConsentPolicy::meetingTranscriptAuthorized(const AppConfig& config) {
    return authorizedLocallyOrBy(config, config.meetingTranscriptEgressConsent, meetingTextDataClasses());
}

bool EgressConsentPolicy::meetingVisualContextAuthorized(const AppConfig& config) {
    return authorizedLocallyOrBy(config, config.meetingVisualContextEgressConsent, {EgressDataClass::meetingVisualContext});
}

std::optional<EgressConsentRecord> EgressConsentPolicy::meetingConsentRecord(const AppConfig& config,
                                                                             std::set<EgressDataClass> dataClasses) {
    const auto fingerprint = meetingDestination(config);
    if (!fingerprint) {
        return std::nullopt;
    }
    if (dataClasses.contains(EgressDataClass::meetingTranscript)) {
        dataClasses.insert(EgressDataClass::meetingNotesAndMetadata);
    }
    return EgressConsentRecord{EgressConsentRecord::currentSchemaVersion, newUUIDText(), *fingerprint, std::move(dataClasses)};
}

std::set<EgressDataClass> EgressConsentPolicy::computerUseDataClasses() {
    return {EgressDataClass::computerUseCommand, EgressDataClass::computerUseWindowIdentity,
            EgressDataClass::computerUseAccessibility, EgressDataClass::computerUseSelectedText,
            EgressDataClass::computerUseOutcomeMetadata};
}

EgressDestinationFingerprint EgressConsentPolicy::computerUseDestination() {
    return {EgressDestinationFingerprint::currentSchemaVersion, "chatgpt",
            EgressDestinationFingerprint::canonicalEndpoint(MeetingProcessingAuthorizer::chatGPTWhamURL).value_or(""),
            "wham-responses-v1"};
}

bool EgressConsentPolicy::computerUseAuthorized(const AppConfig& config) {
    return config.computerUseEgressConsent &&
           config.computerUseEgressConsent->authorizes(computerUseDataClasses(), computerUseDestination());
}

}  // namespace tandrel
