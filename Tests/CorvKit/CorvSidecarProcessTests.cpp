#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <thread>

#include "Concurrency/SystemClock.hpp"
#include "CorvKit/CorvSidecarProcess.hpp"
#include "Support/CorvSidecarTestSupport.hpp"
#include "Support/CorvTaskRun.hpp"
#include "TandrelCore/Support/ScopedEnvironmentVariable.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

using testing::runCorv;

struct SidecarProcessFixture {
    testing::TemporaryDirectory directory;
    testing::WatchedClock clock;

    std::shared_ptr<CorvSidecarProcess> launch(const std::string& body, const std::map<std::string, std::string>& environment = {}) {
        const auto script = testing::writeSidecarScript(directory.path(), "server", body);
        auto process = CorvSidecarProcess::make(CorvSidecarLaunchPlan{script, directory / "corv", directory / "corv" / "config.yaml"}, environment, clock);
        process->start();
        return process;
    }
};

// Whether the process is gone (a zombie counts as gone: it can no longer do anything).
bool processHasEnded(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content;
    std::getline(stat, content);
    const auto close = content.rfind(')');
    return content.empty() || (close != std::string::npos && content.size() > close + 2 && content[close + 2] == 'Z');
}

// A killed process ends a moment after the signal: waits for that, for a minute at most.
bool processEnds(pid_t pid) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!processHasEnded(pid)) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

TEST(CorvSidecarProcess, ReadsTheAnnouncementHoweverItArrives) {
    struct Case {
        const char* name;
        const char* body;
        const char* address;
    };
    const Case cases[] = {
        {"split across writes", "printf 'LISTEN'; sleep 0.2; printf 'ING 127.0.0.1:5301\\n'; exec sleep 30", "127.0.0.1:5301"},
        {"blanks around", "printf '  LISTENING \\t 127.0.0.1:5302  \\n'; exec sleep 30", "127.0.0.1:5302"},
        {"after other lines and a bare word", "echo booting; echo LISTENING; echo 'LISTENING   '; echo 'x LISTENING 1.2.3.4:1'; "
                                              "echo LISTENING 127.0.0.1:5303; echo LISTENING 127.0.0.1:9; exec sleep 30",
         "127.0.0.1:5303"},
        {"last line without a line feed before the exit", "printf 'LISTENING 127.0.0.1:5304'", "127.0.0.1:5304"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        SidecarProcessFixture fixture;
        auto process = fixture.launch(item.body);
        EXPECT_EQ(runCorv(process->waitForListeningAddress(std::chrono::seconds(30))), item.address);
        // Asked again after the announcement: at once.
        EXPECT_EQ(runCorv(process->waitForListeningAddress(std::chrono::seconds(30))), item.address);
        runCorv(process->terminateWithEscalation(std::chrono::seconds(15)));
    }
}

TEST(CorvSidecarProcess, AnExitBeforeTheAnnouncementFailsEveryWaiterWithItsStatus) {
    SidecarProcessFixture fixture;
    auto process = fixture.launch("echo starting; exit 3");
    try {
        runCorv(process->waitForListeningAddress(std::chrono::seconds(30)));
        FAIL() << "no address was announced";
    } catch (const CorvSidecarProcessError& error) {
        EXPECT_EQ(error.kind(), CorvSidecarProcessError::Kind::exitedDuringBoot);
        EXPECT_NE(error.description().find("status 3"), std::string::npos);
    }
    EXPECT_EQ(runCorv(process->waitForExit()), 3);
    EXPECT_THROW(runCorv(process->waitForListeningAddress(std::chrono::seconds(30))), CorvSidecarProcessError);
}

TEST(CorvSidecarProcess, TwoWaitersBothTimeOutWhenTheBudgetEnds) {
    SidecarProcessFixture fixture;
    auto process = fixture.launch("exec sleep 60");
    auto first = process->waitForListeningAddress(std::chrono::seconds(30));
    auto second = process->waitForListeningAddress(std::chrono::seconds(30));
    first.start(BackgroundPool::shared());
    second.start(BackgroundPool::shared());
    fixture.clock.waitForPendingTimers(2);
    fixture.clock.advance(std::chrono::seconds(30));
    for (auto* wait : {&first, &second}) {
        try {
            runCorv(*wait);
            FAIL() << "the budget ended";
        } catch (const CorvSidecarProcessError& error) {
            EXPECT_EQ(error.kind(), CorvSidecarProcessError::Kind::bootTimeout);
        }
    }
    EXPECT_TRUE(process->isRunning());
    runCorv(process->terminateWithEscalation(std::chrono::seconds(15)));
}

TEST(CorvSidecarProcess, KeepsTheLastTwentyLines) {
    SidecarProcessFixture fixture;
    auto process = fixture.launch("seq 1 25");
    runCorv(process->waitForExit());
    std::vector<std::string> expected;
    for (int line = 6; line <= 25; ++line) {
        expected.push_back(std::to_string(line));
    }
    EXPECT_EQ(process->recentOutputTail(), expected);
}

TEST(CorvSidecarProcess, TheChildGetsNoApiKeysButTheGivenVariables) {
    testing::ScopedEnvironmentVariable openAI("OPENAI_API_KEY", "sk-secret");
    testing::ScopedEnvironmentVariable openRouter("OPENROUTER_API_KEY", "or-secret");
    testing::ScopedEnvironmentVariable other("TANDREL_SIDECAR_TEST_VALUE", "kept");
    SidecarProcessFixture fixture;
    auto process = fixture.launch("echo \"${OPENAI_API_KEY-unset} ${OPENROUTER_API_KEY-unset} ${TANDREL_SIDECAR_TEST_VALUE} ${EXTRA}\"",
                                  {{"EXTRA", "added"}});
    runCorv(process->waitForExit());
    EXPECT_EQ(process->recentOutputTail(), std::vector<std::string>{"unset unset kept added"});
}

TEST(CorvSidecarProcess, AChildIgnoringTerminationIsKilledWithWhatItStartedAfterTheGracePeriod) {
    SidecarProcessFixture fixture;
    auto process = fixture.launch("trap '' TERM; sleep 300 & echo \"LISTENING 127.0.0.1:1 $!\"; wait");
    const std::string announced = runCorv(process->waitForListeningAddress(std::chrono::seconds(30)));
    ASSERT_FALSE(announced.empty());
    const std::string tail = process->recentOutputTail().back();
    const pid_t grandchild = std::stoi(tail.substr(tail.rfind(' ') + 1));
    const pid_t child = process->processIdentifier();

    auto stopping = process->terminateWithEscalation(std::chrono::seconds(15));
    stopping.start(BackgroundPool::shared());
    EXPECT_EQ(fixture.clock.waitForPendingTimer(), std::chrono::seconds(15));
    EXPECT_TRUE(process->isRunning());
    fixture.clock.advance(std::chrono::seconds(15));
    EXPECT_EQ(runCorv(stopping), SIGKILL);
    EXPECT_TRUE(processHasEnded(child));
    // The grandchild was killed with the group before the leader was reaped.
    EXPECT_TRUE(processEnds(grandchild));
}

TEST(CorvSidecarProcess, AFailedLaunchSignalsNothingAndAnswersItsWaitsAtOnce) {
    testing::TemporaryDirectory directory;
    testing::WatchedClock clock;
    auto process = CorvSidecarProcess::make(CorvSidecarLaunchPlan{directory / "missing", directory / "corv", directory / "corv" / "config.yaml"}, {}, clock);
    try {
        process->start();
        FAIL() << "there is no program";
    } catch (const CorvSidecarProcessError& error) {
        EXPECT_EQ(error.kind(), CorvSidecarProcessError::Kind::launchFailed);
    }
    EXPECT_EQ(process->processIdentifier(), 0);
    process->terminate();
    process->forceKill();
    EXPECT_EQ(runCorv(process->waitForExit()), CorvSidecarProcess::launchFailedExitCode);
    EXPECT_EQ(runCorv(process->terminateWithEscalation(std::chrono::seconds(15))), CorvSidecarProcess::launchFailedExitCode);
}

}  // namespace
}  // namespace tandrel
