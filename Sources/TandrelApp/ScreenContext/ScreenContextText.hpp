#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Lengths and cuts of screen-context text, in user-perceived characters (extended grapheme
// clusters), never in bytes.
namespace tandrel::ScreenContextText {

std::int64_t characterCount(std::string_view text);
// The first (or last) `count` characters of `text`; all of it when it is shorter.
std::string firstCharacters(std::string_view text, std::int64_t count);
std::string lastCharacters(std::string_view text, std::int64_t count);

}  // namespace tandrel::ScreenContextText
