#pragma once

#include <string>

#include "TandrelApp/AppShell/DatabaseAvailabilityState.hpp"

namespace tandrel {

// What the library recovery view shows for an availability.
struct DatabaseRecoveryProjection {
    bool isPresented = false;
    std::string title;
    std::string message;
    std::string retryTitle;
    bool retryEnabled = false;
    std::string accessibilityValue;

    bool operator==(const DatabaseRecoveryProjection&) const = default;

    static DatabaseRecoveryProjection forAvailability(const DatabaseAvailabilityState& availability);
    // The retry button's tooltip.
    std::string retryHelp() const;
};

}  // namespace tandrel
