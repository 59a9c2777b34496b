#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <functional>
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

// Copies the rest of `input` into `output` through one buffer, hashing as it goes; the copy must
// come out at exactly `byteCount` bytes with digest `sha256`, else the source is no longer the
// fingerprinted file (invalidIdentity). `afterFirstWrite` runs once, after the first write.
void copyExact(int input, int output, std::int64_t byteCount, const std::string& sha256,
               const std::function<void()>& afterFirstWrite) {
    SHA256Digest digest;
    std::vector<char> buffer(kCopyBufferSize, 0);
    std::int64_t copied = 0;
    for (;;) {
        const std::size_t count = systemCall([&] { return Files::readSome(input, buffer.data(), buffer.size()); });
        if (count == 0) {
            break;
        }
        digest.update(buffer.data(), count);
        systemCall([&] { Files::writeEverything(output, std::string_view(buffer.data(), count)); });
        if (copied == 0 && afterFirstWrite) {
            afterFirstWrite();
        }
        copied += static_cast<std::int64_t>(count);
    }
    if (copied != byteCount || digest.finishHex() != sha256) {
        throw Failure::invalidIdentity();
    }
}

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
    copyExact(input.get(), output.get(), seed.byteCount, seed.sha256,
              [&] { reach(MeetingStopMediaFileBoundary::of(Kind::afterPartialCopy, seed.role)); });
    reach(MeetingStopMediaFileBoundary::of(Kind::afterBackupExclusion, seed.role));
    systemCall([&] { Files::sync(output.get(), staging); });
    reach(MeetingStopMediaFileBoundary::of(Kind::afterFileSync, seed.role));
    syncDirectory(directory);
    return durableFile(seed, finishPromotedMedia(staging, target, seed));
}

void MeetingStopMediaDurabilityStore::ensureOwnedRecordingsDirectory(const fs::path& directory) const {
    validateOwnedSupportDirectory(supportDirectory);
    if (!pathExists(directory)) {
        systemCall([&] { Files::makeFolder(directory, 0700); });
        validateOwnedDirectory(directory);
    } else {
        validateOwnedSupportDirectory(directory);
        try {
            Files::changeMode(directory, 0700);
        } catch (const platform::SystemError&) {
            throw Failure::invalidIdentity();
        }
    }
    syncDirectory(directory);
    syncDirectory(supportDirectory);
}

fs::path MeetingStopMediaDurabilityStore::prepareSavedRecording(const MeetingStopDurableFile& file, const UUID& jobID) const {
    const MeetingStopJobLease lease = MeetingStopJobLease::acquire(supportDirectory, jobID);
    const MeetingStopJobMediaSeed& seed = file.seed;
    if (seed.byteCount != file.targetReceipt.byteCount || seed.sha256 != file.targetReceipt.sha256) {
        throw Failure::invalidIdentity();
    }
    const fs::path source = seed.targetPath;
    const fs::path recordings = supportDirectory / "meeting-recordings";
    ensureOwnedRecordingsDirectory(recordings);
    const fs::path final = recordings / ("stop-" + jobID.lowercaseText() + ".wav");
    const fs::path staging = recordings / (".stop-" + jobID.lowercaseText() + ".saving");
    if (pathExists(final)) {
        synchronizeExactFile(final, seed.byteCount, seed.sha256);
        if (pathExists(staging) && synchronizeOrDiscardMismatchedStaging(staging, seed.byteCount, seed.sha256)) {
            removeOwnedRegularFile(staging);
        }
        syncDirectory(recordings);
        return final;
    }
    const platform::FileDescriptor input = openForReading(source);
    const struct stat opened = requireOwnedRegularFile(input.get());
    if (static_cast<std::uint64_t>(opened.st_dev) != file.targetReceipt.targetDevice ||
        static_cast<std::uint64_t>(opened.st_ino) != file.targetReceipt.targetInode || opened.st_size != seed.byteCount) {
        throw Failure::invalidIdentity();
    }
    if (hash(input.get()) != seed.sha256) {
        throw Failure::invalidIdentity();
    }
    systemCall([&] { Files::rewind(input.get(), source); });
    if (!pathExists(staging) || !synchronizeOrDiscardMismatchedStaging(staging, seed.byteCount, seed.sha256)) {
        const platform::FileDescriptor output = systemCall(
            [&] { return Files::open(staging, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600); });
        systemCall([&] { Files::changeMode(output.get(), 0600, staging); });
        copyExact(input.get(), output.get(), seed.byteCount, seed.sha256, {});
        systemCall([&] { Files::sync(output.get(), staging); });
        reach(MeetingStopMediaFileBoundary::of(Kind::afterSavedRecordingFileSync));
        syncDirectory(recordings);
    }
    try {
        Files::renameNoReplace(staging, final);
    } catch (const platform::SystemError& error) {
        if (error.errorNumber() != EEXIST) {
            throw Failure::systemCall(error.errorNumber());
        }
        synchronizeExactFile(final, seed.byteCount, seed.sha256);
        removeOwnedRegularFile(staging);
    }
    reach(MeetingStopMediaFileBoundary::of(Kind::afterSavedRecordingRename));
    syncDirectory(recordings);
    return final;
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
