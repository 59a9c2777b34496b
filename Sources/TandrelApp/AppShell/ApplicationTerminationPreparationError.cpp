#include "TandrelApp/AppShell/ApplicationTerminationPreparationError.hpp"

namespace tandrel {

namespace {

const char* describe(ApplicationTerminationPreparationError::Case which)
{
    using Case = ApplicationTerminationPreparationError::Case;
    switch (which) {
    case Case::meetingDidNotSettle: return "A meeting recording did not reach a saved end.";
    case Case::dictationDidNotSettle: return "A dictation or voice note did not reach a saved end.";
    case Case::importDidNotSettle: return "An audio import did not finish.";
    case Case::cachedMeetingEditDidNotPersist: return "A meeting edit could not be saved to the library.";
    }
    return "";
}

}  // namespace

ApplicationTerminationPreparationError::ApplicationTerminationPreparationError(Case which)
    : Error(kDomain, static_cast<std::int64_t>(which), describe(which)), which_(which)
{
}

}  // namespace tandrel
