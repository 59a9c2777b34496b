#include "TandrelApp/ModelArtifacts/AuthenticatedModelBundleStore.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "Platform/Files/OwnerOnlyFolder.hpp"
#include "Platform/Files/FileLease.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/SystemError.hpp"
#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifact.hpp"
#include "TandrelApp/TemporaryArtifacts/SHA256Digest.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using platform::Files;
using BundleFailure = AuthenticatedModelBundleError;
using Case = AuthenticatedModelBundleError::Case;

constexpr const char* bundleManifestName = "bundle.ready.json";
constexpr std::size_t bundleManifestLimit = 524288;
constexpr std::size_t chunkSize = 1 << 20;

std::mutex& bundleProcessLock() {
    static std::mutex lock;
    return lock;
}

using model_store::privateFolder;
fs::path readyFolder(const AuthenticatedModelBundleArtifact& artifact, const fs::path& cache) {
    return model_store::readyFolder(cache, artifact.commit);
}

struct TreeSnapshot {
    std::map<std::string, std::int64_t> files;
    std::set<std::string> folders;
};

void inspectDirectory(const fs::path& folder, const std::string& prefix, bool requireOwnerOnly, TreeSnapshot& tree) {
    auto descriptor = model_store::openFolder(folder, requireOwnerOnly);
    if (!descriptor) {
        throw BundleFailure::of(Case::unsafeEntry);
    }
    std::vector<std::string> names;
    try {
        names = Files::entryNamesAt(descriptor->get());
    } catch (const platform::SystemError&) {
        throw BundleFailure::io("could not enumerate bundle directory");
    }
    for (const std::string& name : names) {
        const std::string relative = prefix.empty() ? name : prefix + "/" + name;
        std::optional<struct stat> found;
        try {
            found = Files::linkStatusAt(descriptor->get(), name);
        } catch (const platform::SystemError&) {
        }
        if (!found) {
            throw BundleFailure::of(Case::unsafeEntry);
        }
        const struct stat& status = *found;
        if (requireOwnerOnly && !model_store::isOwnerOnly(status)) {
            throw BundleFailure::of(Case::unsafeEntry);
        }
        if (S_ISREG(status.st_mode)) {
            if (!tree.files.emplace(relative, status.st_size).second) {
                throw BundleFailure::of(Case::unexpectedContents);
            }
        } else if (S_ISDIR(status.st_mode)) {
            if (!tree.folders.insert(relative).second) {
                throw BundleFailure::of(Case::unexpectedContents);
            }
            inspectDirectory(folder / name, relative, requireOwnerOnly, tree);
        } else {
            throw BundleFailure::of(Case::unsafeEntry);
        }
    }
}

void validateTree(const fs::path& folder, const AuthenticatedModelBundleArtifact& artifact, bool includesReadyManifest,
                  bool requireOwnerOnly) {
    TreeSnapshot tree;
    inspectDirectory(folder, "", requireOwnerOnly, tree);
    std::set<std::string> expectedFiles;
    std::set<std::string> expectedFolders;
    for (const auto& file : artifact.files) {
        expectedFiles.insert(file.relativePath);
        for (auto slash = file.relativePath.find('/'); slash != std::string::npos;
             slash = file.relativePath.find('/', slash + 1)) {
            expectedFolders.insert(file.relativePath.substr(0, slash));
        }
    }
    if (includesReadyManifest) {
        expectedFiles.insert(bundleManifestName);
    }
    std::set<std::string> recordedFiles;
    for (const auto& [path, size] : tree.files) {
        recordedFiles.insert(path);
    }
    if (recordedFiles != expectedFiles || tree.folders != expectedFolders) {
        throw BundleFailure::of(Case::unexpectedContents);
    }
    for (const auto& file : artifact.files) {
        const std::int64_t size = tree.files.at(file.relativePath);
        if (size != file.byteCount) {
            throw BundleFailure::wrongSize(file.byteCount, size);
        }
    }
}

void synchronizeDirectory(const fs::path& folder, bool requireOwnerOnly) {
    model_store::requireStep([&] { return model_store::syncFolder(folder, requireOwnerOnly); },
                             BundleFailure::of(Case::unsafeEntry), "could not synchronize bundle directory");
}

// The descriptor's data made durable, a failure reported as the store's io error.
void synchronizeFile(int descriptor, const fs::path& file) {
    try {
        Files::sync(descriptor, file);
    } catch (const platform::SystemError&) {
        throw BundleFailure::io("could not synchronize bundle file");
    }
}

void authenticateFile(const fs::path& file, const AuthenticatedModelBundleFile& entry, bool requireOwnerOnly,
                      const model_store::CancellationCheck& check) {
    struct stat status {};
    auto descriptor = model_store::openRegularFile(file, requireOwnerOnly, status);
    if (!descriptor) {
        throw BundleFailure::of(Case::unsafeEntry);
    }
    if (status.st_size != entry.byteCount) {
        throw BundleFailure::wrongSize(entry.byteCount, status.st_size);
    }
    const std::string digest =
        model_store::withIOErrors<BundleFailure>([&] { return model_store::sha256Hex(descriptor->get(), check); });
    if (digest != entry.sha256) {
        throw BundleFailure::of(Case::wrongHash);
    }
}

// Copies and hashes in one pass, so a multi-gigabyte weight file is read once.
void copyAndAuthenticateFile(const fs::path& source, const fs::path& destination,
                             const AuthenticatedModelBundleFile& entry, const model_store::CancellationCheck& check) {
    struct stat status {};
    auto in = model_store::openRegularFile(source, false, status);
    if (!in) {
        throw BundleFailure::of(Case::unsafeEntry);
    }
    if (status.st_size != entry.byteCount) {
        throw BundleFailure::wrongSize(entry.byteCount, status.st_size);
    }
    platform::FileDescriptor out;
    try {
        out = Files::open(destination, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        Files::changeMode(out.get(), 0600, destination);
    } catch (const platform::SystemError&) {
        throw BundleFailure::of(Case::unsafeEntry);
    }
    SHA256Digest hasher;
    std::vector<char> buffer(chunkSize);
    std::int64_t total = 0;
    while (true) {
        if (check) {
            check();
        }
        const std::size_t count = model_store::withIOErrors<BundleFailure>(
            [&] { return Files::readSome(in->get(), buffer.data(), buffer.size(), source); });
        if (count == 0) {
            break;
        }
        hasher.update(buffer.data(), count);
        try {
            Files::writeEverything(out.get(), std::string_view(buffer.data(), count), destination);
        } catch (const platform::SystemError&) {
            throw BundleFailure::io("could not write staged bundle file");
        }
        total += static_cast<std::int64_t>(count);
    }
    if (total != entry.byteCount) {
        throw BundleFailure::wrongSize(entry.byteCount, total);
    }
    if (hasher.finishHex() != entry.sha256) {
        throw BundleFailure::of(Case::wrongHash);
    }
    synchronizeFile(out.get(), destination);
}

void makeDirectoryOwnerOnly(const fs::path& folder) {
    auto descriptor = model_store::openFolder(folder, false);
    if (!descriptor) {
        throw BundleFailure::of(Case::unsafeEntry);
    }
    try {
        Files::changeMode(descriptor->get(), 0700, folder);
    } catch (const platform::SystemError&) {
        throw BundleFailure::of(Case::unsafeEntry);
    }
}

void createOwnerOnlyDirectory(const fs::path& folder) {
    fs::create_directory(folder);
    makeDirectoryOwnerOnly(folder);
}

void createOwnerOnlyParentDirectories(const std::string& relativePath, const fs::path& root) {
    fs::path current = root;
    std::size_t start = 0;
    for (auto slash = relativePath.find('/'); slash != std::string::npos; slash = relativePath.find('/', start)) {
        current /= relativePath.substr(start, slash - start);
        start = slash + 1;
        if (fs::exists(fs::symlink_status(current))) {
            if (!model_store::openFolder(current, true)) {
                throw BundleFailure::of(Case::unsafeEntry);
            }
        } else {
            createOwnerOnlyDirectory(current);
        }
    }
}

void prepareDirectories(const fs::path& cache) {
    // Model caches are private to the user: created, or tightened, to 0700.
    platform::OwnerOnlyFolder::ensure(cache);
    if (!fs::exists(fs::symlink_status(privateFolder(cache)))) {
        fs::create_directory(privateFolder(cache));
    }
    makeDirectoryOwnerOnly(privateFolder(cache));
    synchronizeDirectory(cache, false);
}

void recoverInterruptedBundleStaging(const fs::path& cache) {
    if (model_store::removeStagingLeftovers(cache, ".bundle-staging-")) {
        try {
            synchronizeDirectory(privateFolder(cache), true);
        } catch (...) {
        }
    }
}

template <typename Body>
auto withBundleInstallLock(const fs::path& cache, Body&& body) {
    std::optional<platform::FileLease> lease;
    try {
        lease = model_store::lockInstall(privateFolder(cache) / ".bundle-install.lock");
    } catch (const platform::SystemError&) {
        throw BundleFailure::io("could not lock bundle store");
    }
    if (!lease) {
        throw BundleFailure::of(Case::unsafeEntry);
    }
    return body();
}

std::optional<fs::path> readyBundleURLWithoutAuthentication(const AuthenticatedModelBundleArtifact& artifact,
                                                            const fs::path& cache) {
    try {
        const fs::path ready = readyFolder(artifact, cache);
        validateTree(ready, artifact, true, true);
        const auto data = model_store::readSmallOwnerOnlyFile(ready / bundleManifestName, bundleManifestLimit);
        if (!data) {
            return std::nullopt;
        }
        const auto decoded = AuthenticatedModelBundleArtifact::fromJSON(nlohmann::json::parse(*data, nullptr, false));
        if (!decoded || *decoded != artifact) {
            return std::nullopt;
        }
        return ready;
    } catch (...) {
        return std::nullopt;
    }
}

void authenticateForRuntimeUnlocked(const AuthenticatedModelBundleArtifact& artifact, const fs::path& folder,
                                    const model_store::CancellationCheck& check) {
    validateTree(folder, artifact, true, true);
    for (const auto& file : artifact.files) {
        authenticateFile(folder / file.relativePath, file, true, check);
    }
}

void writeReadyManifest(const AuthenticatedModelBundleArtifact& artifact, const fs::path& staging) {
    const std::string bytes = artifact.toJSON().dump(2);
    if (bytes.size() > bundleManifestLimit) {
        throw BundleFailure::of(Case::invalidManifest);
    }
    const fs::path manifest = staging / bundleManifestName;
    const fs::path temporary = staging / ".bundle.ready.json.tmp";
    model_store::withIOErrors<BundleFailure>([&] {
        platform::FileDescriptor out = Files::open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        Files::writeEverything(out.get(), bytes, temporary);
        return 0;
    });
    fs::rename(temporary, manifest);
    struct stat status {};
    auto descriptor = model_store::openRegularFile(manifest, false, status, O_RDWR);
    if (!descriptor || status.st_uid != ::geteuid()) {
        throw BundleFailure::of(Case::unsafeEntry);
    }
    try {
        Files::changeMode(descriptor->get(), 0600, manifest);
    } catch (const platform::SystemError&) {
        throw BundleFailure::of(Case::unsafeEntry);
    }
    synchronizeFile(descriptor->get(), manifest);
    synchronizeDirectory(staging, true);
}

}  // namespace

bool AuthenticatedModelBundleStore::validateManifestShape(const AuthenticatedModelBundleArtifact& artifact) {
    auto lowerCase = [](const std::string& text) {
        return std::none_of(text.begin(), text.end(), [](unsigned char c) { return std::isupper(c) != 0; });
    };
    if (artifact.schemaVersion != 1 || !artifact.hasImmutableSource() || !isSafeBundleComponent(artifact.id) ||
        artifact.id.size() > 255 || artifact.files.empty() || artifact.files.size() > 512 || !lowerCase(artifact.commit)) {
        return false;
    }
    if (!std::is_sorted(artifact.files.begin(), artifact.files.end(),
                        [](const auto& left, const auto& right) { return left.relativePath < right.relativePath; })) {
        return false;
    }
    std::set<std::string> seen;
    std::int64_t total = 0;
    for (const auto& file : artifact.files) {
        const std::string& path = file.relativePath;
        const auto pieces = std::count(path.begin(), path.end(), '/') + 1;
        bool componentsFit = true;
        for (std::size_t start = 0, slash = 0; slash != std::string::npos; start = slash + 1) {
            slash = path.find('/', start);
            componentsFit = componentsFit && (slash == std::string::npos ? path.size() - start : slash - start) <= 255;
        }
        if (path.size() > 1024 || pieces > 16 || !componentsFit || !isSafeBundleRelativePath(path) ||
            path == bundleManifestName || file.byteCount < 0 || !isHexDigits(file.sha256, 64) || !lowerCase(file.sha256) ||
            !seen.insert(path).second || __builtin_add_overflow(total, file.byteCount, &total)) {
            return false;
        }
    }
    if (total < 1) {
        return false;
    }
    for (const auto& file : artifact.files) {
        for (const auto& other : artifact.files) {
            if (other.relativePath.rfind(file.relativePath + "/", 0) == 0) {
                return false;
            }
        }
    }
    return true;
}

bool AuthenticatedModelBundleStore::isReady(const AuthenticatedModelBundleArtifact& artifact, const fs::path& cache) {
    return validateManifestShape(artifact) && readyBundleURLWithoutAuthentication(artifact, cache).has_value();
}

fs::path AuthenticatedModelBundleStore::authenticateForRuntime(const AuthenticatedModelBundleArtifact& artifact,
                                                               const fs::path& cache,
                                                               const model_store::CancellationCheck& check) {
    if (!validateManifestShape(artifact)) {
        throw BundleFailure::of(Case::invalidManifest);
    }
    const auto ready = readyBundleURLWithoutAuthentication(artifact, cache);
    if (!ready) {
        throw BundleFailure::of(Case::incompleteInstall);
    }
    for (const auto& file : artifact.files) {
        authenticateFile(*ready / file.relativePath, file, true, check);
    }
    // A bundle replaced or damaged while it was hashed is not the one that was verified.
    if (readyBundleURLWithoutAuthentication(artifact, cache) != ready) {
        throw BundleFailure::of(Case::incompleteInstall);
    }
    return *ready;
}

fs::path AuthenticatedModelBundleStore::installPreparedDirectory(const fs::path& prepared,
                                                                 const AuthenticatedModelBundleArtifact& artifact,
                                                                 const fs::path& cache,
                                                                 const model_store::CancellationCheck& check) {
    std::lock_guard guard(bundleProcessLock());
    if (!validateManifestShape(artifact)) {
        throw BundleFailure::of(Case::invalidManifest);
    }
    // Before anything is copied: exactly the allowlisted files and folders, of the right sizes.
    validateTree(prepared, artifact, false, false);
    prepareDirectories(cache);
    return withBundleInstallLock(cache, [&] {
        recoverInterruptedBundleStaging(cache);
        const fs::path staging =
            privateFolder(cache) / model_store::uniqueName("." + artifact.commit + ".bundle-staging-");
        createOwnerOnlyDirectory(staging);
        try {
            for (const auto& file : artifact.files) {
                if (check) {
                    check();
                }
                createOwnerOnlyParentDirectories(file.relativePath, staging);
                copyAndAuthenticateFile(prepared / file.relativePath, staging / file.relativePath, file, check);
            }
            validateTree(staging, artifact, false, true);
            if (auto existing = readyBundleURLWithoutAuthentication(artifact, cache)) {
                try {
                    authenticateForRuntimeUnlocked(artifact, *existing, check);
                    model_store::removeQuietly(staging);
                    return *existing;
                } catch (const AuthenticatedModelBundleError&) {
                    // A damaged ready bundle is replaced below.
                }
            }
            writeReadyManifest(artifact, staging);
            validateTree(staging, artifact, true, true);
            const fs::path ready = readyFolder(artifact, cache);
            model_store::swapIntoPlace(
                staging, ready, [&] { synchronizeDirectory(privateFolder(cache), true); },
                "Could not install the model bundle");
        } catch (...) {
            model_store::removeQuietly(staging);
            throw;
        }
        if (auto installed = readyBundleURLWithoutAuthentication(artifact, cache)) {
            return *installed;
        }
        throw BundleFailure::of(Case::incompleteInstall);
    });
}

}  // namespace tandrel
