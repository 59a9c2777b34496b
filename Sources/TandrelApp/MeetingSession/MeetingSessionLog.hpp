#pragma once

#include <chrono>
#include <algorithm>
#include <cstdint>
#include <string>

#include "TandrelCore/Logging/Log.hpp"

namespace tandrel::MeetingChunkDiagnostics {

// "start_stage" in the meetingStart category: the stage and the milliseconds since `since`.
inline void startStage(StaticText stage, std::chrono::steady_clock::time_point since) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since);
    Log::meetingStart().publicNotice("start_stage", {LogPublicField::constant("stage", stage),
                                                     LogPublicField::milliseconds("elapsed_ms", elapsed.count())});
}

// The chunk's place: `source`, `offset_ms` and `duration_ms` (seconds × 1000, truncated).
struct TimingFields {
    LogPublicField source;
    LogPublicField offset;
    LogPublicField duration;
};
inline TimingFields timingFields(StaticText source, double offset, double duration) {
    return {LogPublicField::constant("source", source),
            LogPublicField::milliseconds("offset_ms", static_cast<std::int64_t>(offset * 1000)),
            LogPublicField::milliseconds("duration_ms", static_cast<std::int64_t>(duration * 1000))};
}

// Characters of a transcript as code points: the count a log line may show of a text it never holds.
inline std::int64_t characterCount(const std::string& text) {
    return std::count_if(text.begin(), text.end(), [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; });
}

}  // namespace tandrel::MeetingChunkDiagnostics
