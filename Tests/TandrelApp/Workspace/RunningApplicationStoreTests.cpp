#include "TandrelApp/Workspace/RunningApplicationStore.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <map>
#include <mutex>
#include <thread>

#include "Concurrency/ManualExecutor.hpp"
#include "Platform/Process/RunningProcesses.hpp"
#include "TandrelApp/Workspace/LinuxWorkspaceService.hpp"

extern char** environ;

namespace tandrel {
namespace {

class FakeWorkspace final : public WorkspaceService {
public:
    std::vector<WorkspaceApplication> runningApplications() override { return applications; }
    std::optional<WorkspaceApplication> frontmostApplication() override { return front; }
    ObserverToken addObserver(std::function<void()> changed) override {
        observers[next] = std::move(changed);
        return next++;
    }
    void removeObserver(ObserverToken token) override { observers.erase(token); }
    void notify() {
        for (auto& [token, observer] : observers) {
            observer();
        }
    }

    std::vector<WorkspaceApplication> applications;
    std::optional<WorkspaceApplication> front;
    std::map<ObserverToken, std::function<void()>> observers;
    ObserverToken next = 1;
};

TEST(RunningApplicationStore, ListsApplicationsWithNamesAndTheFrontmostAfterEachNotification) {
    FakeWorkspace workspace;
    ManualExecutor main;
    const WorkspaceApplication zoom{"us.zoom.xos", "Zoom", 10, true};
    workspace.applications = {zoom, {std::nullopt, "kworker", 11, false}, {"com.google.Chrome", std::nullopt, 12, false},
                              {"org.example.Tool", std::nullopt, 13, false}};
    workspace.front = zoom;
    auto store = RunningApplicationStore::make(workspace, main);
    std::vector<MeetingDetectionTrigger> triggers;
    store->onChanged = [&](MeetingDetectionTrigger trigger) { triggers.push_back(trigger); };

    store->start();
    store->start();  // registered once
    EXPECT_EQ(workspace.observers.size(), 1u);
    EXPECT_TRUE(triggers.empty());  // the first refresh is silent
    const auto& apps = store->runningApps();
    ASSERT_EQ(apps.size(), 3u);  // the process without a bundle identifier is not an application
    EXPECT_EQ(apps[0], (RunningAppSnapshot{"us.zoom.xos", "Zoom", 10, true}));
    EXPECT_EQ(apps[1].appName, "Chrome");  // the browser table's name
    EXPECT_EQ(apps[2].appName, "org.example.Tool");
    EXPECT_EQ(store->foregroundBundleID(), "us.zoom.xos");

    workspace.applications.resize(1);
    workspace.front.reset();
    workspace.notify();
    EXPECT_EQ(store->runningApps().size(), 3u);  // handled on the main thread, not yet
    main.runUntilIdle();
    EXPECT_EQ(triggers, std::vector<MeetingDetectionTrigger>{MeetingDetectionTrigger::workspaceActivated});
    EXPECT_EQ(store->runningApps().size(), 1u);
    EXPECT_EQ(store->foregroundBundleID(), std::nullopt);
}

TEST(RunningApplicationStore, StopForgetsEverythingAndLateNotificationsDoNothing) {
    FakeWorkspace workspace;
    ManualExecutor main;
    workspace.applications = {{"us.zoom.xos", "Zoom", 10, true}};
    workspace.front = workspace.applications[0];
    auto store = RunningApplicationStore::make(workspace, main);
    int changes = 0;
    store->onChanged = [&](MeetingDetectionTrigger) { ++changes; };
    store->start();
    auto observer = workspace.observers.begin()->second;
    store->stop();
    EXPECT_TRUE(workspace.observers.empty());
    EXPECT_TRUE(store->runningApps().empty());
    EXPECT_EQ(store->foregroundBundleID(), std::nullopt);  // although Zoom is still in front
    observer();
    main.runUntilIdle();
    EXPECT_EQ(changes, 0);

    store->start();
    observer = workspace.observers.begin()->second;
    store.reset();
    observer();  // the store is gone
    main.runUntilIdle();
    EXPECT_EQ(changes, 0);
}

TEST(LinuxWorkspace, AProcessLaunchedFromADesktopEntryIsNamedByIt) {
    std::vector<std::string> variables{"GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/org.example.Meeting.desktop"};
    std::vector<char*> environment;
    for (auto& variable : variables) {
        environment.push_back(variable.data());
    }
    environment.push_back(nullptr);
    char program[] = "/bin/sleep";
    char seconds[] = "5";
    char* arguments[] = {program, seconds, nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, program, nullptr, nullptr, arguments, environment.data()), 0);

    std::optional<platform::RunningProcess> found;
    for (int attempt = 0; attempt < 100 && !found; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const auto& process : platform::runningProcessesOfThisUser()) {
            if (process.processID == child && process.programName == "sleep") {
                found = process;
            }
        }
    }
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->desktopID, "org.example.Meeting");
    EXPECT_EQ(LinuxWorkspaceService::ownApplicationID(*found), "org.example.Meeting");
    EXPECT_EQ(LinuxWorkspaceService::ownApplicationID({1, "zoom", "us.zoom.Zoom", "zoom"}), "us.zoom.Zoom");
    EXPECT_EQ(LinuxWorkspaceService::ownApplicationID({1, "bash", std::nullopt, std::nullopt}), std::nullopt);
}

}  // namespace
}  // namespace tandrel
