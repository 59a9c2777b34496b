#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tandrel {

// The kinds of temporary recording; each is a folder of the session named by its raw value.
enum class TemporaryArtifactCategory {
    systemAudio,
    retainedRecording,
    rawMicrophone,
    meetingMicrophoneChunks,
    meetingSystemChunks,
    appScopedMicrophone,
};

inline constexpr std::array<TemporaryArtifactCategory, 6> allTemporaryArtifactCategories = {
    TemporaryArtifactCategory::systemAudio,           TemporaryArtifactCategory::retainedRecording,
    TemporaryArtifactCategory::rawMicrophone,         TemporaryArtifactCategory::meetingMicrophoneChunks,
    TemporaryArtifactCategory::meetingSystemChunks,   TemporaryArtifactCategory::appScopedMicrophone,
};

std::string_view rawValue(TemporaryArtifactCategory category);
// Accepts exactly the six raw values.
std::optional<TemporaryArtifactCategory> temporaryArtifactCategoryFromRawValue(std::string_view text);

}  // namespace tandrel
