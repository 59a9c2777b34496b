#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tandrel {

// `text` without the leading and trailing code points for which `strip` holds.
std::string trimmedBy(std::string_view text, const std::function<bool(char32_t)>& strip);

// `text` without leading and trailing white space and line breaks (Unicode White_Space).
std::string trimmedWhitespace(std::string_view text);

// `text` with the ASCII letters A-Z lower-cased and every other byte unchanged, whatever the locale.
std::string asciiLowercased(std::string_view text);

// Whether `bytes` is well-formed UTF-8.
bool isValidUTF8(std::string_view bytes);

// `bytes` as UTF-8 text, each ill-formed sequence replaced by U+FFFD; never fails.
std::string decodedUTF8ReplacingInvalid(std::string_view bytes);

}  // namespace tandrel
