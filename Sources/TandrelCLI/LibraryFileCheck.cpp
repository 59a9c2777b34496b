#include "TandrelCLI/LibraryFileCheck.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <string_view>

#include "Platform/Files/Files.hpp"
#include "Platform/SystemError.hpp"
#include "TandrelCore/Database/DictationStoreReadinessError.hpp"
#include "TandrelCore/LibraryRecords/LibraryError.hpp"

namespace tandrel {

namespace {

namespace fs = std::filesystem;
using platform::Files;

constexpr std::string_view kSQLiteHeader{"SQLite format 3\0", 16};
constexpr const char* kPointAtTheLibrary = "Pass --db-path/--support-dir to point at the Velloro library file.";
constexpr const char* kRecoveryFix = "Run `tandrel-cli doctor` and open Velloro to retry database recovery.";

CLIError refused(const std::string& message, const char* fix) { return CLIError::databaseError(message, std::string(fix)); }

}  // namespace

std::optional<CLIError> libraryFileRefusal(const fs::path& databaseURL) {
    const std::optional<struct stat> entry = Files::linkStatus(databaseURL);
    if (!entry) {
        return std::nullopt;
    }
    if (S_ISLNK(entry->st_mode)) {
        return refused("The Velloro database path is a symbolic link; the library must be a regular file.",
                       "Pass --db-path with the path of the file the link points to.");
    }
    if (S_ISDIR(entry->st_mode)) {
        return refused("The Velloro database path is a folder, not a database file.", kPointAtTheLibrary);
    }
    if (!S_ISREG(entry->st_mode)) {
        return refused("The Velloro database path is not a regular file.", kPointAtTheLibrary);
    }
    std::string header(kSQLiteHeader.size(), '\0');
    std::size_t read = 0;
    try {
        // Non-blocking, so that a file swapped for a pipe after the check above cannot stall us.
        const platform::FileDescriptor descriptor = Files::open(databaseURL, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
        while (read < header.size()) {
            const std::size_t got = Files::readSome(descriptor.get(), header.data() + read, header.size() - read, databaseURL);
            if (got == 0) {
                break;
            }
            read += got;
        }
    } catch (const platform::SystemError& error) {
        return refused("The Velloro database file cannot be read: " + std::string(std::strerror(error.errorNumber())) + ".",
                       "Check that the file belongs to you and is readable (mode 0600).");
    }
    if (read == 0) {
        return refused("The Velloro database file is empty (0 bytes) and holds no library.",
                       "Pass --db-path/--support-dir to point at your library, or remove the empty file and launch "
                       "Velloro to create one.");
    }
    if (read < header.size() || header != kSQLiteHeader) {
        return refused("The file at the Velloro database path is not a SQLite database.", kPointAtTheLibrary);
    }
    return std::nullopt;
}

CLIError readinessFailure(const std::exception& error) {
    if (const auto* readiness = dynamic_cast<const DictationStoreReadinessError*>(&error)) {
        const bool newer = readiness->errorCase() == DictationStoreReadinessError::Case::unsupportedSchema &&
                           readiness->foundVersion() > readiness->supportedVersion();
        if (newer) {
            return refused("The Velloro database failed readiness checks: " + readiness->description(),
                           "Update tandrel-cli to the Velloro release that wrote this library.");
        }
        return refused("The Velloro database failed readiness checks: " + readiness->description(), kRecoveryFix);
    }
    if (const auto* library = dynamic_cast<const LibraryError*>(&error)) {
        return refused("The Velloro database failed readiness checks: SQLite could not read it (" +
                           library->description() + ", code " + std::to_string(library->sqliteCode()) + ").",
                       kRecoveryFix);
    }
    return refused("The Velloro database failed readiness checks: " + std::string(error.what()), kRecoveryFix);
}

}  // namespace tandrel
