#pragma once

#include <filesystem>
#include <optional>

#include "Platform/Files/FileLease.hpp"

namespace tandrel {

// One running app per channel: the first launch holds an exclusive lock on a file in the
// channel's support folder for as long as it runs, and a later launch finds it taken. The kernel
// drops the lock with its process, however that ends. Stateless; any thread.
class AppInstanceLock {
public:
    AppInstanceLock() = delete;

    static constexpr const char* fileName = "instance.lock";

    // The lock, or nothing when another instance holds it. Creates the support folder (0700) and
    // the lock file (0600) when missing; a SystemError when either cannot be used.
    static std::optional<platform::FileLease> acquire(const std::filesystem::path& supportFolder);
};

}  // namespace tandrel
