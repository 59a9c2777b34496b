#pragma once

#include <cstdint>
#include <optional>

#include "TandrelCore/Date.hpp"

namespace tandrel {

// Times as the voice-note, stop-job and outbox records store them: whole milliseconds since 1970,
// limited to the years 1 to 9999 so that every stored time has a four-digit year.
class VoiceNoteStorageDate {
public:
    // Rounded to the nearest millisecond, halves away from zero; absent when not finite or out of range.
    static std::optional<std::int64_t> milliseconds(Date date);
    // The date rebuilt from its milliseconds, so that it survives a round trip through storage.
    static std::optional<Date> normalized(Date date);
};

}  // namespace tandrel
