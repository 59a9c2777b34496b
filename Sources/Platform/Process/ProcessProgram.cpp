#include "Platform/Process/ProcessProgram.hpp"

#include <fstream>
#include <system_error>

namespace tandrel::platform {

std::optional<std::string> processProgramName(pid_t pid, const std::filesystem::path& procRoot) {
    const auto folder = procRoot / std::to_string(pid);
    std::error_code error;
    const auto executable = std::filesystem::read_symlink(folder / "exe", error);
    if (!error && !executable.filename().empty()) {
        std::string name = executable.filename().string();
        // A replaced executable reads "<name> (deleted)".
        if (const auto suffix = name.rfind(" (deleted)"); suffix != std::string::npos && suffix + 10 == name.size()) {
            name.erase(suffix);
        }
        return name;
    }
    std::ifstream command(folder / "comm");
    std::string name;
    if (command && std::getline(command, name) && !name.empty()) {
        return name;
    }
    return std::nullopt;
}

std::optional<std::string> processFlatpakID(pid_t pid, const std::filesystem::path& procRoot) {
    std::ifstream info(procRoot / std::to_string(pid) / "root/.flatpak-info");
    bool inApplication = false;
    for (std::string line; std::getline(info, line);) {
        if (!line.empty() && line.front() == '[') {
            inApplication = line == "[Application]";
        } else if (inApplication && line.starts_with("name=")) {
            return line.substr(5);
        }
    }
    return std::nullopt;
}

}  // namespace tandrel::platform
