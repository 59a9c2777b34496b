#include "TandrelApp/ModelArtifacts/ModelStoreFiles.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>
#include <vector>

#include "Platform/Files/Files.hpp"
#include "TandrelApp/TemporaryArtifacts/SHA256Digest.hpp"
#include "TandrelCore/Foundation/UUID.hpp"

namespace tandrel::model_store {

bool isOwnerOnly(const struct stat& status) { return status.st_uid == ::geteuid() && (status.st_mode & 0077) == 0; }

std::optional<platform::FileDescriptor> openRegularFile(const std::filesystem::path& file, bool requireOwnerOnly,
                                                        struct stat& status, int flags) {
    platform::FileDescriptor descriptor(::open(file.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!descriptor.valid() || ::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    if (requireOwnerOnly && !isOwnerOnly(status)) {
        return std::nullopt;
    }
    return descriptor;
}

std::optional<platform::FileDescriptor> openFolder(const std::filesystem::path& folder, bool requireOwnerOnly) {
    platform::FileDescriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!descriptor.valid() || ::fstat(descriptor.get(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::geteuid()) {
        return std::nullopt;
    }
    if (requireOwnerOnly && (status.st_mode & 0077) != 0) {
        return std::nullopt;
    }
    return descriptor;
}

std::string sha256Hex(int descriptor, const CancellationCheck& check, std::int64_t* bytesRead) {
    SHA256Digest digest;
    std::vector<char> buffer(1 << 20);
    std::int64_t total = 0;
    if (check) {
        check();
    }
    while (const std::size_t count = platform::Files::readSome(descriptor, buffer.data(), buffer.size())) {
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
