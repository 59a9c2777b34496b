#pragma once

#include "Platform/Files/FileLease.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactLockProviding.hpp"

namespace tandrel {

// A lease on an exclusive `flock`: the operating system drops the lock when its process ends for
// any reason, so a lock that can be taken marks its former owner as dead.
class POSIXTemporaryArtifactLease final : public TemporaryArtifactLease {
public:
    explicit POSIXTemporaryArtifactLease(platform::FileLease lease) : lease_(std::move(lease)) {}

    int descriptor() const noexcept { return lease_.descriptor(); }

private:
    platform::FileLease lease_;
};

// Opens the lock file without following links (creating it with mode 0600 when asked) and takes a
// non-blocking exclusive `flock`. Stateless; any thread.
class POSIXTemporaryArtifactLockProvider final : public TemporaryArtifactLockProviding {
public:
    TemporaryArtifactLockAttempt tryAcquire(const std::filesystem::path& lockFile, bool createIfMissing) override;
};

}  // namespace tandrel
