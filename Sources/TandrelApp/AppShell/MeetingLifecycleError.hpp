#pragma once

#include <exception>

#include "Concurrency/Error.hpp"

namespace tandrel {

// A saved or finishing meeting's recording could not be saved, deleted or restored.
// The description is the fixed sentence followed by the underlying error's description.
class MeetingLifecycleError : public Error {
public:
    enum class Case { failedToSaveRecording, failedToDeleteRecording, failedToRestoreRecording, failedToDeleteMeeting };
    static constexpr const char* kDomain = "TandrelApp.MeetingLifecycleError";

    MeetingLifecycleError(Case errorCase, const Error& underlying);
    // Any caught error: its description when it is an Error, else its what() text.
    MeetingLifecycleError(Case errorCase, const std::exception_ptr& underlying);

    Case errorCase() const noexcept { return case_; }

private:
    Case case_;
};

}  // namespace tandrel
