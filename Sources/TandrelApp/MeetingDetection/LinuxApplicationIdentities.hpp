#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel {

// Maps a Linux application to the bundle identifier that the detection policy's tables and the
// muted-apps setting speak, from the one table shipped with the program
// (LinuxApplicationIdentities.json). Immutable; any thread.
class LinuxApplicationIdentities {
public:
    struct Application {
        std::optional<std::string> flatpakID;  // the sandbox's application id
        std::optional<std::string> desktopID;  // desktop file id, without ".desktop"
        std::optional<std::string> binary;     // program name, without its folder
    };

    // The shipped table; the program stops at start-up with a message if it cannot be read.
    static const LinuxApplicationIdentities& shipped();
    // Throws std::invalid_argument naming the fault when `json` is not a table of this form.
    static LinuxApplicationIdentities parse(std::string_view json);

    // The bundle identifier of the table for the first of the Flatpak id, desktop id and program
    // name that it knows; else the application's own id (Flatpak, then desktop id), else its
    // program name; none when nothing is known.
    std::optional<std::string> bundleID(const Application& application) const;

    // The bundle identifier of a running process, from its sandbox id and program name.
    std::optional<std::string> bundleIDOfProcess(std::int32_t pid) const;

private:
    std::map<std::string, std::string, std::less<>> byFlatpakID_;
    std::map<std::string, std::string, std::less<>> byDesktopID_;
    std::map<std::string, std::string, std::less<>> byBinary_;
};

}  // namespace tandrel
