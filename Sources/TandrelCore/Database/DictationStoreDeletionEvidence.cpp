#include <cstdint>
#include <limits>
#include <set>

#include "TandrelCore/Database/DictationStoreMediaLifecycleStorage.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopContentColumns.hpp"

namespace tandrel {

namespace {

constexpr std::uint64_t kLargestStorableNumber = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

bool fitsStorage(std::initializer_list<std::uint64_t> numbers) {
    for (std::uint64_t number : numbers) {
        if (number > kLargestStorableNumber) {
            return false;
        }
    }
    return true;
}

bool isStrictlyBelow(const std::string& path, const std::string& root) {
    return path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

bool isAtOrBelow(const std::string& path, const std::string& root) { return path == root || isStrictlyBelow(path, root); }

[[noreturn]] void refuseEvidence() { throw DictationStoreError::meetingMediaDeletionEvidenceRequired(); }

// The path conditions shared by identity and absence evidence: each path already normalised, the
// recorded parent the file's own parent, the file strictly below its root and the parent at or below it.
template <typename Evidence>
std::string validatedEvidencePath(const DictationStore& store, const Evidence& evidence) {
    const std::string path = store.cleanupReferenceIdentityPath(evidence.path);
    const std::string parent = store.cleanupReferenceIdentityPath(evidence.parentPath);
    const std::string root = store.cleanupReferenceIdentityPath(evidence.rootPath);
    const std::size_t lastSlash = path.rfind('/');
    const std::string derivedParent =
        store.cleanupReferenceIdentityPath(lastSlash == 0 ? std::string("/") : path.substr(0, lastSlash));
    if (path != evidence.path || parent != evidence.parentPath || root != evidence.rootPath ||
        derivedParent != parent || !isStrictlyBelow(path, root) || !isAtOrBelow(parent, root)) {
        refuseEvidence();
    }
    return path;
}

}  // namespace

std::string DictationStore::MediaLifecycleStorage::validateDeletionIdentity(
    const MeetingMediaDeletionIdentity& identity) const {
    std::string path = validatedEvidencePath(store_, identity);
    if (identity.inode == 0 || identity.parentInode == 0 || identity.rootInode == 0 || identity.byteCount < 0 ||
        !stopcontent::isSHA256Text(identity.sha256) ||
        !fitsStorage({identity.device, identity.inode, identity.parentDevice, identity.parentInode,
                      identity.rootDevice, identity.rootInode})) {
        refuseEvidence();
    }
    return path;
}

std::string DictationStore::MediaLifecycleStorage::validateDeletionAbsence(
    const MeetingMediaDeletionAbsence& absence) const {
    std::string path = validatedEvidencePath(store_, absence);
    const bool parentKnown = absence.parentInode != 0;
    const bool parentMissing = absence.parentInode == 0 && absence.parentDevice == 0;
    if (!(parentKnown || parentMissing) || absence.rootInode == 0 ||
        !fitsStorage({absence.parentDevice, absence.parentInode, absence.rootDevice, absence.rootInode})) {
        refuseEvidence();
    }
    return path;
}

void DictationStore::MediaLifecycleStorage::acceptDeletionSnapshot(const MeetingMediaDeletionSnapshot& snapshot,
                                                                   const std::set<std::string>& expectedPaths) const {
    std::set<std::string> named;
    for (const std::string& path : snapshot.paths) {
        if (!named.insert(store_.cleanupReferenceIdentityPath(path)).second) {
            refuseEvidence();
        }
    }
    if (named != expectedPaths) {
        refuseEvidence();
    }
    std::vector<std::string> covered;
    for (const MeetingMediaDeletionIdentity& identity : snapshot.identities) {
        covered.push_back(validateDeletionIdentity(identity));
    }
    for (const MeetingMediaDeletionAbsence& absence : snapshot.absences) {
        covered.push_back(validateDeletionAbsence(absence));
    }
    std::set<std::string> retained;
    for (const std::string& path : snapshot.retainedExternalPaths) {
        if (!retained.insert(store_.cleanupReferenceIdentityPath(path)).second) {
            refuseEvidence();
        }
    }
    covered.insert(covered.end(), retained.begin(), retained.end());
    // Every expected path is covered by exactly one piece of evidence.
    const std::set<std::string> coveredSet(covered.begin(), covered.end());
    if (covered.size() != expectedPaths.size() || coveredSet.size() != covered.size() || coveredSet != expectedPaths) {
        refuseEvidence();
    }
}

}  // namespace tandrel
