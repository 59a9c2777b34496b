#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "TandrelCore/Foundation/URL.hpp"

namespace tandrel {

// The bounds applied to every field of a calendar event that a meeting stores. Pure.
namespace MeetingCalendarContextPersistence {

// Without NUL characters and surrounding white space; none when nothing is left or the limit is
// not positive; cut after the last whole character that fits the UTF-8 byte limit.
std::optional<std::string> boundedText(const std::optional<std::string>& text, std::size_t maximumUTF8Bytes);
// A URL with a scheme whose text is at most 8192 bytes; none otherwise.
std::optional<URL> boundedURL(const std::optional<std::string>& url);
// Exactly six hexadecimal digits, lower-cased; none otherwise.
std::optional<std::string> boundedColorHex(const std::optional<std::string>& color);

}  // namespace MeetingCalendarContextPersistence

}  // namespace tandrel
