#pragma once

#include <string>
#include <string_view>

namespace tandrel {

// `text` lower-cased by the Unicode default mapping, the same in every locale.
std::string lowercasedText(std::string_view text);

// Whether two texts are canonically equivalent (the same text in any Unicode normalisation form).
bool canonicallyEqual(std::string_view lhs, std::string_view rhs);

// Whether `identifier`, lower-cased, starts with `owner` lower-cased and a dot: an auxiliary process
// whose bundle identifier extends an application's identifier by further labels.
bool extendsBundleIdentifier(std::string_view identifier, std::string_view owner);

}  // namespace tandrel
