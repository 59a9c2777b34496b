#include "TandrelCore/VoiceNoteStorageDate.hpp"

#include <cmath>

namespace tandrel {

namespace {

constexpr std::int64_t kFirstStorableMilliseconds = -62135769600000;  // 0001-01-01T00:00:00Z
constexpr std::int64_t kEndOfStorableMilliseconds = 253402300800000;  // 10000-01-01T00:00:00Z

}  // namespace

std::optional<std::int64_t> VoiceNoteStorageDate::milliseconds(Date date) {
    const double rounded = std::round(secondsSince1970(date) * 1000.0);  // halves away from zero
    if (!std::isfinite(rounded) || rounded < static_cast<double>(kFirstStorableMilliseconds) ||
        rounded >= static_cast<double>(kEndOfStorableMilliseconds)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(rounded);
}

std::optional<Date> VoiceNoteStorageDate::normalized(Date date) {
    const std::optional<std::int64_t> value = milliseconds(date);
    if (!value) {
        return std::nullopt;
    }
    return dateFromSecondsSince1970(static_cast<double>(*value) / 1000.0);
}

}  // namespace tandrel
