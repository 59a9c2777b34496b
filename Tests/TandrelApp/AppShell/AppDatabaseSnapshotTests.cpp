#include <gtest/gtest.h>

#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/AppShell/AppDatabaseSnapshot.hpp"
#include "TandrelApp/AppShell/AppState.hpp"

namespace tandrel {
namespace {

MeetingRecord meeting(std::int64_t id)
{
    MeetingRecord record{};
    record.id = id;
    return record;
}

MeetingFolder folder(std::int64_t id) { return MeetingFolder{id, "Folder " + std::to_string(id), "2026-01-01T00:00:00Z"}; }

SpeakerPersonSummary person(std::string id, bool isOwner, bool hasName, std::vector<std::int64_t> meetingIDs = {})
{
    SpeakerPersonSummary summary{};
    summary.id = std::move(id);
    summary.isOwner = isOwner;
    summary.hasName = hasName;
    for (std::int64_t meetingID : meetingIDs) {
        SpeakerPersonMeetingSummary listed{};
        listed.id = meetingID;
        summary.meetings.push_back(listed);
    }
    return summary;
}

std::vector<MeetingSpeakerDisplaySummary> speakers(std::string label) { return {MeetingSpeakerDisplaySummary{"c1", std::move(label), {}, {}}}; }

TEST(AppDatabaseSnapshotTest, FoldersFollowTheSavedOrderAndUnknownFoldersKeepTheLibraryOrderAfterIt)
{
    struct Case {
        const char* name;
        std::vector<std::int64_t> savedOrder;
        std::vector<std::int64_t> expected;
    };
    const Case cases[] = {
        {"no saved order", {}, {5, 3, 9, 1}},
        {"saved order", {9, 5, 3, 1}, {9, 5, 3, 1}},
        {"folders created after the order was saved", {1, 3}, {1, 3, 5, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryReadProjection projection{};
        projection.folders = {folder(5), folder(3), folder(9), folder(1)};
        AppDatabaseSnapshotInput input;
        input.folderOrder = c.savedOrder;
        const auto snapshot = AppDatabaseSnapshot::fromProjection(projection, input);
        std::vector<std::int64_t> ids;
        for (const MeetingFolder& f : snapshot.folders) {
            ids.push_back(f.id);
        }
        EXPECT_EQ(ids, c.expected);
    }
}

TEST(AppDatabaseSnapshotTest, LabelsArePublishedOnlyForVisibleAndFoundMeetingsAndAFullPageHasMore)
{
    LibraryReadProjection projection{};
    projection.dictations.resize(2);
    projection.meetings = {meeting(1)};
    projection.selectedMeeting = meeting(2);
    projection.speakerPeople = {person("p", false, true, {3})};
    projection.searchMeetings = {meeting(4)};
    projection.speakerSummariesByMeetingID = {{1, speakers("Ana")}, {2, speakers("Ben")}, {3, speakers("Cy")},
                                              {4, speakers("Dee")}, {5, speakers("Eve")}};
    AppDatabaseSnapshotInput input;
    input.dictationLimit = 2;

    const auto snapshot = AppDatabaseSnapshot::fromProjection(projection, input);
    EXPECT_TRUE(snapshot.hasMoreDictations);
    std::map<std::int64_t, std::vector<std::string>> visible{{1, {"Ana"}}, {2, {"Ben"}}, {3, {"Cy"}}};
    EXPECT_EQ(snapshot.meetingParticipantLabelsByID, visible);
    std::map<std::int64_t, std::vector<std::string>> found{{4, {"Dee"}}};
    EXPECT_EQ(snapshot.searchResultParticipantLabelsByID, found);

    input.dictationLimit = 3;
    EXPECT_FALSE(AppDatabaseSnapshot::fromProjection(projection, input).hasMoreDictations);
}

TEST(AppDatabaseSnapshotTest, PublishingKeepsAListedSpeakerSelectionAndOtherwiseSelectsTheFirstPerson)
{
    struct Case {
        const char* name;
        std::optional<std::string> selected;
        std::vector<SpeakerPersonSummary> people;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"still listed", "b", {person("a", false, true), person("b", true, false)}, "b"},
        {"gone", "z", {person("a", false, true), person("b", false, false)}, "a"},
        {"no people", "a", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualExecutor main;
        AppState state(main);
        state.setSelectedSpeakerProfileID(c.selected);
        state.setSearchQuery("kept");
        AppDatabaseSnapshot snapshot;
        snapshot.speakerPeople = c.people;
        snapshot.totalMeetingCount = 7;
        snapshot.publish(state);
        EXPECT_EQ(state.selectedSpeakerProfileID(), c.expected);
        EXPECT_EQ(state.totalMeetingCount(), 7);
        EXPECT_EQ(state.searchQuery(), "kept");
    }
}

TEST(AppDatabaseSnapshotTest, TheInputTakesTheLargerDictationLimitAndTheTrimmedQuery)
{
    ManualExecutor main;
    AppState state(main);
    AppConfig config{};
    config.folderOrder = {4, 2};
    state.setSearchQuery("  budget \n");
    state.setSelectedMeetingID(12);
    EXPECT_EQ(AppDatabaseSnapshotInput::capture(state, config).dictationLimit, state.dictationPageSize());
    state.setDictationProjectionLimit(150);
    const auto input = AppDatabaseSnapshotInput::capture(state, config);
    EXPECT_EQ(input.dictationLimit, 150);
    EXPECT_EQ(input.searchQuery, "budget");
    EXPECT_EQ(input.selectedMeetingID, 12);
    EXPECT_EQ(input.folderOrder, config.folderOrder);
}

}  // namespace
}  // namespace tandrel
