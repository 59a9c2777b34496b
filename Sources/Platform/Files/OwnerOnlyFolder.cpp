#include "Platform/Files/OwnerOnlyFolder.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "Platform/Files/FileDescriptor.hpp"
#include "Platform/Files/UntrustedEntryError.hpp"
#include "Platform/SystemError.hpp"

namespace tandrel::platform {

namespace fs = std::filesystem;

namespace {

using Reason = UntrustedEntryError::Reason;

// mkdir at 0700 each missing parent of `folder`; an existing parent may be a link to a folder
// (a home folder often is one).
void createMissingParents(const fs::path& folder) {
    fs::path partial;
    const fs::path parent = folder.parent_path();
    for (const auto& component : parent) {
        partial /= component;
        if (component.empty() || component == partial.root_path()) {
            continue;
        }
        if (::mkdir(partial.c_str(), 0700) == 0) {
            if (::chmod(partial.c_str(), 0700) != 0) {  // the umask may have taken owner bits
                SystemError::throwLast("Could not restrict the permissions of the folder " + partial.string());
            }
            continue;
        }
        const int error = errno;
        struct stat found {};
        if (error == EEXIST && ::stat(partial.c_str(), &found) == 0 && S_ISDIR(found.st_mode)) {
            continue;
        }
        if (error == EEXIST) {
            throw UntrustedEntryError(Reason::notFolder, partial);
        }
        throw SystemError(error, "Could not create the folder " + partial.string());
    }
}

}  // namespace

OwnerOnlyFolder::Found OwnerOnlyFolder::ensure(const fs::path& requested, uid_t owner, WhenTooOpen whenTooOpen) {
    fs::path folder = requested.lexically_normal();
    if (!folder.has_filename() && folder.has_relative_path()) {
        folder = folder.parent_path();  // "a/b/" names the folder "a/b"
    }
    createMissingParents(folder);
    const bool created = ::mkdir(folder.c_str(), 0700) == 0;
    if (!created && errno != EEXIST) {
        SystemError::throwLast("Could not create the folder " + folder.string());
    }
    // Inspect and tighten through one descriptor so that the entry cannot be swapped for a link
    // between the check and the change.
    const FileDescriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!descriptor.valid()) {
        const int error = errno;
        struct stat found {};
        if (::lstat(folder.c_str(), &found) == 0) {
            throw UntrustedEntryError(S_ISLNK(found.st_mode) ? Reason::symbolicLink : Reason::notFolder, folder);
        }
        throw SystemError(error, "Could not open the folder " + folder.string());
    }
    struct stat found {};
    if (::fstat(descriptor.get(), &found) != 0) {
        SystemError::throwLast("Could not inspect the folder " + folder.string());
    }
    if (found.st_uid != owner) {
        throw UntrustedEntryError(Reason::foreignOwner, folder);
    }
    const bool tooOpen = (found.st_mode & 0077) != 0;
    if (tooOpen && !created && whenTooOpen == WhenTooOpen::refuse) {
        throw UntrustedEntryError(Reason::tooOpen, folder);
    }
    if ((found.st_mode & 07777) != 0700 && ::fchmod(descriptor.get(), 0700) != 0) {
        SystemError::throwLast("Could not restrict the permissions of the folder " + folder.string());
    }
    if (created) {
        return Found::created;
    }
    return tooOpen ? Found::tightened : Found::alreadyPrivate;
}

void OwnerOnlyFolder::ensureParentsOf(const fs::path& entry) { createMissingParents(entry.lexically_normal()); }

bool OwnerOnlyFolder::isPrivate(const fs::path& folder, uid_t owner) {
    struct stat found {};
    if (::lstat(folder.c_str(), &found) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return false;
        }
        SystemError::throwLast("Could not inspect the folder " + folder.string());
    }
    return S_ISDIR(found.st_mode) && found.st_uid == owner && (found.st_mode & 0077) == 0;
}

}  // namespace tandrel::platform
