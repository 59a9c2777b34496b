#pragma once

#include "MeetingPolicyKit/Detection/DetectionDate.hpp"

#include <optional>
#include <string>

namespace tandrel {

// What the prompt window reports about itself.
struct MeetingPromptVisibility {
    bool isVisible;
    std::optional<std::string> currentPromptID;  // `id` of the candidate the window was last given
    std::optional<DetectionDate> shownAt;        // carried for the caller
};

}  // namespace tandrel
