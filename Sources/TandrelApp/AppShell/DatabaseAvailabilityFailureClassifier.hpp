#pragma once

#include <exception>
#include <optional>

#include "TandrelApp/AppShell/DatabaseUnavailableReasonCode.hpp"

namespace tandrel {

// What a failing library operation was doing.
enum class DatabaseFailureContext { startup, read, write };

// Turns an error of a library operation into the reason the library cannot be used, or into
// nothing when the error rejects only the operation. Pure: reads nothing but the error.
struct DatabaseAvailabilityFailureClassifier {
    static std::optional<DatabaseUnavailableReasonCode> reason(std::exception_ptr error, DatabaseFailureContext context);
    static std::optional<DatabaseUnavailableReasonCode> reason(const std::exception& error, DatabaseFailureContext context);
};

// The reason recorded when a start-up attempt fails; never empty.
DatabaseUnavailableReasonCode startupReason(std::exception_ptr error);
DatabaseUnavailableReasonCode startupReason(const std::exception& error);

}  // namespace tandrel
