#include "TandrelApp/Transcripts/SystemTurnNormalizer.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "TandrelApp/Transcripts/TranscriptText.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel::SystemTurnNormalizer {

namespace {

struct Token {
    double start;
    double end;
    std::size_t length;
};

std::vector<std::string> sentenceUnits(const std::string& text)
{
    std::vector<std::string> units = TranscriptText::sentences(text);
    if (units.empty()) {
        std::string whole = trimmedWhitespace(text);
        if (!whole.empty()) {
            units.push_back(std::move(whole));
        }
    }
    return units;
}

std::optional<std::vector<SpeechSegment>> tokenAnchoredSegments(const std::vector<std::string>& units,
                                                                const SpeechTranscriptionResult& result,
                                                                double startTime, double endTime)
{
    std::vector<Token> tokens;
    for (const SpeechSegment& segment : result.segments) {
        const std::size_t length = TranscriptText::visibleLength(trimmedWhitespace(segment.text));
        if (length > 0) {
            const double start = std::max(segment.start, 0.0);
            tokens.push_back({start, std::max(segment.end, start), length});
        }
    }
    std::stable_sort(tokens.begin(), tokens.end(), [](const Token& a, const Token& b) { return a.start < b.start; });
    const bool timed = std::any_of(tokens.begin(), tokens.end(),
                                   [](const Token& token) { return token.end > token.start || token.start > 0; });
    if (tokens.empty() || !timed) {
        return std::nullopt;
    }
    std::size_t tokenCharacters = 0;
    std::vector<std::size_t> offsets;
    for (const Token& token : tokens) {
        offsets.push_back(tokenCharacters);
        tokenCharacters += token.length;
    }
    std::size_t unitCharacters = 0;
    for (const std::string& unit : units) {
        unitCharacters += TranscriptText::visibleLength(unit);
    }
    const double k = static_cast<double>(tokenCharacters);
    const double u = static_cast<double>(unitCharacters);
    if (tokenCharacters < 1 || unitCharacters < 1 || k < 0.6 * u) {
        return std::nullopt;
    }
    // The token that holds character position `position`, or the last one.
    const auto tokenAt = [&](double position) -> const Token& {
        for (std::size_t index = 0; index < tokens.size(); ++index) {
            if (static_cast<double>(offsets[index] + tokens[index].length) > position) {
                return tokens[index];
            }
        }
        return tokens.back();
    };
    const double ratio = k / u;
    std::vector<SpeechSegment> segments;
    double position = 0;
    double cursor = startTime;
    for (const std::string& unit : units) {
        const double characters = static_cast<double>(std::max<std::size_t>(TranscriptText::visibleLength(unit), 1));
        const double first = std::clamp(ratio * position, 0.0, k - 1);
        const double last = std::clamp(ratio * (position + characters - 1), 0.0, k - 1);
        double start = std::clamp(startTime + tokenAt(first).start, startTime, endTime);
        start = std::max(start, cursor);
        double end = std::clamp(startTime + tokenAt(last).end, startTime, endTime);
        end = std::max(end, start + 0.05);
        end = std::min(end, endTime);
        segments.push_back({start, end, unit});
        cursor = end;
        position += characters;
    }
    return segments;
}

}  // namespace

std::vector<SpeechSegment> normalize(const SpeechTranscriptionResult& result, double startTime, double endTime)
{
    const std::string text = trimmedWhitespace(result.text);
    if (text.empty()) {
        return {};
    }
    const std::vector<std::string> units = sentenceUnits(text);
    if (units.empty()) {
        return {};
    }
    const double end = std::max(endTime, startTime + 0.1);
    if (auto anchored = tokenAnchoredSegments(units, result, startTime, end)) {
        return std::move(*anchored);
    }
    if (units.size() < 2) {
        return {{startTime, end, text}};
    }
    std::size_t total = 0;
    for (const std::string& unit : units) {
        total += TranscriptText::visibleLength(unit);
    }
    const double span = std::max(end - startTime, 0.1);
    double cursor = startTime;
    std::vector<SpeechSegment> segments;
    for (std::size_t index = 0; index < units.size(); ++index) {
        const double share = index + 1 == units.size()
                                 ? end - cursor
                                 : span * static_cast<double>(TranscriptText::visibleLength(units[index])) /
                                       static_cast<double>(std::max<std::size_t>(total, 1));
        const double unitEnd = std::min(cursor + std::max(share, 0.05), end);
        segments.push_back({cursor, std::max(cursor, unitEnd), units[index]});
        cursor = unitEnd;
    }
    return segments;
}

}  // namespace tandrel::SystemTurnNormalizer
