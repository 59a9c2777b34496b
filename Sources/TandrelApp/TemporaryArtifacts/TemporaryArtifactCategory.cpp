#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactCategory.hpp"

namespace tandrel {

std::string_view rawValue(TemporaryArtifactCategory category) {
    switch (category) {
        case TemporaryArtifactCategory::systemAudio: return "system-audio";
        case TemporaryArtifactCategory::retainedRecording: return "retained-recording";
        case TemporaryArtifactCategory::rawMicrophone: return "raw-microphone";
        case TemporaryArtifactCategory::meetingMicrophoneChunks: return "meeting-microphone-chunks";
        case TemporaryArtifactCategory::meetingSystemChunks: return "meeting-system-chunks";
        case TemporaryArtifactCategory::appScopedMicrophone: return "app-scoped-microphone";
    }
    return {};
}

std::optional<TemporaryArtifactCategory> temporaryArtifactCategoryFromRawValue(std::string_view text) {
    for (const auto category : allTemporaryArtifactCategories) {
        if (rawValue(category) == text) {
            return category;
        }
    }
    return std::nullopt;
}

}  // namespace tandrel
