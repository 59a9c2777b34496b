#include "TandrelApp/Transcripts/TranscriptionEngineArtifactsFilter.hpp"

#include <array>
#include <memory>
#include <vector>

#include <unicode/locid.h>

#include "MeetingPolicyKit/Speakers/UnicodeRegex.hpp"
#include "TandrelCore/Foundation/ICUText.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel::TranscriptionEngineArtifactsFilter {

namespace {

constexpr std::array<std::string_view, 2> leakPatterns{
    R"((?i)\btranscribe the spoken audio accurately\.?)",
    R"((?i)\bif a word is unclear,?\s*use the most likely word that fits well within the context of the overall sentence(?:\s+transcription)?\.?)",
};

struct Rules {
    std::vector<std::unique_ptr<UnicodeRegex>> edges;  // per pattern: at the start, then at the end
    UnicodeRegex whitespaceRuns{R"(\s{2,})", UnicodeRegex::Case::sensitive};
    UnicodeRegex spaceBeforePunctuation{R"(\s+([,.;:!?]))", UnicodeRegex::Case::sensitive};

    Rules()
    {
        for (std::string_view pattern : leakPatterns) {
            const std::string phrase(pattern);
            edges.push_back(std::make_unique<UnicodeRegex>(R"(^\s*(?:)" + phrase + R"()(?:\s+|$))",
                                                           UnicodeRegex::Case::sensitive));
            edges.push_back(std::make_unique<UnicodeRegex>(R"((?:^|\s+)(?:)" + phrase + R"()\s*$)",
                                                           UnicodeRegex::Case::sensitive));
        }
    }
};

const Rules& rules()
{
    static const Rules shared;
    return shared;
}

std::string lowercased(std::string_view text)
{
    icu::UnicodeString unicode = icuString(text);
    unicode.toLower(icu::Locale::getRoot());
    return utf8String(unicode);
}

}  // namespace

const std::set<std::string>& artifacts()
{
    static const std::set<std::string> tokens{"[blank_audio]"};
    return tokens;
}

std::string stripPromptLeakage(std::string_view text)
{
    if (text.empty()) {
        return std::string(text);
    }
    const Rules& shared = rules();
    std::string result(text);
    for (const auto& edge : shared.edges) {
        result = edge->replacingAll(result, " ");
    }
    result = shared.whitespaceRuns.replacingAll(result, " ");
    result = shared.spaceBeforePunctuation.replacingAllWithTemplate(result, "$1");
    return trimmedWhitespace(result);
}

std::string cleanedTranscriptText(std::string_view text)
{
    const std::string trimmed = trimmedWhitespace(text);
    if (artifacts().contains(lowercased(trimmed))) {
        return {};
    }
    return stripPromptLeakage(trimmed);
}

}  // namespace tandrel::TranscriptionEngineArtifactsFilter
