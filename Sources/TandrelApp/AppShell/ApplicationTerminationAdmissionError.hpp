#pragma once

#include "Concurrency/Error.hpp"

namespace tandrel {

// New work refused because the application is quitting.
class ApplicationTerminationAdmissionError : public Error {
public:
    static constexpr const char* kDomain = "TandrelApp.ApplicationTerminationAdmissionError";

    static ApplicationTerminationAdmissionError sealed();

    bool operator==(const ApplicationTerminationAdmissionError&) const { return true; }

private:
    ApplicationTerminationAdmissionError();
};

}  // namespace tandrel
