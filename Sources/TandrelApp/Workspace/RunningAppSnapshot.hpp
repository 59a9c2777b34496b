#pragma once

#include <cstdint>
#include <string>

namespace tandrel {

// One running application with a window, named as meeting detection knows it.
struct RunningAppSnapshot {
    std::string bundleID;  // the identity-table name of the application
    std::string appName;
    std::int32_t processIdentifier = 0;
    bool isActive = false;  // it owns the active window
    bool operator==(const RunningAppSnapshot&) const = default;
};

}  // namespace tandrel
