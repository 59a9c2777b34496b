#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tandrel {

// The root of `tandrel-cli`: parses one command line against the command tree, runs the command
// it names and reports the outcome. Exit statuses: 0 for success and for help, 1 when the command
// failed ("Error: <description>" on standard error, nothing on standard output), 64 for a usage
// error ("Error: " with the parser's message, the command's usage and a pointer to its --help).
class TandrelCLI {
public:
    static constexpr int exitSuccess = 0;
    static constexpr int exitFailure = 1;
    static constexpr int exitUsage = 64;

    struct Streams {
        std::istream& input;
        std::ostream& output;
        std::ostream& error;
    };

    // `arguments` begins with the program's own path, as the process received it.
    static int main(const std::vector<std::string>& arguments, Streams streams);

    // The fixed table that `spec` and the bare root command print.
    static nlohmann::json specPayload();
};

}  // namespace tandrel
