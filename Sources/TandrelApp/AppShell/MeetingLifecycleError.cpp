#include "TandrelApp/AppShell/MeetingLifecycleError.hpp"

#include <string>

namespace tandrel {
namespace {

std::string sentence(MeetingLifecycleError::Case errorCase)
{
    switch (errorCase) {
        case MeetingLifecycleError::Case::failedToSaveRecording:
            return "The meeting finished transcribing, but the recording could not be saved. ";
        case MeetingLifecycleError::Case::failedToDeleteRecording:
            return "The saved meeting recording could not be deleted, so the meeting was left in place. ";
        case MeetingLifecycleError::Case::failedToRestoreRecording:
            return "The meeting could not be deleted and its recording could not be restored to the original location. ";
        case MeetingLifecycleError::Case::failedToDeleteMeeting:
            return "The meeting could not be deleted. ";
    }
    return {};
}

std::string descriptionOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Error& known) {
        return known.description();
    } catch (const std::exception& other) {
        return other.what();
    } catch (...) {
    }
    return "An unknown error occurred.";
}

}  // namespace

MeetingLifecycleError::MeetingLifecycleError(Case errorCase, const Error& underlying)
    : Error(kDomain, static_cast<std::int64_t>(errorCase), sentence(errorCase) + underlying.description()), case_(errorCase)
{
}

MeetingLifecycleError::MeetingLifecycleError(Case errorCase, const std::exception_ptr& underlying)
    : Error(kDomain, static_cast<std::int64_t>(errorCase), sentence(errorCase) + descriptionOf(underlying)), case_(errorCase)
{
}

}  // namespace tandrel
