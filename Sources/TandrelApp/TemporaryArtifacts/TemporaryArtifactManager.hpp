#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactCategory.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactIdentity.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactLeaseMetadata.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactLockProviding.hpp"
#include "TandrelCore/Foundation/Date.hpp"

namespace tandrel {

// Hands out the fresh, owner-only files into which the recorders write, each inside a session
// folder that belongs to this process, and collects the sessions that earlier processes of the
// same installation left behind. Layout under the temporary root:
//   tandrel-owned-artifacts-v1/<installation folder>/<SESSION-UUID>/{.lease.json,.lease.lock,<category>/<UUID>.<ext>}
// The process holds an exclusive flock on ".lease.lock" for its whole life; a session whose lock
// can be taken is dead. Every folder from the temporary root down must be a real, private folder
// of this user before anything is created in it.
// Thread-safe: artifact creation is serialised by one mutex; collection never touches the own session.
class TemporaryArtifactManager {
public:
    using ArtifactIDSource = std::function<std::string()>;  // canonical upper-case UUID texts

    struct GarbageCollectionReport {
        std::int64_t entryCount = 0;     // entries listed in the installation folder
        std::int64_t deletedCount = 0;   // session folders removed
        std::int64_t retainedCount = 0;  // entryCount - deletedCount
        bool operator==(const GarbageCollectionReport&) const = default;
    };

    static constexpr std::string_view ownedRootName = "tandrel-owned-artifacts-v1";
    static constexpr double defaultExpirationInterval = 604800;  // 7 days, in seconds

    TemporaryArtifactManager(std::filesystem::path temporaryRoot, TemporaryArtifactIdentity identity, std::string sessionID,
                             double expirationInterval, DateClock now = currentSystemDate,
                             ArtifactIDSource artifactID = defaultArtifactID(),
                             std::shared_ptr<TemporaryArtifactLockProviding> lockProvider = defaultLockProvider());
    TemporaryArtifactManager(const TemporaryArtifactManager&) = delete;
    TemporaryArtifactManager& operator=(const TemporaryArtifactManager&) = delete;

    // The process-wide instance, rooted in the per-user temporary folder (UserTemporaryDirectory).
    static TemporaryArtifactManager& applicationShared();

    // A new, empty regular file of mode 0600 in this session's folder for `category`, named by a
    // new upper-case UUID and `pathExtension` (non-empty, letters, marks and digits only). The
    // first call establishes the session's lease. Throws TemporaryArtifactManagerError or SystemError.
    std::filesystem::path makeArtifactURL(TemporaryArtifactCategory category, std::string_view pathExtension);

    // Removes the sessions of this installation that are dead, at least `expirationInterval` old
    // (or of any age when no artifact in them holds audio: every file at most a WAV header),
    // hold none of `referencedPaths` (absolute paths) and have exactly the expected shape; a
    // staging file of the lease record at least that old (left by a kill before its rename) does
    // not spoil the shape, and a dead session that never got its lease record is removed once its
    // lock file and staging files are that old.
    // Throws only when the pass as a whole cannot run; nothing is deleted then.
    GarbageCollectionReport collectGarbage(const std::set<std::string>& referencedPaths);

    // This installation's folder, computed from the temporary root and the identity alone.
    std::filesystem::path ownedArtifactRoot() const;

    const TemporaryArtifactIdentity& identity() const noexcept { return identity_; }
    const std::string& sessionID() const noexcept { return sessionID_; }
    const std::filesystem::path& temporaryRoot() const noexcept { return temporaryRoot_; }

    static ArtifactIDSource defaultArtifactID();
    static std::shared_ptr<TemporaryArtifactLockProviding> defaultLockProvider();

private:
    enum class EntryKind { directory, regularFile, symbolicLink, other };
    static EntryKind entryKind(const std::filesystem::path& path);  // lstat; failures are SystemError
    static void ensurePrivateDirectory(const std::filesystem::path& directory);

    std::filesystem::path sessionDirectory() const { return ownedArtifactRoot() / sessionID_; }
    void establishLease();
    static void writeMetadataDurably(const TemporaryArtifactLeaseMetadata& metadata, const std::filesystem::path& file);

    bool deleteIfEligible(const std::string& name, const std::set<std::string>& protectedPaths);
    bool deleteIfAbandonedBeforeItsLease(const std::filesystem::path& session);
    bool isStaleLeaseStaging(const std::filesystem::path& session, const std::string& name) const;
    std::optional<TemporaryArtifactLeaseMetadata> readValidMetadata(const std::filesystem::path& session) const;
    bool isStructurallyValidSession(const std::filesystem::path& session) const;
    // Whether no artifact file of a structurally valid session is longer than a WAV header.
    static bool holdsNoAudio(const std::filesystem::path& session);
    static bool containsProtectedPath(const std::filesystem::path& session, const std::set<std::string>& protectedPaths);
    static void removeOwnedTree(const std::filesystem::path& directory);

    const TemporaryArtifactIdentity identity_;
    const std::string sessionID_;
    const double expirationInterval_;
    const std::filesystem::path temporaryRoot_;
    const DateClock now_;
    const ArtifactIDSource artifactID_;
    const std::shared_ptr<TemporaryArtifactLockProviding> lockProvider_;
    std::mutex stateLock_;
    std::unique_ptr<TemporaryArtifactLease> currentLease_;  // guarded by stateLock_
};

}  // namespace tandrel
