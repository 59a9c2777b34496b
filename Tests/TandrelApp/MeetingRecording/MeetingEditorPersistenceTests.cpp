// The editor's pending edits and the direct writes beside them, over a real library: a direct
// write refuses once an editor edit came after its generations, and supersedes older pending
// edits once it has written.
#include <gtest/gtest.h>

#include "TandrelApp/AppShell/DatabaseUnavailableError.hpp"
#include "TandrelApp/MeetingRecording/MeetingEditorPersistence.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel::testing {
namespace {

using Field = MeetingEditorPersistenceField;

class MeetingEditorPersistenceTests : public ::testing::Test {
protected:
    MeetingEditorPersistenceTests() {
        store_.prepareForUse();
        id_ = store_.createLiveMeeting("Planning", std::nullopt, currentSystemDate(), std::nullopt, std::nullopt, std::nullopt,
                                       std::nullopt, std::nullopt);
    }

    std::string title() { return store_.meeting(id_)->title; }

    TemporaryDirectory directory_;
    DictationStore store_{directory_ / "library.db"};
    std::int64_t id_ = 0;
    bool available_ = true;
    std::vector<std::int64_t> forgottenTitles_;
    MeetingEditorPersistenceRegistry registry_;
    MeetingEditorPersistence persistence_{
        store_, registry_,
        {.requireDatabaseAvailable = [this](DatabaseActionBoundary) { return available_; },
         .transitionDatabaseUnavailable = [this](DatabaseUnavailableReasonCode) { available_ = false; },
         .forgetLiveMeetingTitle = [this](std::int64_t id) { forgottenTitles_.push_back(id); }}};
    const UUID editor_ = UUID::random();
};

TEST_F(MeetingEditorPersistenceTests, AGuardedTitleWriteSucceedsOnlyWhileNoEditorEditCameAfterItsGeneration) {
    const MeetingEditorMutationGeneration untouched = persistence_.meetingTitleMutationGeneration(id_);
    EXPECT_EQ(untouched.sequence, 0u);
    EXPECT_TRUE(persistence_.persistDirectMeetingTitle(id_, "Generated", std::vector{untouched}));
    EXPECT_EQ(title(), "Generated");
    EXPECT_FALSE(registry_.areCurrent({untouched})) << "the write itself is a newer mutation";

    const MeetingEditorMutationGeneration captured = persistence_.meetingTitleMutationGeneration(id_);
    registry_.registerEdit(editor_, id_, Field::title, "Typed by hand");
    EXPECT_FALSE(persistence_.persistDirectMeetingTitle(id_, "Generated again", std::vector{captured}));
    EXPECT_EQ(title(), "Generated");
    EXPECT_TRUE(registry_.pendingEdit(id_, Field::title)) << "a refused write leaves the editor's edit pending";
}

TEST_F(MeetingEditorPersistenceTests, GenerationsThatDoNotNameExactlyTheWrittenFieldsAreRefused) {
    const auto ofThis = persistence_.meetingTitleMutationGeneration(id_);
    const auto ofAnother = persistence_.meetingTitleMutationGeneration(id_ + 1);
    const auto notes = persistence_.meetingEditorMutationGeneration(id_, Field::formattedNotes);
    for (const auto& [name, generations] :
         {std::pair{"another meeting", std::vector{ofAnother}}, std::pair{"the same field twice", std::vector{ofThis, ofThis}},
          std::pair{"another field", std::vector{notes}}, std::pair{"an extra field", std::vector{ofThis, notes}}}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(persistence_.persistDirectMeetingTitle(id_, "Refused", generations));
    }
    EXPECT_EQ(title(), "Planning");
}

TEST_F(MeetingEditorPersistenceTests, AnUnguardedWriteDropsThePendingEditSoItsLaterFlushWritesNothing) {
    const MeetingEditorPendingPersistence pending = registry_.registerEdit(editor_, id_, Field::title, "Older edit");
    EXPECT_TRUE(persistence_.persistDirectMeetingTitle(id_, "Live rename", std::nullopt));
    EXPECT_FALSE(persistence_.flushMeetingEditorPersistence(pending));
    EXPECT_EQ(title(), "Live rename");
}

TEST_F(MeetingEditorPersistenceTests, FlushesWriteThePendingEditsTheyNameAndForgetTheLiveTitle) {
    registry_.registerEdit(editor_, id_, Field::title, "Edited title");
    registry_.registerEdit(editor_, id_, Field::formattedNotes, "Edited notes");
    registry_.registerEdit(UUID::random(), id_, Field::rawTranscript, "You: another editor's transcript");

    EXPECT_TRUE(persistence_.flushMeetingEditorPersistence(editor_));
    EXPECT_EQ(store_.meeting(id_)->formattedNotes, "Edited notes");
    EXPECT_EQ(title(), "Planning") << "an editor's own flush writes its notes and transcript only";
    EXPECT_TRUE(registry_.pendingEdit(id_, Field::rawTranscript));

    EXPECT_TRUE(persistence_.flushMeetingEditorPersistence(id_, {Field::title}));
    EXPECT_EQ(title(), "Edited title");
    EXPECT_EQ(forgottenTitles_, std::vector<std::int64_t>{id_});

    EXPECT_TRUE(persistence_.flushAllMeetingEditorPersistenceForApplicationTermination());
    EXPECT_EQ(store_.meeting(id_)->rawTranscript, "You: another editor's transcript");
    EXPECT_FALSE(persistence_.flushAllMeetingEditorPersistenceForApplicationTermination()) << "nothing is left pending";
}

TEST_F(MeetingEditorPersistenceTests, WithoutTheLibraryAFlushThrowsAndKeepsTheEdit) {
    const MeetingEditorPendingPersistence pending = registry_.registerEdit(editor_, id_, Field::formattedNotes, "Offline notes");
    available_ = false;
    try {
        persistence_.flushMeetingEditorPersistence(pending);
        ADD_FAILURE() << "the flush wrote without the library";
    } catch (const DatabaseUnavailableError& error) {
        EXPECT_EQ(error.reason(), DatabaseUnavailableReasonCode::writeFailed);
    }
    EXPECT_EQ(registry_.pendingEdit(id_, Field::formattedNotes), pending);
    available_ = true;
    EXPECT_TRUE(persistence_.flushMeetingEditorPersistence(pending));
    EXPECT_EQ(store_.meeting(id_)->formattedNotes, "Offline notes");
}

}  // namespace
}  // namespace tandrel::testing
