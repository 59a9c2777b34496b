#include "TandrelApp/MeetingStopDurability/MeetingMediaDeletionFileError.hpp"

#include <string>

namespace tandrel {

namespace {

std::string describe(MeetingMediaDeletionFileError::Case errorCase) {
    using Case = MeetingMediaDeletionFileError::Case;
    switch (errorCase) {
        case Case::invalidPath: return "A meeting media path is not in the form its deletion evidence requires.";
        case Case::noncanonicalPath: return "A meeting media path is not canonical.";
        case Case::unmanagedPath: return "A meeting media path lies outside the folders this application manages.";
        case Case::symlinkedParent: return "A folder above a meeting media file was replaced by a symbolic link.";
        case Case::invalidIdentity: return "A meeting media file or folder is not the one that was recorded.";
        case Case::invalidEvidence: return "Meeting media deletion evidence is invalid.";
    }
    return {};
}

}  // namespace

MeetingMediaDeletionFileError::MeetingMediaDeletionFileError(Case errorCase)
    : Error(kDomain, static_cast<std::int64_t>(errorCase), describe(errorCase)), case_(errorCase) {}

std::string_view MeetingMediaDeletionFileError::token() const noexcept {
    switch (case_) {
        case Case::invalidPath: return "invalid_path";
        case Case::noncanonicalPath: return "noncanonical_path";
        case Case::unmanagedPath: return "unmanaged_path";
        case Case::symlinkedParent: return "symlinked_parent";
        case Case::invalidIdentity: return "invalid_identity";
        case Case::invalidEvidence: return "invalid_evidence";
    }
    return {};
}

}  // namespace tandrel
