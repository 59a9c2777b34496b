#pragma once

#include <string_view>

namespace tandrel {

// What a holder knows about one account after trying to read it. A holder without an entry for an
// account treats it as `unavailable`.
enum class SecureCredentialAvailability { available, missing, unavailable, corrupt, migrationPending };

constexpr std::string_view name(SecureCredentialAvailability availability) {
    switch (availability) {
        case SecureCredentialAvailability::available: return "available";
        case SecureCredentialAvailability::missing: return "missing";
        case SecureCredentialAvailability::unavailable: return "unavailable";
        case SecureCredentialAvailability::corrupt: return "corrupt";
        case SecureCredentialAvailability::migrationPending: return "migrationPending";
    }
    return "";
}

}  // namespace tandrel
