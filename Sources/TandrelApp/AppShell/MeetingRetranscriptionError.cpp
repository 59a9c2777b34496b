#include "TandrelApp/AppShell/MeetingRetranscriptionError.hpp"

#include <stdexcept>

namespace tandrel {
namespace {

std::string sentence(MeetingRetranscriptionError::Case errorCase)
{
    using Case = MeetingRetranscriptionError::Case;
    switch (errorCase) {
        case Case::failedToSave: return "The re-transcribed meeting could not be saved. ";
        case Case::controllerUnavailable:
            return "Meeting re-transcription could not continue because Velloro is no longer available.";
        case Case::alreadyInProgress: return "This meeting is already being re-transcribed.";
        case Case::recordingUnavailable: return "The saved meeting recording is no longer available on disk.";
        case Case::noDownloadedTranscriptionModel:
            return "Download a transcription model before re-transcribing this meeting.";
        case Case::emptyTranscript:
            return "Re-transcription finished, but no speech was detected in the saved recording.";
        case Case::meetingChanged:
            return "The transcript or notes changed while re-transcription was running, so the newer edits were kept.";
    }
    return {};
}

}  // namespace

MeetingRetranscriptionError::MeetingRetranscriptionError(Case errorCase, std::string description)
    : Error(kDomain, static_cast<std::int64_t>(errorCase), std::move(description)), case_(errorCase)
{
}

MeetingRetranscriptionError::MeetingRetranscriptionError(Case errorCase)
    : MeetingRetranscriptionError(errorCase, sentence(errorCase))
{
    if (errorCase == Case::failedToSave) {
        throw std::invalid_argument("failedToSave needs the underlying error");
    }
}

MeetingRetranscriptionError MeetingRetranscriptionError::failedToSave(const Error& underlying)
{
    return {Case::failedToSave, sentence(Case::failedToSave) + underlying.description()};
}

}  // namespace tandrel
