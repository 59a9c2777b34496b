#pragma once

#include <string>

namespace tandrel {

// A person the meeting application's window marked as speaking, at seconds since the recording
// started.
struct ActiveSpeakerUIEvent {
    double timestamp = 0;
    std::string name;
    bool operator==(const ActiveSpeakerUIEvent&) const = default;
};

}  // namespace tandrel
