#include "TandrelApp/Application/UnconnectedMeetingResultPersistence.hpp"

#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

Task<CompletedMeetingPersistenceResult> UnconnectedMeetingResultPersistence::persistCompletedMeetingResultAndDispatchHook(
    const MeetingSessionResult&, std::optional<std::int64_t>, std::optional<bool>, std::optional<std::filesystem::path>) {
    Log::meeting().publicError("completed_meeting_persistence_unavailable");
    throw Error("TandrelApp.MeetingPersistence", 1,
                "Velloro kept this meeting's audio, but this build cannot save a finished meeting to the library yet. "
                "Quit and start Velloro again: it finishes the meeting from the kept audio when it starts.");
    co_return {};
}

}  // namespace tandrel
