#pragma once

#include <string>

namespace tandrel {

// The transcription choice in force when a meeting stopped, so that a recovered job is transcribed
// the same way. Each field is 1 to 512 bytes of UTF-8 without a NUL byte.
struct MeetingStopTranscriptionContext {
    std::string backend;
    std::string model;
    std::string language;
    bool operator==(const MeetingStopTranscriptionContext&) const = default;
};

}  // namespace tandrel
