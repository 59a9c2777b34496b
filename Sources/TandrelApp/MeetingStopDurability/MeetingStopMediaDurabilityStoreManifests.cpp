#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "TandrelApp/MeetingStopDurability/MeetingStopFileCalls.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopLeases.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaDurabilityStore.hpp"
#include "TandrelApp/TemporaryArtifacts/SHA256Digest.hpp"
#include "TandrelCore/LibraryRecords/VoiceNoteStorageDate.hpp"

namespace tandrel {

namespace fs = std::filesystem;
using platform::Files;
using Failure = MeetingStopMediaDurabilityError;
using namespace stopfiles;

namespace {

constexpr std::size_t kReadChunk = 16'384;
const std::set<std::string> kStates{"armed", "intent", "halted", "promoting"};

bool isSortedWithoutDuplicates(const std::vector<std::string>& paths) {
    return std::adjacent_find(paths.begin(), paths.end(),
                              [](const std::string& a, const std::string& b) { return !(a < b); }) == paths.end();
}

bool isTranscriptionValue(const std::optional<std::string>& value) {
    return value && !value->empty() && value->size() <= 512 && value->find('\0') == std::string::npos;
}

bool isCanonicalUUID(const std::string& text) { return UUID::fromCanonicalLowercaseText(text).has_value(); }

bool acceptsMilliseconds(std::int64_t milliseconds) {
    return VoiceNoteStorageDate::milliseconds(dateFromSecondsSince1970(static_cast<double>(milliseconds) / 1000.0)) ==
           milliseconds;
}

bool startsBelow(const std::string& path, const fs::path& root) {
    const std::string prefix = MeetingStopMediaDurabilityStore::standardized(root).string() + "/";
    return path.find('\0') == std::string::npos && path.rfind(prefix, 0) == 0 && path.size() > prefix.size();
}

}  // namespace

std::optional<Date> MeetingStopMediaDurabilityStore::storageDate(std::int64_t milliseconds) {
    const Date date = dateFromSecondsSince1970(static_cast<double>(milliseconds) / 1000.0);
    if (VoiceNoteStorageDate::milliseconds(date) != milliseconds) {
        return std::nullopt;
    }
    return date;
}

bool MeetingStopMediaDurabilityStore::isInvalidManifestContent(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Failure& failure) {
        return failure.errorCase() == Failure::Case::invalidManifest || failure.errorCase() == Failure::Case::invalidPath;
    } catch (const nlohmann::json::exception&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool MeetingStopMediaDurabilityStore::isSHA256(const std::string& text) {
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

fs::path MeetingStopMediaDurabilityStore::stagingURL(const fs::path& destination) {
    return destination.parent_path() / ("." + destination.filename().string() + ".publishing");
}

void MeetingStopMediaDurabilityStore::publishManifest(const Manifest& manifest, const fs::path& destination) const {
    const std::string bytes = MeetingStopManifestCoding::encodeFile(manifest);
    if (pathExists(destination)) {
        if (loadManifest(destination, manifest.state) != manifest) {
            throw Failure::invalidManifest();
        }
        synchronizeOwnedRegularFile(destination);
        return;
    }
    const fs::path staging = stagingURL(destination);
    if (pathExists(staging)) {
        if (loadManifest(staging, manifest.state) != manifest) {
            throw Failure::invalidManifest();
        }
        synchronizeOwnedRegularFile(staging);
        finishManifestPublication(staging, destination, manifest);
        return;
    }
    // A failure past the exclusive create leaves the staging file for a later attempt or the scan.
    const platform::FileDescriptor descriptor = systemCall(
        [&] { return Files::open(staging, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600); });
    systemCall([&] { Files::writeEverything(descriptor.get(), bytes, staging); });
    systemCall([&] { Files::sync(descriptor.get(), staging); });
    syncDirectory(destination.parent_path());
    finishManifestPublication(staging, destination, manifest);
}

void MeetingStopMediaDurabilityStore::finishManifestPublication(const fs::path& staging, const fs::path& destination,
                                                                const Manifest& manifest) const {
    try {
        Files::renameNoReplace(staging, destination);
    } catch (const platform::SystemError& error) {
        if (error.errorNumber() != EEXIST) {
            throw Failure::systemCall(error.errorNumber());
        }
        if (loadManifest(destination, manifest.state) != manifest) {
            throw Failure::systemCall(EEXIST);
        }
        synchronizeOwnedRegularFile(destination);
        removeOwnedRegularFile(staging);
        syncDirectory(destination.parent_path());
        return;
    }
    syncDirectory(destination.parent_path());
}

void MeetingStopMediaDurabilityStore::publishArmedManifest(const Manifest& manifest, const fs::path& destination) const {
    std::exception_ptr first;
    try {
        publishManifest(manifest, destination);
        return;
    } catch (...) {
        first = std::current_exception();
    }
    const fs::path staging = stagingURL(destination);
    if (pathExists(destination) || !pathExists(staging)) {
        std::rethrow_exception(first);
    }
    try {
        validateManifest(loadManifest(staging, "armed"), destination.parent_path());
    } catch (...) {
        if (!isInvalidManifestContent(std::current_exception())) {
            throw;
        }
        removeOwnedRegularFile(staging);
        publishManifest(manifest, destination);
        return;
    }
    // A valid armed staging manifest of other content is never removed.
    std::rethrow_exception(first);
}

MeetingStopManifest MeetingStopMediaDurabilityStore::loadManifest(const fs::path& file,
                                                                  const std::string& expectedState) const {
    const platform::FileDescriptor descriptor = openForReading(file);
    const struct stat opened = requireOwnedRegularFile(descriptor.get());
    if (opened.st_size <= 0 || opened.st_size > kManifestByteLimit) {
        throw Failure::invalidManifest();
    }
    const auto size = static_cast<std::size_t>(opened.st_size);
    std::string bytes(size, '\0');
    std::size_t read = 0;
    while (read < size) {
        const std::size_t count = systemCall([&] {
            return Files::readSome(descriptor.get(), bytes.data() + read, std::min(kReadChunk, size - read), file);
        });
        if (count == 0) {
            throw Failure::invalidManifest();
        }
        read += count;
    }
    const struct stat after = systemCall([&] { return Files::status(descriptor.get(), file); });
    const auto named = systemCall([&] { return Files::linkStatus(file); });
    if (!named) {
        throw Failure::systemCall(ENOENT);
    }
    for (const struct stat& found : {after, *named}) {
        if (!isOwnedRegularFile(found) || !sameFile(found, opened) || found.st_size != opened.st_size) {
            throw Failure::invalidIdentity();
        }
    }
    const MeetingStopManifestEnvelope envelope = MeetingStopManifestCoding::decodeFile(bytes);
    if (SHA256Digest::hex(MeetingStopManifestCoding::encodePayload(envelope.payload)) != envelope.payloadSHA256 ||
        envelope.payload.state != expectedState) {
        throw Failure::invalidManifest();
    }
    return envelope.payload;
}

void MeetingStopMediaDurabilityStore::validateManifest(const Manifest& manifest, const fs::path& directory) const {
    const auto require = [](bool rule) {
        if (!rule) {
            throw Failure::invalidManifest();
        }
    };
    const bool hasContext = isTranscriptionValue(manifest.transcriptionBackend) &&
                            isTranscriptionValue(manifest.transcriptionModel) &&
                            isTranscriptionValue(manifest.transcriptionLanguage);
    if (hasContext) {
        require(manifest.schemaVersion == 2);
    } else {
        require(!manifest.transcriptionBackend && !manifest.transcriptionModel && !manifest.transcriptionLanguage &&
                manifest.schemaVersion == 1);
    }
    require(kStates.count(manifest.state) == 1);
    require(isCanonicalUUID(manifest.jobID) && isCanonicalUUID(manifest.sessionID));
    require(manifest.meetingID > 0);
    require(fromRawValue<MeetingRecordingSavePolicy>(manifest.savePolicy).has_value());
    require(acceptsMilliseconds(manifest.meetingStartMilliseconds) && acceptsMilliseconds(manifest.recordedAtMilliseconds) &&
            manifest.recordedAtMilliseconds == manifest.meetingStartMilliseconds);
    const bool armed = manifest.state == "armed";
    require(manifest.endedAtMilliseconds.has_value() != armed);
    require(!manifest.media.empty());
    const fs::path jobDirectory = standardized(directory);
    require(jobDirectory.filename().string() == "stop-" + manifest.jobID);
    require(isSortedWithoutDuplicates(manifest.protectedPaths) && isSortedWithoutDuplicates(manifest.retiredArmedPaths));
    const bool micChunk = manifest.lastMicChunkStartSample.has_value();
    const bool systemChunk = manifest.lastSystemChunkStartSample.has_value();
    require(micChunk == manifest.lastMicChunkSampleCount.has_value() &&
            systemChunk == manifest.lastSystemChunkSampleCount.has_value());
    if (!armed) {
        const auto end = storageDate(*manifest.endedAtMilliseconds);
        const auto start = storageDate(manifest.meetingStartMilliseconds);
        require(end && start && *end >= *start);
    }
    for (const auto& [start, count] : {std::pair{manifest.lastMicChunkStartSample, manifest.lastMicChunkSampleCount},
                                       std::pair{manifest.lastSystemChunkStartSample, manifest.lastSystemChunkSampleCount}}) {
        if (start) {
            require(*start >= 0 && *count >= 1 && *start <= std::numeric_limits<std::int64_t>::max() - *count);
        }
    }
    std::set<std::string> roles, sources, identities, targets;
    for (const ManifestMedia& entry : manifest.media) {
        require(fromRawValue<MeetingStopMediaRole>(entry.role).has_value());
        require(entry.sourceDevice && entry.sourceInode);
        roles.insert(entry.role);
        sources.insert(entry.sourcePath);
        targets.insert(entry.targetPath);
        identities.insert(std::to_string(*entry.sourceDevice) + ":" + std::to_string(*entry.sourceInode));
    }
    const std::size_t count = manifest.media.size();
    require(roles.size() == count && sources.size() == count && identities.size() == count && targets.size() == count);
    for (const std::string& target : targets) {
        require(sources.count(target) == 0);
    }
    if (!armed) {
        require((roles.count("last_mic_chunk") == 1) == micChunk && (roles.count("last_system_chunk") == 1) == systemChunk);
    }
    for (const ManifestMedia& entry : manifest.media) {
        require(entry.targetPath == targetURL(jobDirectory, *fromRawValue<MeetingStopMediaRole>(entry.role)).string());
        require(*entry.sourceInode != 0);
        if (armed || manifest.state == "intent") {
            require(!entry.byteCount && !entry.sha256);
        } else if (manifest.state == "halted") {
            require(entry.byteCount && *entry.byteCount >= 1 && !entry.sha256);
        } else {
            require(entry.byteCount && *entry.byteCount >= 1 && entry.sha256 && isSHA256(*entry.sha256));
        }
        requireContained(entry.sourcePath, trustedTemporaryRoot);
        requireContained(entry.targetPath, jobDirectory);
    }
    std::set<std::string> expectedProtected(sources.begin(), sources.end());
    for (const MeetingStopMediaRole role : allMeetingStopMediaRoles) {
        expectedProtected.insert(targetURL(jobDirectory, role).string());
    }
    expectedProtected.insert(manifest.retiredArmedPaths.begin(), manifest.retiredArmedPaths.end());
    require(std::set<std::string>(manifest.protectedPaths.begin(), manifest.protectedPaths.end()) == expectedProtected);
    for (const std::string& path : manifest.protectedPaths) {
        const std::string standard = standardized(path).string();
        require(startsBelow(standard, trustedTemporaryRoot) || startsBelow(standard, jobDirectory));
    }
    const std::set<std::string> protectedSet(manifest.protectedPaths.begin(), manifest.protectedPaths.end());
    for (const std::string& path : manifest.retiredArmedPaths) {
        requireContained(path, trustedTemporaryRoot);
        require(protectedSet.count(path) == 1);
    }
}

void MeetingStopMediaDurabilityStore::validateManifestTransition(const Manifest& from, const Manifest& to) {
    const auto require = [](bool rule) {
        if (!rule) {
            throw Failure::invalidManifest();
        }
    };
    require(from.jobID == to.jobID && from.sessionID == to.sessionID && from.meetingID == to.meetingID &&
            from.savePolicy == to.savePolicy && from.meetingStartMilliseconds == to.meetingStartMilliseconds &&
            from.recordedAtMilliseconds == to.recordedAtMilliseconds && from.schemaVersion == to.schemaVersion &&
            from.transcriptionBackend == to.transcriptionBackend && from.transcriptionModel == to.transcriptionModel &&
            from.transcriptionLanguage == to.transcriptionLanguage);
    const bool fromArmed = from.state == "armed";
    if (!fromArmed) {
        require(from.endedAtMilliseconds == to.endedAtMilliseconds &&
                from.lastMicChunkStartSample == to.lastMicChunkStartSample &&
                from.lastMicChunkSampleCount == to.lastMicChunkSampleCount &&
                from.lastSystemChunkStartSample == to.lastSystemChunkStartSample &&
                from.lastSystemChunkSampleCount == to.lastSystemChunkSampleCount);
    }
    std::map<std::string, const ManifestMedia*> predecessors;
    for (const ManifestMedia& entry : from.media) {
        predecessors.emplace(entry.role, &entry);
    }
    std::set<std::string> toRoles;
    for (const ManifestMedia& entry : to.media) {
        toRoles.insert(entry.role);
    }
    if (from.state == "intent" || from.state == "halted") {
        std::set<std::string> fromRoles;
        for (const auto& [role, entry] : predecessors) {
            fromRoles.insert(role);
        }
        require(fromRoles == toRoles);
    }
    std::set<std::string> expectedRetired(from.retiredArmedPaths.begin(), from.retiredArmedPaths.end());
    for (const ManifestMedia& entry : to.media) {
        const auto found = predecessors.find(entry.role);
        if (found == predecessors.end()) {
            continue;
        }
        const ManifestMedia& predecessor = *found->second;
        require(entry.targetPath == predecessor.targetPath);
        const bool sameSource = entry.sourcePath == predecessor.sourcePath &&
                                entry.sourceDevice == predecessor.sourceDevice &&
                                entry.sourceInode == predecessor.sourceInode;
        if (!sameSource) {
            require(fromArmed);
            expectedRetired.insert(predecessor.sourcePath);
        }
        if (from.state == "halted") {
            require(entry.byteCount == predecessor.byteCount);
        }
    }
    for (const ManifestMedia& entry : from.media) {
        if (toRoles.count(entry.role) == 0) {
            expectedRetired.insert(entry.sourcePath);
        }
    }
    require(std::set<std::string>(to.retiredArmedPaths.begin(), to.retiredArmedPaths.end()) == expectedRetired);
    const std::set<std::string> toProtected(to.protectedPaths.begin(), to.protectedPaths.end());
    for (const std::string& path : from.protectedPaths) {
        require(toProtected.count(path) == 1);
    }
}

bool MeetingStopMediaDurabilityStore::hasPotentialArmedOwner(const UUID& jobID, std::int64_t meetingID) const {
    const MeetingStopRecoveryLease lease = MeetingStopRecoveryLease::acquire(supportDirectory);
    validateOwnedSupportDirectory(supportDirectory);
    validateOwnedDirectory(recoveryRoot());
    const fs::path meetingDirectory = recoveryRoot() / std::to_string(meetingID);
    if (!pathExists(meetingDirectory)) {
        return false;
    }
    validateOwnedDirectory(meetingDirectory);
    const fs::path jobDirectory = stopJobDirectory(meetingID, jobID);
    if (!pathExists(jobDirectory)) {
        return false;
    }
    validateOwnedDirectory(jobDirectory);
    const fs::path armed = jobDirectory / "stop-job-armed.json";
    return pathExists(armed) || pathExists(stagingURL(armed));
}

}  // namespace tandrel
