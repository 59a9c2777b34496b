#pragma once

#include <filesystem>
#include <memory>
#include <variant>

namespace tandrel {

// An owning handle of an advisory lock: the lock is held exactly as long as the handle lives.
class TemporaryArtifactLease {
public:
    virtual ~TemporaryArtifactLease() = default;
};

// The outcome of one non-blocking lock attempt.
struct TemporaryArtifactLockAcquired {
    std::unique_ptr<TemporaryArtifactLease> lease;
};
struct TemporaryArtifactLockBusy {};         // another open file description holds the lock
struct TemporaryArtifactLockUnavailable {};  // not openable, not a regular file, or locking failed otherwise
using TemporaryArtifactLockAttempt =
    std::variant<TemporaryArtifactLockAcquired, TemporaryArtifactLockBusy, TemporaryArtifactLockUnavailable>;

// How the temporary artifact manager locks the lock file of a session.
class TemporaryArtifactLockProviding {
public:
    virtual ~TemporaryArtifactLockProviding() = default;
    virtual TemporaryArtifactLockAttempt tryAcquire(const std::filesystem::path& lockFile, bool createIfMissing) = 0;
};

}  // namespace tandrel
