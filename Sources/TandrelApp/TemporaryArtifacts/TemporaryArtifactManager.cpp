#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManager.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <cerrno>

#include "TandrelApp/TemporaryArtifacts/POSIXTemporaryArtifactLockProvider.hpp"
#include "Platform/Files/OwnerOnlyFolder.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManagerError.hpp"
#include "TandrelCore/Foundation/UUIDText.hpp"
#include "Platform/Files/FileDescriptor.hpp"
#include "TandrelApp/TemporaryArtifacts/UserTemporaryDirectory.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Files/UntrustedEntryError.hpp"
#include "Platform/SystemError.hpp"

namespace tandrel {

namespace fs = std::filesystem;

namespace {

using Case = TemporaryArtifactManagerError::Case;


bool isAlphanumericExtension(std::string_view extension) {
    if (extension.empty()) {
        return false;
    }
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(extension.data(), static_cast<std::int32_t>(extension.size())));
    for (std::int32_t index = 0; index < text.length(); index = text.moveIndex32(index, 1)) {
        const UChar32 scalar = text.char32At(index);
        if (scalar == 0xFFFD || (U_GET_GC_MASK(scalar) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) == 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

TemporaryArtifactManager::TemporaryArtifactManager(fs::path temporaryRoot, TemporaryArtifactIdentity identity,
                                                   std::string sessionID, double expirationInterval, DateClock now,
                                                   ArtifactIDSource artifactID,
                                                   std::shared_ptr<TemporaryArtifactLockProviding> lockProvider)
    : identity_(std::move(identity)),
      sessionID_(canonicalUUIDText(sessionID).value_or(sessionID)),
      expirationInterval_(expirationInterval),
      temporaryRoot_(temporaryRoot.lexically_normal()),
      now_(std::move(now)),
      artifactID_(std::move(artifactID)),
      lockProvider_(std::move(lockProvider)) {}

TemporaryArtifactManager& TemporaryArtifactManager::applicationShared() {
    static TemporaryArtifactManager shared(UserTemporaryDirectory::url(), TemporaryArtifactIdentity::application(),
                                           newUUIDText(), defaultExpirationInterval);
    return shared;
}

TemporaryArtifactManager::ArtifactIDSource TemporaryArtifactManager::defaultArtifactID() {
    return [] { return newUUIDText(); };
}

std::shared_ptr<TemporaryArtifactLockProviding> TemporaryArtifactManager::defaultLockProvider() {
    return std::make_shared<POSIXTemporaryArtifactLockProvider>();
}

fs::path TemporaryArtifactManager::ownedArtifactRoot() const {
    return (temporaryRoot_ / std::string(ownedRootName) / identity_.folderName()).lexically_normal();
}

TemporaryArtifactManager::EntryKind TemporaryArtifactManager::entryKind(const fs::path& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        throw platform::SystemError(errno, "Could not examine " + path.string());
    }
    if (S_ISDIR(status.st_mode)) {
        return EntryKind::directory;
    }
    if (S_ISREG(status.st_mode)) {
        return EntryKind::regularFile;
    }
    return S_ISLNK(status.st_mode) ? EntryKind::symbolicLink : EntryKind::other;
}

// Every folder of ours is created 0700 and used only when it is a real folder of this user that
// no one else may enter, so another user of the machine can neither read the recordings nor put
// a folder or link of theirs in the way.
void TemporaryArtifactManager::ensurePrivateDirectory(const fs::path& directory) {
    try {
        platform::OwnerOnlyFolder::ensure(directory, geteuid(), platform::OwnerOnlyFolder::WhenTooOpen::refuse);
    } catch (const platform::UntrustedEntryError&) {
        throw TemporaryArtifactManagerError(Case::invalidFilesystemEntry);
    }
}

fs::path TemporaryArtifactManager::makeArtifactURL(TemporaryArtifactCategory category, std::string_view pathExtension) {
    if (!isAlphanumericExtension(pathExtension)) {
        throw TemporaryArtifactManagerError(Case::invalidArtifactExtension);
    }
    const std::lock_guard guard(stateLock_);
    if (!currentLease_) {
        establishLease();
    }
    const fs::path categoryDirectory = sessionDirectory() / std::string(rawValue(category));
    ensurePrivateDirectory(categoryDirectory);
    const fs::path artifact = categoryDirectory / (artifactID_() + "." + std::string(pathExtension));
    if (!platform::FileDescriptor(open(artifact.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)).valid()) {
        throw TemporaryArtifactManagerError(Case::fileCreationFailed);
    }
    return artifact;
}

void TemporaryArtifactManager::establishLease() {
    const fs::path ownedRoot = temporaryRoot_ / std::string(ownedRootName);
    for (const fs::path& directory : {temporaryRoot_, ownedRoot, ownedArtifactRoot(), sessionDirectory()}) {
        ensurePrivateDirectory(directory);
    }
    const fs::path metadataFile = sessionDirectory() / TemporaryArtifactLeaseMetadata::kFileName;
    struct stat status {};
    if (stat(metadataFile.c_str(), &status) == 0 && entryKind(metadataFile) != EntryKind::regularFile) {
        throw TemporaryArtifactManagerError(Case::invalidFilesystemEntry);
    }
    auto attempt = lockProvider_->tryAcquire(sessionDirectory() / TemporaryArtifactLeaseMetadata::kLockFileName, true);
    auto* acquired = std::get_if<TemporaryArtifactLockAcquired>(&attempt);
    if (acquired == nullptr || !acquired->lease) {
        throw TemporaryArtifactManagerError(Case::leaseUnavailable);
    }
    const TemporaryArtifactLeaseMetadata metadata{1, identity_.bundleIdentifier, identity_.supportDirectoryName, sessionID_,
                                                  secondsSince1970(now_()) * 1000.0};
    writeMetadataDurably(metadata, metadataFile);  // on failure the fresh lease goes with the stack
    currentLease_ = std::move(acquired->lease);
}

void TemporaryArtifactManager::writeMetadataDurably(const TemporaryArtifactLeaseMetadata& metadata, const fs::path& file) {
    const fs::path staging = file.parent_path() / ("." + file.filename().string() + "." + newUUIDText() + ".tmp");
    {
        const platform::FileDescriptor descriptor = platform::Files::open(staging, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        try {
            platform::Files::writeEverything(descriptor.get(), metadata.encoded(), staging);
        } catch (...) {
            unlink(staging.c_str());
            throw;
        }
    }
    if (rename(staging.c_str(), file.c_str()) != 0) {
        const int error = errno;
        unlink(staging.c_str());
        throw platform::SystemError(error, "Could not move " + staging.string() + " into place");
    }
    const platform::FileDescriptor descriptor = platform::Files::openIfPresent(file, O_RDONLY | O_NOFOLLOW);
    if (!descriptor.valid()) {
        throw TemporaryArtifactManagerError(Case::invalidFilesystemEntry);
    }
    platform::Files::sync(descriptor.get(), file);
}

}  // namespace tandrel
