#include "MeetingPolicyKit/Speakers/TranscriptCleanupChunker.hpp"

#include "MeetingPolicyKit/Speakers/SpeakerText.hpp"

namespace tandrel::TranscriptCleanupChunker {

std::vector<std::string> chunks(std::string_view text, std::int64_t maxChunkLength) {
    if (text.empty()) {
        return {};
    }
    const std::vector<std::string> lines = SpeakerText::splitAtLineFeeds(text, true);
    std::vector<std::string> result;
    std::string current = lines.front();
    std::int64_t currentLength = SpeakerText::characterCount(current);
    for (std::size_t index = 1; index < lines.size(); ++index) {
        const std::int64_t lineLength = SpeakerText::characterCount(lines[index]);
        if (currentLength + 1 + lineLength > maxChunkLength) {
            result.push_back(std::move(current));
            current = lines[index];
            currentLength = lineLength;
        } else {
            current += '\n';
            current += lines[index];
            currentLength += 1 + lineLength;
        }
    }
    result.push_back(std::move(current));
    return result;
}

}  // namespace tandrel::TranscriptCleanupChunker
