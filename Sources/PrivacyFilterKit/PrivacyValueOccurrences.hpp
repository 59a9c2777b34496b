#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace tandrel {

// Where a detected value occurs in a text as a value of its own: an end of the value that is a
// letter, digit or mark must not touch another one (Unicode properties), so that the name "Al" is found in "Al, hi" but not in "Always". Both the projection's
// search for repeats and the permit's search for unfiltered values use this one rule, so that the
// permit flags exactly what the projection would have replaced. Pure.
namespace PrivacyValueOccurrences {

std::vector<std::size_t> find(std::string_view text, std::string_view value);
bool contains(std::string_view text, std::string_view value);

}  // namespace PrivacyValueOccurrences

}  // namespace tandrel
