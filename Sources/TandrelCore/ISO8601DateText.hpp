#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "TandrelCore/Date.hpp"

namespace tandrel {

// Meeting times as the library stores them: ISO 8601 in UTC with whole seconds,
// "2026-03-04T09:15:00Z". Fractions of a second are dropped (rounded towards the past).
std::string iso8601Text(Date date);

// Parses "YYYY-MM-DDTHH:MM:SS" followed by "Z" or a "+HH:MM" / "-HH:MM" offset; absent for any
// other text or an impossible date.
std::optional<Date> parseISO8601(std::string_view text);

}  // namespace tandrel
