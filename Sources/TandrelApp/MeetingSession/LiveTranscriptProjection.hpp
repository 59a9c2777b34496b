#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TandrelApp/MeetingSession/LiveTranscriptChunk.hpp"
#include "TandrelCore/Foundation/UUID.hpp"

namespace tandrel {

// The meeting session whose live lines a projection shows.
struct LiveTranscriptProjectionOwner {
    std::int64_t meetingID = 0;
    UUID sessionID;
    bool operator==(const LiveTranscriptProjectionOwner&) const = default;
};

// One live transcript line; start and end in seconds from the session start.
struct LiveTranscriptProjectionLine {
    LiveTranscriptSource source = LiveTranscriptSource::microphone;
    std::string timestampLabel;
    std::string speaker;
    double start = 0;
    double end = 0;
    std::string text;
    bool operator==(const LiveTranscriptProjectionLine&) const = default;
};

// The live transcript of one meeting session as the live view shows it: every line in arrival
// order, with the microphone lines that repeat an overlapping system-audio line (the speakers'
// sound picked up again) hidden. A value; the owner of the state mutates it.
class LiveTranscriptProjection {
public:
    // Starts the projection for `owner`, forgetting earlier lines; lines are accepted again.
    void begin(const LiveTranscriptProjectionOwner& owner);
    bool owns(const LiveTranscriptProjectionOwner& owner) const { return owner_ == owner; }
    const std::optional<LiveTranscriptProjectionOwner>& owner() const { return owner_; }
    const std::vector<LiveTranscriptProjectionLine>& lines() const { return lines_; }
    const std::set<std::size_t>& suppressedMicIndices() const { return suppressedMicIndices_; }
    bool isAcceptingLines() const { return isAcceptingLines_; }
    // The stop began: lines that still arrive are not shown.
    void stopAcceptingLines() { isAcceptingLines_ = false; }

    // Appends the lines of `owner` and answers the visible lines; none when it does not own
    // `owner` or accepts no lines.
    std::optional<std::vector<LiveTranscriptProjectionLine>> ingest(const LiveTranscriptProjectionOwner& owner,
                                                                    std::vector<LiveTranscriptProjectionLine> newLines);
    // When it owns `owner`: forgets owner and lines, stops accepting lines and answers true.
    bool end(const LiveTranscriptProjectionOwner& owner);

private:
    void markEchoedMicLines();
    std::vector<LiveTranscriptProjectionLine> visibleLines() const;

    std::optional<LiveTranscriptProjectionOwner> owner_;
    std::vector<LiveTranscriptProjectionLine> lines_;
    std::set<std::size_t> suppressedMicIndices_;
    bool isAcceptingLines_ = false;
};

}  // namespace tandrel
