#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tandrel {

// Which file of a stopping meeting a stop-job medium is; stored as its raw text. Stored media rows
// are read in raw-text order, which differs from the order of the cases.
enum class MeetingStopMediaRole { lastMicChunk, lastSystemChunk, rawMic, systemAudio, retainedAudio };

inline constexpr std::array<MeetingStopMediaRole, 5> allMeetingStopMediaRoles = {
    MeetingStopMediaRole::lastMicChunk, MeetingStopMediaRole::lastSystemChunk, MeetingStopMediaRole::rawMic,
    MeetingStopMediaRole::systemAudio, MeetingStopMediaRole::retainedAudio};

constexpr std::string_view rawValue(MeetingStopMediaRole value) {
    switch (value) {
        case MeetingStopMediaRole::lastMicChunk: return "last_mic_chunk";
        case MeetingStopMediaRole::lastSystemChunk: return "last_system_chunk";
        case MeetingStopMediaRole::rawMic: return "raw_mic";
        case MeetingStopMediaRole::systemAudio: return "system_audio";
        case MeetingStopMediaRole::retainedAudio: return "retained_audio";
    }
    return {};
}

template <typename Enum>
std::optional<Enum> fromRawValue(std::string_view raw);

// The case whose raw text is exactly `raw` (case-sensitive); absent for any other text.
template <>
constexpr std::optional<MeetingStopMediaRole> fromRawValue<MeetingStopMediaRole>(std::string_view raw) {
    if (raw == "last_mic_chunk") return MeetingStopMediaRole::lastMicChunk;
    if (raw == "last_system_chunk") return MeetingStopMediaRole::lastSystemChunk;
    if (raw == "raw_mic") return MeetingStopMediaRole::rawMic;
    if (raw == "system_audio") return MeetingStopMediaRole::systemAudio;
    if (raw == "retained_audio") return MeetingStopMediaRole::retainedAudio;
    return std::nullopt;
}

}  // namespace tandrel
