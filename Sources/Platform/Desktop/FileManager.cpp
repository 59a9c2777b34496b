#include "Platform/Desktop/FileManager.hpp"

#include <systemd/sd-bus.h>

#include <cstdio>

#include "Platform/Process/DetachedProgram.hpp"
#include "Platform/System/ProcessEnvironment.hpp"
#include "Platform/SystemError.hpp"

namespace tandrel::platform {

namespace {

bool isUnreserved(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-' ||
           byte == '.' || byte == '_' || byte == '~' || byte == '/';
}

// ShowItems(uris, startup_id); false when no session bus or no file manager answers.
bool showItemsOnSessionBus(const std::string& uri)
{
    sd_bus* bus = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int result = sd_bus_open_user(&bus);
    if (result >= 0) {
        result = sd_bus_call_method(bus, fileManagerService, fileManagerPath, fileManagerService, "ShowItems", &error, nullptr,
                                    "ass", 1, uri.c_str(), "");
    }
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return result >= 0;
}

}  // namespace

std::string fileURI(const std::filesystem::path& path)
{
    std::string uri = "file://";
    for (const char character : path.string()) {
        const auto byte = static_cast<unsigned char>(character);
        if (isUnreserved(byte)) {
            uri += character;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            uri += escaped;
        }
    }
    return uri;
}

void revealInFileManager(const std::filesystem::path& file)
{
    const std::filesystem::path absolute = std::filesystem::absolute(file).lexically_normal();
    if (showItemsOnSessionBus(fileURI(absolute))) {
        return;
    }
    const auto opener = findProgramOnPath("xdg-open", environmentValue("PATH").value_or(""));
    if (!opener) {
        throw SystemError(ENOENT, "Could not find xdg-open to open the folder");
    }
    // The folder as one argument: xdg-open reads no options after it.
    launchDetachedProgram(*opener, {absolute.parent_path().string()});
}

}  // namespace tandrel::platform
