#include <fcntl.h>

#include <algorithm>

#include "TandrelApp/MeetingStopDurability/MeetingStopFileCalls.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopLeases.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaDurabilityStore.hpp"
#include "TandrelCore/LibraryRecords/VoiceNoteStorageDate.hpp"

namespace tandrel {

namespace fs = std::filesystem;
using platform::Files;
using Failure = MeetingStopMediaDurabilityError;
using Kind = MeetingStopMediaFileBoundary::Kind;
using namespace stopfiles;

MeetingStopArmedSourceIdentity MeetingStopMediaDurabilityStore::synchronizeArmedSource(const fs::path& source) const {
    const fs::path path = standardized(source);
    const platform::FileDescriptor descriptor = openForReading(path);
    const struct stat opened = requireOwnedRegularFile(descriptor.get());
    const auto named = linkStatusOrNothing(path);
    if (!named || !sameFile(*named, opened)) {
        throw Failure::invalidIdentity();
    }
    systemCall([&] { Files::sync(descriptor.get(), path); });
    synchronizeOwnedDirectoryHierarchy(path.parent_path(), trustedTemporaryRoot);
    return {static_cast<std::uint64_t>(opened.st_dev), static_cast<std::uint64_t>(opened.st_ino)};
}

// The capture record that the recording published at its start, or an earlier arming of a stop that
// was given up before it planned: same job, session and meeting, and nothing past arming on disk.
bool MeetingStopMediaDurabilityStore::isEarlierArmingOfTheSameStop(const Manifest& earlier, const Manifest& manifest,
                                                                    const fs::path& directory) const {
    if (earlier.jobID != manifest.jobID || earlier.sessionID != manifest.sessionID || earlier.meetingID != manifest.meetingID) {
        return false;
    }
    for (const auto& [file, state] : manifestChain(directory)) {
        if (state != "armed" && (pathExists(file) || pathExists(stagingURL(file)))) {
            return false;
        }
    }
    return true;
}

void MeetingStopMediaDurabilityStore::replaceArmedManifest(const Manifest& manifest, const fs::path& destination) const {
    const fs::path staging = stagingURL(destination);
    if (pathExists(staging)) {
        removeOwnedRegularFile(staging);
    }
    const std::string bytes = MeetingStopManifestCoding::encodeFile(manifest);
    {
        const platform::FileDescriptor descriptor = systemCall(
            [&] { return Files::open(staging, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600); });
        systemCall([&] { Files::writeEverything(descriptor.get(), bytes, staging); });
        systemCall([&] { Files::sync(descriptor.get(), staging); });
    }
    // One rename: at every moment exactly one armed manifest names the stop's recordings.
    std::error_code error;
    fs::rename(staging, destination, error);
    if (error) {
        throw Failure::systemCall(error.value());
    }
    syncDirectory(destination.parent_path());
}

MeetingStopMediaArming MeetingStopMediaDurabilityStore::arm(
    const UUID& jobID, const UUID& sessionID, std::int64_t meetingID, MeetingRecordingSavePolicy savePolicy,
    const MeetingStopArmingSnapshot& snapshot, const std::optional<MeetingStopTranscriptionContext>& transcriptionContext) const {
    const MeetingStopRecoveryLease lease = MeetingStopRecoveryLease::acquire(supportDirectory);
    const std::optional<std::int64_t> startMilliseconds = VoiceNoteStorageDate::milliseconds(snapshot.meetingStart);
    if (meetingID <= 0 || snapshot.sources.empty() || !startMilliseconds) {
        throw Failure::invalidManifest();
    }
    const fs::path directory = stopJobDirectory(meetingID, jobID);
    validateOwnedSupportDirectory(supportDirectory);
    ensureOwnedDirectory(recoveryRoot());
    ensureOwnedDirectory(directory.parent_path());
    ensureOwnedDirectory(directory);
    reach(MeetingStopMediaFileBoundary::of(Kind::afterDirectorySync));

    MeetingStopMediaArming arming;
    arming.jobID = jobID;
    arming.sessionID = sessionID;
    arming.meetingID = meetingID;
    arming.savePolicy = savePolicy;
    arming.meetingStart = snapshot.meetingStart;
    arming.directoryURL = directory;
    arming.armedManifestURL = directory / "stop-job-armed.json";
    arming.sourceURLs = snapshot.sources;
    arming.transcriptionContext = transcriptionContext;
    for (const MeetingStopMediaRole role : allMeetingStopMediaRoles) {
        arming.targetURLs[role] = targetURL(directory, role);
    }

    Manifest manifest;
    manifest.schemaVersion = transcriptionContext ? 2 : 1;
    manifest.state = "armed";
    manifest.jobID = jobID.lowercaseText();
    manifest.sessionID = sessionID.lowercaseText();
    manifest.meetingID = meetingID;
    manifest.savePolicy = std::string(rawValue(savePolicy));
    manifest.meetingStartMilliseconds = *startMilliseconds;
    manifest.recordedAtMilliseconds = *startMilliseconds;
    if (transcriptionContext) {
        manifest.transcriptionBackend = transcriptionContext->backend;
        manifest.transcriptionModel = transcriptionContext->model;
        manifest.transcriptionLanguage = transcriptionContext->language;
    }
    std::vector<std::pair<std::string, MeetingStopMediaRole>> ordered;
    for (const auto& [role, source] : snapshot.sources) {
        ordered.emplace_back(std::string(rawValue(role)), role);
    }
    std::sort(ordered.begin(), ordered.end());
    for (const auto& [roleText, role] : ordered) {
        const fs::path source = standardized(snapshot.sources.at(role));
        requireManagedSourcePath(source);
        const MeetingStopArmedSourceIdentity identity = synchronizeArmedSource(source);
        arming.sourceIdentities[role] = identity;
        manifest.media.push_back(
            {roleText, source.string(), arming.targetURLs.at(role).string(), std::nullopt, std::nullopt, identity.device, identity.inode});
        manifest.protectedPaths.push_back(source.string());
    }
    for (const auto& [role, target] : arming.targetURLs) {
        manifest.protectedPaths.push_back(target.string());
    }
    std::sort(manifest.protectedPaths.begin(), manifest.protectedPaths.end());
    validateManifest(manifest, directory);
    try {
        publishArmedManifest(manifest, arming.armedManifestURL);
    } catch (...) {
        if (!pathExists(arming.armedManifestURL)) {
            throw;
        }
        const Manifest earlier = loadManifest(arming.armedManifestURL, "armed");
        if (earlier == manifest) {
            // Arming the same job again with the same content finds its own earlier manifest.
            synchronizeOwnedRegularFile(arming.armedManifestURL);
        } else if (isEarlierArmingOfTheSameStop(earlier, manifest, directory)) {
            replaceArmedManifest(manifest, arming.armedManifestURL);
        } else {
            throw;
        }
    }
    reach(MeetingStopMediaFileBoundary::of(Kind::afterArmedManifestRename));
    return arming;
}

}  // namespace tandrel
