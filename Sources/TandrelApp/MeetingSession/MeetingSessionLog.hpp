#pragma once

#include <chrono>
#include <cstdint>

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

}  // namespace tandrel::MeetingChunkDiagnostics
