#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "CorvKit/CorvSidecarSupervisor.hpp"
#include "Support/CorvSidecarTestSupport.hpp"
#include "Support/CorvTaskRun.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

using Reason = CorvSidecarUnavailableReason;
using testing::runCorv;

const CorvSidecarConfig kSidecarConfig{"127.0.0.1:0", false, false, true, "none"};

// The stand-in run with its own `switches` after the supervisor's arguments.
std::string standInWith(const std::string& switches) { return std::string("exec '") + TANDREL_CORV_STAND_IN + "' \"$@\" " + switches; }

// One supervisor over a support folder of its own, of the stand-in or of a script with `body`;
// its values recorded, its authorisation requests and control planes counted.
struct SupervisorFixture {
    explicit SupervisorFixture(const std::string& body = {}, Clock::Duration bootBudget = std::chrono::seconds(30)) {
        const std::filesystem::path binary = body.empty() ? std::filesystem::path(TANDREL_CORV_STAND_IN)
                                                          : testing::writeSidecarScript(directory.path(), "server", body);
        supervisor = std::make_unique<CorvSidecarSupervisor>(
            CorvSidecarSupervisor::LaunchInputs{binary, directory / "support", kSidecarConfig},
            [this](const std::string& baseURL) -> std::shared_ptr<const CorvSidecarControlPlane> {
                ++controlPlanes;
                return std::make_shared<testing::RecordingControlPlane>(baseURL, authorizations);
            },
            store, bootBudget, clock);
        supervisor->addObserver([this](const CorvSidecarAvailability& value) { recorder.record(value); });
    }
    ~SupervisorFixture() { runCorv(supervisor->stop()); }

    std::filesystem::path dataFolder() const { return directory / "support" / "corv"; }

    testing::TemporaryDirectory directory;
    testing::WatchedClock clock;
    std::shared_ptr<testing::MemoryMnemonicStore> store = std::make_shared<testing::MemoryMnemonicStore>();
    std::shared_ptr<std::vector<CorvAuthRequest>> authorizations = std::make_shared<std::vector<CorvAuthRequest>>();
    std::atomic<int> controlPlanes{0};
    testing::AvailabilityRecorder recorder;
    std::unique_ptr<CorvSidecarSupervisor> supervisor;
};

// The process whose command line names `dataFolder` as its data folder; 0 when none does.
pid_t serverProcessUsing(const std::filesystem::path& dataFolder) {
    const std::string wanted = std::string("--data-dir") + '\0' + dataFolder.string() + '\0';
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream file(entry.path() / "cmdline", std::ios::binary);
        const std::string commandLine((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (commandLine.find(wanted) != std::string::npos) {
            return std::stoi(name);
        }
    }
    return 0;
}

std::string readWholeFile(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    return content.str();
}

TEST(CorvSidecarSupervisor, ServesTheStandInSignedInWithOneGeneratedAccountStoredOnce) {
    SupervisorFixture fixture;
    runCorv(fixture.supervisor->start());
    const CorvSidecarAvailability outcome = fixture.recorder.waitForOutcome();
    ASSERT_TRUE(outcome.isAvailable());
    EXPECT_TRUE(outcome.baseURL()->starts_with("http://127.0.0.1:"));
    EXPECT_EQ(fixture.recorder.values(), (std::vector{CorvSidecarAvailability::down(), CorvSidecarAvailability::starting(), outcome}));

    EXPECT_EQ(readWholeFile(fixture.dataFolder() / "config.yaml"),
              "# Written by Velloro on every sidecar launch \u2014 do not edit by hand.\n"
              "listen:\n  addr: 127.0.0.1:0\nwebUI:\n  enabled: false\np2p:\n  enabled: false\nindex:\n  enabled: true\n  embedder: none\n");
    struct stat status {};
    ASSERT_EQ(::stat(fixture.dataFolder().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700);

    ASSERT_EQ(fixture.authorizations->size(), 1u);
    EXPECT_EQ(fixture.authorizations->front(), CorvAuthRequest::generate());
    EXPECT_EQ(fixture.store->saves, 1);
    ASSERT_TRUE(fixture.store->phrase);
    EXPECT_FALSE(fixture.store->phrase->empty());

    // A second start while the loop runs changes nothing.
    runCorv(fixture.supervisor->start());
    runCorv(fixture.supervisor->stop());
    EXPECT_EQ(fixture.supervisor->current(), CorvSidecarAvailability::down());
    EXPECT_EQ(fixture.recorder.count(CorvSidecarAvailability::starting()), 1u);
    EXPECT_EQ(fixture.recorder.values().back(), CorvSidecarAvailability::down());
}

TEST(CorvSidecarSupervisor, AStoredPhraseIsRestoredAndNothingIsStored) {
    SupervisorFixture fixture;
    fixture.store->phrase = "alpha bravo charlie";
    runCorv(fixture.supervisor->start());
    ASSERT_TRUE(fixture.recorder.waitForOutcome().isAvailable());
    EXPECT_EQ(*fixture.authorizations, std::vector{CorvAuthRequest::restore("alpha bravo charlie", 0)});
    EXPECT_EQ(fixture.store->saves, 0);
}

TEST(CorvSidecarSupervisor, AnUnreadablePhraseNeverLeadsToANewAccount) {
    SupervisorFixture fixture;
    fixture.store->readFails = true;
    fixture.store->phrase = "kept as it is";
    runCorv(fixture.supervisor->start());
    EXPECT_EQ(fixture.recorder.waitForOutcome(), CorvSidecarAvailability::unavailable(Reason::launchFailed));
    EXPECT_TRUE(fixture.authorizations->empty());
    EXPECT_EQ(fixture.store->saves, 0);
    EXPECT_EQ(fixture.store->phrase, "kept as it is");
    // Final: nothing relaunches.
    EXPECT_EQ(fixture.recorder.count(CorvSidecarAvailability::starting()), 1u);
}

TEST(CorvSidecarSupervisor, ARefusedWriteKeepsTheNewPhraseUntilTheStoreTakesIt) {
    SupervisorFixture fixture;
    fixture.store->savesToRefuse = 2;
    runCorv(fixture.supervisor->start());
    ASSERT_TRUE(fixture.recorder.waitForOutcome().isAvailable());
    EXPECT_EQ(fixture.store->refusedSaves, 1);
    EXPECT_EQ(fixture.clock.waitForPendingTimer(), std::chrono::seconds(1));
    fixture.clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(fixture.clock.waitForPendingTimer(), std::chrono::seconds(2));
    fixture.clock.advance(std::chrono::seconds(2));
    {
        std::unique_lock guard(fixture.store->mutex);
        fixture.store->changed.wait(guard, [&] { return fixture.store->phrase.has_value(); });
    }
    EXPECT_EQ(fixture.store->saves, 3);
    EXPECT_EQ(fixture.authorizations->size(), 1u);
}

TEST(CorvSidecarSupervisor, FinalFailuresEndTheLoopWithoutARelaunch) {
    struct Case {
        const char* name;
        std::string body;
        Reason reason;
        int controlPlanes;
    };
    const Case cases[] = {
        {"account in use", standInWith("--account-in-use"), Reason::dataDirInUse, 1},
        // The phrase would go there: no request at all.
        {"announced address not loopback", "echo LISTENING 10.1.2.3:8080; exec sleep 60", Reason::launchFailed, 0},
        {"announced host name", "echo LISTENING localhost.example:8080; exec sleep 60", Reason::launchFailed, 0},
        {"no program", "", Reason::launchFailed, 0},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        std::unique_ptr<SupervisorFixture> fixture;
        if (item.body.empty()) {
            fixture = std::make_unique<SupervisorFixture>("exit 0");
            std::filesystem::remove(fixture->directory / "server");
        } else {
            fixture = std::make_unique<SupervisorFixture>(item.body);
        }
        runCorv(fixture->supervisor->start());
        EXPECT_EQ(fixture->recorder.waitForOutcome(), CorvSidecarAvailability::unavailable(item.reason));
        EXPECT_EQ(fixture->controlPlanes.load(), item.controlPlanes);
        EXPECT_EQ(fixture->store->saves, 0);
        EXPECT_EQ(fixture->recorder.count(CorvSidecarAvailability::starting()), 1u);
        EXPECT_EQ(serverProcessUsing(fixture->dataFolder()), 0);
    }
}

TEST(CorvSidecarSupervisor, AKilledServerIsRelaunchedAfterOneSecond) {
    SupervisorFixture fixture;
    runCorv(fixture.supervisor->start());
    ASSERT_TRUE(fixture.recorder.waitForOutcome().isAvailable());
    const pid_t first = serverProcessUsing(fixture.dataFolder());
    ASSERT_GT(first, 0);
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    EXPECT_EQ(fixture.recorder.waitForOutcome(2), CorvSidecarAvailability::unavailable(Reason::crashed));
    EXPECT_EQ(fixture.clock.waitForPendingTimer(), std::chrono::seconds(1));
    fixture.clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(fixture.recorder.waitForOutcome(3).isAvailable());
    const pid_t second = serverProcessUsing(fixture.dataFolder());
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    // The account was made once; the relaunched server still holds it.
    EXPECT_EQ(fixture.authorizations->size(), 1u);
}

TEST(CorvSidecarSupervisor, ServersEndingDuringStartUpAreRelaunchedAfterGrowingDelays) {
    const auto bootBudget = std::chrono::seconds(600);
    SupervisorFixture fixture("exit 3", bootBudget);
    runCorv(fixture.supervisor->start());
    const std::vector<Clock::Duration> expected{std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(5),
                                                std::chrono::seconds(15), std::chrono::seconds(30), std::chrono::seconds(30)};
    std::vector<Clock::Duration> waited;
    for (std::size_t attempt = 1; attempt <= expected.size(); ++attempt) {
        EXPECT_EQ(fixture.recorder.waitForOutcome(attempt), CorvSidecarAvailability::unavailable(Reason::exitedDuringBoot));
        waited.push_back(fixture.clock.waitForPendingTimer(bootBudget));
        fixture.clock.advance(waited.back());
        fixture.recorder.waitFor(CorvSidecarAvailability::starting(), attempt + 1);
    }
    EXPECT_EQ(waited, expected);
}

TEST(CorvSidecarSupervisor, AServerThatNeverAnnouncesTimesOutAndIsStopped) {
    SupervisorFixture fixture(standInWith("--no-announcement"));
    runCorv(fixture.supervisor->start());
    EXPECT_EQ(fixture.clock.waitForPendingTimer(), CorvBootHandshake::listeningBudget);
    ASSERT_GT(serverProcessUsing(fixture.dataFolder()), 0);
    fixture.clock.advance(CorvBootHandshake::listeningBudget);
    EXPECT_EQ(fixture.recorder.waitForOutcome(), CorvSidecarAvailability::unavailable(Reason::bootTimeout));
    EXPECT_EQ(serverProcessUsing(fixture.dataFolder()), 0);
    EXPECT_EQ(fixture.clock.waitForPendingTimer(CorvBootHandshake::listeningBudget), std::chrono::seconds(1));
}

TEST(CorvSidecarSupervisor, StopDuringABackOffEndsItWithoutAnotherLaunch) {
    SupervisorFixture fixture("exit 3");
    runCorv(fixture.supervisor->start());
    EXPECT_EQ(fixture.recorder.waitForOutcome(), CorvSidecarAvailability::unavailable(Reason::exitedDuringBoot));
    fixture.clock.waitForPendingTimer(CorvBootHandshake::listeningBudget);
    runCorv(fixture.supervisor->stop());
    EXPECT_EQ(fixture.recorder.values().back(), CorvSidecarAvailability::down());
    EXPECT_EQ(fixture.recorder.count(CorvSidecarAvailability::starting()), 1u);
}

TEST(CorvSidecarSupervisor, EmergencyTerminationSignalsTheServerAtOnce) {
    SupervisorFixture fixture;
    fixture.supervisor->emergencyTerminate();  // nothing launched: nothing happens
    runCorv(fixture.supervisor->start());
    ASSERT_TRUE(fixture.recorder.waitForOutcome().isAvailable());
    fixture.supervisor->emergencyTerminate();
    EXPECT_EQ(fixture.recorder.waitForOutcome(2), CorvSidecarAvailability::unavailable(Reason::crashed));
}

}  // namespace
}  // namespace tandrel
