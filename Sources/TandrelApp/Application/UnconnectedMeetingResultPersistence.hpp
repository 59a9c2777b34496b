#pragma once

#include "TandrelApp/MeetingRecording/MeetingResultPersisting.hpp"

namespace tandrel {

// Completed-meeting persistence until the library writes of a finished meeting are connected: it
// refuses every write with an error that says where the meeting is. The stop job keeps the
// promoted audio, and stop-job recovery finishes the meeting from it at the next start.
class UnconnectedMeetingResultPersistence final : public MeetingResultPersisting {
public:
    Task<std::optional<std::filesystem::path>> prepareStopJobSavedRecording(const MeetingSessionResult&, bool) override {
        co_return std::nullopt;
    }
    Task<CompletedMeetingPersistenceResult> persistCompletedMeetingResultAndDispatchHook(
        const MeetingSessionResult&, std::optional<std::int64_t>, std::optional<bool>, std::optional<std::filesystem::path>) override;
};

}  // namespace tandrel
