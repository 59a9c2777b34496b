#pragma once

#include "Concurrency/Error.hpp"

namespace tandrel {

// Why re-transcribing a saved meeting failed.
class MeetingRetranscriptionError : public Error {
public:
    enum class Case {
        failedToSave,
        controllerUnavailable,
        alreadyInProgress,
        recordingUnavailable,
        noDownloadedTranscriptionModel,
        emptyTranscript,
        meetingChanged,
    };
    static constexpr const char* kDomain = "TandrelApp.MeetingRetranscriptionError";

    // The fixed sentence followed by the underlying description as it is (not trimmed).
    static MeetingRetranscriptionError failedToSave(const Error& underlying);
    // Any case without an underlying error; failedToSave is not accepted here.
    explicit MeetingRetranscriptionError(Case errorCase);

    Case errorCase() const noexcept { return case_; }

private:
    MeetingRetranscriptionError(Case errorCase, std::string description);
    Case case_;
};

}  // namespace tandrel
