#include "Platform/Process/RunningProcesses.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "Platform/Process/ProcessProgram.hpp"

namespace tandrel::platform {

namespace {

std::string readSmallFile(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::string text;
    text.resize(65536);
    stream.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(stream.gcount()));
    return text;
}

// The desktop launchers (GLib, the Ubuntu dock) leave the entry's path in the environment.
std::optional<std::string> desktopIDFromEnvironment(const std::string& environment) {
    for (std::string_view name : {"GIO_LAUNCHED_DESKTOP_FILE=", "BAMF_DESKTOP_FILE_HINT="}) {
        std::size_t position = 0;
        while (position < environment.size()) {
            const std::size_t end = std::min(environment.find('\0', position), environment.size());
            const std::string_view entry(environment.data() + position, end - position);
            if (entry.starts_with(name)) {
                std::string file = std::filesystem::path(std::string(entry.substr(name.size()))).filename().string();
                if (file.ends_with(".desktop")) {
                    file.resize(file.size() - 8);
                }
                if (!file.empty()) {
                    return file;
                }
            }
            position = end + 1;
        }
    }
    return std::nullopt;
}

}  // namespace

std::vector<RunningProcess> runningProcessesOfThisUser() {
    std::vector<RunningProcess> processes;
    const uid_t user = ::geteuid();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
            continue;
        }
        struct stat status {};
        if (::stat(entry.path().c_str(), &status) != 0 || status.st_uid != user) {
            continue;
        }
        RunningProcess process;
        process.processID = std::stoi(name);
        auto program = processProgramName(process.processID);
        if (!program || program->empty()) {
            continue;  // gone meanwhile, or a kernel thread
        }
        process.programName = std::move(*program);
        process.flatpakID = processFlatpakID(process.processID);
        process.desktopID = desktopIDFromEnvironment(readSmallFile(entry.path() / "environ"));
        processes.push_back(std::move(process));
    }
    std::sort(processes.begin(), processes.end(),
              [](const RunningProcess& a, const RunningProcess& b) { return a.processID < b.processID; });
    return processes;
}

}  // namespace tandrel::platform
