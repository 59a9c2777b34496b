#pragma once

namespace tandrel {

// A transcript segment or word to attribute to a speaker, in seconds on the meeting timeline.
struct AttributableSegment {
    double start = 0;
    double end = 0;

    bool operator==(const AttributableSegment&) const = default;
};

}  // namespace tandrel
