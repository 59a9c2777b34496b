#include "TandrelApp/TranscriptionCoordinator/MeetingDiarizationOutcome.hpp"

#include <array>
#include <utility>

namespace tandrel {

namespace {

constexpr std::array<std::pair<MeetingDiarizationOutcome::Engine, std::string_view>, 3> engineNames{{
    {MeetingDiarizationOutcome::Engine::offlineCommunity1, "offline-community1"},
    {MeetingDiarizationOutcome::Engine::legacyStreaming, "legacy-streaming"},
    {MeetingDiarizationOutcome::Engine::unavailable, "unavailable"},
}};

}  // namespace

std::string_view MeetingDiarizationOutcome::rawValue(Engine engine)
{
    for (const auto& [value, name] : engineNames) {
        if (value == engine) {
            return name;
        }
    }
    return "unavailable";
}

std::optional<MeetingDiarizationOutcome::Engine> MeetingDiarizationOutcome::engineNamed(std::string_view rawValue)
{
    for (const auto& [value, name] : engineNames) {
        if (name == rawValue) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace tandrel
