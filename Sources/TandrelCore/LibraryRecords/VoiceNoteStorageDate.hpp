#pragma once

#include <cstdint>
#include <optional>

#include "TandrelCore/Foundation/Date.hpp"

namespace tandrel {

// The storage form of every numeric instant in the library: whole milliseconds since 1970.
struct VoiceNoteStorageDate {
    // The first millisecond of the year 1 and the first of the year 10000 (exclusive), in UTC.
    static constexpr std::int64_t kEarliestMilliseconds = -62135769600000;
    static constexpr std::int64_t kEndMilliseconds = 253402300800000;

    // Seconds times 1000, rounded to the nearest integer with halves away from zero; absent when
    // that is not finite or lies outside the years 1 to 9999.
    static std::optional<std::int64_t> milliseconds(Date date);
    // The date rebuilt from its milliseconds, so that it survives a round trip through storage.
    static std::optional<Date> normalized(Date date);
};

}  // namespace tandrel
