#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "TandrelCore/Foundation/Date.hpp"

namespace tandrel {

// Meeting times as the library stores them: ISO 8601 in UTC with whole seconds,
// "2026-03-04T09:15:00Z". Fractions of a second are dropped (rounded towards the past).
std::string iso8601Text(Date date);

// Parses "YYYY-MM-DDTHH:MM:SS" followed by "Z" or a "+HH:MM" / "-HH:MM" offset; absent for any
// other text or an impossible date.
std::optional<Date> parseISO8601(std::string_view text);

// Calendar snapshot dates: ISO 8601 in UTC with milliseconds, "2026-03-04T09:15:00.250Z", the date
// rounded to the nearest millisecond. Absent when the date is not finite or lies outside the years
// 1 to 9999, which the text cannot express.
std::optional<std::string> iso8601MillisecondText(Date date);

// Parses the form of `parseISO8601` with a fraction of a second of one or more digits after the
// seconds, or without one. Digits after the third are ignored.
std::optional<Date> parseISO8601AllowingFraction(std::string_view text);

}  // namespace tandrel
