#pragma once

#include <unicode/unistr.h>

#include <string>
#include <string_view>

namespace tandrel {

// Conversions between the system's UTF-8 text and ICU's strings (invalid UTF-8 becomes U+FFFD).
inline icu::UnicodeString icuString(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

inline std::string utf8String(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

}  // namespace tandrel
