#include "TandrelApp/Application/AppInstanceLock.hpp"

#include <fcntl.h>

#include "Platform/Files/Files.hpp"
#include "Platform/Files/OwnerOnlyFolder.hpp"

namespace tandrel {

std::optional<platform::FileLease> AppInstanceLock::acquire(const std::filesystem::path& supportFolder) {
    platform::OwnerOnlyFolder::ensure(supportFolder);
    const std::filesystem::path file = supportFolder / fileName;
    return platform::FileLease::tryAcquire(platform::Files::openOwned(file, O_RDWR | O_CREAT), file);
}

}  // namespace tandrel
