#pragma once

#include <optional>

#include "Concurrency/Error.hpp"
#include "TandrelApp/AppShell/DatabaseUnavailableReasonCode.hpp"

namespace tandrel {

// Why one import of the development library's meetings did not finish: this library cannot take
// the writes now (with the reason it is unavailable), or the development library cannot be read
// now and the import is worth trying again.
class ProductionMeetingLibraryImportError : public Error {
public:
    enum class Case { destinationUnavailable, sourceDeferred };
    static constexpr const char* kDomain = "TandrelApp.ProductionMeetingLibraryImportError";

    static ProductionMeetingLibraryImportError destinationUnavailable(DatabaseUnavailableReasonCode reason);
    static ProductionMeetingLibraryImportError sourceDeferred();

    Case errorCase() const noexcept { return case_; }
    // Set for destinationUnavailable only.
    std::optional<DatabaseUnavailableReasonCode> reason() const noexcept { return reason_; }

private:
    ProductionMeetingLibraryImportError(Case errorCase, std::optional<DatabaseUnavailableReasonCode> reason, const char* message);
    Case case_;
    std::optional<DatabaseUnavailableReasonCode> reason_;
};

}  // namespace tandrel
