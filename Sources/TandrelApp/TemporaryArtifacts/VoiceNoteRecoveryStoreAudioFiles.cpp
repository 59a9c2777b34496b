// The checks and file work behind the voice-note audio of VoiceNoteRecoveryStore: a file is
// trusted only at the place its record names, inside a trusted folder, as a private regular file
// of the user with the recorded identity and a well-formed 16 kHz mono 16-bit WAV header.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "Platform/Files/Files.hpp"
#include "Platform/SystemError.hpp"
#include "TandrelApp/DiagnosticArtifacts/DiagnosticArtifactError.hpp"
#include "TandrelApp/TemporaryArtifacts/SHA256Digest.hpp"
#include "TandrelApp/TemporaryArtifacts/VoiceNoteRecoveryStore.hpp"
#include "TandrelApp/TemporaryArtifacts/VoiceNoteRecoveryStoreError.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"
#include "TandrelCore/Foundation/UUID.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"
#include "TandrelCore/LibraryRecords/VoiceNoteStorageDate.hpp"

namespace tandrel {

namespace fs = std::filesystem;

namespace {

using Case = VoiceNoteRecoveryStoreError::Case;
using State = PendingVoiceNoteAudioState;

constexpr std::size_t kChunkBytes = 65536;
constexpr double kBytesPerSecond = 32000;
constexpr double kMaximumSeconds = 43200;

[[noreturn]] void fail(Case errorCase) { throw VoiceNoteRecoveryStoreError(errorCase); }

fs::path resolvedFolder(const fs::path& folder) { return fs::weakly_canonical(folder.lexically_normal()); }

bool isStrictlyBelow(const fs::path& path, const fs::path& root) {
    const std::string text = path.string();
    const std::string prefix = root.string() + "/";
    return text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::uint32_t littleEndian32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16) | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Each of the four bytes equals the byte at the same place of one of the two values.
bool bytewiseEitherOf(const std::uint8_t* bytes, std::uint32_t first, std::uint32_t second) {
    for (int index = 0; index < 4; ++index) {
        const auto byte = bytes[index];
        if (byte != static_cast<std::uint8_t>(first >> (8 * index)) && byte != static_cast<std::uint8_t>(second >> (8 * index))) {
            return false;
        }
    }
    return true;
}

bool isMissingFile(const DiagnosticArtifactError& error) { return error.isSystemCall(ENOENT); }

}  // namespace

fs::path VoiceNoteRecoveryStore::canonicalURL(const fs::path& path) {
    const fs::path standardized = path.lexically_normal();
    return resolvedFolder(standardized.parent_path()) / standardized.filename();
}

Date VoiceNoteRecoveryStore::normalizedAudioDate(Date date) { return VoiceNoteStorageDate::normalized(date).value_or(date); }

fs::path VoiceNoteRecoveryStore::finalizedAudioURL(const std::string& recoveryKey) const {
    return (resolvedFolder(recoveryDirectory()) / ("pending-" + asciiLowercased(recoveryKey) + ".wav")).lexically_normal();
}

fs::path VoiceNoteRecoveryStore::deletionQuarantineURL(const PendingVoiceNoteAudioRecoveryRecord& record) {
    const fs::path audio(record.audioPath);
    return (audio.parent_path() / ("." + audio.filename().string() + ".deleting-" + record.recoveryKey)).lexically_normal();
}

fs::path VoiceNoteRecoveryStore::trustedRoot(const PendingVoiceNoteAudioRecoveryRecord& record) const {
    return record.state == State::finalized ? resolvedFolder(recoveryDirectory()) : trustedTemporaryRoot_;
}

void VoiceNoteRecoveryStore::requireContainedPath(const PendingVoiceNoteAudioRecoveryRecord& record) const {
    const fs::path canonical = canonicalURL(record.audioPath);
    const bool contained = isStrictlyBelow(canonical, trustedRoot(record)) && canonical.string() == record.audioPath &&
                           (record.state != State::finalized || canonical == finalizedAudioURL(record.recoveryKey));
    if (!contained) {
        fail(Case::invalidAudioRecord);
    }
}

VoiceNoteRecoveryStore::BasicFileIdentity VoiceNoteRecoveryStore::basicFileIdentity(const fs::path& url, const fs::path& requiredRoot,
                                                                                   bool writable) const {
    const fs::path root = resolvedFolder(requiredRoot);
    const fs::path canonical = canonicalURL(url);
    if (!isStrictlyBelow(canonical, root)) {
        fail(Case::invalidAudioRecord);
    }
    platform::FileDescriptor descriptor = DiagnosticArtifactError::reporting(
        [&] { return platform::Files::open(canonical, (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW); });
    struct stat status {};
    if (fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != expectedUserID_ ||
        (status.st_mode & 0077) != 0) {
        fail(Case::invalidPermissions);
    }
    return BasicFileIdentity{canonical, std::move(descriptor), static_cast<std::uint64_t>(status.st_dev),
                             static_cast<std::uint64_t>(status.st_ino), static_cast<std::int64_t>(status.st_size)};
}

VoiceNoteRecoveryStore::AudioIdentity VoiceNoteRecoveryStore::audioIdentity(const fs::path& url, const fs::path& requiredRoot) const {
    AudioIdentity identity;
    static_cast<BasicFileIdentity&>(identity) = basicFileIdentity(url, requiredRoot, false);
    if (inspectFixedWAV(identity.descriptor.get(), identity.byteCount) == FixedWAVSizeState::placeholder) {
        fail(Case::invalidAudioRecord);
    }
    identity.audioSHA256 = sha256(identity.descriptor.get());
    return identity;
}

VoiceNoteRecoveryStore::FixedWAVSizeState VoiceNoteRecoveryStore::inspectFixedWAV(int descriptor, std::int64_t byteCount) {
    if (byteCount % 2 != 0 || byteCount < PendingVoiceNoteAudioRecoveryRecord::minimumByteCount ||
        byteCount > PendingVoiceNoteAudioRecoveryRecord::maximumByteCount) {
        fail(Case::invalidAudioRecord);
    }
    std::uint8_t header[WavWriter::headerSize];
    std::size_t count = 0;
    try {
        count = platform::Files::readSomeAt(descriptor, reinterpret_cast<char*>(header), sizeof header, 0);
    } catch (const platform::SystemError&) {
        fail(Case::invalidAudioRecord);
    }
    if (count != sizeof header) {
        fail(Case::invalidAudioRecord);
    }
    // Every field but the two sizes is fixed; compare against the header of an empty file.
    const auto expected = WavWriter::header(0);
    const bool constantsHold = std::equal(header, header + 4, expected.begin()) &&
                               std::equal(header + 8, header + 40, expected.begin() + 8);
    if (!constantsHold) {
        fail(Case::invalidAudioRecord);
    }
    const auto size = static_cast<std::uint32_t>(byteCount);
    const std::uint32_t riffSize = littleEndian32(header + 4);
    const std::uint32_t dataSize = littleEndian32(header + 40);
    if (riffSize == size - 8 && dataSize == size - 44) {
        return FixedWAVSizeState::exact;
    }
    // A recorder that has not (or only partly) patched the sizes leaves each byte at its old or new value.
    if (bytewiseEitherOf(header + 4, 36, size - 8) && bytewiseEitherOf(header + 40, 0, size - 44)) {
        return FixedWAVSizeState::placeholder;
    }
    fail(Case::invalidAudioRecord);
}

void VoiceNoteRecoveryStore::finalizeFixedWAVHeaderIfNeeded(int descriptor, std::int64_t byteCount) {
    if (inspectFixedWAV(descriptor, byteCount) == FixedWAVSizeState::exact) {
        return;
    }
    const auto header = WavWriter::header(static_cast<std::uint32_t>(byteCount - 44));
    DiagnosticArtifactSecurity::writeAt(std::string_view(reinterpret_cast<const char*>(header.data()), header.size()),
                                        descriptor, 0);
    if (inspectFixedWAV(descriptor, byteCount) != FixedWAVSizeState::exact) {
        fail(Case::invalidAudioRecord);
    }
}

void VoiceNoteRecoveryStore::validateAudioTiming(std::int64_t byteCount, Date startedAt, Date endedAt) {
    const double span = secondsSince1970(endedAt) - secondsSince1970(startedAt);
    const double audio = static_cast<double>(byteCount - 44) / kBytesPerSecond;
    const auto plausible = [](double seconds) { return std::isfinite(seconds) && seconds >= 0 && seconds <= kMaximumSeconds; };
    if (!plausible(span) || !plausible(audio) || audio > span + std::max(0.02 * span, 5.0)) {
        fail(Case::invalidAudioRecord);
    }
}

void VoiceNoteRecoveryStore::validateAudioDates(const std::string& recoveryKey, Date startedAt, Date endedAt) {
    const bool valid = UUID::fromCanonicalLowercaseText(recoveryKey).has_value() && VoiceNoteStorageDate::milliseconds(startedAt) &&
                       VoiceNoteStorageDate::milliseconds(endedAt) && endedAt >= startedAt;
    if (!valid) {
        fail(Case::invalidAudioRecord);
    }
}

std::string VoiceNoteRecoveryStore::sha256(int descriptor) {
    if (lseek(descriptor, 0, SEEK_SET) < 0) {
        throw DiagnosticArtifactError::systemCall(errno);
    }
    SHA256Digest digest;
    std::vector<char> buffer(kChunkBytes);
    while (const std::size_t count = DiagnosticArtifactSecurity::read(descriptor, buffer.data(), buffer.size())) {
        digest.update(buffer.data(), count);
    }
    if (lseek(descriptor, 0, SEEK_SET) < 0) {
        throw DiagnosticArtifactError::systemCall(errno);
    }
    return digest.finishHex();
}

void VoiceNoteRecoveryStore::copyBytes(int source, int destination) {
    if (lseek(source, 0, SEEK_SET) < 0) {
        throw DiagnosticArtifactError::systemCall(errno);
    }
    std::vector<char> buffer(kChunkBytes);
    while (const std::size_t count = DiagnosticArtifactSecurity::read(source, buffer.data(), buffer.size())) {
        DiagnosticArtifactSecurity::write(std::string_view(buffer.data(), count), destination);
    }
}

void VoiceNoteRecoveryStore::syncContainedHierarchy(const fs::path& folder) const {
    fs::path current = resolvedFolder(folder);
    if (current != trustedTemporaryRoot_ && !isStrictlyBelow(current, trustedTemporaryRoot_)) {
        fail(Case::invalidAudioRecord);
    }
    for (;;) {
        hooks_.directorySync(current, expectedUserID_);
        if (current == trustedTemporaryRoot_) {
            return;
        }
        current = current.parent_path();
    }
}

void VoiceNoteRecoveryStore::syncAudioParent(const PendingVoiceNoteAudioRecoveryRecord& record) const {
    if (record.state == State::finalized) {
        syncRecoveryHierarchy();
    } else {
        syncContainedHierarchy(fs::path(record.audioPath).parent_path());
    }
}

bool VoiceNoteRecoveryStore::entryExists(const fs::path& url) {
    struct stat status {};
    if (lstat(url.c_str(), &status) == 0) {
        return true;
    }
    if (errno == ENOENT) {
        return false;
    }
    throw DiagnosticArtifactError::systemCall(errno);
}

void VoiceNoteRecoveryStore::requireUnchangedEntry(const BasicFileIdentity& identity, const fs::path& url) {
    struct stat status {};
    if (lstat(url.c_str(), &status) != 0 || static_cast<std::uint64_t>(status.st_dev) != identity.device ||
        static_cast<std::uint64_t>(status.st_ino) != identity.inode) {
        fail(Case::conflictingAudioRecord);
    }
}

bool VoiceNoteRecoveryStore::audioEntryIsMissing(const PendingVoiceNoteAudioRecoveryRecord& record) const {
    requireContainedPath(record);
    return !entryExists(record.audioPath);
}

VoiceNoteRecoveryStore::BasicFileIdentity VoiceNoteRecoveryStore::deletionIdentity(const fs::path& url,
                                                                                 const PendingVoiceNoteAudioRecoveryRecord& record) const {
    BasicFileIdentity identity = basicFileIdentity(url, trustedRoot(record), false);
    const bool sizeMatches = record.state == State::preHalt ? identity.byteCount >= record.byteCount : identity.byteCount == record.byteCount;
    if (identity.device != record.device || identity.inode != record.inode || !sizeMatches) {
        fail(Case::conflictingAudioRecord);
    }
    const auto header = inspectFixedWAV(identity.descriptor.get(), identity.byteCount);
    if (record.state != State::preHalt && header == FixedWAVSizeState::placeholder) {
        fail(Case::invalidAudioRecord);
    }
    if ((record.state == State::promoting || record.state == State::finalized) &&
        sha256(identity.descriptor.get()) != record.audioSHA256) {
        fail(Case::conflictingAudioRecord);
    }
    return identity;
}

// Deletes the recorded file and nothing else: it is verified, moved to a quarantine name without
// replacing anything, verified again there, and only then unlinked.
bool VoiceNoteRecoveryStore::removeExactAudioIfPresent(const PendingVoiceNoteAudioRecoveryRecord& record) const {
    requireContainedPath(record);
    const fs::path audio(record.audioPath);
    const fs::path quarantine = deletionQuarantineURL(record);
    if (entryExists(quarantine)) {
        if (entryExists(audio)) {
            fail(Case::conflictingAudioRecord);
        }
        const BasicFileIdentity verified = deletionIdentity(quarantine, record);
        syncAudioParent(record);
        if (unlink(quarantine.c_str()) != 0) {
            throw DiagnosticArtifactError::systemCall(errno);
        }
        return true;
    }
    std::optional<BasicFileIdentity> verified;
    try {
        verified = deletionIdentity(audio, record);
    } catch (const DiagnosticArtifactError& error) {
        if (isMissingFile(error)) {
            return false;
        }
        throw;
    }
    DiagnosticArtifactError::reporting([&] { platform::Files::renameNoReplace(audio, quarantine); });
    struct stat status {};
    if (lstat(quarantine.c_str(), &status) == 0 && static_cast<std::uint64_t>(status.st_dev) == verified->device &&
        static_cast<std::uint64_t>(status.st_ino) == verified->inode) {
        syncAudioParent(record);
        if (unlink(quarantine.c_str()) != 0) {
            throw DiagnosticArtifactError::systemCall(errno);
        }
        return true;
    }
    // Replaced between the check and the move: put it back and delete nothing.
    try {
        platform::Files::renameNoReplace(quarantine, audio);
        syncAudioParent(record);
    } catch (const platform::SystemError&) {
        // Something new sits at the recorded path: the quarantined file stays for the next look.
    }
    fail(Case::conflictingAudioRecord);
}

void VoiceNoteRecoveryStore::requirePreHaltIdentity(const PendingVoiceNoteAudioRecoveryRecord& record) const {
    if (record.state != State::preHalt) {
        fail(Case::invalidAudioRecord);
    }
    requireContainedPath(record);
    const BasicFileIdentity identity = basicFileIdentity(record.audioPath, trustedTemporaryRoot_, false);
    if (identity.device != record.device || identity.inode != record.inode || identity.byteCount < record.byteCount) {
        fail(Case::conflictingAudioRecord);
    }
    inspectFixedWAV(identity.descriptor.get(), identity.byteCount);
    validateAudioTiming(identity.byteCount, record.startedAt, record.endedAt);
}

void VoiceNoteRecoveryStore::requireAudioIdentity(const PendingVoiceNoteAudioRecoveryRecord& record, bool allowMissing) const {
    if (record.state == State::preHalt) {
        requirePreHaltIdentity(record);
        return;
    }
    requireContainedPath(record);
    try {
        const BasicFileIdentity identity = basicFileIdentity(record.audioPath, trustedRoot(record), false);
        if (identity.device != record.device || identity.inode != record.inode || identity.byteCount != record.byteCount) {
            fail(Case::conflictingAudioRecord);
        }
        if (inspectFixedWAV(identity.descriptor.get(), identity.byteCount) != FixedWAVSizeState::exact) {
            fail(Case::invalidAudioRecord);
        }
        if ((record.state == State::promoting || record.state == State::finalized) &&
            sha256(identity.descriptor.get()) != record.audioSHA256) {
            fail(Case::conflictingAudioRecord);
        }
    } catch (const DiagnosticArtifactError& error) {
        if (!(allowMissing && isMissingFile(error))) {
            throw;
        }
    }
}

}  // namespace tandrel
