#include "TandrelCore/Database/DictationStoreError.hpp"

namespace tandrel {

DictationStoreError::DictationStoreError(Case errorCase, std::int64_t id, std::string description)
    : Error(kDomain, static_cast<std::int64_t>(errorCase), std::move(description)), case_(errorCase), id_(id) {}

DictationStoreError DictationStoreError::dictationNotFound(std::int64_t id) {
    return {Case::dictationNotFound, id, "Dictation " + std::to_string(id) + " no longer exists."};
}
DictationStoreError DictationStoreError::meetingNotFound(std::int64_t id) {
    return {Case::meetingNotFound, id, "Meeting " + std::to_string(id) + " no longer exists."};
}
DictationStoreError DictationStoreError::unfinishedMeetingStopJob() {
    return {Case::unfinishedMeetingStopJob, 0, "A stopped meeting is still being recovered."};
}
DictationStoreError DictationStoreError::meetingMediaDeletionEvidenceRequired() {
    return {Case::meetingMediaDeletionEvidenceRequired, 0, "Meeting media could not be authenticated for deletion."};
}
DictationStoreError DictationStoreError::invalidText() {
    return {Case::invalidText, 0, "The text is not valid UTF-8, so nothing was saved. Use UTF-8 text."};
}

DictationStoreError DictationStoreError::reentrantOperation() {
    return {Case::reentrantOperation, 0,
            "A library operation was called from inside another operation of the same store; compose the functions "
            "that take the connection inside withDatabase instead."};
}

}  // namespace tandrel
