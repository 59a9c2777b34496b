#pragma once

#include <string>
#include <string_view>

// The canonical comparison form of transcript text. Pure; safe on any thread.
namespace tandrel::TranscriptTextNormalizer {

// Lower-cased, every character that is no letter, number or white space turned into a space,
// runs of white space collapsed to one space, trimmed. Punctuation thus separates words.
std::string normalized(std::string_view text);

}  // namespace tandrel::TranscriptTextNormalizer
