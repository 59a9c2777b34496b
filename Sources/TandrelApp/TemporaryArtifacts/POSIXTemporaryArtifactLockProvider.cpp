#include "TandrelApp/TemporaryArtifacts/POSIXTemporaryArtifactLockProvider.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "Platform/Files/Files.hpp"
#include "Platform/SystemError.hpp"

namespace tandrel {

TemporaryArtifactLockAttempt POSIXTemporaryArtifactLockProvider::tryAcquire(const std::filesystem::path& lockFile,
                                                                            bool createIfMissing) {
    try {
        platform::FileDescriptor descriptor = platform::Files::open(lockFile, O_RDWR | O_NOFOLLOW | (createIfMissing ? O_CREAT : 0), 0600);
        if (!S_ISREG(platform::Files::status(descriptor.get(), lockFile).st_mode)) {
            return TemporaryArtifactLockUnavailable{};
        }
        std::optional<platform::FileLease> lease = platform::FileLease::tryAcquire(std::move(descriptor), lockFile);
        if (!lease) {
            return TemporaryArtifactLockBusy{};
        }
        return TemporaryArtifactLockAcquired{std::make_unique<POSIXTemporaryArtifactLease>(std::move(*lease))};
    } catch (const platform::SystemError&) {
        return TemporaryArtifactLockUnavailable{};
    }
}

}  // namespace tandrel
