#include "TandrelCore/LibraryRecords/VoiceNoteStorageDate.hpp"

#include <cmath>

namespace tandrel {

std::optional<std::int64_t> VoiceNoteStorageDate::milliseconds(Date date) {
    const double value = std::round(secondsSince1970(date) * 1000.0);
    // Compared as reals first, so that a value beyond the 64-bit range is never converted.
    if (!std::isfinite(value) || value < static_cast<double>(kEarliestMilliseconds) ||
        value >= static_cast<double>(kEndMilliseconds)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
}

std::optional<Date> VoiceNoteStorageDate::normalized(Date date) {
    const std::optional<std::int64_t> stored = milliseconds(date);
    if (!stored) {
        return std::nullopt;
    }
    return dateFromSecondsSince1970(static_cast<double>(*stored) / 1000.0);
}

}  // namespace tandrel
