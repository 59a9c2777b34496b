#include "MeetingPolicyKit/Detection/DetectionTraceFixture.hpp"

#include "MeetingPolicyKit/Detection/DetectionJSONEncoding.hpp"
#include "MeetingPolicyKit/Detection/DetectionJSONObject.hpp"

namespace tandrel {

using Fixture = DetectionTraceFixture;

Fixture::ResolverConfig Fixture::ResolverConfig::defaults() { return ResolverConfig{.appAudioSessionIdleTimeout = 10}; }

Fixture::ResolverConfig Fixture::ResolverConfig::fromJSON(const DetectionJSONObject& object) {
    return ResolverConfig{
        .appAudioSessionIdleTimeout =
            object.valueOr("appAudioSessionIdleTimeout", defaults().appAudioSessionIdleTimeout),
    };
}

Fixture::AutoStopConfig Fixture::AutoStopConfig::defaults() {
    return AutoStopConfig{
        .gracePeriod = 120,
        .minConsecutiveMisses = 3,
        .fastMinConsecutiveMisses = 2,
        .fastConfirmationWindow = 2,
    };
}

Fixture::AutoStopConfig Fixture::AutoStopConfig::fromJSON(const DetectionJSONObject& object) {
    const auto fallback = defaults();
    return AutoStopConfig{
        .gracePeriod = object.valueOr("gracePeriod", fallback.gracePeriod),
        .minConsecutiveMisses = object.valueOr("minConsecutiveMisses", fallback.minConsecutiveMisses),
        .fastMinConsecutiveMisses = object.valueOr("fastMinConsecutiveMisses", fallback.fastMinConsecutiveMisses),
        .fastConfirmationWindow = object.valueOr("fastConfirmationWindow", fallback.fastConfirmationWindow),
    };
}

Fixture::PromptConfig Fixture::PromptConfig::defaults() {
    return PromptConfig{
        .candidateStabilityDelay = 1.0,
        .weakEvidenceStabilityDelay = 2.5,
        .browserAutoDismissCooldown = 120,
    };
}

Fixture::PromptConfig Fixture::PromptConfig::fromJSON(const DetectionJSONObject& object) {
    const auto fallback = defaults();
    return PromptConfig{
        .candidateStabilityDelay = object.valueOr("candidateStabilityDelay", fallback.candidateStabilityDelay),
        .weakEvidenceStabilityDelay =
            object.valueOr("weakEvidenceStabilityDelay", fallback.weakEvidenceStabilityDelay),
        .browserAutoDismissCooldown =
            object.valueOr("browserAutoDismissCooldown", fallback.browserAutoDismissCooldown),
    };
}

Fixture Fixture::fromJSON(const DetectionJSONObject& object) {
    return Fixture{
        .formatVersion = object.valueOr("formatVersion", currentFormatVersion),
        .scenario = object.required<std::string>("scenario"),
        .description = object.required<std::string>("description"),
        .resolverConfig = object.valueOr("resolverConfig", ResolverConfig::defaults()),
        .autoStopConfig = object.valueOr("autoStopConfig", AutoStopConfig::defaults()),
        .promptConfig = object.valueOr("promptConfig", PromptConfig::defaults()),
        .events = object.required<std::vector<DetectionTraceEvent>>("events"),
    };
}

void to_json(nlohmann::json& json, const Fixture::ResolverConfig& config) {
    json = nlohmann::json{
        {"appAudioSessionIdleTimeout", finiteJSONNumber(config.appAudioSessionIdleTimeout, "appAudioSessionIdleTimeout")},
    };
}

void to_json(nlohmann::json& json, const Fixture::AutoStopConfig& config) {
    json = nlohmann::json{
        {"gracePeriod", finiteJSONNumber(config.gracePeriod, "gracePeriod")},
        {"minConsecutiveMisses", config.minConsecutiveMisses},
        {"fastMinConsecutiveMisses", config.fastMinConsecutiveMisses},
        {"fastConfirmationWindow", finiteJSONNumber(config.fastConfirmationWindow, "fastConfirmationWindow")},
    };
}

void to_json(nlohmann::json& json, const Fixture::PromptConfig& config) {
    json = nlohmann::json{
        {"candidateStabilityDelay", finiteJSONNumber(config.candidateStabilityDelay, "candidateStabilityDelay")},
        {"weakEvidenceStabilityDelay",
         finiteJSONNumber(config.weakEvidenceStabilityDelay, "weakEvidenceStabilityDelay")},
        {"browserAutoDismissCooldown",
         finiteJSONNumber(config.browserAutoDismissCooldown, "browserAutoDismissCooldown")},
    };
}

void to_json(nlohmann::json& json, const Fixture& fixture) {
    json = nlohmann::json{
        {"formatVersion", fixture.formatVersion},
        {"scenario", fixture.scenario},
        {"description", fixture.description},
        {"resolverConfig", fixture.resolverConfig},
        {"autoStopConfig", fixture.autoStopConfig},
        {"promptConfig", fixture.promptConfig},
        {"events", fixture.events},
    };
}

}  // namespace tandrel
