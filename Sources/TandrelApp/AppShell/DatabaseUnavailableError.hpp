#pragma once

#include "TandrelApp/AppShell/DatabaseUnavailableReasonCode.hpp"
#include "Concurrency/Error.hpp"

namespace tandrel {

// The refusal of an operation that needs the library while the library is not available.
class DatabaseUnavailableError : public Error {
public:
    static constexpr const char* kDomain = "TandrelApp.DatabaseUnavailableError";
    explicit DatabaseUnavailableError(DatabaseUnavailableReasonCode reason);

    DatabaseUnavailableReasonCode reason() const noexcept { return reason_; }

private:
    DatabaseUnavailableReasonCode reason_;
};

}  // namespace tandrel
