#include <gtest/gtest.h>

#include <QSignalSpy>

#include <thread>

#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/AppShell/AppState.hpp"

namespace tandrel {
namespace {

MeetingRecord meetingRow(std::int64_t id)
{
    MeetingRecord record{};
    record.id = id;
    return record;
}

class FixedCredential final : public ChatGPTCredentialStatus {
public:
    FixedCredential(bool authenticated, bool failure) : authenticated_(authenticated), failure_(failure) {}
    bool isAuthenticated() const override { return authenticated_; }
    bool hasCredentialFailure() const override { return failure_; }

private:
    bool authenticated_;
    bool failure_;
};

TEST(AppStateTest, AFreshStateHasItsInitialValues)
{
    ManualExecutor main;
    AppState state{main};
    EXPECT_EQ(state.databaseAvailability(), DatabaseAvailabilityState::checking());
    EXPECT_TRUE(state.hasMoreDictations());
    EXPECT_TRUE(state.dictationRows().empty());
    EXPECT_EQ(state.dictationPageSize(), 50);
    EXPECT_EQ(state.selectedTab(), DashboardTab::meetings);
    EXPECT_EQ(state.meetingsNavigationState(), MeetingsNavigationState::browser());
    EXPECT_EQ(state.glintUpdateStatus(), GlintUpdateStatus::idle());
    EXPECT_EQ(state.launchAtLoginRegistrationState(), LaunchAtLoginRegistrationState::disabled);
    EXPECT_EQ(state.dictationState(), DictationState::idle);
    EXPECT_EQ(state.launchAtLoginRefreshGeneration().value, 0u);
}

Task<void> noteWhereItRan(const Executor& main, std::optional<bool>* ranOnMain)
{
    *ranOnMain = main.isCurrent();
    co_return;
}

TEST(AppStateTest, TheLibraryProviderRegistryStartsOpenAndRunsItsWorkOnTheMainExecutor)
{
    ManualExecutor main;
    AppState state{main};
    LibraryProviderTaskRegistry& registry = state.libraryProviderTasks();
    std::optional<bool> ranOnMain;
    bool admitted = false;
    // The registry is main-thread only: every look at it happens on the main executor.
    main.post([&] {
        EXPECT_FALSE(registry.isAdmissionSealed());
        EXPECT_EQ(registry.taskCount(), 0u);
        admitted = registry.start(noteWhereItRan(main, &ranOnMain));
    });
    main.runUntilIdle();
    EXPECT_TRUE(admitted);
    EXPECT_EQ(ranOnMain, true);
    main.post([&] { EXPECT_EQ(registry.taskCount(), 0u); });
    main.runUntilIdle();
}

TEST(AppStateTest, ComparableValuesNotifyOnlyOnRealChange)
{
    ManualExecutor main;
    AppState state{main};
    QSignalSpy sealed(&state, &AppState::isTerminationAdmissionSealedChanged);
    QSignalSpy counts(&state, &AppState::meetingCountsByFolderChanged);
    QSignalSpy availability(&state, &AppState::databaseAvailabilityChanged);

    state.setIsTerminationAdmissionSealed(false);
    EXPECT_EQ(sealed.count(), 0);
    state.setIsTerminationAdmissionSealed(true);
    EXPECT_EQ(sealed.count(), 1);
    EXPECT_TRUE(state.isTerminationAdmissionSealed());

    state.setMeetingCountsByFolder({{1, 3}});
    state.setMeetingCountsByFolder({{1, 3}});
    EXPECT_EQ(counts.count(), 1);

    state.setDatabaseAvailability(DatabaseAvailabilityState::unavailable(DatabaseUnavailableReasonCode::readFailed));
    state.setDatabaseAvailability(DatabaseAvailabilityState::unavailable(DatabaseUnavailableReasonCode::readFailed));
    state.setDatabaseAvailability(DatabaseAvailabilityState::unavailable(DatabaseUnavailableReasonCode::writeFailed));
    EXPECT_EQ(availability.count(), 2);
}

TEST(AppStateTest, RecordListsSelectedRecordAndConfigurationNotifyEveryAssignment)
{
    ManualExecutor main;
    AppState state{main};
    QSignalSpy rows(&state, &AppState::meetingRowsChanged);
    QSignalSpy record(&state, &AppState::selectedMeetingRecordChanged);
    QSignalSpy config(&state, &AppState::configChanged);

    state.setMeetingRows({meetingRow(1)});
    state.setMeetingRows({meetingRow(1)});
    state.setSelectedMeetingRecord(std::nullopt);
    state.setConfig(state.config());

    EXPECT_EQ(rows.count(), 2);
    EXPECT_EQ(record.count(), 1);
    EXPECT_EQ(config.count(), 1);
}

TEST(AppStateTest, InPlaceMutationNotifiesEvenWhenNothingChanged)
{
    ManualExecutor main;
    AppState state{main};
    QSignalSpy rows(&state, &AppState::dictationRowsChanged);
    QSignalSpy retranscribing(&state, &AppState::retranscribingMeetingIDsChanged);

    state.modifyDictationRows([](std::vector<DictationRecord>& list) { list.insert(list.end(), {}); });
    state.modifyRetranscribingMeetingIDs([](std::set<std::int64_t>& ids) { ids.insert(4); });
    state.modifyRetranscribingMeetingIDs([](std::set<std::int64_t>& ids) { ids.insert(4); });

    EXPECT_EQ(rows.count(), 1);
    EXPECT_EQ(retranscribing.count(), 2);
    EXPECT_EQ(state.retranscribingMeetingIDs(), (std::set<std::int64_t>{4}));
}

TEST(AppStateTest, ChatGPTCredentialStateNotifiesOnlyWhatChanged)
{
    ManualExecutor main;
    AppState state{main};
    QSignalSpy authenticated(&state, &AppState::isChatGPTAuthenticatedChanged);
    QSignalSpy cleanup(&state, &AppState::isChatGPTCredentialCleanupPendingChanged);

    const FixedCredential failed(false, true);
    state.publishChatGPTCredentialState(failed);
    state.publishChatGPTCredentialState(failed);

    EXPECT_FALSE(state.isChatGPTAuthenticated());
    EXPECT_TRUE(state.isChatGPTCredentialCleanupPending());
    EXPECT_EQ(authenticated.count(), 0);
    EXPECT_EQ(cleanup.count(), 1);
}

TEST(AppStateTest, PropertiesAreReadableByNameForViews)
{
    ManualExecutor main;
    AppState state{main};
    QSignalSpy recording(&state, &AppState::isMeetingRecordingChanged);
    EXPECT_TRUE(state.setProperty("isMeetingRecording", true));
    EXPECT_TRUE(state.isMeetingRecording());
    EXPECT_EQ(state.property("isMeetingRecording").toBool(), true);
    EXPECT_EQ(recording.count(), 1);
}

TEST(AppStateThreadingTest, AWriteFromAnotherThreadEndsTheProcessNamingTheSetter)
{
    if (!TANDREL_THREADING_CHECKS) {
        GTEST_SKIP() << "an optimised release does not check";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ManualExecutor main;
    AppState state{main};
    state.setIsMeetingRecording(true);
    EXPECT_DEATH(std::thread([&] { state.setIsMeetingRecording(false); }).join(),
                 "Threading check failed: .*AppState::setIsMeetingRecording\\(bool\\) called off the main thread");
    EXPECT_DEATH(std::thread([&] { state.modifyDictationRows([](auto& rows) { rows.clear(); }); }).join(),
                 "AppState::modifyDictationRows");
}

}  // namespace
}  // namespace tandrel
