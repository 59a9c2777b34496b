#include "TandrelApp/MeetingSession/LiveTranscriptProjection.hpp"

#include "MeetingPolicyKit/Speakers/MicEchoSuppressor.hpp"

namespace tandrel {

void LiveTranscriptProjection::begin(const LiveTranscriptProjectionOwner& owner) {
    owner_ = owner;
    lines_.clear();
    suppressedMicIndices_.clear();
    isAcceptingLines_ = true;
}

std::optional<std::vector<LiveTranscriptProjectionLine>> LiveTranscriptProjection::ingest(
    const LiveTranscriptProjectionOwner& owner, std::vector<LiveTranscriptProjectionLine> newLines) {
    if (!owns(owner) || !isAcceptingLines_) {
        return std::nullopt;
    }
    for (LiveTranscriptProjectionLine& line : newLines) {
        lines_.push_back(std::move(line));
    }
    markEchoedMicLines();
    return visibleLines();
}

bool LiveTranscriptProjection::end(const LiveTranscriptProjectionOwner& owner) {
    if (!owns(owner)) {
        return false;
    }
    owner_.reset();
    lines_.clear();
    suppressedMicIndices_.clear();
    isAcceptingLines_ = false;
    return true;
}

void LiveTranscriptProjection::markEchoedMicLines() {
    // A system line can arrive after the microphone line it echoes, so every visible microphone
    // line is judged again; a hidden one stays hidden.
    std::vector<std::size_t> micIndices;
    std::vector<TranscriptTimedText> mic;
    std::vector<TranscriptTimedText> system;
    for (std::size_t index = 0; index < lines_.size(); ++index) {
        const LiveTranscriptProjectionLine& line = lines_[index];
        if (line.source == LiveTranscriptSource::system) {
            system.push_back({line.start, line.end, line.text});
        } else if (!suppressedMicIndices_.contains(index)) {
            micIndices.push_back(index);
            mic.push_back({line.start, line.end, line.text});
        }
    }
    if (mic.empty() || system.empty()) {
        return;
    }
    for (const std::size_t duplicate : MicEchoSuppressor::crossChannelDuplicateMicIndices(
             mic, system, MicEchoSuppressor::defaultCrossChannelTimeOverlapFraction, MicEchoSuppressor::defaultCrossChannelTextSimilarity)) {
        suppressedMicIndices_.insert(micIndices[duplicate]);
    }
}

std::vector<LiveTranscriptProjectionLine> LiveTranscriptProjection::visibleLines() const {
    std::vector<LiveTranscriptProjectionLine> visible;
    for (std::size_t index = 0; index < lines_.size(); ++index) {
        if (!suppressedMicIndices_.contains(index)) {
            visible.push_back(lines_[index]);
        }
    }
    return visible;
}

}  // namespace tandrel
