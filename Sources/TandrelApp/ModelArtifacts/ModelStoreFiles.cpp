#include "TandrelApp/ModelArtifacts/ModelStoreFiles.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>
#include <vector>

#include "Platform/Files/Files.hpp"
#include "Platform/SystemError.hpp"
#include "TandrelApp/TemporaryArtifacts/SHA256Digest.hpp"
#include "TandrelCore/Foundation/UUID.hpp"

namespace tandrel::model_store {

using platform::Files;

std::filesystem::path privateFolder(const std::filesystem::path& cache) { return cache / ".authenticated"; }

std::filesystem::path readyFolder(const std::filesystem::path& cache, const std::string& commit) {
    return privateFolder(cache) / commit;
}

bool removeStagingLeftovers(const std::filesystem::path& cache, const std::string& marker) {
    std::error_code error;
    bool removed = false;
    for (const auto& entry : std::filesystem::directory_iterator(privateFolder(cache), error)) {
        if (entry.path().filename().string().find(marker) != std::string::npos) {
            std::error_code ignored;
            removed = std::filesystem::remove_all(entry.path(), ignored) > 0 || removed;
        }
    }
    return removed;
}

bool isOwnerOnly(const struct stat& status) { return status.st_uid == ::geteuid() && (status.st_mode & 0077) == 0; }

std::optional<platform::FileDescriptor> openRegularFile(const std::filesystem::path& file, bool requireOwnerOnly,
                                                        struct stat& status, int flags) {
    try {
        platform::FileDescriptor descriptor = Files::open(file, flags | O_NOFOLLOW | O_NONBLOCK);
        status = Files::status(descriptor.get(), file);
        if (!S_ISREG(status.st_mode) || (requireOwnerOnly && !isOwnerOnly(status))) {
            return std::nullopt;
        }
        return descriptor;
    } catch (const platform::SystemError&) {
        return std::nullopt;
    }
}

std::optional<platform::FileDescriptor> openFolder(const std::filesystem::path& folder, bool requireOwnerOnly) {
    try {
        platform::FileDescriptor descriptor = Files::open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        const struct stat status = Files::status(descriptor.get(), folder);
        if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() ||
            (requireOwnerOnly && (status.st_mode & 0077) != 0)) {
            return std::nullopt;
        }
        return descriptor;
    } catch (const platform::SystemError&) {
        return std::nullopt;
    }
}

std::optional<std::string> readSmallOwnerOnlyFile(const std::filesystem::path& file, std::size_t limit) {
    struct stat status {};
    auto descriptor = openRegularFile(file, true, status);
    if (!descriptor || status.st_size < 2 || status.st_size > static_cast<off_t>(limit)) {
        return std::nullopt;
    }
    std::string data = Files::readToEnd(descriptor->get(), limit, file);
    if (static_cast<off_t>(data.size()) != status.st_size) {
        return std::nullopt;
    }
    return data;
}

bool syncFile(const std::filesystem::path& file) {
    struct stat status {};
    auto descriptor = openRegularFile(file, false, status);
    if (!descriptor) {
        return false;
    }
    Files::sync(descriptor->get(), file);
    return true;
}

bool syncFolder(const std::filesystem::path& folder, bool requireOwnerOnly) {
    auto descriptor = openFolder(folder, requireOwnerOnly);
    if (!descriptor) {
        return false;
    }
    Files::sync(descriptor->get(), folder);
    return true;
}

std::optional<platform::FileLease> lockInstall(const std::filesystem::path& lockFile) {
    std::optional<platform::FileDescriptor> descriptor;
    try {
        platform::FileDescriptor opened = Files::openOwned(lockFile, O_RDWR | O_CREAT);
        if (!isOwnerOnly(Files::status(opened.get(), lockFile))) {
            return std::nullopt;
        }
        descriptor = std::move(opened);
    } catch (const platform::SystemError&) {
        return std::nullopt;
    }
    return platform::FileLease::acquire(std::move(*descriptor), lockFile);
}

void swapIntoPlace(const std::filesystem::path& staging, const std::filesystem::path& ready,
                   const std::function<void()>& syncParent, const std::string& failure) {
    namespace fs = std::filesystem;
    const fs::path aside = ready.parent_path() / uniqueName("." + ready.filename().string() + ".invalid-");
    const bool movedAside = fs::exists(fs::symlink_status(ready));
    if (movedAside) {
        fs::rename(ready, aside);
    }
    std::error_code moveError;
    fs::rename(staging, ready, moveError);
    if (moveError) {
        std::error_code ignored;
        if (movedAside && !fs::exists(fs::symlink_status(ready))) {
            fs::rename(aside, ready, ignored);
            // The failure below is the one to report; a failed sync of the restored entry adds nothing.
            try {
                syncParent();
            } catch (...) {
            }
        }
        throw fs::filesystem_error(failure, staging, ready, moveError);
    }
    if (movedAside) {
        removeQuietly(aside);
    }
    syncParent();
}

std::string sha256Hex(int descriptor, const CancellationCheck& check, std::int64_t* bytesRead) {
    SHA256Digest digest;
    std::vector<char> buffer(1 << 20);
    std::int64_t total = 0;
    if (check) {
        check();
    }
    while (const std::size_t count = Files::readSome(descriptor, buffer.data(), buffer.size())) {
        digest.update(buffer.data(), count);
        total += static_cast<std::int64_t>(count);
        if (check) {
            check();
        }
    }
    if (bytesRead != nullptr) {
        *bytesRead = total;
    }
    return digest.finishHex();
}

std::string uniqueName(const std::string& prefix) { return prefix + UUID::random().uppercaseText(); }

void removeQuietly(const std::filesystem::path& entry) {
    std::error_code ignored;
    std::filesystem::remove_all(entry, ignored);
}

}  // namespace tandrel::model_store
