#pragma once

#include <optional>
#include <string>

#include "TandrelApp/Privacy/MeetingContextCaptureScope.hpp"

namespace tandrel {

// The screen-context text drained at a stop and the scope it was captured under.
struct MeetingCapturedVisualContext {
    std::string text;  // at most 5000 characters; empty when nothing was collected
    std::optional<MeetingContextCaptureScope> scope;
    bool operator==(const MeetingCapturedVisualContext&) const = default;
};

}  // namespace tandrel
