#include "TandrelCore/Database/LibraryFilePrivacy.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>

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

// Removes group and other permission bits from the user's regular file behind `descriptor`.
void tighten(const platform::FileDescriptor& descriptor, const fs::path& file, StaticText which) {
    const struct stat found = platform::Files::requireOwnedRegularFile(descriptor.get(), ::geteuid(), file);
    if ((found.st_mode & 07777) != 0600) {
        platform::Files::changeMode(descriptor.get(), 0600, file);
        if ((found.st_mode & 0077) != 0) {
            Log::tandrelStore().publicNotice("library_file_permissions_tightened", {LogPublicField::constant("file", which)});
        }
    }
}

// Opens a library file without following a link; a link in its place is an untrusted entry, not
// an open failure.
platform::FileDescriptor openLibraryFile(const fs::path& file, int flags) {
    try {
        return platform::Files::openIfPresent(file, flags | O_NOFOLLOW | O_NONBLOCK);
    } catch (const platform::SystemError& error) {
        if (error.errorNumber() == ELOOP) {
            throw platform::UntrustedEntryError(platform::UntrustedEntryError::Reason::symbolicLink, file);
        }
        throw;
    }
}

void secure(const fs::path& database) {
    if (database.has_parent_path() &&
        platform::OwnerOnlyFolder::ensure(database.parent_path()) == platform::OwnerOnlyFolder::Found::tightened) {
        Log::tandrelStore().publicNotice("library_folder_permissions_tightened");
    }
    // Created here at 0600, not by SQLite at 0644 minus the umask. Non-blocking so that a fifo in
    // its place is refused instead of waited on.
    const platform::FileDescriptor main = openLibraryFile(database, O_RDONLY | O_CREAT);
    if (!main.valid()) {
        throw platform::SystemError(ENOENT, "Could not create " + database.string());
    }
    tighten(main, database, "database");
    struct Companion {
        const char* suffix;
        StaticText which;
    };
    for (const Companion& companion : {Companion{"-wal", "wal"}, Companion{"-shm", "shm"}}) {
        const fs::path file = database.string() + companion.suffix;
        const platform::FileDescriptor descriptor = openLibraryFile(file, O_RDONLY);
        if (descriptor.valid()) {
            tighten(descriptor, file, companion.which);
        }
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
