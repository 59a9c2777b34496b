#include "TandrelCore/Paths/AppPaths.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Files/Files.hpp"
#include "Platform/Files/OwnerOnlyFolder.hpp"
#include "Platform/SystemError.hpp"
#include "Platform/XDG/TestIsolation.hpp"
#include "Platform/XDG/XDGDirectories.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

namespace fs = std::filesystem;

bool somethingExistsAt(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

// A move that never replaces what is at the destination, as the file manager's move does.
bool moveWithoutReplacing(const fs::path& from, const fs::path& to) {
    try {
        platform::Files::renameNoReplace(from, to);
        return true;
    } catch (const platform::SystemError&) {
        return false;
    }
}

// The folder of the one XDG rule, under the stand-in home of homeDirectoryURL() when none resolves.
fs::path xdgDirectory(platform::XDGFolder folder, const char* homeRelativeFallback) {
    return platform::xdgFolder(folder).value_or(AppPaths::homeDirectoryURL() / homeRelativeFallback);
}

fs::path cacheHome() { return xdgDirectory(platform::XDGFolder::cache, ".cache"); }

}  // namespace

const std::optional<fs::path>& AppPaths::testIsolationRootURL() { return platform::testIsolationRoot(); }

fs::path AppPaths::homeDirectoryURL() { return platform::userHomeDirectory().value_or(fs::path("/")); }

std::optional<fs::path> AppPaths::applicationSupportDirectoryURL() { return platform::xdgFolder(platform::XDGFolder::data); }

fs::path AppPaths::defaultSupportDirectoryURL(std::string_view name) {
    return xdgDirectory(platform::XDGFolder::data, ".local/share") / std::string(name);
}

void AppPaths::migrateLegacySupportDirectoryIfNeeded(std::string_view name) {
    if (name != appName) {
        return;
    }
    const fs::path current = defaultSupportDirectoryURL(name);
    const fs::path legacy = defaultSupportDirectoryURL(legacySupportDirectoryName);
    if (somethingExistsAt(current) || !somethingExistsAt(legacy)) {
        return;
    }
    if (moveWithoutReplacing(legacy, current)) {
        Log::paths().publicNotice("support_directory_migrated");
    } else {
        Log::paths().publicError("support_directory_migration_failed");
    }
}

fs::path AppPaths::existingSupportDirectoryURL(std::string_view name) {
    const fs::path current = defaultSupportDirectoryURL(name);
    if (name != appName) {
        return current;
    }
    const fs::path legacy = defaultSupportDirectoryURL(legacySupportDirectoryName);
    if (somethingExistsAt(current)) {
        return current;
    }
    return somethingExistsAt(legacy) ? legacy : current;
}

fs::path AppPaths::defaultDatabaseURL(std::string_view name) {
    const fs::path supportDirectory = defaultSupportDirectoryURL(name);
    migrateLegacyDatabaseIfNeeded(supportDirectory);
    return supportDirectory / std::string(databaseFileName);
}

fs::path AppPaths::existingDatabaseURL(const fs::path& supportDirectory) {
    const fs::path current = supportDirectory / std::string(databaseFileName);
    const fs::path legacy = supportDirectory / std::string(legacyDatabaseFileName);
    if (somethingExistsAt(current)) {
        return current;
    }
    return somethingExistsAt(legacy) ? legacy : current;
}

void AppPaths::migrateLegacyDatabaseIfNeeded(const fs::path& supportDirectory) {
    const std::string current(databaseFileName);
    const std::string legacy(legacyDatabaseFileName);
    if (somethingExistsAt(supportDirectory / current) || !somethingExistsAt(supportDirectory / legacy)) {
        return;
    }
    // Companions first, the main file last.
    std::vector<std::pair<fs::path, fs::path>> moves;
    for (const char* suffix : {"-wal", "-shm", ""}) {
        if (somethingExistsAt(supportDirectory / (legacy + suffix))) {
            moves.emplace_back(supportDirectory / (legacy + suffix), supportDirectory / (current + suffix));
        }
    }
    std::vector<std::pair<fs::path, fs::path>> done;
    for (const auto& [from, to] : moves) {
        if (!moveWithoutReplacing(from, to)) {
            Log::paths().publicError("database_migration_failed_on");
            for (auto undo = done.rbegin(); undo != done.rend(); ++undo) {
                moveWithoutReplacing(undo->second, undo->first);
            }
            return;
        }
        done.emplace_back(from, to);
    }
    Log::paths().publicNotice("migrated");
}

fs::path AppPaths::modelCacheDirectoryURL() { return cacheHome() / "tandrel"; }

void AppPaths::migrateLegacyModelCacheIfNeeded() {
    const fs::path legacy = cacheHome() / "pemmora";
    const fs::path current = modelCacheDirectoryURL();
    if (!somethingExistsAt(legacy) || somethingExistsAt(current)) {
        return;
    }
    try {
        platform::OwnerOnlyFolder::ensureParentsOf(current);
    } catch (const std::exception&) {
        Log::paths().publicError("model_cache_migration_failed");
        return;
    }
    if (moveWithoutReplacing(legacy, current)) {
        Log::paths().publicNotice("migrated_model_cache");
    } else {
        Log::paths().publicError("model_cache_migration_failed");
    }
}

}  // namespace tandrel
