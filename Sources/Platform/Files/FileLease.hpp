#pragma once

#include <filesystem>
#include <optional>

#include "Platform/Files/FileDescriptor.hpp"

namespace tandrel::platform {

// An exclusive flock on an open file, held exactly as long as the lease lives. The lock belongs
// to the open file description, so a second open of the same file (in this process or another)
// cannot take it, and the operating system drops it when its process ends for any reason.
// Movable, not copyable; not thread-safe.
class FileLease {
public:
    // Waits for the lock. A failure other than an interruption is a SystemError.
    static FileLease acquire(FileDescriptor descriptor, const std::filesystem::path& file = {});
    // Takes the lock without waiting: nothing when another open file description holds it.
    static std::optional<FileLease> tryAcquire(FileDescriptor descriptor, const std::filesystem::path& file = {});

    FileLease(FileLease&&) noexcept = default;
    FileLease& operator=(FileLease&& other) noexcept;
    ~FileLease();

    int descriptor() const noexcept { return descriptor_.get(); }

private:
    explicit FileLease(FileDescriptor descriptor) : descriptor_(std::move(descriptor)) {}
    void unlock() noexcept;

    FileDescriptor descriptor_;
};

}  // namespace tandrel::platform
