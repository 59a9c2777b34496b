#pragma once

#include <string>

namespace tandrel {

// One line of a live transcript handed to the store while a meeting records.
struct LiveTranscriptCheckpointEntry {
    std::string timestampLabel;
    std::string speaker;
    double startSeconds;
    double endSeconds;
    std::string text;
    bool operator==(const LiveTranscriptCheckpointEntry&) const = default;
};

}  // namespace tandrel
