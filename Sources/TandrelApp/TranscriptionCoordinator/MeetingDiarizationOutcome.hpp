#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "SpeakerDiarizationKit/DiarizationResult.hpp"

namespace tandrel {

// A meeting's system-audio diarization: the result, the engine that produced it and why the
// preferred engine was not used. The stop pipeline stores engine and reason with the meeting.
struct MeetingDiarizationOutcome {
    enum class Engine { offlineCommunity1, legacyStreaming, unavailable };

    std::optional<DiarizationResult> result;  // none when no engine produced one
    Engine engine = Engine::unavailable;
    std::optional<std::string> failureReason;  // none on a clean offline run

    // "offline-community1", "legacy-streaming", "unavailable".
    static std::string_view rawValue(Engine engine);
    // None for any other text.
    static std::optional<Engine> engineNamed(std::string_view rawValue);
};

}  // namespace tandrel
