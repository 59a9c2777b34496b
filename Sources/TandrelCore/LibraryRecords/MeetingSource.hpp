#pragma once

#include <optional>
#include <string_view>

#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

namespace tandrel {

// How a meeting came into the library.
enum class MeetingSource { meeting, audioImport };

constexpr std::string_view rawValue(MeetingSource source) {
    return source == MeetingSource::audioImport ? "audio_import" : "meeting";
}

template <>
constexpr std::optional<MeetingSource> fromRawValue<MeetingSource>(std::string_view raw) {
    if (raw == "meeting") return MeetingSource::meeting;
    if (raw == "audio_import") return MeetingSource::audioImport;
    return std::nullopt;
}

}  // namespace tandrel
