#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "TandrelApp/MeetingStopDurability/MeetingStopFileCalls.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopLeases.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaDurabilityStore.hpp"
#include "TandrelApp/TemporaryArtifacts/SHA256Digest.hpp"

namespace tandrel {

namespace fs = std::filesystem;
using platform::Files;
using Failure = MeetingStopMediaDurabilityError;
using Kind = MeetingStopMediaFileBoundary::Kind;
using namespace stopfiles;

namespace {

constexpr std::size_t kCopyBufferSize = 262'144;

MeetingStopDurableFile durableFile(const MeetingStopJobMediaSeed& seed, const struct stat& target) {
    return {seed,
            {seed.role, seed.byteCount, seed.sha256, static_cast<std::uint64_t>(target.st_dev),
             static_cast<std::uint64_t>(target.st_ino)}};
}

}  // namespace

struct stat MeetingStopMediaDurabilityStore::finishPromotedMedia(const fs::path& staging, const fs::path& target,
                                                                 const MeetingStopJobMediaSeed& seed) const {
    try {
        Files::renameNoReplace(staging, target);
    } catch (const platform::SystemError& error) {
        if (error.errorNumber() != EEXIST) {
            throw Failure::systemCall(error.errorNumber());
        }
        synchronizeExactFile(target, seed.byteCount, seed.sha256);
        removeOwnedRegularFile(staging);
    }
    reach(MeetingStopMediaFileBoundary::of(Kind::afterRename, seed.role));
    const struct stat final = synchronizeExactFile(target, seed.byteCount, seed.sha256);
    syncDirectory(target.parent_path());
    reach(MeetingStopMediaFileBoundary::of(Kind::afterFinalDirectorySync, seed.role));
    return final;
}

MeetingStopDurableFile MeetingStopMediaDurabilityStore::promote(const MeetingStopJobMediaSeed& seed,
                                                                const MeetingStopMediaArming& arming) const {
    const fs::path source = standardized(seed.sourcePath);
    const fs::path target = standardized(seed.targetPath);
    requireManagedSourcePath(source);
    const fs::path directory = standardized(arming.directoryURL);
    const auto armedTarget = arming.targetURLs.find(seed.role);
    if (target != targetURL(directory, seed.role) || armedTarget == arming.targetURLs.end() ||
        standardized(armedTarget->second) != target) {
        throw Failure::invalidPath();
    }
    validateOwnedDirectoryHierarchy(directory, recoveryRoot());
    const fs::path staging = directory / ("." + std::string(rawValue(seed.role)) + ".promoting");

    if (pathExists(target)) {
        const struct stat final = synchronizeExactFile(target, seed.byteCount, seed.sha256);
        if (pathExists(staging) && synchronizeOrDiscardMismatchedStaging(staging, seed.byteCount, seed.sha256)) {
            removeOwnedRegularFile(staging);
        }
        syncDirectory(directory);
        return durableFile(seed, final);
    }
    if (pathExists(staging) && synchronizeOrDiscardMismatchedStaging(staging, seed.byteCount, seed.sha256)) {
        return durableFile(seed, finishPromotedMedia(staging, target, seed));
    }

    const platform::FileDescriptor input = openForReading(source);
    const struct stat opened = requireOwnedRegularFile(input.get());
    if (static_cast<std::uint64_t>(opened.st_dev) != seed.sourceDevice ||
        static_cast<std::uint64_t>(opened.st_ino) != seed.sourceInode || opened.st_size != seed.byteCount) {
        throw Failure::invalidIdentity();
    }
    const platform::FileDescriptor output = systemCall(
        [&] { return Files::open(staging, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600); });
    systemCall([&] { Files::changeMode(output.get(), 0600, staging); });
    reach(MeetingStopMediaFileBoundary::of(Kind::afterStagingOpen, seed.role));
    SHA256Digest digest;
    std::vector<char> buffer(kCopyBufferSize, 0);
    std::int64_t copied = 0;
    for (;;) {
        const std::size_t count = systemCall([&] { return Files::readSome(input.get(), buffer.data(), buffer.size(), source); });
        if (count == 0) {
            break;
        }
        digest.update(buffer.data(), count);
        systemCall([&] { Files::writeEverything(output.get(), std::string_view(buffer.data(), count), staging); });
        if (copied == 0) {
            reach(MeetingStopMediaFileBoundary::of(Kind::afterPartialCopy, seed.role));
        }
        copied += static_cast<std::int64_t>(count);
    }
    if (copied != seed.byteCount || digest.finishHex() != seed.sha256) {
        // The source is no longer the file that was fingerprinted; the staging copy is discarded later.
        throw Failure::invalidIdentity();
    }
    reach(MeetingStopMediaFileBoundary::of(Kind::afterBackupExclusion, seed.role));
    systemCall([&] { Files::sync(output.get(), staging); });
    reach(MeetingStopMediaFileBoundary::of(Kind::afterFileSync, seed.role));
    syncDirectory(directory);
    return durableFile(seed, finishPromotedMedia(staging, target, seed));
}

std::vector<MeetingStopDurableFile> MeetingStopMediaDurabilityStore::promoteMedia(
    const std::vector<MeetingStopJobMediaSeed>& seeds, const MeetingStopMediaArming& arming) const {
    const MeetingStopJobLease lease = MeetingStopJobLease::acquire(supportDirectory, arming.jobID);
    std::vector<MeetingStopJobMediaSeed> ordered = seeds;
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
        return rawValue(a.role) < rawValue(b.role);
    });
    std::vector<MeetingStopDurableFile> files;
    for (const MeetingStopJobMediaSeed& seed : ordered) {
        files.push_back(promote(seed, arming));
    }
    return files;
}

}  // namespace tandrel
