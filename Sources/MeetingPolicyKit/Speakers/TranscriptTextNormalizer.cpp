#include "MeetingPolicyKit/Speakers/TranscriptTextNormalizer.hpp"

#include "MeetingPolicyKit/Speakers/SpeakerText.hpp"
#include "MeetingPolicyKit/Speakers/UnicodeRegex.hpp"

namespace tandrel::TranscriptTextNormalizer {

std::string normalized(std::string_view text) {
    static const UnicodeRegex notLetterNumberOrSpace("[^\\p{L}\\p{N}\\s]", UnicodeRegex::Case::sensitive);
    static const UnicodeRegex whitespaceRun("\\s+", UnicodeRegex::Case::sensitive);
    const std::string separated = notLetterNumberOrSpace.replacingAll(SpeakerText::lowercased(text), " ");
    return SpeakerText::trimmed(whitespaceRun.replacingAll(separated, " "));
}

}  // namespace tandrel::TranscriptTextNormalizer
