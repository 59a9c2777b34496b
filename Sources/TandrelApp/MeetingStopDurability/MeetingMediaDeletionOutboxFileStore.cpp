#include "TandrelApp/MeetingStopDurability/MeetingMediaDeletionOutboxFileStore.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "Platform/Files/Files.hpp"
#include "Platform/SystemError.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingMediaDeletionFileError.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopFileCalls.hpp"
#include "TandrelApp/TemporaryArtifacts/UserTemporaryDirectory.hpp"

namespace tandrel {

namespace fs = std::filesystem;
using platform::Files;
using DeletionFailure = MeetingMediaDeletionFileError;
using Boundary = MeetingMediaDeletionBoundary;

namespace {

constexpr int kFileFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW;
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW;
const char* const kMediaFolders[] = {"meeting-recordings", "meeting-recovery"};

[[noreturn]] void fail(DeletionFailure::Case errorCase) { throw DeletionFailure(errorCase); }

std::string standardized(const std::string& path) {
    std::string text = fs::path(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

bool isBelow(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() + 1 && path.rfind(folder + "/", 0) == 0;
}

// Every link resolved in the part of the path that exists.
std::string resolvedLinks(const std::string& path) {
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(path, error);
    if (error) {
        throw platform::SystemError(error.value(), "Could not resolve " + path);
    }
    return resolved.string();
}

std::string rootForm(const std::string& path) {
    return MeetingMediaDeletionOutboxFileStore::canonicalNamespacePath(resolvedLinks(standardized(path)));
}

bool isOwnedByUs(const struct stat& found, mode_t type) {
    return stopfiles::isOwned(found, type, 0022);
}

}  // namespace

std::string MeetingMediaDeletionOutboxFileStore::canonicalNamespacePath(const std::string& path) {
    return standardized(path);
}

std::optional<std::string> MeetingMediaDeletionOutboxFileStore::canonicalLexicalEntryPath(const std::string& path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    const std::string standard = standardized(path);
    if (standard == "/" || fs::path(standard).filename().empty()) {
        return std::nullopt;
    }
    return canonicalNamespacePath(standard);
}

std::optional<std::string> MeetingMediaDeletionOutboxFileStore::canonicalEntryURL(const std::string& path) {
    const auto lexical = canonicalLexicalEntryPath(path);
    if (!lexical) {
        return std::nullopt;
    }
    const fs::path entry(*lexical);
    return canonicalNamespacePath(standardized((fs::path(resolvedLinks(entry.parent_path().string())) / entry.filename()).string()));
}

MeetingMediaDeletionOutboxFileStore::MeetingMediaDeletionOutboxFileStore(
    const fs::path& supportDirectory, const fs::path& temporaryRoot, const std::set<fs::path>& additionalTemporaryRoots,
    const std::set<fs::path>& retainedExternalSupportDirectories, MeetingMediaDeletionFileOperations fileOperations)
    : temporaryNamespaceURL_(rootForm(UserTemporaryDirectory::url().string())), fileOperations_(std::move(fileOperations)) {
    const std::string support = rootForm(supportDirectory.string());
    const DirectoryIdentity supportIdentity = requireOwnedDirectory(support);
    roots_.push_back({support, supportIdentity.device, supportIdentity.inode,
                      {support + "/" + kMediaFolders[0], support + "/" + kMediaFolders[1]}});
    const std::string temporary = rootForm(temporaryRoot.string());
    try {
        const DirectoryIdentity identity = requireOwnedDirectory(temporary);
        roots_.push_back({temporary, identity.device, identity.inode, {temporary}});
    } catch (const DeletionFailure&) {
        // A temporary root that is not (yet) an owned folder simply manages nothing.
    }
    for (const fs::path& additional : additionalTemporaryRoots) {
        const std::string root = rootForm(additional.string());
        if (root != temporaryNamespaceURL_ && !isBelow(root, temporaryNamespaceURL_)) {
            fail(DeletionFailure::Case::unmanagedPath);
        }
        const DirectoryIdentity identity = requireOwnedDirectory(root);
        roots_.push_back({root, identity.device, identity.inode, {root}});
    }
    for (const fs::path& retained : retainedExternalSupportDirectories) {
        const std::string lexical = canonicalNamespacePath(standardized(retained.string()));
        if (lexical == support) {
            continue;
        }
        for (const char* folder : kMediaFolders) {
            const std::string prefix = lexical + "/" + folder;
            retainedExternalPrefixes_.push_back({prefix, rootForm(prefix)});
        }
    }
    std::sort(retainedExternalPrefixes_.begin(), retainedExternalPrefixes_.end(),
              [](const auto& a, const auto& b) { return a.lexicalPath < b.lexicalPath; });
}

MeetingMediaDeletionOutboxFileStore::DirectoryIdentity MeetingMediaDeletionOutboxFileStore::requireOwnedDirectory(
    const std::string& path) {
    const auto found = stopfiles::linkStatusOrNothing(path);
    if (!found || !isOwnedByUs(*found, S_IFDIR)) {
        fail(DeletionFailure::Case::invalidIdentity);
    }
    return {static_cast<std::uint64_t>(found->st_dev), static_cast<std::uint64_t>(found->st_ino)};
}

std::optional<MeetingMediaDeletionOutboxFileStore::DirectoryIdentity>
MeetingMediaDeletionOutboxFileStore::optionalOwnedDirectory(const std::string& path) {
    const auto found = Files::linkStatus(path);
    if (!found) {
        return std::nullopt;
    }
    if (!isOwnedByUs(*found, S_IFDIR)) {
        fail(DeletionFailure::Case::invalidIdentity);
    }
    return DirectoryIdentity{static_cast<std::uint64_t>(found->st_dev), static_cast<std::uint64_t>(found->st_ino)};
}

void MeetingMediaDeletionOutboxFileStore::synchronizeDirectory(const std::string& path) {
    const platform::FileDescriptor descriptor = Files::open(path, kDirectoryFlags);
    const auto found = stopfiles::statusOrNothing(descriptor.get());
    if (!found || !isOwnedByUs(*found, S_IFDIR)) {
        fail(DeletionFailure::Case::invalidIdentity);
    }
    Files::sync(descriptor.get(), path);
}

void MeetingMediaDeletionOutboxFileStore::synchronizeNearestExistingDirectory(const std::string& start,
                                                                              const std::string& root) {
    std::string current = standardized(start);
    for (;;) {
        if (current == root) {
            synchronizeDirectory(root);
            return;
        }
        if (optionalOwnedDirectory(current)) {
            synchronizeDirectory(current);
            return;
        }
        const std::string parent = fs::path(current).parent_path().string();
        if (parent == current || !isBelow(current, root)) {
            fail(DeletionFailure::Case::invalidPath);
        }
        current = parent;
    }
}

std::string MeetingMediaDeletionOutboxFileStore::hash(int descriptor) {
    Files::rewind(descriptor);
    return stopfiles::sha256OfRemainingBytes(descriptor);
}

std::optional<MeetingMediaDeletionOutboxFileStore::ManagedRoot> MeetingMediaDeletionOutboxFileStore::managedRoot(
    const std::string& path) const {
    for (const ManagedRoot& root : roots_) {
        for (const std::string& prefix : root.allowedPrefixes) {
            if (isBelow(path, prefix)) {
                return root;
            }
        }
    }
    return std::nullopt;
}

MeetingMediaDeletionOutboxFileStore::CapturedEvidence MeetingMediaDeletionOutboxFileStore::capture(
    const std::string& path) const {
    const auto lexical = canonicalLexicalEntryPath(path);
    const auto entry = lexical ? canonicalEntryURL(path) : std::nullopt;
    if (!lexical || !entry) {
        fail(DeletionFailure::Case::invalidPath);
    }
    for (const RetainedExternalPrefix& prefix : retainedExternalPrefixes_) {
        if (isBelow(*lexical, prefix.lexicalPath) && isBelow(*entry, prefix.resolvedPath)) {
            return RetainedExternal{*lexical};
        }
    }
    const auto root = managedRoot(*entry);
    if (!root) {
        fail(DeletionFailure::Case::unmanagedPath);
    }
    if (requireOwnedDirectory(root->url) != DirectoryIdentity{root->device, root->inode}) {
        fail(DeletionFailure::Case::invalidIdentity);
    }
    const std::string parent = fs::path(*entry).parent_path().string();
    if (rootForm(parent) != parent) {
        fail(DeletionFailure::Case::symlinkedParent);
    }
    const auto named = Files::linkStatus(*entry);
    if (!named) {
        const auto parentIdentity = optionalOwnedDirectory(parent);
        if (parentIdentity) {
            synchronizeDirectory(parent);
        } else {
            synchronizeNearestExistingDirectory(parent, root->url);
        }
        const DirectoryIdentity recorded = parentIdentity.value_or(DirectoryIdentity{});
        return MeetingMediaDeletionAbsence{*entry, parent, recorded.device, recorded.inode, root->url, root->device, root->inode};
    }
    const DirectoryIdentity parentIdentity = requireOwnedDirectory(parent);
    const platform::FileDescriptor descriptor = Files::open(*entry, kFileFlags);
    const struct stat opened = Files::status(descriptor.get(), *entry);
    if (!isOwnedByUs(opened, S_IFREG) || !stopfiles::sameFile(opened, *named) || opened.st_size < 0) {
        fail(DeletionFailure::Case::invalidIdentity);
    }
    const std::string digest = hash(descriptor.get());
    const struct stat after = Files::status(descriptor.get(), *entry);
    if (!stopfiles::sameFile(after, opened) || after.st_size != opened.st_size) {
        fail(DeletionFailure::Case::invalidIdentity);
    }
    return MeetingMediaDeletionIdentity{*entry,
                                        static_cast<std::uint64_t>(opened.st_dev),
                                        static_cast<std::uint64_t>(opened.st_ino),
                                        static_cast<std::int64_t>(opened.st_size),
                                        digest,
                                        parent,
                                        parentIdentity.device,
                                        parentIdentity.inode,
                                        root->url,
                                        root->device,
                                        root->inode};
}

MeetingMediaDeletionSnapshot MeetingMediaDeletionOutboxFileStore::captureSnapshot(const std::set<std::string>& paths) const {
    MeetingMediaDeletionSnapshot snapshot;
    snapshot.paths = paths;
    for (const std::string& path : paths) {  // a std::set is already in ascending order
        const CapturedEvidence evidence = capture(path);
        if (const auto* identity = std::get_if<MeetingMediaDeletionIdentity>(&evidence)) {
            snapshot.identities.push_back(*identity);
        } else if (const auto* absence = std::get_if<MeetingMediaDeletionAbsence>(&evidence)) {
            snapshot.absences.push_back(*absence);
        } else if (!snapshot.retainedExternalPaths.insert(std::get<RetainedExternal>(evidence).path).second) {
            fail(DeletionFailure::Case::invalidEvidence);
        }
    }
    return snapshot;
}

std::optional<MeetingMediaDeletionOutboxFileStore::ManagedRoot>
MeetingMediaDeletionOutboxFileStore::matchingConfiguredOrTransferredRoot(const std::string& path,
                                                                        const std::string& rootPath) const {
    if (const auto configured = managedRoot(path); configured && configured->url == rootPath) {
        return configured;
    }
    if ((rootPath != temporaryNamespaceURL_ && !isBelow(rootPath, temporaryNamespaceURL_)) || !isBelow(path, rootPath)) {
        return std::nullopt;
    }
    const DirectoryIdentity identity = requireOwnedDirectory(rootPath);
    return ManagedRoot{rootPath, identity.device, identity.inode, {rootPath}};
}

const MeetingMediaDeletionOutboxFileStore::ManagedRoot& MeetingMediaDeletionOutboxFileStore::requireRecordedRoot(
    const std::string& path, const std::string& rootPath, std::uint64_t rootDevice, std::uint64_t rootInode,
    std::optional<ManagedRoot>& holder) const {
    if (canonicalEntryURL(path) != path) {
        fail(DeletionFailure::Case::invalidPath);
    }
    holder = matchingConfiguredOrTransferredRoot(path, rootPath);
    if (!holder || holder->device != rootDevice || holder->inode != rootInode) {
        fail(DeletionFailure::Case::invalidPath);
    }
    if (requireOwnedDirectory(holder->url) != DirectoryIdentity{rootDevice, rootInode}) {
        fail(DeletionFailure::Case::invalidIdentity);
    }
    return *holder;
}

MeetingMediaDeletionResolution MeetingMediaDeletionOutboxFileStore::resolve(const MeetingMediaDeletionOutboxEntry& entry) const {
    return resolveEvidence(entry.identity, entry.absence);
}

MeetingMediaDeletionResolution MeetingMediaDeletionOutboxFileStore::resolveEvidence(
    const std::optional<MeetingMediaDeletionIdentity>& identity,
    const std::optional<MeetingMediaDeletionAbsence>& absence) const {
    fileOperations_.boundaryHook({Boundary::Kind::beforeCleanup, {}});
    std::optional<ManagedRoot> holder;
    if (absence) {
        const ManagedRoot& root =
            requireRecordedRoot(absence->path, absence->rootPath, absence->rootDevice, absence->rootInode, holder);
        if (absence->parentInode == 0) {
            synchronizeNearestExistingDirectory(absence->parentPath, root.url);
        } else {
            if (requireOwnedDirectory(absence->parentPath) != DirectoryIdentity{absence->parentDevice, absence->parentInode}) {
                fail(DeletionFailure::Case::invalidIdentity);
            }
            synchronizeDirectory(absence->parentPath);
        }
        return MeetingMediaDeletionResolution::absentOrReplaced;
    }
    if (identity) {
        requireRecordedRoot(identity->path, identity->rootPath, identity->rootDevice, identity->rootInode, holder);
        fileOperations_.boundaryHook({Boundary::Kind::beforeIdentityValidation, identity->path});
        return removeExact(*identity);
    }
    fail(DeletionFailure::Case::invalidEvidence);
}

bool MeetingMediaDeletionOutboxFileStore::matches(const struct stat& found, const MeetingMediaDeletionIdentity& identity) {
    return isOwnedByUs(found, S_IFREG) && static_cast<std::uint64_t>(found.st_dev) == identity.device &&
           static_cast<std::uint64_t>(found.st_ino) == identity.inode && found.st_size == identity.byteCount;
}

MeetingMediaDeletionResolution MeetingMediaDeletionOutboxFileStore::removeExact(const MeetingMediaDeletionIdentity& identity) const {
    const DirectoryIdentity recordedParent{identity.parentDevice, identity.parentInode};
    if (requireOwnedDirectory(identity.parentPath) != recordedParent) {
        fail(DeletionFailure::Case::invalidIdentity);
    }
    const auto entry = canonicalEntryURL(identity.path);
    if (entry != identity.path || fs::path(*entry).parent_path().string() != identity.parentPath) {
        fail(DeletionFailure::Case::invalidPath);
    }
    // Every step on the name goes through this verified descriptor, so a renamed or replaced
    // parent folder cannot redirect it.
    const platform::FileDescriptor parent = Files::open(identity.parentPath, kDirectoryFlags);
    const auto parentStatus = stopfiles::statusOrNothing(parent.get());
    if (!parentStatus || !isOwnedByUs(*parentStatus, S_IFDIR) ||
        DirectoryIdentity{static_cast<std::uint64_t>(parentStatus->st_dev), static_cast<std::uint64_t>(parentStatus->st_ino)} !=
            recordedParent) {
        fail(DeletionFailure::Case::invalidIdentity);
    }
    const std::string name = fs::path(*entry).filename().string();
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        fail(DeletionFailure::Case::invalidPath);
    }
    const auto parentSynced = [&] {
        Files::sync(parent.get(), identity.parentPath);
        fileOperations_.boundaryHook({Boundary::Kind::afterParentSync, identity.parentPath});
        return MeetingMediaDeletionResolution::absentOrReplaced;
    };
    platform::FileDescriptor file;
    int openError = 0;
    try {
        file = Files::openIfPresentAt(parent.get(), name, kFileFlags);
        openError = file.valid() ? 0 : ENOENT;
    } catch (const platform::SystemError& error) {
        openError = error.errorNumber();
    }
    if (openError != 0) {
        const auto found = Files::linkStatusAt(parent.get(), name);
        if (!found) {
            return parentSynced();
        }
        if (matches(*found, identity)) {
            throw platform::SystemError(openError, "Could not open " + identity.path);
        }
        return MeetingMediaDeletionResolution::absentOrReplaced;
    }
    const struct stat opened = Files::status(file.get(), identity.path);
    if (!matches(opened, identity) || hash(file.get()) != identity.sha256) {
        return MeetingMediaDeletionResolution::absentOrReplaced;
    }
    const auto again = Files::linkStatusAt(parent.get(), name);
    if (!again) {
        return parentSynced();
    }
    if (!matches(*again, identity)) {
        return MeetingMediaDeletionResolution::absentOrReplaced;
    }
    Files::removeAt(parent.get(), name);
    fileOperations_.boundaryHook({Boundary::Kind::afterUnlink, identity.path});
    Files::sync(parent.get(), identity.parentPath);
    fileOperations_.boundaryHook({Boundary::Kind::afterParentSync, identity.parentPath});
    return MeetingMediaDeletionResolution::removed;
}

}  // namespace tandrel
