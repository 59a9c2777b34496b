#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Accessibility/SharedAccessibilityTree.hpp"

namespace tandrel {

// One running application as screen context names it.
struct ScreenContextApplication {
    std::optional<std::string> localizedName;  // the name the application gives itself
    std::optional<std::string> bundleID;       // its identity-table name
    std::int32_t processIdentifier = 0;
    bool operator==(const ScreenContextApplication&) const = default;
};

// What screen context reads the desktop through: the application of the active window and the
// shared accessibility connection (no connection: accessibility is not available, the Linux form
// of an untrusted process). The window list and window images come from the X server directly.
struct ScreenContextDesktop {
    std::function<std::optional<ScreenContextApplication>()> frontmostApplication;
    platform::SharedAccessibilityTree* accessibility = nullptr;
};

}  // namespace tandrel
