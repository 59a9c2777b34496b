#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

// Applications whose windows never feed screen context that may leave the machine. Pure.
namespace ContextEgressSensitiveAppPolicy {

// The application ids, trimmed and lowercased, are compared: true for an empty id, a built-in
// sensitive application (password managers, key rings, banking and messaging apps) or one the
// user listed.
bool isSensitive(std::string_view bundleID, const std::vector<std::string>& configuredBundleIDs);

// True for a role that holds a secret: it contains "secure" or "password" in any case.
bool isSecureAccessibilityRole(std::string_view role);

}  // namespace ContextEgressSensitiveAppPolicy

}  // namespace tandrel
