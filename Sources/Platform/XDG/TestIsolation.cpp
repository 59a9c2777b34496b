#include "Platform/XDG/TestIsolation.hpp"

#include <unistd.h>
#include <uuid/uuid.h>

#include <cstdlib>
#include <string>

namespace tandrel::platform {

namespace fs = std::filesystem;

bool testIsolationRequested() {
    const char* requested = std::getenv(std::string(testIsolationVariable).c_str());
    return requested != nullptr && requested[0] != '\0';
}

const std::optional<fs::path>& testIsolationRoot() {
    static const std::optional<fs::path> root = []() -> std::optional<fs::path> {
        if (!testIsolationRequested()) {
            return std::nullopt;
        }
        std::error_code error;
        fs::path temporary = fs::temp_directory_path(error);
        if (error) {
            temporary = "/tmp";
        }
        uuid_t uuid;
        uuid_generate_random(uuid);
        char text[37];
        uuid_unparse_upper(uuid, text);
        return temporary / "tandrel-test-isolation" / ("process-" + std::to_string(getpid()) + "-" + text);
    }();
    return root;
}

std::optional<std::string> testIsolationRefusal(bool releaseBuild, std::string_view programName) {
    if (!releaseBuild || !testIsolationRequested()) {
        return std::nullopt;
    }
    const std::string variable(testIsolationVariable);
    return variable + " is set, but this is a release build of " + std::string(programName) +
           ": test isolation would keep the library in a temporary folder and the keys in memory only, "
           "where they are lost. Unset " + variable + " and start " + std::string(programName) + " again.";
}

}  // namespace tandrel::platform
