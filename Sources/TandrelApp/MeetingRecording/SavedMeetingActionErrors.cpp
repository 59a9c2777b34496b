#include "TandrelApp/MeetingRecording/SavedMeetingActionErrors.hpp"

namespace tandrel {

namespace {

const char* sentence(MeetingAutoRenameError::Case errorCase)
{
    using Case = MeetingAutoRenameError::Case;
    switch (errorCase) {
        case Case::emptyTranscript: return "This meeting has no notes or transcript to use for a title.";
        case Case::generationUnavailable:
            return "Apple Intelligence couldn't start a title request. Try again or rename the meeting manually.";
        case Case::alreadyInProgress: return "Apple Intelligence is already creating a title for this meeting.";
        case Case::meetingChanged:
            return "The meeting changed while Apple Intelligence was working, so its newer content was not overwritten.";
        case Case::meetingNoLongerExists: return "This meeting is no longer in the library.";
    }
    return "";
}

}  // namespace

MeetingAutoRenameError::MeetingAutoRenameError(Case errorCase)
    : Error(kDomain, static_cast<std::int64_t>(errorCase), sentence(errorCase)), case_(errorCase)
{
}

MeetingRetranscriptionNamePreservationError::MeetingRetranscriptionNamePreservationError()
    : Error(kDomain, 0,
            "The existing speaker names could not be safely aligned with the new transcript, so the prior transcript was kept.")
{
}

MeetingTranscriptCleanupError::MeetingTranscriptCleanupError()
    : Error(kDomain, 0,
            "The transcript changed while it was being cleaned up, so your changes were kept and the cleaned "
            "transcript was not saved. Run the clean-up again to clean the current transcript.")
{
}

MeetingTranscriptCleanupError MeetingTranscriptCleanupError::transcriptChanged() { return {}; }

}  // namespace tandrel
