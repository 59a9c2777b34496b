#include "TandrelApp/AppShell/DatabaseRecoveryProjection.hpp"

namespace tandrel {

DatabaseRecoveryProjection DatabaseRecoveryProjection::forAvailability(const DatabaseAvailabilityState& availability)
{
    switch (availability.kind()) {
        case DatabaseAvailabilityState::Kind::unavailable:
            return {true, "Your library needs attention",
                    availability.reason() == DatabaseUnavailableReasonCode::newerAppRequired
                        ? "This library was created by a newer version of Velloro. Update the app, then try again."
                        : "Velloro stopped using your local library to avoid further changes. Retry will verify the "
                          "library\u2019s current state.",
                    "Retry", true, "Library unavailable"};
        case DatabaseAvailabilityState::Kind::checking:
            return {true, "Checking your library", "Velloro is verifying your local library before starting.",
                    "Checking\u2026", false, "Checking library"};
        case DatabaseAvailabilityState::Kind::available:
            return {false, "Library ready", "Your local library is available.", "Retry", false, "Library available"};
    }
    return {};
}

std::string DatabaseRecoveryProjection::retryHelp() const
{
    return retryEnabled ? "Verify the local library again" : "Velloro is checking the local library";
}

}  // namespace tandrel
