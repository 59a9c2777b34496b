#include "TandrelApp/MeetingStopDurability/MeetingStopRecoveryPolicies.hpp"

#include <algorithm>

#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

const std::set<std::string>& MeetingStopRecoveryBackendPolicy::onDeviceBackendIDs() {
    static const std::set<std::string> ids{"sonvik", "whisper", "nemotron", "qwen", "canary", "cohere"};
    return ids;
}

std::string MeetingStopRecoveryTranscriptFormatter::format(const std::vector<std::pair<std::string, std::string>>& sections) {
    std::string result;
    for (const auto& [label, text] : sections) {
        const std::string trimmed = trimmedWhitespace(text);
        if (trimmed.empty()) {
            continue;
        }
        if (!result.empty()) {
            result += "\n\n";
        }
        result += "[" + label + "]\n" + trimmed;
    }
    return result;
}

std::vector<UUID> MeetingStopRecoveryPromptQueuePolicy::resolved(const UUID& jobID, const std::vector<UUID>& queue) {
    std::vector<UUID> rest;
    std::copy_if(queue.begin(), queue.end(), std::back_inserter(rest), [&](const UUID& entry) { return entry != jobID; });
    return rest;
}

}  // namespace tandrel
