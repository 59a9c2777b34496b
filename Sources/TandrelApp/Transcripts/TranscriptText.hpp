#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Text measures and splits shared by the transcript shapers. Pure; safe on any thread.
namespace tandrel::TranscriptText {

// The number of code points of UTF-8 `text`, counted by their lead bytes.
std::int64_t codePointCount(std::string_view text);

// The number of code points of `text` that are not white space or line breaks.
std::size_t visibleLength(std::string_view text);

// The sentences of `text` by the Unicode sentence rules, each trimmed, empty ones left out.
std::vector<std::string> sentences(std::string_view text);

// Whether `text` begins (or ends) with a white-space code point, or begins with punctuation.
bool beginsWithWhitespace(std::string_view text);
bool endsWithWhitespace(std::string_view text);
bool beginsWithPunctuation(std::string_view text);
bool containsWhitespace(std::string_view text);

// Two pieces of transcript joined: directly when the first ends with white space or the second
// begins with white space or punctuation, otherwise with one space; an empty side gives the other.
std::string joined(std::string_view first, std::string_view second);

}  // namespace tandrel::TranscriptText
