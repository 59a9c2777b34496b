#include "TandrelApp/Transcripts/Qwen3PostProcessorOutputCleaner.hpp"

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include <unicode/locid.h>

#include "MeetingPolicyKit/Speakers/UnicodeRegex.hpp"
#include "TandrelCore/Foundation/ICUText.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel::Qwen3PostProcessorOutputCleaner {

namespace {

// Any of the straight and curly double quotation marks, or none.
const std::string optionalQuote = "[\"\u201C\u201D]?";

struct Replacement {
    std::unique_ptr<UnicodeRegex> pattern;
    std::string replacementTemplate;
};

std::vector<Replacement> makeReplacements()
{
    const std::string fence = "```";
    const std::vector<std::pair<std::string, std::string>> table{
        {R"(<think>[\s\S]*?</think>)", " "},
        {R"((?is)<think\b[^>]*>[\s\S]*$)", " "},
        {R"(<\|im_(?:start|end)\|>)", " "},
        {fence + R"([A-Za-z0-9_-]*\s*)", " "},
        {fence, " "},
        {"^`+|`+$", " "},
        {R"(\[end of text\])", " "},
        {R"((?im)^\s*(?:[#>*-]+\s*)?(?:\*\*|__)?(?:transcription|cleaned transcription|output|response)(?:\*\*|__)?\s*:\s*)",
         ""},
        {R"((?im)^\s*when the speaker is dictating a numbered list or bullet list,\s*format each item on its own line\.?\s*)",
         ""},
        {R"((?im)^\s*if the speaker is dictating a list, such as saying )" + optionalQuote + "first point" + optionalQuote +
             R"([,]?\s*)" + optionalQuote + "second point" + optionalQuote + R"([,]?\s*or )" + optionalQuote +
             "bullet point" + optionalQuote + R"([,]?\s*format each item on its own line\.?\s*)",
         ""},
        {R"((?im)^\s*(?:\*\*|__)([^*\n_]{1,80})(?:\*\*|__)\s*$)", "$1"},
        {R"(\s{2,})", " "},
        {R"(\s+([,.;:!?]))", "$1"},
    };
    std::vector<Replacement> replacements;
    for (const auto& [pattern, replacement] : table) {
        replacements.push_back({std::make_unique<UnicodeRegex>(pattern, UnicodeRegex::Case::sensitive), replacement});
    }
    return replacements;
}

const std::vector<Replacement>& replacements()
{
    static const std::vector<Replacement> shared = makeReplacements();
    return shared;
}

constexpr std::array<std::string_view, 8> metaCommentary{
    "the user is asking", "**analysis:**", "analysis:", "**action plan:**", "action plan:",
    "grammar/spelling:",  "meaning:",      "remove the filler word",
};

std::size_t characterCount(std::string_view text) { return static_cast<std::size_t>(icuString(text).countChar32()); }

}  // namespace

std::string clean(std::string_view raw)
{
    if (raw.empty()) {
        return std::string(raw);
    }
    std::string text(raw);
    for (const Replacement& replacement : replacements()) {
        text = replacement.pattern->replacingAllWithTemplate(text, replacement.replacementTemplate);
    }
    return trimmedWhitespace(text);
}

bool shouldFallbackToInput(std::string_view cleaned, std::string_view input)
{
    const std::string output = trimmedWhitespace(cleaned);
    if (output.empty()) {
        return true;
    }
    icu::UnicodeString lowered = icuString(output);
    lowered.toLower(icu::Locale::getRoot());
    const std::string lowercased = utf8String(lowered);
    for (std::string_view phrase : metaCommentary) {
        if (lowercased.find(phrase) != std::string::npos) {
            return true;
        }
    }
    const std::size_t inputCount = characterCount(trimmedWhitespace(input));
    const std::size_t outputCount = characterCount(output);
    const double n = inputCount < 1 ? 1.0 : static_cast<double>(inputCount);
    const double ratio = static_cast<double>(outputCount) / n;
    if (inputCount <= 49) {
        return ratio > 4.0 && outputCount >= 81;
    }
    if (inputCount <= 149) {
        return ratio > 2.5 && outputCount >= 151;
    }
    return ratio > 2.0 && outputCount >= 201;
}

}  // namespace tandrel::Qwen3PostProcessorOutputCleaner
