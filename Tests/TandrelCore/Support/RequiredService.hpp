#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace tandrel::testing {

// Continuous integration (CI=true) runs the tests through scripts/with-test-services, which
// starts every service the suites expect (X server, session bus, keyring) and fails when it
// cannot; a service missing there is a fault of the run. Elsewhere a machine may simply lack it.
inline bool missingServiceFailsTheRun() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace tandrel::testing

// Ends the current test (or the helper it is in) because a service it needs is missing: a skip
// on a developer's machine, a failure under CI.
#define TANDREL_MISSING_SERVICE(message)                                                               \
    do {                                                                                               \
        if (::tandrel::testing::missingServiceFailsTheRun()) {                                         \
            GTEST_FAIL() << message << " (CI=true: a service the suites expect must be there)";         \
        }                                                                                              \
        GTEST_SKIP() << message;                                                                       \
    } while (false)
