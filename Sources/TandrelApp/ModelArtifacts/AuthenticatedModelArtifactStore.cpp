#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifactStore.hpp"

#include <fcntl.h>

#include <nlohmann/json.hpp>

#include <mutex>

#include "Platform/Files/OwnerOnlyFolder.hpp"
#include "Platform/Files/FileLease.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/SystemError.hpp"
#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifactError.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using platform::Files;
using Failure = AuthenticatedModelArtifactError;

constexpr const char* manifestName = "artifact.ready.json";
constexpr std::size_t manifestLimit = 16384;
constexpr const char* lockName = ".artifact-install.lock";

std::mutex& processLock() {
    static std::mutex lock;
    return lock;
}

using model_store::privateFolder;
fs::path readyFolder(const AuthenticatedModelArtifact& artifact, const fs::path& cache) {
    return model_store::readyFolder(cache, artifact.commit);
}

void synchronizeFile(const fs::path& file) {
    model_store::requireStep([&] { return model_store::syncFile(file); }, Failure::unsafeFile(file),
                             "could not synchronize " + file.filename().string());
}

void synchronizeDirectory(const fs::path& folder) {
    model_store::requireStep([&] { return model_store::syncFolder(folder, false); }, Failure::unsafeFile(folder),
                             "could not synchronize artifact directory");
}

void prepareStoreDirectories(const fs::path& cache) {
    // Model caches are private to the user: created, or tightened, to 0700.
    platform::OwnerOnlyFolder::ensure(cache);
    synchronizeDirectory(cache);
    fs::create_directories(privateFolder(cache));
    fs::permissions(privateFolder(cache), fs::perms::owner_all, fs::perm_options::replace);
    synchronizeDirectory(cache);
}

void recoverInterruptedStaging(const fs::path& cache) {
    if (model_store::removeStagingLeftovers(cache, ".staging-")) {
        try {
            synchronizeDirectory(privateFolder(cache));
        } catch (...) {
        }
    }
}

template <typename Body>
auto withProcessInstallLock(const fs::path& cache, Body&& body) {
    const fs::path lockFile = privateFolder(cache) / lockName;
    std::optional<platform::FileLease> lease;
    try {
        lease = model_store::lockInstall(lockFile);
    } catch (const platform::SystemError&) {
        throw Failure::io("could not lock artifact store");
    }
    if (!lease) {
        throw Failure::unsafeFile(lockFile);
    }
    return body();
}

void verifyFile(const fs::path& file, const AuthenticatedModelArtifact& artifact, bool requireOwnerOnly,
                      const model_store::CancellationCheck& check) {
    struct stat status {};
    auto descriptor = model_store::openRegularFile(file, requireOwnerOnly, status);
    if (!descriptor) {
        throw Failure::unsafeFile(file);
    }
    if (status.st_size != artifact.byteCount) {
        throw Failure::wrongSize(artifact.byteCount, status.st_size);
    }
    const std::string digest =
        model_store::withIOErrors<Failure>([&] { return model_store::sha256Hex(descriptor->get(), check); });
    if (digest != artifact.sha256) {
        throw Failure::wrongHash(artifact.sha256, digest);
    }
}

std::optional<fs::path> readyModelURLWithoutAdoption(const AuthenticatedModelArtifact& artifact, const fs::path& cache) {
    try {
        const fs::path ready = readyFolder(artifact, cache);
        const auto data = model_store::readSmallOwnerOnlyFile(ready / manifestName, manifestLimit);
        if (!data) {
            return std::nullopt;
        }
        const auto decoded = AuthenticatedModelArtifact::fromJSON(nlohmann::json::parse(*data, nullptr, false));
        if (!decoded || *decoded != artifact) {
            return std::nullopt;
        }
        struct stat status {};
        const fs::path model = ready / artifact.filename;
        if (!model_store::openRegularFile(model, true, status) || status.st_size != artifact.byteCount) {
            return std::nullopt;
        }
        return model;
    } catch (...) {
        return std::nullopt;
    }
}

void writeReadyManifest(const AuthenticatedModelArtifact& artifact, const fs::path& staging) {
    const std::string bytes = artifact.toJSON().dump(2);
    const fs::path manifest = staging / manifestName;
    const fs::path temporary = staging / (std::string(manifestName) + ".tmp");
    model_store::withIOErrors<Failure>([&] {
        platform::FileDescriptor out = Files::open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        Files::writeEverything(out.get(), bytes, temporary);
        Files::changeMode(out.get(), 0600, temporary);
        return 0;
    });
    fs::rename(temporary, manifest);
    synchronizeFile(manifest);
    synchronizeDirectory(staging);
}

// Steps shared by the install and the legacy adoption, inside both locks: stage the file,
// verify, keep an intact existing copy or swap the staging folder in as the ready folder.
fs::path installStaged(const fs::path& source, bool linkSource, const AuthenticatedModelArtifact& artifact,
                       const fs::path& cache, const model_store::CancellationCheck& check) {
    const fs::path staging = privateFolder(cache) / model_store::uniqueName("." + artifact.commit + ".staging-");
    fs::create_directory(staging);
    try {
        fs::permissions(staging, fs::perms::owner_all, fs::perm_options::replace);
        const fs::path staged = staging / artifact.filename;
        if (linkSource) {
            fs::create_hard_link(source, staged);
        } else {
            Files::moveReplacing(source, staged);
        }
        fs::permissions(staged, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
        verifyFile(staged, artifact, true, check);
        synchronizeFile(staged);
        if (auto existing = readyModelURLWithoutAdoption(artifact, cache)) {
            try {
                verifyFile(*existing, artifact, true, check);
                model_store::removeQuietly(staging);
                return *existing;
            } catch (const AuthenticatedModelArtifactError&) {
                // A damaged ready copy is replaced below.
            }
        }
        writeReadyManifest(artifact, staging);
        const fs::path ready = readyFolder(artifact, cache);
        model_store::swapIntoPlace(staging, ready, [&] { synchronizeDirectory(privateFolder(cache)); },
                                   "Could not install the model artifact");
    } catch (...) {
        model_store::removeQuietly(staging);
        throw;
    }
    if (auto installed = readyModelURLWithoutAdoption(artifact, cache)) {
        return *installed;
    }
    throw Failure::incompleteInstall(readyFolder(artifact, cache));
}

fs::path adoptLegacyFile(const AuthenticatedModelArtifact& artifact, const fs::path& cache) {
    const fs::path legacy = cache / artifact.filename;
    verifyFile(legacy, artifact, false, {});
    const fs::path installed = installStaged(legacy, true, artifact, cache, {});
    std::error_code error;
    if (fs::remove(legacy, error)) {
        try {
            synchronizeDirectory(cache);
        } catch (...) {
        }
    }
    return installed;
}

bool legacyFileOfExpectedSize(const AuthenticatedModelArtifact& artifact, const fs::path& cache) {
    struct stat status {};
    return model_store::openRegularFile(cache / artifact.filename, false, status) &&
           status.st_size == artifact.byteCount;
}

}  // namespace

void AuthenticatedModelArtifactStore::prepareDirectories(const fs::path& cacheDirectory) {
    std::lock_guard guard(processLock());
    prepareStoreDirectories(cacheDirectory);
}

bool AuthenticatedModelArtifactStore::validateManifestShape(const AuthenticatedModelArtifact& artifact) {
    return artifact.schemaVersion == 1 && artifact.hasImmutableSource() && !artifact.id.empty() &&
           !artifact.repository.empty() && !artifact.filename.empty() &&
           artifact.filename.find('/') == std::string::npos && artifact.filename != "." && artifact.filename != ".." &&
           artifact.byteCount >= 1 && isHexDigits(artifact.sha256, 64);
}

std::optional<fs::path> AuthenticatedModelArtifactStore::readyModelURL(const AuthenticatedModelArtifact& artifact,
                                                                        const fs::path& cache, bool adoptLegacy) {
    if (!validateManifestShape(artifact)) {
        return std::nullopt;
    }
    auto ready = readyModelURLWithoutAdoption(artifact, cache);
    if (!adoptLegacy || (ready && !legacyFileOfExpectedSize(artifact, cache))) {
        return ready;
    }
    if (!ready && !legacyFileOfExpectedSize(artifact, cache)) {
        return std::nullopt;
    }
    try {
        std::lock_guard guard(processLock());
        prepareStoreDirectories(cache);
        return withProcessInstallLock(cache, [&]() -> std::optional<fs::path> {
            recoverInterruptedStaging(cache);
            auto current = readyModelURLWithoutAdoption(artifact, cache);
            if (!current || legacyFileOfExpectedSize(artifact, cache)) {
                return adoptLegacyFile(artifact, cache);
            }
            return current;
        });
    } catch (...) {
        return std::nullopt;
    }
}

bool AuthenticatedModelArtifactStore::isReady(const AuthenticatedModelArtifact& artifact, const fs::path& cache,
                                              bool adoptLegacy) {
    return readyModelURL(artifact, cache, adoptLegacy).has_value();
}

fs::path AuthenticatedModelArtifactStore::authenticateForRuntime(const AuthenticatedModelArtifact& artifact,
                                                                 const fs::path& cache) {
    auto found = readyModelURLWithoutAdoption(artifact, cache);
    if (!found) {
        std::lock_guard guard(processLock());
        if (!validateManifestShape(artifact)) {
            throw Failure::invalidManifest(artifact.id);
        }
        prepareStoreDirectories(cache);
        found = withProcessInstallLock(cache, [&]() -> fs::path {
            recoverInterruptedStaging(cache);
            if (auto again = readyModelURLWithoutAdoption(artifact, cache)) {
                return *again;
            }
            try {
                return adoptLegacyFile(artifact, cache);
            } catch (...) {
                throw Failure::incompleteInstall(readyFolder(artifact, cache));
            }
        });
    }
    try {
        verifyFile(*found, artifact, true, {});
        return *found;
    } catch (const AuthenticatedModelArtifactError&) {
        if (!legacyFileOfExpectedSize(artifact, cache)) {
            throw;
        }
    }
    fs::path repaired;
    {
        std::lock_guard guard(processLock());
        prepareStoreDirectories(cache);
        repaired = withProcessInstallLock(cache, [&] { return adoptLegacyFile(artifact, cache); });
    }
    verifyFile(repaired, artifact, true, {});
    return repaired;
}

fs::path AuthenticatedModelArtifactStore::installDownloadedFile(const fs::path& downloadedFile,
                                                                const AuthenticatedModelArtifact& artifact,
                                                                const fs::path& cache,
                                                                const model_store::CancellationCheck& check) {
    std::lock_guard guard(processLock());
    if (!validateManifestShape(artifact)) {
        throw Failure::invalidManifest(artifact.id);
    }
    prepareStoreDirectories(cache);
    return withProcessInstallLock(cache, [&] {
        recoverInterruptedStaging(cache);
        return installStaged(downloadedFile, false, artifact, cache, check);
    });
}

}  // namespace tandrel

namespace tandrel {

void AuthenticatedModelArtifactStore::authenticateFile(const fs::path& file, const AuthenticatedModelArtifact& artifact,
                                                       bool requireOwnerOnly, const model_store::CancellationCheck& check) {
    verifyFile(file, artifact, requireOwnerOnly, check);
}

}  // namespace tandrel
