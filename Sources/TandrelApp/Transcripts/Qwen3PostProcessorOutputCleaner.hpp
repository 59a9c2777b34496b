#pragma once

#include <string>
#include <string_view>

// Turns what the dictation post-processor's model wrote into text that may replace the dictation,
// and tells when it must not. Pure; safe on any thread.
namespace tandrel::Qwen3PostProcessorOutputCleaner {

// The raw output without reasoning blocks, chat control tokens, code fences, end-of-text
// markers, leading labels ("Output:"), echoed list instructions and bold-only line markers, with
// runs of white space collapsed and no space before punctuation; trimmed. Empty stays empty.
std::string clean(std::string_view raw);

// True when the cleaned output is unusable and the caller keeps `input`: it is empty, it holds
// meta-commentary, or it is much longer than the input.
bool shouldFallbackToInput(std::string_view cleaned, std::string_view input);

}  // namespace tandrel::Qwen3PostProcessorOutputCleaner
