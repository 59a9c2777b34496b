#include <charconv>
#include <system_error>

#include "TandrelApp/MeetingStopDurability/MeetingStopFileCalls.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaDurabilityStore.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace fs = std::filesystem;
using platform::Files;
using Failure = MeetingStopMediaDurabilityError;
using namespace stopfiles;

namespace {

const char* const kArmed = "stop-job-armed.json";

// The names in a folder; hidden ones only when asked. A listing failure is the platform's error.
std::vector<std::string> list(const fs::path& directory, bool includeHidden) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        std::string name = entry.path().filename().string();
        if (includeHidden || name.front() != '.') {
            names.push_back(std::move(name));
        }
    }
    return names;
}

void noteQuarantinedMeeting(MeetingStopMediaDurabilityStore::RecoveryManifestScan& scan, const std::string& name) {
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), id);
    if (error == std::errc() && end == name.data() + name.size() && std::to_string(id) == name) {
        scan.quarantinedMeetingIDs.insert(id);
    }
}

void removeFolder(const fs::path& directory) {
    std::error_code error;
    if (!fs::remove(directory, error) && error) {
        throw Failure::systemCall(error.value());
    }
}

}  // namespace

MeetingStopMediaDurabilityStore::EntryKind MeetingStopMediaDurabilityStore::entryKind(const fs::path& path) {
    const auto found = systemCall([&] { return Files::linkStatus(path); });
    if (!found) {
        throw Failure::systemCall(ENOENT);
    }
    return S_ISDIR(found->st_mode) ? EntryKind::directory : S_ISREG(found->st_mode) ? EntryKind::regularFile : EntryKind::other;
}

void MeetingStopMediaDurabilityStore::hardenOwnedRecoveryDirectory(const fs::path& directory) {
    validateOwnedSupportDirectory(directory);
    try {
        Files::changeMode(directory, 0700);
    } catch (const platform::SystemError&) {
        throw Failure::invalidIdentity();
    }
    syncDirectory(directory);
    syncDirectory(directory.parent_path());
}

UUID MeetingStopMediaDurabilityStore::requireUUID(const std::string& text) {
    const auto parsed = UUID::fromText(text);
    if (!parsed || parsed->lowercaseText() != text) {
        throw Failure::invalidManifest();
    }
    return *parsed;
}

std::optional<MeetingStopChunkTiming> MeetingStopMediaDurabilityStore::manifestTiming(const std::optional<std::int64_t>& start,
                                                                                    const std::optional<std::int64_t>& count) {
    if (!start && !count) {
        return std::nullopt;
    }
    if (!start || !count || *start < 0 || *count <= 0) {
        throw Failure::invalidManifest();
    }
    return MeetingStopChunkTiming{*start, *count};
}

std::optional<MeetingStopManifest> MeetingStopMediaDurabilityStore::loadPublishedManifest(
    const fs::path& directory, const std::string& name, const std::string& state, bool required,
    bool mayDiscardInvalidSoleStaging) const {
    const fs::path destination = directory / name;
    const fs::path staging = stagingURL(destination);
    const auto loadValid = [&](const fs::path& file) {
        Manifest manifest = loadManifest(file, state);
        validateManifest(manifest, directory);
        return manifest;
    };
    if (pathExists(destination)) {
        const Manifest published = loadValid(destination);
        if (pathExists(staging)) {
            std::optional<Manifest> staged;
            try {
                staged = loadValid(staging);
            } catch (...) {
                if (!isInvalidManifestContent(std::current_exception())) {
                    throw;
                }
            }
            if (staged && *staged != published) {
                throw Failure::invalidManifest();
            }
            removeOwnedRegularFile(staging);
        }
        return published;
    }
    if (!pathExists(staging)) {
        if (required) {
            throw Failure::invalidManifest();
        }
        return std::nullopt;
    }
    std::optional<Manifest> staged;
    try {
        staged = loadValid(staging);
    } catch (...) {
        if (required || !mayDiscardInvalidSoleStaging || !isInvalidManifestContent(std::current_exception())) {
            throw;
        }
        removeOwnedRegularFile(staging);
        return std::nullopt;
    }
    synchronizeOwnedRegularFile(staging);
    finishManifestPublication(staging, destination, *staged);
    return staged;
}

std::optional<MeetingStopManifest> MeetingStopMediaDurabilityStore::stopManifest(const fs::path& meetingDirectory,
                                                                                const fs::path& jobDirectory) const {
    const std::string jobID = jobDirectory.filename().string().substr(5);
    if (entryKind(jobDirectory) != EntryKind::directory) {
        throw Failure::invalidManifest();
    }
    requireUUID(jobID);
    validateOwnedDirectory(jobDirectory);
    const std::vector<std::string> entries = list(jobDirectory, true);
    const auto discardJobFolder = [&] {
        removeFolder(jobDirectory);
        syncDirectory(meetingDirectory);
        return std::nullopt;
    };
    if (entries.empty()) {
        return discardJobFolder();
    }
    const fs::path armedStaging = stagingURL(jobDirectory / kArmed);
    if (!pathExists(jobDirectory / kArmed) && pathExists(armedStaging)) {
        // An arming that crashed while it published: the staging file must be all there is.
        if (entries.size() != 1) {
            throw Failure::invalidManifest();
        }
        std::optional<Manifest> staged;
        try {
            staged = loadManifest(armedStaging, "armed");
            validateManifest(*staged, jobDirectory);
        } catch (...) {
            if (!isInvalidManifestContent(std::current_exception())) {
                throw;
            }
            removeOwnedRegularFile(armedStaging);
            return discardJobFolder();
        }
        synchronizeOwnedRegularFile(armedStaging);
        finishManifestPublication(armedStaging, jobDirectory / kArmed, *staged);
    }
    const Manifest armed = *loadPublishedManifest(jobDirectory, kArmed, "armed", true, false);
    std::optional<Manifest> terminal;
    for (const auto& [name, state] : {std::pair{"stop-job-promoting.json", "promoting"}, std::pair{"stop-job-halted.json", "halted"}}) {
        if (pathExists(jobDirectory / name)) {
            terminal = loadManifest(jobDirectory / name, state);
            validateManifest(*terminal, jobDirectory);
            validateManifestTransition(armed, *terminal);
            break;
        }
    }
    const auto intent = loadPublishedManifest(jobDirectory, "stop-job-intent.json", "intent", false, terminal.has_value());
    const auto halted = loadPublishedManifest(jobDirectory, "stop-job-halted.json", "halted", false, intent.has_value());
    const auto promoting = loadPublishedManifest(jobDirectory, "stop-job-promoting.json", "promoting", false,
                                                 intent.has_value() || halted.has_value());
    validateManifest(armed, jobDirectory);
    const Manifest* previous = &armed;
    for (const std::optional<Manifest>* link : {&intent, &halted, &promoting}) {
        if (*link) {
            validateManifest(**link, jobDirectory);
            validateManifestTransition(*previous, **link);
            previous = &**link;
        }
    }
    if (meetingDirectory.filename().string() != std::to_string(previous->meetingID)) {
        throw Failure::invalidManifest();
    }
    return *previous;
}

std::vector<MeetingStopMediaDurabilityStore::ScannedManifest> MeetingStopMediaDurabilityStore::stopManifests() const {
    std::vector<ScannedManifest> result;
    const fs::path root = recoveryRoot();
    if (!pathExists(root)) {
        return result;
    }
    validateOwnedDirectory(root);
    for (const std::string& meeting : list(root, false)) {
        const fs::path meetingDirectory = root / meeting;
        if (entryKind(meetingDirectory) != EntryKind::directory) {
            throw Failure::invalidIdentity();
        }
        hardenOwnedRecoveryDirectory(meetingDirectory);
        for (const std::string& job : list(meetingDirectory, false)) {
            if (job.rfind("stop-", 0) == 0) {
                if (auto manifest = stopManifest(meetingDirectory, meetingDirectory / job)) {
                    result.push_back({std::move(*manifest), meetingDirectory / job});
                }
            }
        }
    }
    return result;
}

std::set<std::int64_t> MeetingStopMediaDurabilityStore::unfinishedManifestMeetingIDsAssumingRecoveryLeaseHeld() const {
    std::set<std::int64_t> meetingIDs;
    for (const ScannedManifest& scanned : stopManifests()) {
        validateManifest(scanned.manifest, scanned.jobDirectory);
        meetingIDs.insert(scanned.manifest.meetingID);
    }
    return meetingIDs;
}

MeetingStopMediaDurabilityStore::RecoveryManifestScan MeetingStopMediaDurabilityStore::recoverableStopManifests() const {
    RecoveryManifestScan scan;
    const fs::path root = recoveryRoot();
    if (!pathExists(root)) {
        return scan;
    }
    validateOwnedDirectory(root);
    for (const std::string& meeting : list(root, false)) {
        const fs::path meetingDirectory = root / meeting;
        std::vector<std::string> jobs;
        try {
            if (entryKind(meetingDirectory) != EntryKind::directory) {
                throw Failure::invalidIdentity();
            }
            hardenOwnedRecoveryDirectory(meetingDirectory);
            jobs = list(meetingDirectory, false);
        } catch (const std::exception&) {
            Log::app().publicError("meeting_stop_manifest_meeting_quarantined");
            scan.hasQuarantinedEntries = true;
            noteQuarantinedMeeting(scan, meeting);
            continue;
        }
        for (const std::string& job : jobs) {
            if (job.rfind("stop-", 0) != 0) {
                continue;
            }
            try {
                if (auto manifest = stopManifest(meetingDirectory, meetingDirectory / job)) {
                    scan.manifests.push_back({std::move(*manifest), meetingDirectory / job});
                }
            } catch (const std::exception&) {
                Log::app().publicError("meeting_stop_manifest_job_quarantined");
                scan.hasQuarantinedEntries = true;
                noteQuarantinedMeeting(scan, meeting);
            }
        }
    }
    return scan;
}

}  // namespace tandrel
