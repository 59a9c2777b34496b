#include "TandrelApp/Transcripts/TranscriptFormatter.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <set>

#include "MeetingPolicyKit/Speakers/AttributableSegment.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerAttribution.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerAttributionConfig.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerTurn.hpp"
#include "MeetingPolicyKit/Speakers/TranscriptSeamDeduplicator.hpp"
#include "MeetingPolicyKit/Speakers/WordSpeakerRealigner.hpp"
#include "TandrelApp/Transcripts/TranscriptText.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel::TranscriptFormatter {

namespace {

struct TaggedSegment {
    SpeechSegment segment;
    std::string speaker;
};

SpeakerLabelMap defaultLabelMap(const std::vector<TimedSpeakerSegment>& diarization)
{
    std::vector<TimedSpeakerSegment> sorted = diarization;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return a.startTime < b.startTime;
    });
    SpeakerLabelMap map;
    int counter = 1;
    for (const TimedSpeakerSegment& segment : sorted) {
        if (!map.contains(segment.speakerId)) {
            map.emplace(segment.speakerId, "Speaker " + std::to_string(counter++));
        }
    }
    return map;
}

std::string labelFor(const SpeakerLabelMap& map, const std::optional<std::string>& key, const std::string& fallback)
{
    if (!key) {
        return fallback;
    }
    const auto found = map.find(*key);
    return found == map.end() ? fallback : found->second;
}

std::vector<TaggedSegment> tagSegments(const std::vector<SpeechSegment>& segments,
                                       const std::optional<std::vector<TimedSpeakerSegment>>& diarization,
                                       const std::optional<SpeakerLabelMap>& speakerLabels,
                                       const std::string& unlabeledFallback)
{
    std::vector<TaggedSegment> tagged;
    if (!diarization || diarization->empty()) {
        for (const SpeechSegment& segment : segments) {
            tagged.push_back({segment, unlabeledFallback});
        }
        return tagged;
    }
    const SpeakerLabelMap map = speakerLabels ? *speakerLabels : defaultLabelMap(*diarization);
    std::set<std::string> identifiers;
    for (const TimedSpeakerSegment& turn : *diarization) {
        identifiers.insert(turn.speakerId);
    }
    if (identifiers.size() == 1) {
        const std::string label = labelFor(map, diarization->front().speakerId, unlabeledFallback);
        for (const SpeechSegment& segment : segments) {
            tagged.push_back({segment, label});
        }
        return tagged;
    }
    std::vector<SpeechSegment> sorted = segments;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    std::vector<SpeakerTurn> turns;
    for (const TimedSpeakerSegment& turn : *diarization) {
        turns.push_back({turn.speakerId, turn.startTime, turn.endTime});
    }
    std::vector<AttributableSegment> words;
    for (const SpeechSegment& segment : sorted) {
        words.push_back({segment.start, segment.end});
    }
    const std::vector<SpeakerAttribution::Assignment> assignments =
        WordSpeakerRealigner::turnsAreExclusive(turns)
            ? WordSpeakerRealigner::realign(words, turns, 2.0, 0.25)
            : SpeakerAttribution::assign(words, turns, SpeakerAttributionConfig{0.2, 2.0});
    const std::size_t count = std::min(sorted.size(), assignments.size());
    for (std::size_t index = 0; index < count; ++index) {
        tagged.push_back({sorted[index], labelFor(map, assignments[index].speakerKey, unlabeledFallback)});
    }
    return tagged;
}

std::string lastWord(std::string_view text)
{
    const std::size_t end = text.find_last_not_of(" \t\n\r\f\v");
    if (end == std::string_view::npos) {
        return {};
    }
    const std::size_t start = text.find_last_of(" \t\n\r\f\v", end);
    return std::string(text.substr(start == std::string_view::npos ? 0 : start + 1));
}

bool shouldConcatenateDirectly(std::string_view previous, std::string_view next, double gap)
{
    return gap <= 0.35 && !previous.empty() && !next.empty() && !TranscriptText::containsWhitespace(next) &&
           !TranscriptText::endsWithWhitespace(previous) && !TranscriptText::beginsWithWhitespace(next) &&
           !TranscriptText::beginsWithPunctuation(next) &&
           TranscriptText::visibleLength(lastWord(previous)) + TranscriptText::visibleLength(next) < 9;
}

std::vector<TaggedSegment> consolidate(const std::vector<TaggedSegment>& segments)
{
    std::vector<TaggedSegment> runs;
    if (segments.empty()) {
        return runs;
    }
    TaggedSegment run = segments.front();
    for (std::size_t index = 1; index < segments.size(); ++index) {
        const TaggedSegment& next = segments[index];
        const double gap = std::max(next.segment.start - run.segment.end, 0.0);
        if (next.speaker == run.speaker && gap <= 2.0) {
            const std::string rest = TranscriptSeamDeduplicator::trimLeadingOverlap(run.segment.text, next.segment.text, 2, 12);
            if (!rest.empty()) {
                run.segment.text = shouldConcatenateDirectly(run.segment.text, rest, gap)
                                       ? run.segment.text + rest
                                       : TranscriptText::joined(run.segment.text, rest);
            }
            run.segment.end = std::max(run.segment.end, next.segment.end);
        } else {
            runs.push_back(std::move(run));
            run = next;
        }
    }
    runs.push_back(std::move(run));
    return runs;
}

// "HH:mm:ss" of the instant in the local zone, by the zone's rules at that instant.
std::string wallClockTime(Date instant)
{
    const std::time_t seconds = static_cast<std::time_t>(std::floor(secondsSince1970(instant)));
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

// Trimmed of white space other than line breaks.
std::string trimmedKeepingLineBreaks(std::string_view text)
{
    return trimmedBy(text, [](char32_t c) {
        const bool lineBreak = c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
        return !lineBreak && (c == ' ' || c == '\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
                              c == 0x202F || c == 0x205F || c == 0x3000);
    });
}

}  // namespace

std::string merge(const std::vector<SpeechSegment>& micSegments, const std::vector<SpeechSegment>& systemSegments,
                  const std::optional<std::vector<TimedSpeakerSegment>>& diarizationSegments, Date meetingStart,
                  const std::optional<SpeakerLabelMap>& speakerLabels,
                  const std::optional<std::vector<TimedSpeakerSegment>>& micDiarizationSegments,
                  const std::optional<SpeakerLabelMap>& micSpeakerLabels)
{
    std::vector<TaggedSegment> all;
    if (micDiarizationSegments && !micDiarizationSegments->empty()) {
        all = tagSegments(micSegments, micDiarizationSegments, micSpeakerLabels, "You");
    } else {
        for (const SpeechSegment& segment : micSegments) {
            all.push_back({segment, "You"});
        }
    }
    for (TaggedSegment& tagged : tagSegments(systemSegments, diarizationSegments, speakerLabels, "Others")) {
        all.push_back(std::move(tagged));
    }
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.segment.start < b.segment.start; });
    std::string transcript;
    for (const TaggedSegment& run : consolidate(all)) {
        if (!transcript.empty()) {
            transcript += '\n';
        }
        const Date runStart = meetingStart + std::chrono::duration<double>(run.segment.start);
        transcript += "[" + wallClockTime(runStart) + "] " + run.speaker + ": " + trimmedKeepingLineBreaks(run.segment.text);
    }
    return transcript;
}

}  // namespace tandrel::TranscriptFormatter
