#include "Platform/XDG/XDGDirectories.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "Platform/XDG/TestIsolation.hpp"

namespace tandrel::platform {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<fs::path> absolute(const std::optional<std::string>& value) {
    if (!value || value->empty() || value->front() != '/') {
        return std::nullopt;
    }
    return fs::path(*value);
}

struct Rule {
    const std::optional<std::string> XDGEnvironment::*variable;
    const char* homeRelative;
};

Rule ruleFor(XDGFolder folder) {
    switch (folder) {
        case XDGFolder::data:
            return {&XDGEnvironment::dataHome, ".local/share"};
        case XDGFolder::config:
        case XDGFolder::autostart:
            return {&XDGEnvironment::configHome, ".config"};
        case XDGFolder::cache:
            return {&XDGEnvironment::cacheHome, ".cache"};
        case XDGFolder::state:
            return {&XDGEnvironment::stateHome, ".local/state"};
        case XDGFolder::runtime:
            return {&XDGEnvironment::runtimeDirectory, nullptr};
    }
    return {nullptr, nullptr};
}

}  // namespace

XDGEnvironment XDGEnvironment::current() {
    XDGEnvironment environment{environmentValue("HOME"),
                               environmentValue("XDG_DATA_HOME"),
                               environmentValue("XDG_CONFIG_HOME"),
                               environmentValue("XDG_CACHE_HOME"),
                               environmentValue("XDG_RUNTIME_DIR"),
                               std::nullopt,
                               testIsolationRoot(),
                               environmentValue("XDG_STATE_HOME")};
    // getpwuid only when $HOME does not answer: it may read files or ask a directory service.
    if (!absolute(environment.home)) {
        if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
            environment.accountHome = entry->pw_dir;
        }
    }
    return environment;
}

std::optional<fs::path> userHomeDirectory(const XDGEnvironment& environment) {
    if (environment.isolationRoot) {
        return environment.isolationRoot;
    }
    if (auto home = absolute(environment.home)) {
        return home;
    }
    return absolute(environment.accountHome);
}

std::optional<fs::path> xdgFolder(XDGFolder folder, const XDGEnvironment& environment) {
    const Rule rule = ruleFor(folder);
    std::optional<fs::path> base;
    if (!environment.isolationRoot) {
        base = absolute(environment.*rule.variable);
    }
    if (!base && rule.homeRelative != nullptr) {
        if (auto home = userHomeDirectory(environment)) {
            base = *home / rule.homeRelative;
        }
    }
    if (base && folder == XDGFolder::autostart) {
        *base /= "autostart";
    }
    return base;
}

std::string_view xdgFolderVariables(XDGFolder folder) {
    switch (folder) {
        case XDGFolder::data:
            return "HOME (or XDG_DATA_HOME)";
        case XDGFolder::config:
        case XDGFolder::autostart:
            return "HOME (or XDG_CONFIG_HOME)";
        case XDGFolder::cache:
            return "HOME (or XDG_CACHE_HOME)";
        case XDGFolder::state:
            return "HOME (or XDG_STATE_HOME)";
        case XDGFolder::runtime:
            return "XDG_RUNTIME_DIR";
    }
    return "HOME";
}

}  // namespace tandrel::platform
