#pragma once

#include <optional>
#include <string>

#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel::summary_text {

// True for a missing text and for one of white space only.
inline bool isBlank(const std::optional<std::string>& text) { return !text || trimmedWhitespace(*text).empty(); }

}  // namespace tandrel::summary_text
