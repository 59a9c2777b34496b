#pragma once

#include <string>

namespace tandrel {

// A speaker the meeting application's window marked as talking.
struct ActiveSpeakerUIEvent {
    double timestamp = 0;  // seconds since the recording started
    std::string name;
    bool operator==(const ActiveSpeakerUIEvent&) const = default;
};

}  // namespace tandrel
