#include "TandrelApp/MeetingDetection/LinuxApplicationIdentities.hpp"

#include <nlohmann/json.hpp>

#include "Platform/Process/ProcessProgram.hpp"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace tandrel {

// The text of LinuxApplicationIdentities.json, compiled in by the build.
extern const std::string_view linuxApplicationIdentitiesJSON;

const LinuxApplicationIdentities& LinuxApplicationIdentities::shipped() {
    static const LinuxApplicationIdentities table = [] {
        try {
            return parse(linuxApplicationIdentitiesJSON);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "The application identity table shipped with Velloro is damaged: %s\n", error.what());
            std::abort();
        }
    }();
    return table;
}

LinuxApplicationIdentities LinuxApplicationIdentities::parse(std::string_view json) {
    const nlohmann::json document = nlohmann::json::parse(json);
    const auto& applications = document.at("applications");
    if (!applications.is_array()) {
        throw std::invalid_argument("\"applications\" is not a list");
    }
    LinuxApplicationIdentities table;
    for (const auto& application : applications) {
        const std::string bundleID = application.at("bundle_id").get<std::string>();
        const auto add = [&](const char* key, auto& map) {
            for (const auto& name : application.at(key)) {
                if (!map.emplace(name.get<std::string>(), bundleID).second) {
                    throw std::invalid_argument("\"" + name.get<std::string>() + "\" is listed twice under " + key);
                }
            }
        };
        add("flatpak_ids", table.byFlatpakID_);
        add("desktop_ids", table.byDesktopID_);
        add("binaries", table.byBinary_);
    }
    return table;
}

std::optional<std::string> LinuxApplicationIdentities::bundleIDOfProcess(std::int32_t pid) const {
    return bundleID({platform::processFlatpakID(pid), std::nullopt, platform::processProgramName(pid)});
}

std::optional<std::string> LinuxApplicationIdentities::bundleID(const Application& application) const {
    const auto lookUp = [](const auto& map, const std::optional<std::string>& key) -> std::optional<std::string> {
        if (!key) {
            return std::nullopt;
        }
        const auto found = map.find(*key);
        return found != map.end() ? std::optional<std::string>(found->second) : std::nullopt;
    };
    if (auto known = lookUp(byFlatpakID_, application.flatpakID)) {
        return known;
    }
    if (auto known = lookUp(byDesktopID_, application.desktopID)) {
        return known;
    }
    if (auto known = lookUp(byBinary_, application.binary)) {
        return known;
    }
    if (application.flatpakID) {
        return application.flatpakID;
    }
    if (application.desktopID) {
        return application.desktopID;
    }
    return application.binary;
}

}  // namespace tandrel
