#include "TandrelApp/Privacy/EgressConsentPolicy.hpp"

#include "TandrelApp/Privacy/MeetingEgressDestination.hpp"
#include "TandrelCore/Foundation/UUIDText.hpp"

namespace tandrel {

namespace {

bool isLocal(const MeetingEgressDestination& destination) {
    return destination.kind == MeetingEgressDestination::Kind::inProcessLocal ||
           destination.kind == MeetingEgressDestination::Kind::loopback;
}

bool authorizedLocallyOrBy(const AppConfig& config, const std::optional<EgressConsentRecord>& record,
                           const std::set<EgressDataClass>& classes) {
    if (isLocal(MeetingEgressDestination::resolve(config))) {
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
    const auto destination = MeetingEgressDestination::resolve(config);
    if (destination.kind != MeetingEgressDestination::Kind::remote || !destination.url) {
        return std::nullopt;
    }
    const auto endpoint = EgressDestinationFingerprint::canonicalEndpoint(*destination.url);
    if (!endpoint) {
        return std::nullopt;
    }
    EgressDestinationFingerprint fingerprint{EgressDestinationFingerprint::currentSchemaVersion, destination.backendID,
                                             *endpoint, destination.wireFormat};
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
            EgressDestinationFingerprint::canonicalEndpoint(MeetingEgressDestination::chatGPTResponsesURL).value_or(""),
            "wham-responses-v1"};
}

bool EgressConsentPolicy::computerUseAuthorized(const AppConfig& config) {
    return config.computerUseEgressConsent &&
           config.computerUseEgressConsent->authorizes(computerUseDataClasses(), computerUseDestination());
}

}  // namespace tandrel
