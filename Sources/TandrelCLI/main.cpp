#include <iostream>
#include <string>
#include <vector>

#include "TandrelCLI/TandrelCLI.hpp"
#include "TandrelCore/Logging/Log.hpp"

int main(int argc, char** argv) {
    tandrel::Log::routeConcurrencyFailures();
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> arguments(argv, argv + argc);
    return tandrel::TandrelCLI::main(arguments, {std::cin, std::cout, std::cerr});
}
