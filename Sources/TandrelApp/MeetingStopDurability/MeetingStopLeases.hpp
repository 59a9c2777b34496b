#pragma once

#include <filesystem>

#include "Platform/Files/FileLease.hpp"
#include "TandrelCore/Foundation/UUID.hpp"

namespace tandrel {

// The right to change stop-job files: an exclusive, non-blocking flock on
// "meeting-recovery/.meeting-stop-recovery.lock". Released when the object goes. Not re-entrant:
// a second acquisition while one exists fails with systemCall(EWOULDBLOCK), in this process too.
class MeetingStopRecoveryLease {
public:
    // Creates "meeting-recovery" (0700) when missing. Never waits.
    static MeetingStopRecoveryLease acquire(const std::filesystem::path& supportDirectory);
    int descriptor() const noexcept { return lease_.descriptor(); }

private:
    explicit MeetingStopRecoveryLease(platform::FileLease lease) : lease_(std::move(lease)) {}
    platform::FileLease lease_;
};

// The only worker of one stop job: a flock on "meeting-recovery/.job-locks/<job id>". Taken before
// the recovery lease where both are needed. The recovery root must exist already. Never waits.
// The lock file lives only as long as a lease on it: the holder removes it before it lets go, and
// an acquisition that locked a file removed meanwhile tries again on the path's new file, so no
// lock file stays behind a job and two workers never hold one job.
class MeetingStopJobLease {
public:
    static MeetingStopJobLease acquire(const std::filesystem::path& supportDirectory, const UUID& jobID);
    MeetingStopJobLease(MeetingStopJobLease&& other) noexcept;
    MeetingStopJobLease& operator=(MeetingStopJobLease&&) = delete;
    ~MeetingStopJobLease();
    int descriptor() const noexcept { return lease_.descriptor(); }

private:
    MeetingStopJobLease(platform::FileLease lease, std::filesystem::path lockFile)
        : lease_(std::move(lease)), lockFile_(std::move(lockFile)) {}
    platform::FileLease lease_;
    std::filesystem::path lockFile_;  // empty once moved from
};

}  // namespace tandrel
