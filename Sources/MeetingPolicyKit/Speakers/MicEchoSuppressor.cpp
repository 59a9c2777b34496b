#include "MeetingPolicyKit/Speakers/MicEchoSuppressor.hpp"

#include <algorithm>
#include <string>

#include "MeetingPolicyKit/Speakers/TranscriptTextNormalizer.hpp"

namespace tandrel::MicEchoSuppressor {

namespace {

// A segment's span for overlap fractions: its length, but at least 0.1 s.
double denominator(const TranscriptTimedText& segment) {
    const double length = segment.end - segment.start;
    return length <= 0.1 ? 0.1 : length;
}

// The distinct words of a normalised text (split at single spaces).
std::set<std::string> tokenSet(const std::string& normalizedText) {
    std::set<std::string> words;
    std::size_t start = 0;
    while (start <= normalizedText.size()) {
        const std::size_t end = std::min(normalizedText.find(' ', start), normalizedText.size());
        if (end > start) {
            words.insert(normalizedText.substr(start, end - start));
        }
        start = end + 1;
    }
    return words;
}

double diceSimilarity(const std::set<std::string>& a, const std::set<std::string>& b) {
    if (a.empty() || b.empty()) {
        return 0;
    }
    const auto common = std::count_if(a.begin(), a.end(), [&](const std::string& word) { return b.contains(word); });
    return 2.0 * static_cast<double>(common) / static_cast<double>(a.size() + b.size());
}

}  // namespace

std::vector<EchoRange> mergedRanges(std::vector<EchoRange> ranges) {
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const EchoRange& left, const EchoRange& right) { return left.lowerBound() < right.lowerBound(); });
    std::vector<EchoRange> merged;
    for (const EchoRange& range : ranges) {
        if (!merged.empty() && range.lowerBound() <= merged.back().upperBound()) {
            merged.back() = EchoRange(merged.back().lowerBound(), std::max(merged.back().upperBound(), range.upperBound()));
        } else {
            merged.push_back(range);
        }
    }
    return merged;
}

std::set<std::size_t> echoedMicIndices(const std::vector<TranscriptTimedText>& mic, const std::vector<EchoRange>& echoRanges,
                                       double minOverlapFraction) {
    if (echoRanges.empty()) {
        return {};
    }
    const std::vector<EchoRange> merged = mergedRanges(echoRanges);
    std::set<std::size_t> echoed;
    for (std::size_t index = 0; index < mic.size(); ++index) {
        const TranscriptTimedText& segment = mic[index];
        double covered = 0;
        for (const EchoRange& range : merged) {
            covered += std::max(0.0, std::min(range.upperBound(), segment.end) - std::max(range.lowerBound(), segment.start));
        }
        if (covered / denominator(segment) >= minOverlapFraction) {
            echoed.insert(index);
        }
    }
    return echoed;
}

std::set<std::size_t> crossChannelDuplicateMicIndices(const std::vector<TranscriptTimedText>& mic,
                                                      const std::vector<TranscriptTimedText>& system,
                                                      double minTimeOverlapFraction, double minTextSimilarity) {
    if (mic.empty() || system.empty()) {
        return {};
    }
    std::vector<std::string> systemTexts;
    systemTexts.reserve(system.size());
    for (const TranscriptTimedText& segment : system) {
        systemTexts.push_back(TranscriptTextNormalizer::normalized(segment.text));
    }
    std::set<std::size_t> duplicates;
    for (std::size_t index = 0; index < mic.size(); ++index) {
        const TranscriptTimedText& segment = mic[index];
        const std::string micText = TranscriptTextNormalizer::normalized(segment.text);
        if (micText.empty()) {
            continue;
        }
        const std::set<std::string> micWords = tokenSet(micText);
        for (std::size_t systemIndex = 0; systemIndex < system.size(); ++systemIndex) {
            const double overlap = std::min(system[systemIndex].end, segment.end) -
                                   std::max(system[systemIndex].start, segment.start);
            const double fraction = overlap < 0 ? 0 : overlap / denominator(segment);
            if (!(fraction >= minTimeOverlapFraction) || systemTexts[systemIndex].empty()) {
                continue;
            }
            if (diceSimilarity(micWords, tokenSet(systemTexts[systemIndex])) >= minTextSimilarity) {
                duplicates.insert(index);
                break;
            }
        }
    }
    return duplicates;
}

}  // namespace tandrel::MicEchoSuppressor
