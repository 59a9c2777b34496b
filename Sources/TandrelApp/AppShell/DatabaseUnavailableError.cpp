#include "TandrelApp/AppShell/DatabaseUnavailableError.hpp"

namespace tandrel {

DatabaseUnavailableError::DatabaseUnavailableError(DatabaseUnavailableReasonCode reason)
    : Error(kDomain, 0, "Your local library isn't available yet. Try again after Velloro reconnects."), reason_(reason)
{
}

}  // namespace tandrel
