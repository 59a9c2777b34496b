#pragma once

#include <optional>

#include "TandrelApp/AppShell/DatabaseUnavailableReasonCode.hpp"

namespace tandrel {

// Whether the library may be used; the library is available exactly when the state is available.
class DatabaseAvailabilityState {
public:
    enum class Kind { unavailable, checking, available };

    static DatabaseAvailabilityState unavailable(DatabaseUnavailableReasonCode reason) { return {Kind::unavailable, reason}; }
    static DatabaseAvailabilityState checking() { return {Kind::checking, std::nullopt}; }
    static DatabaseAvailabilityState available() { return {Kind::available, std::nullopt}; }

    Kind kind() const { return kind_; }
    bool isAvailable() const { return kind_ == Kind::available; }
    // The reason of an unavailable state; none otherwise.
    std::optional<DatabaseUnavailableReasonCode> reason() const { return reason_; }

    bool operator==(const DatabaseAvailabilityState&) const = default;

private:
    DatabaseAvailabilityState(Kind kind, std::optional<DatabaseUnavailableReasonCode> reason) : kind_(kind), reason_(reason) {}

    Kind kind_;
    std::optional<DatabaseUnavailableReasonCode> reason_;
};

}  // namespace tandrel
