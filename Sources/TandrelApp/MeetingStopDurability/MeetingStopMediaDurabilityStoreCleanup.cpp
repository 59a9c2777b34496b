#include <algorithm>
#include <system_error>

#include "TandrelApp/MeetingStopDurability/MeetingStopFileCalls.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopLeases.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaDurabilityStore.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace fs = std::filesystem;
using platform::Files;
using Failure = MeetingStopMediaDurabilityError;
using Kind = MeetingStopMediaFileBoundary::Kind;
using namespace stopfiles;

namespace {

std::set<std::string> entryNames(const fs::path& directory) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

}  // namespace

MeetingStopMediaDurabilityStore::ManifestChain MeetingStopMediaDurabilityStore::manifestChain(const fs::path& jobDirectory) {
    return {{jobDirectory / "stop-job-promoting.json", "promoting"},
            {jobDirectory / "stop-job-halted.json", "halted"},
            {jobDirectory / "stop-job-intent.json", "intent"},
            {jobDirectory / "stop-job-armed.json", "armed"}};
}

void MeetingStopMediaDurabilityStore::reconcileManifestPublicationStagingForCleanup(const fs::path& directory,
                                                                                    const ManifestChain& manifests) const {
    for (const auto& [url, state] : manifests) {
        if (!pathExists(url)) {
            continue;
        }
        const Manifest published = loadManifest(url, state);
        validateManifest(published, directory);
        if (state == "promoting") {
            for (const ManifestMedia& medium : published.media) {
                const fs::path staging = directory / ("." + medium.role + ".promoting");
                if (!pathExists(staging) || !medium.byteCount || !medium.sha256) {
                    continue;
                }
                try {
                    synchronizeExactFile(staging, *medium.byteCount, *medium.sha256);
                } catch (const Failure& failure) {
                    if (failure.errorCase() != Failure::Case::mismatchedContent) {
                        throw;
                    }
                }
                removeOwnedRegularFile(staging);
            }
        }
        const fs::path staging = stagingURL(url);
        if (!pathExists(staging)) {
            continue;
        }
        std::optional<Manifest> staged;
        try {
            staged = loadManifest(staging, state);
            validateManifest(*staged, directory);
        } catch (...) {
            if (!isInvalidManifestContent(std::current_exception())) {
                throw;
            }
            staged.reset();
        }
        if (staged && *staged != published) {
            throw Failure::invalidManifest();
        }
        removeOwnedRegularFile(staging);
    }
}

void MeetingStopMediaDurabilityStore::removeManifestChainAfterCompletion(const fs::path& directory, const UUID& jobID,
                                                                         const UUID& sessionID, std::int64_t meetingID,
                                                                         const ManifestChain& manifests) const {
    reconcileManifestPublicationStagingForCleanup(directory, manifests);
    for (const auto& entry : manifests) {
        // Named, not bound: the removal's lambda captures the path, which clang 14 cannot do for a
        // structured binding.
        const fs::path& url = entry.first;
        const auto& state = entry.second;
        if (pathExists(url)) {
            const Manifest manifest = loadManifest(url, state);
            validateManifest(manifest, directory);
            if (manifest.jobID != jobID.lowercaseText() || manifest.sessionID != sessionID.lowercaseText() ||
                manifest.meetingID != meetingID) {
                throw Failure::invalidManifest();
            }
            if (state == "armed" && entryNames(directory) != std::set<std::string>{url.filename().string()}) {
                throw Failure::invalidManifest();
            }
            const auto before = linkStatusOrNothing(url);
            if (!before || !isOwnedRegularFile(*before)) {
                throw Failure::invalidIdentity();
            }
            reach(MeetingStopMediaFileBoundary::of(Kind::beforeManifestUnlink, url.filename().string()));
            const auto again = linkStatusOrNothing(url);
            if (!again || !isOwned(*again, S_IFREG, 0) || !sameFile(*again, *before)) {
                throw Failure::invalidIdentity();
            }
            systemCall([&] { Files::remove(url); });
        }
        syncDirectory(directory);
    }
    syncDirectory(directory);
    if (!entryNames(directory).empty()) {
        throw Failure::invalidManifest();
    }
    std::error_code error;
    if (!fs::remove(directory, error) && error) {
        throw Failure::systemCall(error.value());
    }
    syncDirectory(directory.parent_path());
    removeMeetingFolderIfEmpty(directory.parent_path());
}

void MeetingStopMediaDurabilityStore::removeLeftoversOfEndedJobsAssumingRecoveryLeaseHeld() const {
    const fs::path locks = recoveryRoot() / ".job-locks";
    if (pathExists(locks)) {
        for (const std::string& name : entryNames(locks)) {
            const std::optional<UUID> jobID = UUID::fromCanonicalLowercaseText(name);
            if (!jobID) {
                continue;
            }
            try {
                static_cast<void>(MeetingStopJobLease::acquire(supportDirectory, *jobID));
            } catch (const MeetingStopMediaDurabilityError&) {
                // Held: its worker removes it when it lets go.
            }
        }
    }
    for (const std::string& name : entryNames(recoveryRoot())) {
        const bool meetingFolder = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (meetingFolder && entryKind(recoveryRoot() / name) == EntryKind::directory) {
            removeMeetingFolderIfEmpty(recoveryRoot() / name);
        }
    }
}

void MeetingStopMediaDurabilityStore::removeMeetingFolderIfEmpty(const fs::path& meetingFolder) const {
    if (standardized(meetingFolder.parent_path()) != standardized(recoveryRoot())) {
        return;
    }
    // rmdir(2) removes only an empty folder: one that holds a kept recording or another job stays.
    std::error_code error;
    if (fs::remove(meetingFolder, error)) {
        syncDirectory(recoveryRoot());
    } else if (error && error != std::errc::directory_not_empty && error != std::errc::file_exists) {
        Log::app().publicError("meeting_recovery_folder_not_removed", {LogPublicField::errorCode(error.value())});
    }
}

void MeetingStopMediaDurabilityStore::removeManifestFilesAfterCompletion(const MeetingStopMediaArming& arming,
                                                                         const fs::path& haltedURL,
                                                                         const fs::path& promotingURL) const {
    const ManifestChain chain{{promotingURL, "promoting"},
                              {haltedURL, "halted"},
                              {arming.directoryURL / "stop-job-intent.json", "intent"},
                              {arming.armedManifestURL, "armed"}};
    removeManifestChainAfterCompletion(arming.directoryURL, arming.jobID, arming.sessionID, arming.meetingID, chain);
}

}  // namespace tandrel
