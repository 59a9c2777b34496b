#pragma once

#include "Concurrency/Error.hpp"

namespace tandrel {

// Why a saved meeting could not be renamed from its content.
class MeetingAutoRenameError : public Error {
public:
    enum class Case { emptyTranscript, generationUnavailable, alreadyInProgress, meetingChanged, meetingNoLongerExists };
    static constexpr const char* kDomain = "TandrelApp.MeetingAutoRenameError";

    explicit MeetingAutoRenameError(Case errorCase);
    Case errorCase() const noexcept { return case_; }
    bool operator==(const MeetingAutoRenameError& other) const noexcept { return case_ == other.case_; }

private:
    Case case_;
};

// The re-transcription write refused: the stored speaker names could not be carried over, so the
// transcript in the library stays, and with it the notes made from it.
class MeetingRetranscriptionNamePreservationError : public Error {
public:
    static constexpr const char* kDomain = "TandrelApp.MeetingRetranscriptionNamePreservationError";
    MeetingRetranscriptionNamePreservationError();
};

// A transcript clean-up whose result was not stored because the transcript changed meanwhile.
class MeetingTranscriptCleanupError : public Error {
public:
    static constexpr const char* kDomain = "TandrelApp.MeetingTranscriptCleanupError";
    // The transcript was edited or replaced while it was being cleaned up.
    static MeetingTranscriptCleanupError transcriptChanged();

private:
    MeetingTranscriptCleanupError();
};

}  // namespace tandrel
