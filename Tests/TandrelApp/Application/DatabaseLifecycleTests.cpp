// The controller's library lifecycle over a real library file: start-up, outage, retry and the
// reload that another process's change triggers.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QQuickView>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <fstream>
#include <thread>

#include "ApplicationTestSupport.hpp"
#include "MeetingRecordingFake.hpp"
#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/AppShell/XDGAutostartLaunchAtLoginManager.hpp"
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/MeetingStopDurability/StopDurabilityFixture.hpp"
#include "TandrelApp/Application/AppMeetingRecording.hpp"
#include "TandrelApp/MeetingRecording/CompletedMeetingPersistence.hpp"
#include "TandrelApp/MeetingStopRecovery/MeetingStopRecoveryDriver.hpp"
#include "TandrelApp/Transcription/Support/TestAsrBackends.hpp"
#include "TandrelApp/TranscriptionCoordinator/TranscriptionCoordinator.hpp"
#include "TandrelCore/Foundation/ISO8601DateText.hpp"
#include "TandrelCore/LibraryRecords/LibraryError.hpp"
#include "TandrelCore/MediaLifecycle/MeetingMediaDeletionSnapshot.hpp"
#include "TandrelCore/Notifications/AppNotifications.hpp"
#include "TandrelCore/Support/RequiredService.hpp"
#include "TandrelCore/Support/ScopedEnvironmentVariable.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::offscreenApplication;

// Writes a library file whose schema claims a version this build does not know.
void writeLibraryOfVersion(const fs::path& path, int version)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const std::string sql = "CREATE TABLE marker(x); PRAGMA user_version = " + std::to_string(version) + ";";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

class DatabaseLifecycleTest : public ::testing::Test {
protected:
    DatabaseLifecycleTest() { offscreenApplication(); }
    ~DatabaseLifecycleTest() override
    {
        controller.reset();
        fs::remove_all(root);
    }

    static fs::path freshRoot()
    {
        const fs::path path = fs::temp_directory_path() / ("tandrel-lifecycle-" + std::to_string(::getpid()) + "-" +
                                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path);
        fs::create_directories(path);
        return path;
    }

    AppStartupDependencies dependencies(bool observesDataChanges = false)
    {
        AppStartupDependencies result;
        result.observesDistributedDataChanges = observesDataChanges;
        result.databaseLifecycle.prepareForUse = [this](DictationStore& library) {
            ++preparations;
            library.prepareForUse();
        };
        result.databaseLifecycle.observeStartupStage = [this](DatabaseStartupStage stage) { stages.push_back(stage); };
        result.databaseLifecycle.loadSnapshot = [this](const AppDatabaseSnapshotInput& input) {
            if (const int code = failingLoadCode.load()) {
                throw LibraryError(code, "injected");
            }
            return AppDatabaseSnapshot::load(store, input);
        };
        if (importChannel) {
            result.databaseLifecycle.productionMeetingLibraryImportChannel = *importChannel;
            result.databaseLifecycle.runProductionMeetingLibraryImport =
                [this]() -> Task<ProductionMeetingLibraryImportAttemptResult> {
                ++imports;
                co_return ProductionMeetingLibraryImportAttemptResult{.changedDestination = true, .needsRetry = false};
            };
        }
        if (adjustDependencies) {
            adjustDependencies(result);
        }
        return result;
    }

    void build(bool observesDataChanges = false)
    {
        controller = std::make_unique<AppController>(AppIdentity::current(), main, clock, configStore, launchAtLogin, store,
                                                     dependencies(observesDataChanges));
    }

    // Runs main-thread work, including work that other threads post, until `done` or a bound
    // (a guard against hanging, not a timing check).
    bool runUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (true) {
            main.runUntilIdle();
            QCoreApplication::processEvents();
            if (done()) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(2ms);
        }
    }

    // Runs an attempt to its end and lets the refresh that follows a successful one settle.
    bool startUp()
    {
        controller->attemptDatabaseStartup();
        if (!runUntil([&] { return !state().databasePreparationInFlight(); })) {
            return false;
        }
        bool drained = false;
        [](AppDatabaseSnapshotCoordinator& snapshots, bool* done) -> Task<void> {
            co_await snapshots.drain();
            *done = true;
        }(controller->databaseReads().snapshots, &drained).start(main);
        return runUntil([&] { return drained; });
    }

    AppState& state() { return controller->appState(); }

    // A completed meeting of half an hour on 1 May 2026.
    std::int64_t insertMeeting(const std::string& title, const std::string& transcript, const std::string& notes)
    {
        MeetingWriteValues values{};
        values.title = title;
        values.startTime = *parseISO8601("2026-05-01T10:00:00Z");
        values.endTime = *parseISO8601("2026-05-01T10:30:00Z");
        values.rawTranscript = transcript;
        values.formattedNotes = notes;
        return store.insertMeeting(values, MeetingSource::meeting, MeetingMediaDeletionSnapshot::empty());
    }

    std::int32_t userVersion()
    {
        return store.withDatabase([](sqlite3* db) { return DictationStore::userVersion(db); });
    }

    fs::path root = freshRoot();
    ConfigStore configStore{root / "config.json"};
    XDGAutostartLaunchAtLoginManager launchAtLogin{root / "autostart", "com.pavik.velloro", "Velloro", "/usr/bin/true"};
    ManualExecutor main;
    ManualClock clock;
    DictationStore store{root / "recorder.db"};
    std::atomic<int> preparations = 0;  // counted off the main thread
    std::vector<DatabaseStartupStage> stages;
    std::atomic<int> failingLoadCode{0};
    // The channel and counting import operation the controller is built with, when set.
    std::optional<AppDistributionChannel> importChannel;
    int imports = 0;
    // Further hooks a test installs.
    std::function<void(AppStartupDependencies&)> adjustDependencies;
    std::unique_ptr<AppController> controller;
};

// A dictation coordinator whose current voice note may not be safe yet; it has nothing to settle.
class FakeDictation final : public DictationTerminationParticipant {
public:
    bool canTerminateApplicationSafely() const override { return voiceNoteSafe; }
    Task<void> settleCaptureForApplicationTermination() override { co_return; }
    Task<void> settleRecorderGraphForApplicationTermination() override { co_return; }
    bool hasSettledOwnersForApplicationTermination() const override { return true; }
    void reopenRecorderGraphAfterApplicationTerminationAbort() override {}
    Task<void> shutdownStreaming() override { co_return; }

    bool voiceNoteSafe = true;
};

TEST_F(DatabaseLifecycleTest, AFreshLibraryOpensAtTheCurrentSchemaAndOnlyThenTheTrayAppears)
{
    build();
    EXPECT_EQ(controller->statusBarController(), nullptr);
    controller->attemptDatabaseStartup();
    controller->attemptDatabaseStartup();  // sees the attempt in flight
    EXPECT_EQ(state().databaseAvailability(), DatabaseAvailabilityState::checking());
    ASSERT_TRUE(runUntil([&] { return !state().databasePreparationInFlight(); }));

    EXPECT_EQ(preparations, 1);
    EXPECT_EQ(state().databaseAvailability(), DatabaseAvailabilityState::available());
    EXPECT_TRUE(controller->hasStarted());
    EXPECT_TRUE(state().hasCompletedOperationalBootstrap());
    EXPECT_FALSE(state().operationalBootstrapInProgress());
    EXPECT_NE(controller->statusBarController(), nullptr);
    EXPECT_EQ(userVersion(), DictationStore::latestSchemaVersion);
    EXPECT_EQ(fs::status(root / "recorder.db").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(stages, (std::vector<DatabaseStartupStage>{DatabaseStartupStage::preparation, DatabaseStartupStage::voiceNoteRecovery,
                                                         DatabaseStartupStage::staleRecovery,
                                                         DatabaseStartupStage::artifactProtectionAndGC,
                                                         DatabaseStartupStage::initialSnapshot}));

    controller->attemptDatabaseStartup();  // already started
    main.runUntilIdle();
    EXPECT_EQ(preparations, 1);
}

TEST_F(DatabaseLifecycleTest, TheUserFacingHookReplacesTheRestOfTheStartUpAndTheWarmUpFollowsTheCommit)
{
    int userFacingStarts = 0;
    std::vector<bool> warmUpsAfterStart;
    adjustDependencies = [&](AppStartupDependencies& dependencies) {
        dependencies.databaseLifecycle.startUserFacingOperationalSubsystems = [&](AppController&) { ++userFacingStarts; };
        dependencies.databaseLifecycle.startRecorderWarmup = [&](AppController& started) {
            warmUpsAfterStart.push_back(started.hasStarted());
        };
    };
    build();
    ASSERT_TRUE(startUp());
    EXPECT_EQ(userFacingStarts, 1);
    EXPECT_EQ(controller->statusBarController(), nullptr) << "the built-in remainder did not run";
    EXPECT_EQ(warmUpsAfterStart, std::vector<bool>{true});
}

TEST_F(DatabaseLifecycleTest, AQuitIsRefusedWhileAVoiceNoteIsNotYetSafeAndSaysWhy)
{
    using Warning = std::pair<std::string, std::string>;
    std::vector<Warning> warnings;
    int recoveries = 0;
    adjustDependencies = [&](AppStartupDependencies& dependencies) {
        dependencies.databaseLifecycle.presentVoiceNoteTerminationWarning = [&](const std::string& title,
                                                                                const std::string& message) {
            warnings.emplace_back(title, message);
        };
        dependencies.databaseLifecycle.presentRecovery = [&](AppState&, std::function<void()>) { ++recoveries; };
    };
    build();
    ASSERT_TRUE(startUp());
    FakeDictation dictation;
    dictation.voiceNoteSafe = false;
    controller->setTerminationServices({nullptr, &dictation, nullptr, nullptr});
    const Warning expected{"Finish the current Voice Note before quitting",
                           "Stop the current Voice Note, then wait for it to finish saving before trying Quit again. If "
                           "library recovery appears, choose Retry; Velloro will not discard the note."};

    testing::StandardErrorCapture capture;
    main.post([&] { controller->quitApp(); });
    // Asked directly, the coordinator's preflight refuses alike.
    std::optional<ApplicationTerminationReply> reply;
    main.post([&] { reply = controller->termination().requestTermination(); });
    main.runUntilIdle();
    const std::string log = capture.finish();
    EXPECT_EQ(reply, ApplicationTerminationReply::terminateCancel);
    EXPECT_EQ(warnings, (std::vector<Warning>{expected, expected}));
    EXPECT_EQ(controller->termination().state(), ApplicationTerminationCoordinator::StateKind::idle);
    EXPECT_FALSE(state().isTerminationAdmissionSealed());
    EXPECT_NE(log.find("termination_blocked_undurable_voice_note_recovery"), std::string::npos) << log;
    EXPECT_EQ(recoveries, 0);

    controller->transitionDatabaseUnavailable(DatabaseUnavailableReasonCode::storageUnavailable);
    const int recoveriesAfterOutage = recoveries;
    main.post([&] { controller->quitApp(); });
    main.runUntilIdle();
    EXPECT_EQ(recoveries, recoveriesAfterOutage + 1) << "without the library, recovery follows the warning";
    EXPECT_EQ(warnings.size(), 3u);
}

TEST_F(DatabaseLifecycleTest, ANewerLibraryShowsRecoveryAndRetryOpensTheReplacedFile)
{
    writeLibraryOfVersion(root / "recorder.db", DictationStore::latestSchemaVersion + 1);
    build();
    ASSERT_TRUE(startUp());

    EXPECT_EQ(state().databaseAvailability(), DatabaseAvailabilityState::unavailable(DatabaseUnavailableReasonCode::newerAppRequired));
    EXPECT_EQ(stages, std::vector<DatabaseStartupStage>{DatabaseStartupStage::preparation}) << "no clean-up runs on it";
    EXPECT_EQ(controller->statusBarController(), nullptr);
    QQuickView* window = controller->databaseRecovery().window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    DatabaseRecoveryModel& model = controller->databaseRecovery().model();
    EXPECT_EQ(model.message(),
              QStringLiteral("This library was created by a newer version of Velloro. Update the app, then try again."));

    fs::remove(root / "recorder.db");
    model.retry();
    ASSERT_TRUE(runUntil([&] { return !state().databasePreparationInFlight(); }));
    EXPECT_EQ(state().databaseAvailability(), DatabaseAvailabilityState::available());
    EXPECT_EQ(preparations, 2);
    EXPECT_FALSE(window->isVisible());
    EXPECT_NE(controller->statusBarController(), nullptr);
}

// A file that is no database at all: the recovery window says why and where, and a quit still
// runs its steps to the end (the library cannot be checkpointed, and must not hold the quit).
TEST_F(DatabaseLifecycleTest, ALibraryThatIsNoDatabaseIsNamedWithItsReasonAndQuittingStillCompletes)
{
    {
        std::ofstream(root / "recorder.db") << "These are my meeting notes, not a database.\n";
    }
    build();
    ASSERT_TRUE(startUp());
    EXPECT_EQ(state().databaseAvailability(), DatabaseAvailabilityState::unavailable(DatabaseUnavailableReasonCode::storageUnavailable));
    DatabaseRecoveryModel& model = controller->databaseRecovery().model();
    EXPECT_EQ(model.reason(), QStringLiteral("The library file could not be opened as a library. file is not a database."));
    EXPECT_EQ(model.libraryPath(), QString::fromStdString((root / "recorder.db").string()));

    std::optional<ApplicationTerminationReply> reply;
    main.post([&] { reply = controller->termination().requestTermination(); });
    ASSERT_TRUE(runUntil([&] { return controller->isFinishingTermination(); }))
        << "the quit never finished; state " << static_cast<int>(controller->termination().state());
    EXPECT_EQ(reply, ApplicationTerminationReply::terminateLater);
    // A Retry after the failure starts afresh: the reason it gave is forgotten with it.
    state().setDatabaseAvailability(DatabaseAvailabilityState::checking());
    EXPECT_EQ(model.reason(), QString());
}

// Quit is never held by the library: it completes whatever state the library is in.
TEST_F(DatabaseLifecycleTest, AQuitCompletesFromEveryStateOfTheLibrary)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        DatabaseAvailabilityState::Kind expected;
    };
    const Case cases[] = {
        {"starting", [] {}, DatabaseAvailabilityState::Kind::checking},
        {"checking", [this] { controller->attemptDatabaseStartup(); }, DatabaseAvailabilityState::Kind::checking},
        {"available", [this] { ASSERT_TRUE(startUp()); }, DatabaseAvailabilityState::Kind::available},
        {"unavailable at run time",
         [this] {
             ASSERT_TRUE(startUp());
             controller->transitionDatabaseUnavailable(DatabaseUnavailableReasonCode::readFailed);
         },
         DatabaseAvailabilityState::Kind::unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller.reset();
        build();
        c.arrange();
        if (HasFatalFailure()) {
            return;
        }
        EXPECT_EQ(state().databaseAvailability().kind(), c.expected);
        main.post([&] { controller->quitApp(); });
        ASSERT_TRUE(runUntil([&] { return controller->isFinishingTermination(); }))
            << "the quit never finished; state " << static_cast<int>(controller->termination().state());
    }
}

TEST_F(DatabaseLifecycleTest, AFirstSnapshotThatCannotBeReadFailsTheStartUpNotTheRunningLibrary)
{
    failingLoadCode = 10;  // SQLITE_IOERR
    build();
    ASSERT_TRUE(startUp());
    EXPECT_EQ(state().databaseAvailability(), DatabaseAvailabilityState::unavailable(DatabaseUnavailableReasonCode::storageUnavailable));
    EXPECT_FALSE(controller->hasStarted());
    EXPECT_EQ(controller->statusBarController(), nullptr);
}

TEST_F(DatabaseLifecycleTest, ALaterReadFailureEndsTheLibraryOnlyWhenItConcernsTheStorage)
{
    struct Case {
        int sqliteCode;
        DatabaseAvailabilityState expected;
    };
    for (const Case& c : {Case{19, DatabaseAvailabilityState::available()},
                          Case{5, DatabaseAvailabilityState::unavailable(DatabaseUnavailableReasonCode::readFailed)}}) {
        SCOPED_TRACE(c.sqliteCode);
        build();
        ASSERT_TRUE(startUp());
        ASSERT_TRUE(controller->hasStarted());
        failingLoadCode = c.sqliteCode;
        std::optional<std::optional<AppDatabaseSnapshotRefreshOutcome>> outcome;
        [](AppController& owner, auto* result) -> Task<void> {
            *result = co_await owner.waitForFreshAppDatabaseSnapshot(true);
        }(*controller, &outcome).start(main);
        ASSERT_TRUE(runUntil([&] { return outcome.has_value(); }));
        EXPECT_EQ(*outcome, AppDatabaseSnapshotRefreshOutcome::failed);
        EXPECT_EQ(state().databaseAvailability(), c.expected);
        EXPECT_EQ(controller->hasStarted(), c.expected.isAvailable());
        failingLoadCode = 0;
        controller.reset();
        stages.clear();
    }
}

TEST_F(DatabaseLifecycleTest, GuardedEntriesAreRefusedUntilTheLibraryIsAvailable)
{
    build();
    EXPECT_FALSE(controller->requireDatabaseAvailable(DatabaseActionBoundary::meeting));
    ASSERT_TRUE(startUp());
    EXPECT_TRUE(controller->requireDatabaseAvailable(DatabaseActionBoundary::meeting));
    controller->transitionDatabaseUnavailable(DatabaseUnavailableReasonCode::writeFailed);
    EXPECT_FALSE(controller->requireDatabaseAvailable(DatabaseActionBoundary::libraryMutation));
    EXPECT_FALSE(controller->hasStarted());
    EXPECT_TRUE(controller->databaseRecovery().window()->isVisible());
    EXPECT_NE(controller->statusBarController(), nullptr) << "the tray item stays";
}

TEST_F(DatabaseLifecycleTest, NotesUpdatedByTheCommandLineToolReachTheRunningAppAsANewSnapshot)
{
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        TANDREL_MISSING_SERVICE("no session bus");
    }
    store.prepareForUse();
    const std::int64_t id = insertMeeting("Weekly sync", "hello there", "# Old");
    build(true);
    ASSERT_TRUE(startUp());
    ASSERT_EQ(state().meetingRows().size(), 1u);

    int publications = 0;
    QObject::connect(&state(), &AppState::meetingRowsChanged, [&] { ++publications; });
    std::ofstream(root / "notes.md") << "# Decisions\n";
    QProcess cli;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TANDREL_DB_PATH", QString::fromStdString((root / "recorder.db").string()));
    cli.setProcessEnvironment(environment);
    cli.start(TANDREL_CLI_EXECUTABLE, {"meetings", "update-notes", QString::number(id), "--file",
                                       QString::fromStdString((root / "notes.md").string())});
    ASSERT_TRUE(cli.waitForFinished(20000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();

    ASSERT_TRUE(runUntil([&] { return publications > 0 && state().meetingRows().at(0).formattedNotes == "# Decisions\n"; }))
        << "publications: " << publications;
}

TEST_F(DatabaseLifecycleTest, TheHighlightMovesWithinTheResultsAndOpensADictationOnTheClipboard)
{
    build();
    EXPECT_FALSE(controller->moveSearchHighlight(1)) << "no results";
    EXPECT_EQ(state().searchHighlightIndex(), std::nullopt);

    std::vector<MeetingRecord> meetings(3);
    std::vector<DictationRecord> dictations(2);
    dictations[0].rawText = "first dictation";
    dictations[1].rawText = "second dictation";
    state().setSearchResultMeetings(meetings);
    state().setSearchResultDictations(dictations);
    struct Move {
        std::optional<std::int64_t> from;
        std::int64_t offset;
        std::int64_t to;
    };
    for (const Move& move : {Move{std::nullopt, 1, 0}, Move{std::nullopt, -1, 4}, Move{4, 10, 4}, Move{0, -3, 0}}) {
        state().setSearchHighlightIndex(move.from);
        EXPECT_TRUE(controller->moveSearchHighlight(move.offset));
        EXPECT_EQ(state().searchHighlightIndex(), move.to);
    }

    state().setSearchHighlightIndex(3);
    EXPECT_TRUE(controller->openHighlightedSearchResult());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("first dictation"));
    EXPECT_EQ(state().searchHighlightIndex(), 3) << "the highlight stays";
}

TEST_F(DatabaseLifecycleTest, WithoutTheLibraryTheStateAnswersAndABlankSearchOnlyClears)
{
    build();
    std::vector<DictationRecord> rows(25);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        rows[index].rawText = std::to_string(index);
    }
    state().setDictationRows(rows);
    const std::vector<DictationRecord> recent = controller->recentDictations();
    ASSERT_EQ(recent.size(), 10u);
    EXPECT_EQ(recent.back().rawText, "9");

    state().setSearchResultDictations(rows);
    controller->performSearch("  \n ");
    EXPECT_EQ(state().searchQuery(), "");
    EXPECT_TRUE(state().searchResultDictations().empty());
    EXPECT_FALSE(store.databaseExists()) << "the library is not touched";
}

TEST_F(DatabaseLifecycleTest, TheTraysRecentDictationsComeFromThePublishedRowsWithoutReadingTheLibrary)
{
    build();
    ASSERT_TRUE(startUp());
    ASSERT_TRUE(state().databaseAvailability().isAvailable());
    // A row the library holds but the snapshot does not yet show: the menu shows the snapshot.
    store.insertDictation("written after the snapshot", 1, "Editor", "dictation", Date(), Date());
    DictationRecord published;
    published.rawText = "published";
    state().setDictationRows({published});
    const std::vector<DictationRecord> recent = controller->recentDictations();
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent.front().rawText, "published");
}

TEST_F(DatabaseLifecycleTest, TheFirstStartDiscardsEmptyNoteOnlyMeetingsAndKeepsEveryOtherOne)
{
    store.prepareForUse();
    struct Case {
        const char* name;
        std::string notes;
        std::optional<std::string> micAudioPath;
        MeetingStatus status;
        bool kept;
    };
    const Case cases[] = {
        {"empty note-only meeting", "", std::nullopt, MeetingStatus::noteOnly, false},
        {"notes of white space only", " \n\t", std::nullopt, MeetingStatus::noteOnly, false},
        {"with notes", "# Agenda", std::nullopt, MeetingStatus::noteOnly, true},
        {"with a recording", "", "/recordings/mic.wav", MeetingStatus::noteOnly, true},
        {"completed and empty", "", std::nullopt, MeetingStatus::completed, true},
    };
    std::vector<std::int64_t> ids;
    for (const Case& c : cases) {
        MeetingWriteValues values{};
        values.title = c.name;
        values.startTime = *parseISO8601("2026-05-01T10:00:00Z");
        values.endTime = values.startTime;
        values.formattedNotes = c.notes;
        values.micAudioPath = c.micAudioPath;
        ids.push_back(store.insertMeeting(values, MeetingSource::meeting, MeetingMediaDeletionSnapshot::empty()));
        store.updateMeetingStatus(ids.back(), c.status);
    }
    build();
    ASSERT_TRUE(startUp());
    for (std::size_t index = 0; index < ids.size(); ++index) {
        SCOPED_TRACE(cases[index].name);
        EXPECT_EQ(store.meeting(ids[index]).has_value(), cases[index].kept);
    }
}

TEST_F(DatabaseLifecycleTest, DiscardingEmptyNoteOnlyMeetingsReadsNoOtherMeeting)
{
    store.prepareForUse();
    const auto execute = [&](const std::string& sql) {
        store.withDatabase([&](sqlite3* db) { DictationStore::execute(db, sql); });
    };
    // The oldest row is one a full meeting read refuses; the first snapshot's page does not reach it.
    execute("INSERT INTO meetings (title, start_time, meeting_status) VALUES ('damaged', '2026-05-01', 'archived')");
    execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(AppDatabaseSnapshot::meetingLimit) +
            ") INSERT INTO meetings (title, start_time, raw_transcript, formatted_notes) "
            "SELECT 'Meeting ' || i, '2026-05-01', 'words', '' FROM n");
    execute("INSERT INTO meetings (title, start_time, meeting_status) VALUES ('empty', '2026-05-01', 'note_only')");
    const std::int64_t empty = store.withDatabase([](sqlite3* db) { return sqlite3_last_insert_rowid(db); });
    testing::StandardErrorCapture capture;
    build();
    ASSERT_TRUE(startUp());
    EXPECT_TRUE(state().databaseAvailability().isAvailable());
    EXPECT_EQ(store.meeting(empty), std::nullopt);
    EXPECT_EQ(capture.finish().find("discard_empty_note_only_meetings_failed"), std::string::npos);
}

TEST_F(DatabaseLifecycleTest, TheStartUpAwaitsTheLibraryQueueInsteadOfBlockingTheMainThread)
{
    // From the given stage on, another user of the library holds its queue; the main loop must
    // keep turning while the attempt waits behind it (the preparation's migrations and checks, the
    // stale-meeting and empty-meeting reads).
    for (const DatabaseStartupStage heldFrom : {DatabaseStartupStage::preparation, DatabaseStartupStage::staleRecovery}) {
        SCOPED_TRACE(static_cast<int>(heldFrom));
        stages.clear();
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        bool released = false;
        bool guardExpired = false;
        std::thread holder;
        adjustDependencies = [&](AppStartupDependencies& dependencies) {
            dependencies.databaseLifecycle.observeStartupStage = [&](DatabaseStartupStage stage) {
                stages.push_back(stage);
                if (stage != heldFrom) {
                    return;
                }
                holder = std::thread([&] {
                    store.withDatabase([&](sqlite3*) {
                        std::unique_lock lock(mutex);
                        held = true;
                        changed.notify_all();
                        // A bound against hanging the suite when the main thread blocks on the queue.
                        guardExpired = !changed.wait_for(lock, 10s, [&] { return released; });
                    });
                });
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return held; });
            };
        };
        build();
        controller->attemptDatabaseStartup();
        ASSERT_TRUE(runUntil([&] { return std::ranges::find(stages, heldFrom) != stages.end(); }));
        bool turned = false;
        main.post([&] { turned = true; });
        ASSERT_TRUE(runUntil([&] { return turned; }));
        EXPECT_TRUE(state().databasePreparationInFlight()) << "the attempt waits for the library, the main loop does not";
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
        holder.join();
        EXPECT_FALSE(guardExpired);
        ASSERT_TRUE(runUntil([&] { return !state().databasePreparationInFlight(); }));
        EXPECT_TRUE(state().databaseAvailability().isAvailable());
        controller.reset();
    }
}

TEST_F(DatabaseLifecycleTest, TheFirstStartFinishesMeetingsACrashLeftLiveFromTheirCheckpointsOrMarksThemFailed)
{
    store.prepareForUse();
    const Date start = *parseISO8601("2026-05-01T10:00:00Z");
    const auto live = [&](const char* title) {
        return store.createLiveMeeting(title, std::nullopt, start, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                       std::nullopt);
    };
    const std::int64_t withCheckpoints = live("Planning");
    store.appendLiveTranscriptCheckpoints(withCheckpoints, {{"00:01", "You", 1, 2, "hello there"}});
    const std::int64_t withoutCheckpoints = live("Standup");
    // Stale meetings are judged only once the stop manifests of the support folder were read.
    fs::create_directories(root / "data" / AppIdentity::current().supportDirectoryName());
    const testing::ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", (root / "data").string());
    build();
    ASSERT_TRUE(startUp());
    ASSERT_TRUE(store.meeting(withCheckpoints));
    EXPECT_EQ(store.meeting(withCheckpoints)->status, MeetingStatus::completed);
    EXPECT_NE(store.meeting(withCheckpoints)->rawTranscript.find("hello there"), std::string::npos);
    EXPECT_EQ(store.meeting(withoutCheckpoints)->status, MeetingStatus::failed);
    EXPECT_EQ(store.meeting(withoutCheckpoints)->formattedNotes, DictationStore::failedMeetingWithoutAudioNote)
        << "a meeting failed for want of audio says so";
}

TEST_F(DatabaseLifecycleTest, TheFirstSnapshotWithFoldersSeedsTheSavedFolderOrderOnce)
{
    store.prepareForUse();
    const std::int64_t first = store.createFolder("Clients");
    const std::int64_t second = store.createFolder("Team");
    build();
    ASSERT_TRUE(startUp());
    const std::vector<std::int64_t> order = configStore.load().folderOrder;
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(std::set<std::int64_t>(order.begin(), order.end()), (std::set<std::int64_t>{first, second}));
    EXPECT_EQ(controller->config().folderOrder, order);

    store.createFolder("Later");
    controller->syncAppState();
    ASSERT_TRUE(runUntil([&] { return state().folders().size() == 3; }));
    EXPECT_EQ(configStore.load().folderOrder, order) << "later snapshots leave the saved order alone";
    EXPECT_EQ(state().folders().back().name, "Later");
}

TEST_F(DatabaseLifecycleTest, TypingSearchesTheLibraryOnceItPausesAndDropsAnswersForOlderText)
{
    store.prepareForUse();
    const Date now = *parseISO8601("2026-05-01T10:00:00Z");
    store.insertDictation("budget review with finance", 3, "Mail", "dictation", now, now);
    store.insertDictation("buy milk", 1, "Notes", "dictation", now, now);
    build();
    ASSERT_TRUE(startUp());

    // Each keystroke's search starts its pause once the main thread runs it.
    controller->performSearch("bu");
    main.runUntilIdle();
    clock.advance(100ms);
    controller->performSearch("  budget ");
    main.runUntilIdle();
    EXPECT_EQ(state().searchQuery(), "budget");
    clock.advance(249ms);
    main.runUntilIdle();
    EXPECT_TRUE(state().searchResultDictations().empty()) << "typing has not paused yet";

    clock.advance(1ms);
    ASSERT_TRUE(runUntil([&] { return !state().searchResultDictations().empty(); }));
    ASSERT_EQ(state().searchResultDictations().size(), 1u) << "only the last text was searched";
    EXPECT_EQ(state().searchResultDictations()[0].rawText, "budget review with finance");

    controller->clearSearch();
    EXPECT_EQ(state().searchQuery(), "");
    EXPECT_TRUE(state().searchResultDictations().empty());
}

TEST_F(DatabaseLifecycleTest, LoadingMoreDictationsAppendsAPageAndReadsOneRowBeyondACompleteList)
{
    struct Case {
        int stored;
        std::size_t rows;
        bool hasMore;
        std::int64_t limit;
    };
    store.prepareForUse();
    int stored = 0;
    for (const Case& expected : {Case{70, 70, false, 71}, Case{100, 100, true, 100}}) {
        SCOPED_TRACE(expected.stored);
        controller.reset();
        const Date start = *parseISO8601("2026-05-01T10:00:00Z");
        for (; stored < expected.stored; ++stored) {
            store.insertDictation("note " + std::to_string(stored), 1.0, "", "dictation", start, start);
        }
        build();
        ASSERT_TRUE(startUp());
        ASSERT_EQ(state().dictationRows().size(), 50u);
        ASSERT_TRUE(state().hasMoreDictations());

        controller->loadMoreDictations();
        // The page is read off the main thread and appended on a later turn.
        EXPECT_EQ(state().dictationRows().size(), 50u);
        ASSERT_TRUE(runUntil([&] { return state().dictationRows().size() != 50u; }));
        EXPECT_EQ(state().dictationRows().size(), expected.rows);
        EXPECT_EQ(state().hasMoreDictations(), expected.hasMore);
        EXPECT_EQ(state().dictationProjectionLimit(), expected.limit);
    }
}

TEST_F(DatabaseLifecycleTest, APageReadWhileTheListChangedIsDropped)
{
    store.prepareForUse();
    const Date start = *parseISO8601("2026-05-01T10:00:00Z");
    for (int stored = 0; stored < 70; ++stored) {
        store.insertDictation("note " + std::to_string(stored), 1.0, "", "dictation", start, start);
    }
    build();
    ASSERT_TRUE(startUp());
    ASSERT_EQ(state().dictationRows().size(), 50u);

    controller->loadMoreDictations();
    // A refresh publishes a shorter list before the page arrives.
    std::vector<DictationRecord> refreshed(state().dictationRows().begin(), state().dictationRows().begin() + 10);
    state().setDictationRows(refreshed);
    ASSERT_TRUE(runUntil([&] { return state().libraryProviderTasks().taskCount() == 0; }));
    EXPECT_EQ(state().dictationRows().size(), 10u);
    EXPECT_TRUE(state().hasMoreDictations());
}

TEST_F(DatabaseLifecycleTest, LibraryChangesAreRefusedOnceQuittingSealedAdmission)
{
    store.prepareForUse();
    MeetingWriteValues values{};
    values.title = "Weekly sync";
    values.startTime = *parseISO8601("2026-05-01T10:00:00Z");
    values.endTime = *parseISO8601("2026-05-01T10:30:00Z");
    const std::int64_t id = store.insertMeeting(values, MeetingSource::meeting, MeetingMediaDeletionSnapshot::empty());
    build();
    ASSERT_TRUE(startUp());

    controller->createFolderAndMoveMeeting("Clients", id);
    const auto filed = store.meeting(id)->folderID;
    EXPECT_TRUE(filed.has_value());

    state().setIsTerminationAdmissionSealed(true);
    testing::StandardErrorCapture capture;
    controller->moveMeeting(id, std::nullopt);
    const std::string log = capture.finish();
    EXPECT_EQ(store.meeting(id)->folderID, filed);
    EXPECT_NE(log.find("library_mutation_blocked_during_termination"), std::string::npos) << log;
}

// The library's Delete: the row leaves the SQLite file and its recording goes through the
// deletion outbox.
TEST_F(DatabaseLifecycleTest, DeletingAMeetingRemovesItsRowAndItsRecordingThroughTheOutbox)
{
    const fs::path runtime = root / "runtime";
    fs::create_directory(runtime);
    ::chmod(runtime.c_str(), 0700);
    const testing::ScopedEnvironmentVariable runtimeVariable("XDG_RUNTIME_DIR", runtime.string());
    const testing::ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", (root / "data").string());
    build();
    const MeetingStopMediaDurabilityStore durability = controller->makeMeetingStopMediaDurabilityStore();
    const fs::path recording = durability.supportDirectory / "meeting-recordings" / "1" / "meeting.wav";
    for (const fs::path& folder : {durability.supportDirectory, durability.trustedTemporaryRoot,
                                   durability.supportDirectory / "meeting-recordings", recording.parent_path()}) {
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0700);
    }
    std::ofstream(recording) << "meeting audio";
    store.prepareForUse();
    MeetingWriteValues values{};
    values.title = "Weekly sync";
    values.startTime = *parseISO8601("2026-05-01T10:00:00Z");
    values.endTime = *parseISO8601("2026-05-01T10:30:00Z");
    values.savedRecordingPath = recording.string();
    const std::int64_t id = store.insertMeeting(values, MeetingSource::meeting, MeetingMediaDeletionSnapshot::empty());
    ASSERT_TRUE(startUp());
    controller->showMeetingDocument(id);

    EXPECT_TRUE(controller->deleteMeeting(id)) << "the row should be gone";
    EXPECT_FALSE(store.meeting(id).has_value());
    EXPECT_FALSE(fs::exists(recording)) << "the outbox removed the recording";
    EXPECT_TRUE(store.pendingMeetingMediaDeletionPaths().empty());
    EXPECT_EQ(state().selectedMeetingID(), std::nullopt) << "the deleted meeting is no longer open";
    EXPECT_EQ(state().meetingsNavigationState().kind(), MeetingsNavigationState::Kind::library);
}

TEST_F(DatabaseLifecycleTest, OnlyTheProductionChannelImportsAtStartUpAndOnceForActivationsWithinTheDebounce)
{
    const std::pair<AppDistributionChannel, int> cases[] = {
        {AppDistributionChannel::production, 2}, {AppDistributionChannel::dev, 0}, {AppDistributionChannel::canary, 0}};
    for (const auto& [channel, expected] : cases) {
        controller.reset();
        importChannel = channel;
        imports = 0;
        build();
        ASSERT_TRUE(startUp());
        controller->requestProductionMeetingLibraryImport(ProductionMeetingLibraryImportTrigger::applicationBecameActive);
        clock.advance(200ms);
        controller->requestProductionMeetingLibraryImport(ProductionMeetingLibraryImportTrigger::developmentMeetingCompleted);
        clock.advance(400ms);
        main.runUntilIdle();
        EXPECT_EQ(imports, expected) << static_cast<int>(channel);
    }
}

TEST_F(DatabaseLifecycleTest, AnOutageStopsImportsAndTheNextSuccessfulStartUpImportsAtOnce)
{
    importChannel = AppDistributionChannel::production;
    build();
    ASSERT_TRUE(startUp());
    ASSERT_EQ(imports, 1);
    controller->requestProductionMeetingLibraryImport(ProductionMeetingLibraryImportTrigger::applicationBecameActive);
    controller->transitionDatabaseUnavailable(DatabaseUnavailableReasonCode::storageUnavailable);
    controller->requestProductionMeetingLibraryImport(ProductionMeetingLibraryImportTrigger::applicationBecameActive);
    clock.advance(1s);
    main.runUntilIdle();
    EXPECT_EQ(imports, 1) << "neither the waiting request nor a new one survives the outage";

    controller->databaseRecovery().model().retry();
    ASSERT_TRUE(runUntil([&] { return !state().databasePreparationInFlight(); }));
    main.runUntilIdle();
    EXPECT_EQ(imports, 2);
}

TEST_F(DatabaseLifecycleTest, WhatAnOutageKeptOfMeetingsIsWrittenAtTheNextSuccessfulStartUp)
{
    build();
    auto persistence = std::make_shared<CompletedMeetingPersistence>(CompletedMeetingPersistence::Dependencies{
        main, store, [this] { return controller->makeMeetingStopMediaDurabilityStore(); }, root / "speaker-samples", {}});
    AppMeetingRecording recording(*controller, main, persistence);
    ASSERT_TRUE(startUp());
    MeetingRecordingCoordinator& coordinator = recording.coordinator();
    const auto liveMeeting = [&](const char* title) {
        return store.createLiveMeeting(title, std::nullopt, currentSystemDate(), std::nullopt, std::nullopt, std::nullopt,
                                       std::nullopt, std::nullopt);
    };
    const std::int64_t failedStart = liveMeeting("Failed to start");
    const std::int64_t typedInto = liveMeeting("Still recording");

    controller->transitionDatabaseUnavailable(DatabaseUnavailableReasonCode::storageUnavailable);
    coordinator.cacheMeetingManualNotes(failedStart, "Notes of the failed start");
    coordinator.cacheMeetingManualNotes(typedInto, "Typed during the outage");
    coordinator.resolveLiveMeetingAfterStartFailure(failedStart);
    ASSERT_EQ(coordinator.deferredMeetingStartFailureIDs(), std::set<std::int64_t>{failedStart});
    EXPECT_EQ(store.meeting(failedStart)->status, MeetingStatus::recording);
    EXPECT_EQ(store.meeting(typedInto)->manualNotes, "");

    controller->databaseRecovery().model().retry();
    ASSERT_TRUE(runUntil([&] { return !state().databasePreparationInFlight(); }));
    EXPECT_TRUE(controller->hasStarted());
    EXPECT_TRUE(coordinator.deferredMeetingStartFailureIDs().empty());
    EXPECT_EQ(store.meeting(failedStart)->status, MeetingStatus::failed);
    EXPECT_EQ(store.meeting(failedStart)->manualNotes, "Notes of the failed start");
    EXPECT_EQ(store.meeting(typedInto)->status, MeetingStatus::recording);
    EXPECT_EQ(store.meeting(typedInto)->manualNotes, "Typed during the outage");
}

TEST_F(DatabaseLifecycleTest, AFailedSettlementOfDeferredMeetingStartsFailsTheAttemptAndTheNextOneSettlesThem)
{
    build();
    testing::FakeMeetingRecording recording;
    controller->setMeetingRecordingEntry(&recording);
    recording.reconcileError = std::make_exception_ptr(std::runtime_error("disk I/O error"));
    controller->attemptDatabaseStartup();
    ASSERT_TRUE(runUntil([&] { return !state().databasePreparationInFlight(); }));
    EXPECT_FALSE(controller->hasStarted());
    EXPECT_EQ(state().databaseAvailability().kind(), DatabaseAvailabilityState::Kind::unavailable);

    recording.reconcileError = nullptr;
    controller->databaseRecovery().model().retry();
    ASSERT_TRUE(runUntil([&] { return !state().databasePreparationInFlight(); }));
    EXPECT_TRUE(controller->hasStarted());
    EXPECT_EQ(recording.libraryLifecycle,
              (std::vector<std::string>{"recovery:reconcile", "recovery:reconcile", "recovery:flush_live_edits"}));

    recording.libraryLifecycle.clear();
    controller->transitionDatabaseUnavailable(DatabaseUnavailableReasonCode::storageUnavailable);
    EXPECT_EQ(recording.libraryLifecycle, (std::vector<std::string>{"outage:cancel_deferred_writes", "outage:suspend"}));
    controller->setMeetingRecordingEntry(nullptr);
}

TEST_F(DatabaseLifecycleTest, AReleaseBuildRunningOnTheProductionLibraryNeverImportsItIntoItself)
{
    // The production support folder, reached through a link, is the folder of this library.
    const fs::path dataHome = root / "data";
    fs::create_directories(dataHome);
    fs::create_directory_symlink(root, dataHome / "Velloro");
    const testing::ScopedEnvironmentVariable dataHomeVariable("XDG_DATA_HOME", dataHome.string());

    importChannel = AppDistributionChannel::production;
    build();
    ASSERT_TRUE(startUp());
    controller->requestProductionMeetingLibraryImport(ProductionMeetingLibraryImportTrigger::applicationBecameActive);
    clock.advance(1s);
    main.runUntilIdle();
    EXPECT_EQ(state().databaseAvailability(), DatabaseAvailabilityState::available());
    EXPECT_EQ(imports, 0);
}

TEST_F(DatabaseLifecycleTest, NavigationMovesBetweenTheMeetingsViewsAndReadsTheLibraryForANewFolder)
{
    store.prepareForUse();
    const std::int64_t folder = store.createFolder("Clients");
    std::vector<std::int64_t> ids;
    for (const char* title : {"Kick-off", "Review", "Retro"}) {
        MeetingWriteValues values{};
        values.title = title;
        values.startTime = *parseISO8601("2026-05-01T10:00:00Z");
        values.endTime = values.startTime;
        values.formattedNotes = "# Notes";
        ids.push_back(store.insertMeeting(values, MeetingSource::meeting, MeetingMediaDeletionSnapshot::empty()));
    }
    store.moveMeeting(ids[1], folder);
    build();
    ASSERT_TRUE(startUp());
    ASSERT_EQ(state().meetingRows().size(), 3u);

    controller->showMeetingDocument(ids[2]);
    EXPECT_EQ(state().selectedTab(), DashboardTab::meetings);
    EXPECT_EQ(state().meetingsNavigationState(), MeetingsNavigationState::document(ids[2]));
    ASSERT_TRUE(state().selectedMeetingRecord().has_value());
    EXPECT_EQ(state().selectedMeetingRecord()->title, "Retro");
    controller->showMeetingDocument(999);
    EXPECT_FALSE(state().selectedMeetingRecord().has_value()) << "an unlisted meeting waits for its snapshot";

    controller->showMeetingsHome(folder);
    EXPECT_EQ(state().meetingsNavigationState(), MeetingsNavigationState::browser());
    ASSERT_TRUE(runUntil([&] { return state().meetingRows().size() == 1; })) << "the folder's meetings are read";
    EXPECT_EQ(state().meetingRows().front().id, ids[1]);

    controller->showMeetingLibrary();
    EXPECT_EQ(state().selectedFolderID(), std::nullopt);
    EXPECT_EQ(state().meetingsNavigationState(), MeetingsNavigationState::library());
    EXPECT_EQ(state().selectedMeetingID(), ids[1]) << "the first listed meeting is selected";
    ASSERT_TRUE(runUntil([&] { return state().meetingRows().size() == 3; }));

    controller->showPeople();
    EXPECT_EQ(state().meetingsNavigationState(), MeetingsNavigationState::people());
    EXPECT_EQ(state().selectedSpeakerProfileID(), std::nullopt) << "nobody to select";

    controller->transitionDatabaseUnavailable(DatabaseUnavailableReasonCode::storageUnavailable);
    controller->showMeetingLibrary();
    controller->showMeetingsHome(folder);
    EXPECT_EQ(state().meetingsNavigationState(), MeetingsNavigationState::people()) << "refused without the library";
    EXPECT_EQ(state().selectedFolderID(), std::nullopt);
}

TEST_F(DatabaseLifecycleTest, ACompletedDevelopmentMeetingMakesTheProductionBuildImportAfterTheDebounce)
{
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        TANDREL_MISSING_SERVICE("no session bus");
    }
    importChannel = AppDistributionChannel::production;
    build(true);
    ASSERT_TRUE(startUp());
    ASSERT_EQ(imports, 1);
    AppNotifications::postDevelopmentMeetingDidComplete();
    // The signal crosses the bus; the request it makes then waits out the debounce.
    EXPECT_TRUE(runUntil([&] {
        clock.advance(100ms);
        return imports == 2;
    }));
    controller->transitionDatabaseUnavailable(DatabaseUnavailableReasonCode::storageUnavailable);
    controller->databaseRecovery().model().retry();
    ASSERT_TRUE(runUntil([&] { return !state().databasePreparationInFlight(); }));
    EXPECT_EQ(imports, 3) << "the retried start-up imports and observes again";
}

}  // namespace
}  // namespace tandrel

namespace tandrel {
namespace {

TEST_F(DatabaseLifecycleTest, AQuitSealsAndDrainsStopJobRecoveryBeforeTheLibraryCloses)
{
    build();
    ASSERT_TRUE(startUp());
    MeetingStopRecoveryDriver& recovery = controller->meetingStopRecovery();
    EXPECT_FALSE(recovery.isSealed());
    main.post([&] { controller->termination().requestTermination(); });
    ASSERT_TRUE(runUntil([&] { return recovery.hasSettledOwnersForApplicationTermination(); }));
    recovery.resumeMeetingStopJobsAfterOperationalStartup();
    EXPECT_FALSE(recovery.isPassRunning()) << "nothing starts once quitting sealed it";
}

// A stop interrupted after its media were proven (a ready stop job, as a killed process leaves
// it) is finished by the next start with the engine it pinned, run on the controller's coordinator.
TEST_F(DatabaseLifecycleTest, TheNextStartTranscribesAnInterruptedStopAgainWithItsPinnedEngine)
{
    const fs::path runtime = root / "runtime";
    fs::create_directory(runtime);
    ::chmod(runtime.c_str(), 0700);
    const testing::ScopedEnvironmentVariable runtimeVariable("XDG_RUNTIME_DIR", runtime.string());
    const testing::ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", (root / "data").string());
    testing::Script script;
    const auto lifecycle = std::make_shared<AsrActivationLifecycle>(main, testing::testRegistrations(main, script), clock);
    build();
    controller->setTranscriptionCoordinator(std::make_shared<TranscriptionCoordinator>(main, lifecycle));

    const MeetingStopMediaDurabilityStore durability = controller->makeMeetingStopMediaDurabilityStore();
    for (const fs::path& folder : {durability.supportDirectory, durability.trustedTemporaryRoot}) {
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0700);
    }
    store.prepareForUse();
    const std::int64_t meetingID = store.createLiveMeeting("Planning", std::nullopt, testing::kMeetingStart, std::nullopt,
                                                           std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    std::map<MeetingStopMediaRole, fs::path> sources;
    for (const auto& [role, name] : {std::pair{MeetingStopMediaRole::rawMic, "mic.wav"}, std::pair{MeetingStopMediaRole::systemAudio, "system.wav"}}) {
        sources[role] = durability.trustedTemporaryRoot / name;
        std::ofstream(sources[role], std::ios::binary) << testing::wav(16000);
        ::chmod(sources[role].c_str(), 0600);
    }
    const BackendOption& pinned = BackendOption::recommendedOption();
    const MeetingStopMediaArming arming =
        durability.arm(UUID::random(), UUID::random(), meetingID, MeetingRecordingSavePolicy::always, {testing::kMeetingStart, sources},
                       MeetingStopTranscriptionContext{pinned.backend, pinned.model, "en"});
    StopCheckpoint::HaltArtifacts halt;
    halt.meetingStart = testing::kMeetingStart;
    halt.endTime = testing::kMeetingStart + std::chrono::duration<double>(60);
    halt.rawStreamingMicURL = sources[MeetingStopMediaRole::rawMic];
    halt.systemAudioURL = sources[MeetingStopMediaRole::systemAudio];
    const MeetingStopMediaPlan plan = durability.preparePlan(arming, halt);
    store.createMeetingStopJob(plan.creation);
    const MeetingStopMediaPromotion promotion = durability.promote(plan);
    store.markMeetingStopJobReady(arming.jobID, arming.sessionID, meetingID, promotion.targetReceipts());

    ASSERT_TRUE(startUp());
    ASSERT_TRUE(runUntil([&] { return store.meeting(meetingID)->status == MeetingStatus::completed; }))
        << "the stop stayed " << rawValue(store.meeting(meetingID)->status);
    const MeetingRecord meeting = *store.meeting(meetingID);
    // The test engine answers each file with its loaded model and the file it was given: the stop job's own copies.
    const auto answer = [&](MeetingStopMediaRole role) { return pinned.model + ":" + arming.targetURLs.at(role).string(); };
    EXPECT_EQ(meeting.rawTranscript, "[Microphone]\n" + answer(MeetingStopMediaRole::rawMic) + "\n\n[System Audio]\n" +
                                         answer(MeetingStopMediaRole::systemAudio));
    EXPECT_NE(std::find(script.events.begin(), script.events.end(), pinned.backend + " prepare " + pinned.model), script.events.end())
        << "the pinned engine was loaded";
    ASSERT_TRUE(meeting.savedRecordingPath);
    EXPECT_TRUE(fs::is_regular_file(*meeting.savedRecordingPath));
    // Recovery goes on cleaning up on the background pool after the row completes: the quit
    // drains it before the library goes away, as the application's does.
    main.post([&] { controller->termination().requestTermination(); });
    EXPECT_TRUE(runUntil([&] { return controller->meetingStopRecovery().hasSettledOwnersForApplicationTermination(); }));
}

}  // namespace
}  // namespace tandrel

namespace tandrel {
namespace {

// New notes for a saved meeting through the controller's entry points, on the real library.
TEST_F(DatabaseLifecycleTest, NewNotesForASavedMeetingReportADeletedTemplateFirstAndADeclinedConsentWritesNothing)
{
    build();
    ASSERT_TRUE(startUp());
    const std::int64_t id = insertMeeting("Sync", "raw words", "## Summary\nold");
    const MeetingRecord meeting = *store.meeting(id);
    struct Outcome {
        bool delivered = false;
        std::string error;
    };
    const auto into = [](Outcome& outcome) {
        return [&outcome](std::exception_ptr error) {
            outcome.delivered = true;
            try {
                if (error) {
                    std::rethrow_exception(error);
                }
            } catch (const std::exception& caught) {
                outcome.error = caught.what();
            }
        };
    };

    state().setIsTerminationAdmissionSealed(true);
    Outcome deleted;
    main.runNow([&] { controller->applyMeetingTemplate("deleted-template", meeting, into(deleted)); });
    EXPECT_TRUE(deleted.delivered) << "answered at once";
    EXPECT_EQ(deleted.error, "That template no longer exists. Choose another template and try again.")
        << "before the quit is looked at";
    Outcome quitting;
    main.runNow([&] { controller->resummarize(meeting, into(quitting)); });
    EXPECT_TRUE(quitting.delivered);
    EXPECT_FALSE(quitting.error.empty());
    state().setIsTerminationAdmissionSealed(false);

    // A cloud backend without a stored consent asks, with no window open in a window of its own;
    // declining writes nothing.
    ASSERT_TRUE(controller->updateConfig([](AppConfig& config) {
        config.meetingSummaryBackend = "openai";
        config.meetingTranscriptEgressConsent.reset();
    }));
    Outcome declined;
    main.runNow([&] { controller->applyMeetingTemplate("hiring", meeting, into(declined)); });
    const auto visibleAlert = [] {
        QMessageBox* shown = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                shown = box;
            }
        }
        return shown;
    };
    QMessageBox* question = nullptr;
    ASSERT_TRUE(runUntil([&] { return (question = visibleAlert()) != nullptr; }));
    EXPECT_EQ(question->windowModality(), Qt::ApplicationModal);
    for (QAbstractButton* button : question->buttons()) {
        if (question->buttonRole(button) == QMessageBox::RejectRole) {
            button->click();
            break;
        }
    }
    ASSERT_TRUE(runUntil([&] { return declined.delivered; }));
    EXPECT_EQ(declined.error, "");
    EXPECT_EQ(store.meeting(id)->formattedNotes, "## Summary\nold");
    EXPECT_NE(store.meeting(id)->selectedTemplateID, std::optional<std::string>("hiring"));
    EXPECT_FALSE(controller->config().meetingTranscriptEgressConsent);

    // With a window to ask in, Allow stores the consent before the notes are made; without an
    // account key they cannot be, which the caller hears and which leaves the notes alone.
    QQuickView window;
    window.show();
    Outcome allowed;
    main.runNow([&] { controller->resummarize(meeting, into(allowed)); });
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(runUntil([&] { return (alert = visibleAlert()) != nullptr; }));
    EXPECT_EQ(alert->text(), QStringLiteral("Share meeting content with OpenAI?"));
    for (QAbstractButton* button : alert->buttons()) {
        if (button->text() == QStringLiteral("Allow Sharing")) {
            button->click();
        }
    }
    ASSERT_TRUE(runUntil([&] { return allowed.delivered; }));
    EXPECT_TRUE(controller->config().meetingTranscriptEgressConsent);
    EXPECT_FALSE(allowed.error.empty());
    EXPECT_EQ(store.meeting(id)->formattedNotes, "## Summary\nold");
}

}  // namespace
}  // namespace tandrel

namespace tandrel {
namespace {

// Counts how often the controller shows the main window.
class CountedMainWindow final : public MainWindowPresenting {
public:
    void show() override { ++shows; }
    void close() override {}
    int shows = 0;
};

TEST_F(DatabaseLifecycleTest, TheTraysOpenShowsTheMainWindowWhileTheLibraryIsOpenElseTheRecoveryWindow)
{
    build();
    ASSERT_TRUE(startUp());
    CountedMainWindow window;
    controller->setMainWindow(&window);
    controller->perform(StatusBarAction::openHistoryWindow, "");
    ASSERT_TRUE(runUntil([&] { return window.shows == 1; })) << "the tray's Open showed no window";

    controller->transitionDatabaseUnavailable(DatabaseUnavailableReasonCode::readFailed);
    controller->perform(StatusBarAction::openHistoryWindow, "");
    controller->openHistoryWindow();
    ASSERT_TRUE(runUntil([&] {
        return controller->databaseRecovery().window() != nullptr && controller->databaseRecovery().window()->isVisible();
    }));
    main.runUntilIdle();
    EXPECT_EQ(window.shows, 1) << "without the library only the recovery window shows";
    controller->setMainWindow(nullptr);
}

TEST_F(DatabaseLifecycleTest, ReturnOnAHighlightedMeetingOpensItsDocument)
{
    build();
    ASSERT_TRUE(startUp());
    const std::int64_t id = insertMeeting("Team meeting", "we planned the team meeting", "");
    std::vector<MeetingRecord> meetings(1);
    meetings[0].id = id;
    meetings[0].title = "Team meeting";
    state().setSearchQuery("team meeting");
    state().setSearchResultMeetings(meetings);
    state().setSearchHighlightIndex(0);
    EXPECT_TRUE(controller->openHighlightedSearchResult());
    EXPECT_EQ(state().meetingsNavigationState(), MeetingsNavigationState::document(id));
    EXPECT_EQ(state().searchQuery(), "team meeting") << "the search stays for the back button";
}

}  // namespace
}  // namespace tandrel
