#pragma once

#include "MeetingPolicyKit/Detection/DetectionTraceEvent.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace tandrel {

class DetectionJSONObject;

// A stored, named detection scenario with the parameters of the three policies it exercises.
// Every configuration member has its own default, used when its key is missing or null.
struct DetectionTraceFixture {
    static constexpr std::int64_t currentFormatVersion = 1;

    // The candidate resolver's parameter.
    struct ResolverConfig {
        double appAudioSessionIdleTimeout;

        static ResolverConfig defaults();
        friend bool operator==(const ResolverConfig&, const ResolverConfig&) = default;
        static ResolverConfig fromJSON(const DetectionJSONObject& object);
    };

    // The auto-stop tracker's observation parameters.
    struct AutoStopConfig {
        double gracePeriod;
        std::int64_t minConsecutiveMisses;
        std::int64_t fastMinConsecutiveMisses;
        double fastConfirmationWindow;

        static AutoStopConfig defaults();
        friend bool operator==(const AutoStopConfig&, const AutoStopConfig&) = default;
        static AutoStopConfig fromJSON(const DetectionJSONObject& object);
    };

    // The prompt state machine's delays.
    struct PromptConfig {
        double candidateStabilityDelay;
        double weakEvidenceStabilityDelay;
        double browserAutoDismissCooldown;

        static PromptConfig defaults();
        friend bool operator==(const PromptConfig&, const PromptConfig&) = default;
        static PromptConfig fromJSON(const DetectionJSONObject& object);
    };

    std::int64_t formatVersion;  // kept as read; not compared with `currentFormatVersion`
    std::string scenario;
    std::string description;
    ResolverConfig resolverConfig;
    AutoStopConfig autoStopConfig;
    PromptConfig promptConfig;
    std::vector<DetectionTraceEvent> events;  // in scenario order

    friend bool operator==(const DetectionTraceFixture&, const DetectionTraceFixture&) = default;
    static DetectionTraceFixture fromJSON(const DetectionJSONObject& object);
};

// Each throws DetectionRecordEncodingError when a number is not finite.
void to_json(nlohmann::json& json, const DetectionTraceFixture::ResolverConfig& config);
void to_json(nlohmann::json& json, const DetectionTraceFixture::AutoStopConfig& config);
void to_json(nlohmann::json& json, const DetectionTraceFixture::PromptConfig& config);
void to_json(nlohmann::json& json, const DetectionTraceFixture& fixture);

}  // namespace tandrel
