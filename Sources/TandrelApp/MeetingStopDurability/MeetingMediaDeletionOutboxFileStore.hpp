#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "TandrelApp/MeetingStopDurability/MeetingMediaDeletionFileOperations.hpp"
#include "TandrelCore/MediaLifecycle/MeetingMediaDeletionOutboxEntry.hpp"
#include "TandrelCore/MediaLifecycle/MeetingMediaDeletionResolution.hpp"
#include "TandrelCore/MediaLifecycle/MeetingMediaDeletionSnapshot.hpp"

namespace tandrel {

// The file side of provable media deletion. Before the library records a deletion it captures
// identity evidence (device, inode, size, digest, parent and root identities) or absence evidence
// of each media path; resolving a claimed outbox entry later removes the file only while the name
// still holds exactly that file. Works only below the managed roots ("meeting-recordings" and
// "meeting-recovery" of the support directory, the temporary roots) and never follows a link at
// a media path. Immutable; used synchronously on any thread, then dropped. Failures are
// MeetingMediaDeletionFileError or platform::SystemError (errno).
class MeetingMediaDeletionOutboxFileStore {
public:
    // Identifies the roots now; nothing is created or changed. A temporary root that is not an
    // owned folder is left out; additional roots must lie in the per-user temporary directory.
    MeetingMediaDeletionOutboxFileStore(const std::filesystem::path& supportDirectory,
                                        const std::filesystem::path& temporaryRoot,
                                        const std::set<std::filesystem::path>& additionalTemporaryRoots = {},
                                        const std::set<std::filesystem::path>& retainedExternalSupportDirectories = {},
                                        MeetingMediaDeletionFileOperations fileOperations = {});

    // Evidence of every path, in ascending path order; all or nothing.
    MeetingMediaDeletionSnapshot captureSnapshot(const std::set<std::string>& paths) const;
    // Carries out one claimed entry: removed, or absentOrReplaced when the name no longer holds the
    // captured file.
    MeetingMediaDeletionResolution resolve(const MeetingMediaDeletionOutboxEntry& entry) const;
    // The same for the entry's evidence alone (its claim fields belong to the outbox).
    MeetingMediaDeletionResolution resolveEvidence(const std::optional<MeetingMediaDeletionIdentity>& identity,
                                                   const std::optional<MeetingMediaDeletionAbsence>& absence) const;

    // Standardised path; Linux has no aliased system folders (such as /tmp for /private/tmp), so
    // no alias is applied.
    static std::string canonicalNamespacePath(const std::string& path);
    static std::optional<std::string> canonicalLexicalEntryPath(const std::string& path);
    static std::optional<std::string> canonicalEntryURL(const std::string& path);

private:
    struct ManagedRoot {
        std::string url;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::vector<std::string> allowedPrefixes;
    };
    struct RetainedExternalPrefix {
        std::string lexicalPath;
        std::string resolvedPath;
    };
    struct DirectoryIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const DirectoryIdentity&) const = default;
    };
    struct RetainedExternal {
        std::string path;
    };
    using CapturedEvidence = std::variant<MeetingMediaDeletionIdentity, MeetingMediaDeletionAbsence, RetainedExternal>;

    std::optional<ManagedRoot> managedRoot(const std::string& path) const;
    std::optional<ManagedRoot> matchingConfiguredOrTransferredRoot(const std::string& path, const std::string& rootPath) const;
    CapturedEvidence capture(const std::string& path) const;
    const ManagedRoot& requireRecordedRoot(const std::string& path, const std::string& rootPath, std::uint64_t rootDevice,
                                           std::uint64_t rootInode, std::optional<ManagedRoot>& holder) const;
    MeetingMediaDeletionResolution removeExact(const MeetingMediaDeletionIdentity& identity) const;
    static bool matches(const struct stat& found, const MeetingMediaDeletionIdentity& identity);
    static DirectoryIdentity requireOwnedDirectory(const std::string& path);
    static std::optional<DirectoryIdentity> optionalOwnedDirectory(const std::string& path);
    static void synchronizeDirectory(const std::string& path);
    static void synchronizeNearestExistingDirectory(const std::string& start, const std::string& root);
    static std::string hash(int descriptor);

    std::vector<ManagedRoot> roots_;
    std::vector<RetainedExternalPrefix> retainedExternalPrefixes_;
    std::string temporaryNamespaceURL_;
    MeetingMediaDeletionFileOperations fileOperations_;
};

}  // namespace tandrel
