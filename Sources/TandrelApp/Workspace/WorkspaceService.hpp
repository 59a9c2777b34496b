#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

// One running application as the desktop reports it.
struct WorkspaceApplication {
    std::optional<std::string> bundleID;
    std::optional<std::string> localizedName;
    std::int32_t processIdentifier = 0;
    bool isActive = false;
    bool operator==(const WorkspaceApplication&) const = default;
};

// The desktop's running applications and its notifications that one was activated, launched or
// terminated. Thread-safe.
class WorkspaceService {
public:
    using ObserverToken = std::uint64_t;
    virtual ~WorkspaceService() = default;
    virtual std::vector<WorkspaceApplication> runningApplications() = 0;
    // The application of the active window; none when no window is active.
    virtual std::optional<WorkspaceApplication> frontmostApplication() = 0;
    // `changed` runs on a thread of the service after each notification.
    virtual ObserverToken addObserver(std::function<void()> changed) = 0;
    virtual void removeObserver(ObserverToken token) = 0;
};

}  // namespace tandrel
