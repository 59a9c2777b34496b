#include "TandrelApp/TemporaryArtifacts/POSIXTemporaryArtifactLockProvider.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tandrel {

POSIXTemporaryArtifactLease::~POSIXTemporaryArtifactLease() {
    if (descriptor_ >= 0) {
        flock(descriptor_, LOCK_UN);
        close(descriptor_);
    }
}

TemporaryArtifactLockAttempt POSIXTemporaryArtifactLockProvider::tryAcquire(const std::filesystem::path& lockFile,
                                                                            bool createIfMissing) {
    const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (createIfMissing ? O_CREAT : 0);
    const int descriptor = open(lockFile.c_str(), flags, 0600);
    if (descriptor < 0) {
        return TemporaryArtifactLockUnavailable{};
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        return TemporaryArtifactLockUnavailable{};
    }
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(descriptor);
        if (error == EWOULDBLOCK) {
            return TemporaryArtifactLockBusy{};
        }
        return TemporaryArtifactLockUnavailable{};
    }
    return TemporaryArtifactLockAcquired{std::make_unique<POSIXTemporaryArtifactLease>(descriptor)};
}

}  // namespace tandrel
