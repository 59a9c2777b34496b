#include <gtest/gtest.h>

#include <unordered_set>

#include "TandrelApp/AppShell/DatabaseAvailabilityState.hpp"
#include "TandrelApp/AppShell/DatabaseUnavailableError.hpp"
#include "TandrelApp/AppShell/MeetingLifecycleError.hpp"
#include "TandrelApp/AppShell/MeetingRetranscriptionError.hpp"
#include "TandrelApp/AppShell/MeetingSummaryPersistenceError.hpp"
#include "TandrelApp/AppShell/MeetingTemplateSelectionError.hpp"

namespace tandrel {
namespace {

Error underlying(std::string description) { return Error("Test", 1, std::move(description)); }

TEST(ControllerErrorTest, LifecycleSentencesAreFollowedByTheUnderlyingDescription)
{
    const MeetingLifecycleError error(MeetingLifecycleError::Case::failedToDeleteMeeting, underlying("Disk full."));
    EXPECT_EQ(error.description(), "The meeting could not be deleted. Disk full.");
    EXPECT_EQ(error.code(), 3);
}

TEST(ControllerErrorTest, SummarySaveFailureTrimsTheUnderlyingDescription)
{
    EXPECT_EQ(MeetingSummaryPersistenceError::failedToSaveSummary(underlying(" \n ")).description(),
              "The updated meeting notes could not be saved.");
    EXPECT_EQ(MeetingSummaryPersistenceError::failedToSaveSummary(underlying("\n locked \n")).description(),
              "The updated meeting notes could not be saved. locked");
}

TEST(ControllerErrorTest, RetranscriptionSaveFailureKeepsTheSentencesTrailingSpace)
{
    EXPECT_EQ(MeetingRetranscriptionError::failedToSave(underlying("")).description(),
              "The re-transcribed meeting could not be saved. ");
    EXPECT_EQ(MeetingRetranscriptionError(MeetingRetranscriptionError::Case::alreadyInProgress).description(),
              "This meeting is already being re-transcribed.");
}

TEST(ControllerErrorTest, TemplateSelectionErrorsAreEqualAndHashAlike)
{
    const auto first = MeetingTemplateSelectionError::templateNoLongerExists();
    const auto second = MeetingTemplateSelectionError::templateNoLongerExists();
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::hash<MeetingTemplateSelectionError>{}(first), std::hash<MeetingTemplateSelectionError>{}(second));
    EXPECT_EQ(first.description(), "That template no longer exists. Choose another template and try again.");
}

TEST(LibraryAvailabilityTest, ReasonCodesAndStatesCompareExactly)
{
    EXPECT_EQ(fromRawValue<DatabaseUnavailableReasonCode>("read_failed"), DatabaseUnavailableReasonCode::readFailed);
    EXPECT_EQ(fromRawValue<DatabaseUnavailableReasonCode>("readFailed"), std::nullopt);
    EXPECT_NE(DatabaseAvailabilityState::unavailable(DatabaseUnavailableReasonCode::readFailed),
              DatabaseAvailabilityState::unavailable(DatabaseUnavailableReasonCode::writeFailed));
    EXPECT_EQ(DatabaseAvailabilityState::unavailable(DatabaseUnavailableReasonCode::readFailed),
              DatabaseAvailabilityState::unavailable(DatabaseUnavailableReasonCode::readFailed));
    EXPECT_FALSE(DatabaseAvailabilityState::checking().isAvailable());
}

TEST(LibraryAvailabilityTest, TheUnavailableErrorSaysTheSameForEveryReason)
{
    for (DatabaseUnavailableReasonCode reason : allDatabaseUnavailableReasonCodeCases) {
        const DatabaseUnavailableError error(reason);
        EXPECT_EQ(error.description(), "Your local library isn't available yet. Try again after Velloro reconnects.");
        EXPECT_EQ(error.reason(), reason);
    }
}

}  // namespace
}  // namespace tandrel
