#include <iostream>
#include <string>
#include <vector>

#include "Platform/XDG/TestIsolation.hpp"
#include "TandrelCLI/TandrelCLI.hpp"
#include "TandrelCore/Logging/Log.hpp"
#include "TandrelCore/Logging/ProductionLogEmissionSink.hpp"

#ifndef TANDREL_RELEASE_BUILD
#define TANDREL_RELEASE_BUILD 0
#endif

int main(int argc, char** argv) {
    // Before anything resolves a path: isolation would move the library out of the user's reach.
    if (const auto refusal = tandrel::platform::testIsolationRefusal(TANDREL_RELEASE_BUILD, "tandrel-cli")) {
        std::cerr << "Error: " << *refusal << "\n";
        return 1;
    }
    tandrel::Log::routeConcurrencyFailures();
    // A successful command leaves standard error empty; its notices stay in the journal.
    tandrel::ProductionLogEmissionSink::setNoticesOnStandardError(false);
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> arguments(argv, argv + argc);
    return tandrel::TandrelCLI::main(arguments, {std::cin, std::cout, std::cerr});
}
