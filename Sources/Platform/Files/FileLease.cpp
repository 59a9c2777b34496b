#include "Platform/Files/FileLease.hpp"

#include <sys/file.h>

#include <cerrno>

#include "Platform/SystemError.hpp"

namespace tandrel::platform {

namespace {

std::string lockOperation(const std::filesystem::path& file) {
    return file.empty() ? std::string("Could not lock a file") : "Could not lock " + file.string();
}

}  // namespace

FileLease FileLease::acquire(FileDescriptor descriptor, const std::filesystem::path& file) {
    while (::flock(descriptor.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            SystemError::throwLast(lockOperation(file));
        }
    }
    return FileLease(std::move(descriptor));
}

std::optional<FileLease> FileLease::tryAcquire(FileDescriptor descriptor, const std::filesystem::path& file) {
    while (::flock(descriptor.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return std::nullopt;
        }
        if (errno != EINTR) {
            SystemError::throwLast(lockOperation(file));
        }
    }
    return FileLease(std::move(descriptor));
}

FileLease& FileLease::operator=(FileLease&& other) noexcept {
    if (this != &other) {
        unlock();
        descriptor_ = std::move(other.descriptor_);
    }
    return *this;
}

FileLease::~FileLease() { unlock(); }

void FileLease::unlock() noexcept {
    if (descriptor_.valid()) {
        ::flock(descriptor_.get(), LOCK_UN);
        descriptor_.reset();
    }
}

}  // namespace tandrel::platform
