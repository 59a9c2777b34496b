#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tandrel::testing {

// The outcome of one run of the program.
struct CLIRun {
    int exitStatus = -1;
    std::string standardOutput;
    std::string standardError;
    // How far the program read into the standard input it was given (0 when it read nothing).
    long standardInputOffset = 0;
};

struct CLIInvocation {
    std::vector<std::string> arguments;                 // after the program's path
    std::map<std::string, std::string> environment;     // the whole environment of the process
    std::string standardInput;                          // given as a regular file
    std::filesystem::path workingDirectory;             // empty: the test's own
    std::string programArgument;                        // argv[0]; empty: the program's path
};

// Runs `program` to its end and collects what it wrote.
CLIRun runProgram(const std::filesystem::path& program, const CLIInvocation& invocation);

}  // namespace tandrel::testing
