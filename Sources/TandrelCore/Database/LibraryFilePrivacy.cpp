#include "TandrelCore/Database/LibraryFilePrivacy.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "Platform/Files/Files.hpp"
#include "Platform/Files/OwnerOnlyFolder.hpp"
#include "Platform/Files/UntrustedEntryError.hpp"
#include "Platform/SystemError.hpp"
#include "TandrelCore/LibraryRecords/LibraryError.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRefusal = "The library is kept private to you and was not opened: ";

// Every step below goes by name through the folder's descriptor and never opens a library file:
// POSIX locks belong to the process, and closing any descriptor of a file drops every lock the
// process holds on it, including those of a SQLite connection open elsewhere in this process.
// Without its locks that connection looks absent to other processes, and the last of them to
// close deletes the log it still writes into.

// Removes group and other permission bits from the user's regular file `name`; false when there
// is no such entry.
bool tightenLibraryFile(int folder, const std::string& name, const fs::path& file, StaticText which) {
    const std::optional<struct stat> found = platform::Files::linkStatusAt(folder, name);
    if (!found) {
        return false;
    }
    if (S_ISLNK(found->st_mode)) {
        throw platform::UntrustedEntryError(platform::UntrustedEntryError::Reason::symbolicLink, file);
    }
    if (!S_ISREG(found->st_mode)) {
        throw platform::UntrustedEntryError(platform::UntrustedEntryError::Reason::notRegularFile, file);
    }
    if (found->st_uid != ::geteuid()) {
        throw platform::UntrustedEntryError(platform::UntrustedEntryError::Reason::foreignOwner, file);
    }
    if ((found->st_mode & 07777) != 0600) {
        platform::Files::changeModeAt(folder, name, 0600, file);
        if ((found->st_mode & 0077) != 0) {
            Log::tandrelStore().publicNotice("library_file_permissions_tightened", {LogPublicField::constant("file", which)});
        }
    }
    return true;
}

void secure(const fs::path& database) {
    if (database.has_parent_path() &&
        platform::OwnerOnlyFolder::ensure(database.parent_path()) == platform::OwnerOnlyFolder::Found::tightened) {
        Log::tandrelStore().publicNotice("library_folder_permissions_tightened");
    }
    const platform::FileDescriptor folder = platform::Files::open(
        database.has_parent_path() ? database.parent_path() : fs::path("."), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    const std::string name = database.filename().string();
    // Created here at 0600, not by SQLite at 0644 minus the umask; SQLite gives the -wal and -shm
    // files it creates the main file's mode.
    platform::Files::makeRegularFileAt(folder.get(), name, 0600, database);
    if (!tightenLibraryFile(folder.get(), name, database, "database")) {
        throw platform::SystemError(ENOENT, "Could not create " + database.string());
    }
    struct Companion {
        const char* suffix;
        StaticText which;
    };
    for (const Companion& companion : {Companion{"-wal", "wal"}, Companion{"-shm", "shm"}}) {
        tightenLibraryFile(folder.get(), name + companion.suffix, database.string() + companion.suffix, companion.which);
    }
}

}  // namespace

void secureLibraryFiles(const fs::path& databaseURL) {
    try {
        secure(databaseURL);
    } catch (const platform::UntrustedEntryError& error) {
        throw LibraryError(SQLITE_CANTOPEN, kRefusal + std::string(error.what()) + ".");
    } catch (const platform::SystemError& error) {
        throw LibraryError(SQLITE_CANTOPEN, "The library could not be prepared: " + std::string(error.what()) + ".");
    }
}

}  // namespace tandrel
