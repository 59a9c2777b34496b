#include "TandrelApp/Privacy/ContextEgressSensitiveAppPolicy.hpp"

#include "TandrelCore/Foundation/UnicodeText.hpp"

#include <algorithm>
#include <array>

namespace tandrel {

namespace {

std::string normalized(std::string_view text) { return asciiLowercased(trimmedWhitespace(text)); }

// Desktop application ids of the applications whose windows show secrets or private messages.
constexpr std::array<std::string_view, 13> kBuiltInSensitive = {
    "org.keepassxc.keepassxc", "keepassxc",          "com.bitwarden.desktop", "bitwarden",
    "1password",               "org.gnome.seahorse", "seahorse",              "org.kde.kwalletmanager5",
    "org.gnome.passwordsafe",  "com.github.zaps166.passwordsafe", "org.signal.signal", "signal",
    "org.telegram.desktop",
};

}  // namespace

bool ContextEgressSensitiveAppPolicy::isSensitive(std::string_view bundleID, const std::vector<std::string>& configuredBundleIDs) {
    const std::string id = normalized(bundleID);
    if (id.empty() || std::find(kBuiltInSensitive.begin(), kBuiltInSensitive.end(), id) != kBuiltInSensitive.end()) {
        return true;
    }
    return std::any_of(configuredBundleIDs.begin(), configuredBundleIDs.end(),
                       [&](const std::string& configured) { return normalized(configured) == id; });
}

bool ContextEgressSensitiveAppPolicy::isSecureAccessibilityRole(std::string_view role) {
    const std::string lowered = normalized(role);
    return lowered.find("secure") != std::string::npos || lowered.find("password") != std::string::npos ||
           lowered == "axsecuretextfield";
}

}  // namespace tandrel
