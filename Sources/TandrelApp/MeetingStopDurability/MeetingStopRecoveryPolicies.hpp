#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TandrelCore/Foundation/UUID.hpp"

namespace tandrel {

// The small rules of recovering an interrupted stop. Pure; any thread.

// Which speech engines may transcribe a recovered stop again on this machine.
struct MeetingStopRecoveryBackendPolicy {
    MeetingStopRecoveryBackendPolicy() = delete;
    // Exact, case-sensitive backend ids.
    static const std::set<std::string>& onDeviceBackendIDs();
};

// Joins the transcripts of a recovered stop's media into one text.
struct MeetingStopRecoveryTranscriptFormatter {
    MeetingStopRecoveryTranscriptFormatter() = delete;
    // Each (label, text) with a text left after trimming becomes "[label]\n" + text; the blocks are
    // separated by one empty line; none gives "".
    static std::string format(const std::vector<std::pair<std::string, std::string>>& sections);
};

// The queue of stops that wait for the user's save-or-discard answer.
struct MeetingStopRecoveryPromptQueuePolicy {
    MeetingStopRecoveryPromptQueuePolicy() = delete;
    // The queue without any entry of `jobID`, the others in their order.
    static std::vector<UUID> resolved(const UUID& jobID, const std::vector<UUID>& queue);
};

}  // namespace tandrel
