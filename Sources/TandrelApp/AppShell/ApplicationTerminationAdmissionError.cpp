#include "TandrelApp/AppShell/ApplicationTerminationAdmissionError.hpp"

namespace tandrel {

ApplicationTerminationAdmissionError::ApplicationTerminationAdmissionError()
    : Error(kDomain, 0, "The application is finishing its current work before quitting.")
{
}

ApplicationTerminationAdmissionError ApplicationTerminationAdmissionError::sealed()
{
    return ApplicationTerminationAdmissionError();
}

}  // namespace tandrel
