#include "MediaLifecycle/Support/DeletionEvidence.hpp"

namespace tandrel::testing {

std::string DeletionEvidence::parentOf(const std::string& path) const {
    const std::string file = normalised(path);
    return file.substr(0, file.rfind('/'));
}

MeetingMediaDeletionIdentity DeletionEvidence::identity(const std::string& path, std::uint64_t inode) const {
    return {normalised(path), 2049, inode, 4096, std::string(64, 'c'), parentOf(path), 2049, 11, root_, 2049, 10};
}

MeetingMediaDeletionAbsence DeletionEvidence::absence(const std::string& path) const {
    return {normalised(path), parentOf(path), 2049, 11, root_, 2049, 10};
}

MeetingMediaDeletionSnapshot DeletionEvidence::identities(const std::vector<std::string>& paths) const {
    MeetingMediaDeletionSnapshot snapshot;
    std::uint64_t inode = 20;
    for (const std::string& path : paths) {
        snapshot.paths.insert(path);
        snapshot.identities.push_back(identity(path, inode++));
    }
    return snapshot;
}

}  // namespace tandrel::testing
