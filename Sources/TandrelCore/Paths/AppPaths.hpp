#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "Platform/XDG/TestIsolation.hpp"

namespace tandrel {

// Where the system keeps its files, and the moves of what earlier versions kept under former names.
// The per-user support location is $XDG_DATA_HOME (default ~/.local/share); caches live under
// $XDG_CACHE_HOME (default ~/.cache), by the one rule of platform::xdgFolder. When the environment
// variable TANDREL_TEST_ISOLATION is set, a per-process isolation root takes the place of the home
// directory (and of the XDG variables).
// All members may be used from any thread.
class AppPaths {
public:
    static constexpr std::string_view appName = "Velloro";
    static constexpr std::string_view databaseFileName = "recorder.db";
    static constexpr std::string_view legacySupportDirectoryName = "Tandrel";
    static constexpr std::string_view legacyDatabaseFileName = "pemmora.db";
    static constexpr std::string_view isolationEnvironmentVariable = platform::testIsolationVariable;

    // Fixed on first use for the life of the process; absent in normal use.
    static const std::optional<std::filesystem::path>& testIsolationRootURL();

    // $HOME, else the home of the user's account, else "/"; never fails.
    static std::filesystem::path homeDirectoryURL();
    // $XDG_DATA_HOME, else ~/.local/share; none when no home is known either (no HOME and a user
    // id without an account): the application cannot start without it.
    static std::optional<std::filesystem::path> applicationSupportDirectoryURL();
    // The support directory for `appName`; computes only, and never fails.
    static std::filesystem::path defaultSupportDirectoryURL(std::string_view appName);
    static void migrateLegacySupportDirectoryIfNeeded(std::string_view appName);
    // The support directory to use without moving anything: the legacy one while only it exists.
    static std::filesystem::path existingSupportDirectoryURL(std::string_view appName);

    // Moves a legacy database of the support directory to "recorder.db", then returns that path.
    static std::filesystem::path defaultDatabaseURL(std::string_view appName);
    // The database file to use in `supportDirectory` without moving anything.
    static std::filesystem::path existingDatabaseURL(const std::filesystem::path& supportDirectory);
    // Moves "pemmora.db" and its "-wal" and "-shm" companions to "recorder.db"; undoes every move
    // when one fails. Never fails; reports only through log lines.
    static void migrateLegacyDatabaseIfNeeded(const std::filesystem::path& supportDirectory);

    static std::filesystem::path modelCacheDirectoryURL();
    static void migrateLegacyModelCacheIfNeeded();
};

}  // namespace tandrel
