#include <algorithm>
#include <set>

#include "TandrelApp/MeetingStopDurability/MeetingStopFileCalls.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopLeases.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaDurabilityStore.hpp"
#include "TandrelCore/LibraryRecords/VoiceNoteStorageDate.hpp"

namespace tandrel {

namespace fs = std::filesystem;
using platform::Files;
using Failure = MeetingStopMediaDurabilityError;
using Kind = MeetingStopMediaFileBoundary::Kind;
using Role = MeetingStopMediaRole;
using namespace stopfiles;

namespace {

std::uint32_t littleEndian32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// `count` bytes at `offset`; a short file is invalidIdentity.
std::vector<unsigned char> readExactly(int descriptor, std::int64_t offset, std::size_t count) {
    std::vector<unsigned char> bytes(count);
    std::size_t read = 0;
    while (read < count) {
        const std::size_t got = systemCall([&] {
            return Files::readSomeAt(descriptor, reinterpret_cast<char*>(bytes.data()) + read, count - read,
                                     static_cast<off_t>(offset + static_cast<std::int64_t>(read)));
        });
        if (got == 0) {
            throw Failure::invalidIdentity();
        }
        read += got;
    }
    return bytes;
}

bool isTag(const unsigned char* bytes, const char* tag) { return std::equal(bytes, bytes + 4, tag); }

std::vector<std::string> sortedUnique(const std::set<std::string>& paths) { return {paths.begin(), paths.end()}; }

void setTiming(std::optional<std::int64_t>& start, std::optional<std::int64_t>& count,
               const std::optional<MeetingChunkTimingSnapshot>& timing) {
    if (timing) {
        start = timing->startSampleIndex;
        count = timing->sampleCount;
    }
}

std::optional<MeetingStopChunkTiming> chunkTiming(const std::optional<MeetingChunkTimingSnapshot>& timing) {
    if (!timing) {
        return std::nullopt;
    }
    return MeetingStopChunkTiming{timing->startSampleIndex, timing->sampleCount};
}

}  // namespace

std::map<Role, fs::path> MeetingStopMediaDurabilityStore::sources(const StopCheckpoint::HaltArtifacts& halt) {
    std::map<Role, fs::path> found;
    const std::pair<Role, const std::optional<fs::path>*> fields[] = {
        {Role::lastMicChunk, &halt.lastRawMicURL},       {Role::lastSystemChunk, &halt.lastSystemChunkURL},
        {Role::rawMic, &halt.rawStreamingMicURL},        {Role::systemAudio, &halt.systemAudioURL},
        {Role::retainedAudio, &halt.retainedRecordingURL},
    };
    for (const auto& [role, url] : fields) {
        if (*url) {
            found[role] = **url;
        }
    }
    return found;
}

fs::path MeetingStopMediaDurabilityStore::requireTarget(Role role, const MeetingStopMediaArming& arming) {
    const auto target = arming.targetURLs.find(role);
    if (target == arming.targetURLs.end()) {
        throw Failure::mismatchedArmedSource();
    }
    requireContained(target->second, arming.directoryURL);
    return target->second;
}

std::int64_t MeetingStopMediaDurabilityStore::validateWAV(int descriptor, std::int64_t byteCount) {
    if (byteCount < 44 || byteCount > 4'294'967'303LL) {
        throw Failure::invalidIdentity();
    }
    const auto header = readExactly(descriptor, 0, 12);
    if (!isTag(header.data(), "RIFF") || !isTag(header.data() + 8, "WAVE") ||
        static_cast<std::int64_t>(littleEndian32(header.data() + 4)) + 8 != byteCount) {
        throw Failure::invalidIdentity();
    }
    std::optional<std::uint16_t> blockAlignment;
    std::optional<std::int64_t> dataSize;
    for (std::int64_t body = 20; body <= byteCount;) {
        const auto chunk = readExactly(descriptor, body - 8, 8);
        const std::int64_t size = littleEndian32(chunk.data() + 4);
        if (size > byteCount - body) {
            throw Failure::invalidIdentity();
        }
        if (isTag(chunk.data(), "fmt ")) {
            if (size < 16) {
                throw Failure::invalidIdentity();
            }
            const auto format = readExactly(descriptor, body, 16);
            blockAlignment = static_cast<std::uint16_t>(format[12] | format[13] << 8);
        } else if (isTag(chunk.data(), "data")) {
            if (size == 0 || dataSize) {
                throw Failure::invalidIdentity();
            }
            dataSize = size;
        }
        body += size + (size % 2) + 8;
    }
    if (!blockAlignment || *blockAlignment == 0 || !dataSize || *dataSize % *blockAlignment != 0) {
        throw Failure::invalidIdentity();
    }
    return *dataSize / *blockAlignment;
}

MeetingStopMediaDurabilityStore::InspectedSource MeetingStopMediaDurabilityStore::synchronizeFinalizedSourceWithoutHash(
    const fs::path& source, std::uint64_t, std::uint64_t, Role role) const {
    requireManagedSourcePath(source);
    const platform::FileDescriptor descriptor = openForReading(source);
    const struct stat opened = requireOwnedRegularFile(descriptor.get());
    if (opened.st_size < 1) {
        throw Failure::invalidIdentity();
    }
    systemCall([&] { Files::sync(descriptor.get(), source); });
    synchronizeOwnedDirectoryHierarchy(source.parent_path(), trustedTemporaryRoot);
    const std::int64_t frames = validateWAV(descriptor.get(), opened.st_size);
    const auto named = linkStatusOrNothing(source);
    if (!named || !sameFile(*named, opened) || named->st_size != opened.st_size) {
        throw Failure::invalidIdentity();
    }
    reach(MeetingStopMediaFileBoundary::of(Kind::afterFinalizedSourceSync, role));
    return {opened.st_size, {}, static_cast<std::uint64_t>(opened.st_dev), static_cast<std::uint64_t>(opened.st_ino), frames};
}

MeetingStopMediaDurabilityStore::InspectedSource MeetingStopMediaDurabilityStore::inspectAndSynchronizeSource(
    const fs::path& source, Role role) const {
    requireManagedSourcePath(source);
    const platform::FileDescriptor descriptor = openForReading(source);
    const struct stat opened = requireOwnedRegularFile(descriptor.get());
    if (opened.st_size < 1) {
        throw Failure::invalidIdentity();
    }
    systemCall([&] { Files::sync(descriptor.get(), source); });
    syncDirectory(source.parent_path());
    reach(MeetingStopMediaFileBoundary::of(Kind::afterSourceSync, role));
    const std::int64_t frames = validateWAV(descriptor.get(), opened.st_size);
    systemCall([&] { Files::rewind(descriptor.get(), source); });
    std::string digest = hash(descriptor.get());
    const struct stat after = systemCall([&] { return Files::status(descriptor.get(), source); });
    if (!sameFile(after, opened) || after.st_size != opened.st_size) {
        throw Failure::invalidIdentity();
    }
    return {opened.st_size, std::move(digest), static_cast<std::uint64_t>(after.st_dev),
            static_cast<std::uint64_t>(after.st_ino), frames};
}

MeetingStopMediaPlan MeetingStopMediaDurabilityStore::preparePlan(const MeetingStopMediaArming& arming,
                                                                  const StopCheckpoint::HaltArtifacts& halt) const {
    const MeetingStopJobLease jobLease = MeetingStopJobLease::acquire(supportDirectory, arming.jobID);
    const fs::path directory = stopJobDirectory(arming.meetingID, arming.jobID);
    if (standardized(arming.directoryURL) != directory ||
        standardized(arming.armedManifestURL) != directory / "stop-job-armed.json") {
        throw Failure::invalidManifest();
    }
    const Manifest armed = [&] {
        const MeetingStopRecoveryLease lease = MeetingStopRecoveryLease::acquire(supportDirectory);
        validateOwnedDirectory(directory);
        Manifest manifest = loadManifest(arming.armedManifestURL, "armed");
        validateManifest(manifest, directory);
        return manifest;
    }();
    const std::map<Role, fs::path> haltSources = sources(halt);
    const auto start = VoiceNoteStorageDate::milliseconds(halt.meetingStart);
    const auto end = VoiceNoteStorageDate::milliseconds(halt.endTime);
    if (haltSources.empty() || !start || !end || *end < *start) {
        throw Failure::invalidManifest();
    }
    const auto publish = [&](const Manifest& manifest, const char* name, Kind after) {
        {
            const MeetingStopRecoveryLease lease = MeetingStopRecoveryLease::acquire(supportDirectory);
            publishManifest(manifest, directory / name);
        }
        reach(MeetingStopMediaFileBoundary::of(after));
    };
    const auto sortedByRole = [](std::vector<ManifestMedia> media) {
        std::sort(media.begin(), media.end(), [](const auto& a, const auto& b) { return a.role < b.role; });
        return media;
    };
    const auto armedSource = [&](Role role) -> std::optional<fs::path> {
        const auto found = arming.sourceURLs.find(role);
        return found == arming.sourceURLs.end() ? std::nullopt : std::optional<fs::path>(standardized(found->second));
    };

    // Intent: which final files the halt produced and their identity.
    std::set<std::string> protectedPaths, retired;
    for (const auto& [role, target] : arming.targetURLs) {
        protectedPaths.insert(target.string());
    }
    struct Entry {
        fs::path source, target;
        std::uint64_t device = 0, inode = 0;
    };
    std::map<Role, Entry> entries;
    std::vector<ManifestMedia> media;
    for (const Role role : allMeetingStopMediaRoles) {
        const auto armedPath = armedSource(role);
        const auto haltSource = haltSources.find(role);
        if (haltSource == haltSources.end()) {
            if (armedPath) {
                retired.insert(armedPath->string());
            }
            continue;
        }
        const fs::path source = standardized(haltSource->second);
        requireManagedSourcePath(source);
        const auto target = arming.targetURLs.find(role);
        if (target == arming.targetURLs.end()) {
            throw Failure::invalidManifest();
        }
        const auto found = linkStatusOrNothing(source);
        if (!found || found->st_size < 1) {
            throw Failure::invalidIdentity();
        }
        const Entry entry{source, target->second, static_cast<std::uint64_t>(found->st_dev),
                          static_cast<std::uint64_t>(found->st_ino)};
        const auto identity = arming.sourceIdentities.find(role);
        if (armedPath && (*armedPath != source || identity == arming.sourceIdentities.end() ||
                          identity->second != MeetingStopArmedSourceIdentity{entry.device, entry.inode})) {
            retired.insert(armedPath->string());
        }
        protectedPaths.insert(source.string());
        entries[role] = entry;
        media.push_back({std::string(rawValue(role)), source.string(), entry.target.string(), std::nullopt, std::nullopt,
                         entry.device, entry.inode});
    }
    protectedPaths.insert(retired.begin(), retired.end());
    if (media.empty()) {
        throw Failure::invalidManifest();
    }
    Manifest intent = armed;
    intent.state = "intent";
    intent.meetingStartMilliseconds = *start;
    intent.recordedAtMilliseconds = *start;
    intent.endedAtMilliseconds = *end;
    setTiming(intent.lastMicChunkStartSample, intent.lastMicChunkSampleCount, halt.lastChunkTiming);
    setTiming(intent.lastSystemChunkStartSample, intent.lastSystemChunkSampleCount, halt.lastSystemChunkTiming);
    intent.media = sortedByRole(media);
    intent.protectedPaths = sortedUnique(protectedPaths);
    intent.retiredArmedPaths = sortedUnique(retired);
    validateManifest(intent, directory);
    validateManifestTransition(armed, intent);
    publish(intent, "stop-job-intent.json", Kind::afterIntentManifestRename);

    // Halted: every final file synchronised, sized and checked as audio.
    const auto checkChunk = [&](Role role, std::int64_t frames, bool timingRequired) {
        const auto& timing = role == Role::lastMicChunk ? halt.lastChunkTiming : halt.lastSystemChunkTiming;
        if (role != Role::lastMicChunk && role != Role::lastSystemChunk) {
            return;
        }
        if ((!timing && timingRequired) || (timing && timing->sampleCount != frames)) {
            throw Failure::invalidManifest();
        }
    };
    media.clear();
    for (const auto& [role, entry] : entries) {
        const InspectedSource inspected = synchronizeFinalizedSourceWithoutHash(entry.source, entry.device, entry.inode, role);
        if (inspected.device != entry.device || inspected.inode != entry.inode) {
            throw Failure::invalidIdentity();
        }
        checkChunk(role, inspected.sampleFrameCount, true);
        media.push_back({std::string(rawValue(role)), entry.source.string(), entry.target.string(), inspected.byteCount,
                         std::nullopt, entry.device, entry.inode});
    }
    Manifest haltedManifest = intent;
    haltedManifest.state = "halted";
    haltedManifest.media = sortedByRole(media);
    validateManifest(haltedManifest, directory);
    validateManifestTransition(intent, haltedManifest);
    publish(haltedManifest, "stop-job-halted.json", Kind::afterHaltedManifestRename);

    // Promoting: every final file hashed; the seeds the library job records.
    std::set<std::string> promotingProtected;
    for (const auto& [role, source] : arming.sourceURLs) {
        promotingProtected.insert(standardized(source).string());
    }
    for (const auto& [role, target] : arming.targetURLs) {
        promotingProtected.insert(target.string());
    }
    std::vector<MeetingStopJobMediaSeed> seeds;
    media.clear();
    for (const Role role : allMeetingStopMediaRoles) {
        const auto haltSource = haltSources.find(role);
        if (haltSource == haltSources.end()) {
            continue;
        }
        const fs::path source = standardized(haltSource->second);
        promotingProtected.insert(source.string());
        const fs::path target = requireTarget(role, arming);
        const InspectedSource inspected = inspectAndSynchronizeSource(source, role);
        checkChunk(role, inspected.sampleFrameCount, false);
        seeds.push_back({role, source.string(), target.string(), inspected.byteCount, inspected.sha256, inspected.device,
                         inspected.inode});
        media.push_back({std::string(rawValue(role)), source.string(), target.string(), inspected.byteCount,
                         inspected.sha256, inspected.device, inspected.inode});
        promotingProtected.insert(target.string());
    }
    promotingProtected.insert(retired.begin(), retired.end());
    Manifest promoting = haltedManifest;
    promoting.state = "promoting";
    promoting.media = sortedByRole(media);
    promoting.protectedPaths = sortedUnique(promotingProtected);
    validateManifest(promoting, directory);
    validateManifestTransition(haltedManifest, promoting);
    publish(promoting, "stop-job-promoting.json", Kind::afterPromotingManifestRename);

    MeetingStopMediaPlan plan;
    plan.arming = arming;
    plan.halt = halt;
    plan.creation.jobID = arming.jobID;
    plan.creation.sessionID = arming.sessionID;
    plan.creation.meetingID = arming.meetingID;
    plan.creation.savePolicy = arming.savePolicy;
    plan.creation.transcriptionContext = arming.transcriptionContext;
    plan.creation.meetingStart = halt.meetingStart;
    plan.creation.endedAt = halt.endTime;
    plan.creation.lastMicChunkTiming = chunkTiming(halt.lastChunkTiming);
    plan.creation.lastSystemChunkTiming = chunkTiming(halt.lastSystemChunkTiming);
    plan.creation.media = seeds;
    plan.haltedManifestURL = directory / "stop-job-halted.json";
    plan.promotingManifestURL = directory / "stop-job-promoting.json";
    return plan;
}

}  // namespace tandrel
