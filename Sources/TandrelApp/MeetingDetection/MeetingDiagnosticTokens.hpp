#pragma once

#include <string_view>

#include "MeetingPolicyKit/Detection/MeetingDetectionTrigger.hpp"
#include "TandrelCore/Foundation/StaticText.hpp"

namespace tandrel {

// The fixed tokens that log lines carry for detection triggers and recording stop reasons (log
// fields take only static text). Stateless.
struct MeetingDiagnosticTokens {
    static StaticText trigger(MeetingDetectionTrigger trigger);
    // A known reason, compared exactly, gives itself; any other text gives "other".
    static StaticText stopReason(std::string_view reason);
};

}  // namespace tandrel
