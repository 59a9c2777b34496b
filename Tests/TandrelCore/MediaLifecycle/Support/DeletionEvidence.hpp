#pragma once

#include <string>

#include "TandrelCore/Database/DictationStore.hpp"

namespace tandrel::testing {

// Evidence of files below a managed root, as the file side would capture it (the numbers are
// made up: the library never looks at the disk). Paths are given in any spelling and recorded in
// normalised form.
class DeletionEvidence {
public:
    DeletionEvidence(const DictationStore& store, const std::string& root) : store_(store), root_(normalised(root)) {}

    MeetingMediaDeletionIdentity identity(const std::string& path, std::uint64_t inode = 7) const;
    MeetingMediaDeletionAbsence absence(const std::string& path) const;
    // A snapshot naming `paths` and covering each with identity evidence.
    MeetingMediaDeletionSnapshot identities(const std::vector<std::string>& paths) const;

    std::string normalised(const std::string& path) const { return store_.cleanupReferenceIdentityPath(path); }
    const std::string& root() const { return root_; }

private:
    std::string parentOf(const std::string& path) const;
    const DictationStore& store_;
    std::string root_;
};

}  // namespace tandrel::testing
