#pragma once

#include <optional>
#include <string_view>

#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

namespace tandrel {

// Which file of a stopping meeting a stop-job medium is; stored as its raw text. Stored media rows
// are read in raw-text order, which differs from the order of the cases.
enum class MeetingStopMediaRole { lastMicChunk, lastSystemChunk, rawMic, systemAudio, retainedAudio };

template <>
struct RawValueCases<MeetingStopMediaRole> {
    static constexpr RawValueTable<MeetingStopMediaRole, 5> table{{
        {MeetingStopMediaRole::lastMicChunk, "last_mic_chunk"},
        {MeetingStopMediaRole::lastSystemChunk, "last_system_chunk"},
        {MeetingStopMediaRole::rawMic, "raw_mic"},
        {MeetingStopMediaRole::systemAudio, "system_audio"},
        {MeetingStopMediaRole::retainedAudio, "retained_audio"},
    }};
};

inline constexpr auto allMeetingStopMediaRoles = allCases<MeetingStopMediaRole>();

// The case whose raw text is exactly `raw` (case-sensitive); absent for any other text.
template <>
constexpr std::optional<MeetingStopMediaRole> fromRawValue<MeetingStopMediaRole>(std::string_view raw) {
    return caseWithRawValue<MeetingStopMediaRole>(raw);
}

}  // namespace tandrel
