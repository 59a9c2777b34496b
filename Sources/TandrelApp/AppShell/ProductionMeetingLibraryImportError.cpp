#include "TandrelApp/AppShell/ProductionMeetingLibraryImportError.hpp"

namespace tandrel {

ProductionMeetingLibraryImportError::ProductionMeetingLibraryImportError(Case errorCase,
                                                                         std::optional<DatabaseUnavailableReasonCode> reason,
                                                                         const char* message)
    : Error(kDomain, static_cast<std::int64_t>(errorCase), message), case_(errorCase), reason_(reason)
{
}

ProductionMeetingLibraryImportError ProductionMeetingLibraryImportError::destinationUnavailable(DatabaseUnavailableReasonCode reason)
{
    return {Case::destinationUnavailable, reason, "The library cannot take the imported meetings right now."};
}

ProductionMeetingLibraryImportError ProductionMeetingLibraryImportError::sourceDeferred()
{
    return {Case::sourceDeferred, std::nullopt, "The development library cannot be read right now; the import is tried again."};
}

}  // namespace tandrel
