#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "Concurrency/ManualExecutor.hpp"
#include "Concurrency/SystemClock.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Support/CorvServerStandInProcess.hpp"
#include "TandrelApp/Credentials/MemorySecureCredentialStore.hpp"
#include "TandrelApp/KnowledgeBase/CorvIntegration.hpp"
#include "TandrelApp/KnowledgeBase/CorvMnemonicCredentialStore.hpp"
#include "TandrelCore/Foundation/ISO8601DateText.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;

std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Our own children that run the stand-in (the kernel keeps 15 bytes of the program's name).
std::vector<pid_t> standInChildren() {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string stat = fileText(entry.path() / "stat");
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) {
            continue;
        }
        const pid_t parent = static_cast<pid_t>(std::atol(stat.c_str() + stat.find(' ', close + 3) + 1));
        if (parent == ::getpid() && stat.substr(open + 1, close - open - 1) == "corv-server-sta" && stat[close + 2] != 'Z') {
            found.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return found;
}

// Runs the main executor's work until `done`, checking it after each job and between waits.
bool runMainUntil(ManualExecutor& main, const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        if (!main.runOne()) {
            std::this_thread::sleep_for(5ms);
        }
    }
    return true;
}

CorvProjectableMeeting finishedMeeting(int id) {
    CorvProjectableMeeting meeting;
    meeting.externalId = "velloro-meeting-" + std::to_string(id);
    meeting.title = "Meeting " + std::to_string(id);
    meeting.startedAt = parseISO8601("2026-03-04T09:15:00Z");
    meeting.status = "completed";
    meeting.transcriptMarkdown = "We agreed.";
    return meeting;
}

// The integration on a manual main thread, its settings and library in memory.
struct IntegrationFixture {
    explicit IntegrationFixture(std::map<std::string, std::string> environment = {{"TANDREL_CORV_BINARY", TANDREL_CORV_STAND_IN}})
        : integration({.main = main,
                       .clock = SystemClock::shared(),
                       .processEnvironment = std::move(environment),
                       .bundledBinary = std::nullopt,
                       .mnemonicStore = [this] { return std::make_shared<CorvMnemonicCredentialStore>(keyring); }}) {}

    CorvIntegration::Inputs inputs(std::string address = "") {
        CorvIntegration::Inputs inputs;
        inputs.enabled = true;
        inputs.serverAddress = std::move(address);
        inputs.supportDirectory = support.path();
        inputs.loadCompletedMeetings = [this] { return meetingsTask(meetings); };
        inputs.persistedSpaceId = [this] { return spaceId; };
        inputs.saveSpaceId = [this](const std::string& id) {
            spaceId = id;
            ++saves;
        };
        return inputs;
    }
    static Task<std::vector<CorvProjectableMeeting>> meetingsTask(std::vector<CorvProjectableMeeting> meetings) { co_return meetings; }

    std::string baseURL() const {
        const std::string& phase = integration.phaseDescription();
        return phase.starts_with("serving at ") ? phase.substr(11) : "";
    }

    ManualExecutor main;
    testing::TemporaryDirectory support;
    std::shared_ptr<MemorySecureCredentialStore> keyring = std::make_shared<MemorySecureCredentialStore>();
    std::vector<CorvProjectableMeeting> meetings;
    std::optional<std::string> spaceId;
    int saves = 0;
    CorvIntegration integration;
};

// The events of the integration's families, in order.
std::vector<std::string> corvEvents(const std::string& log) {
    std::vector<std::string> events;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find("] corv_");
        if (at != std::string::npos) {
            events.push_back(line.substr(at + 2));
        }
    }
    return events;
}

TEST(CorvIntegration, SettingsThatStartNoServerSayWhyOnce) {
    struct Case {
        const char* name;
        bool enabled;
        std::string address;
        std::string phase;
        std::string event;
    };
    const std::vector<Case> cases = {
        {"sync off", false, "", "off (corv_sync_enabled is false)", "corv_integration_disabled"},
        {"an FTP address", true, "ftp://127.0.0.1:21", "invalid server address", "corv_integration_invalid_address"},
        {"no server program", true, " \t", "unavailable (no bundled binary; set TANDREL_CORV_BINARY for dev)",
         "corv_integration_no_binary"},
    };
    for (const Case& c : cases) {
        IntegrationFixture kb(std::map<std::string, std::string>{{"TANDREL_CORV_BINARY", "/nonexistent/corv"}});
        auto inputs = kb.inputs(c.address);
        inputs.enabled = c.enabled;
        testing::StandardErrorCapture capture;
        kb.integration.start(inputs);
        kb.main.runUntilIdle();
        const auto events = corvEvents(capture.finish());
        EXPECT_EQ(kb.integration.phaseDescription(), c.phase) << c.name;
        ASSERT_FALSE(events.empty()) << c.name;
        EXPECT_EQ(events.back(), c.event) << c.name;
        EXPECT_TRUE(standInChildren().empty()) << c.name;
        kb.integration.beginShutdown();
        EXPECT_EQ(kb.integration.phaseDescription(), "off") << c.name;
    }
}

TEST(CorvIntegration, OurOwnServerServesIsSignedInOnceAndReceivesEveryFinishedMeetingThenEndsOnShutdown) {
    IntegrationFixture kb;
    kb.meetings = {finishedMeeting(3), finishedMeeting(2), finishedMeeting(1)};
    testing::StandardErrorCapture capture;
    kb.integration.start(kb.inputs());
    // A second start changes nothing.
    kb.integration.start(kb.inputs("127.0.0.1:1"));
    ASSERT_TRUE(runMainUntil(kb.main, [&] { return kb.saves == 1 && !kb.baseURL().empty(); })) << kb.integration.phaseDescription();
    ASSERT_TRUE(runMainUntil(kb.main, [&] {
        const auto events = corvEvents(capture.sofar());
        return !events.empty() && events.back() == "corv_projection_sweep_done";
    }));
    const std::string log = capture.finish();
    EXPECT_EQ(corvEvents(log), (std::vector<std::string>{"corv_integration_own_sidecar_mode", "corv_sidecar_down", "corv_sidecar_starting",
                                                         "corv_sidecar_serving", "corv_projection_sweep_begin", "corv_projection_sweep_done"}))
        << log;
    EXPECT_TRUE(kb.baseURL().starts_with("http://127.0.0.1:"));

    // The folder beside the library holds the configuration, private to the user.
    EXPECT_EQ(std::filesystem::status(kb.support / "corv").permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
    EXPECT_EQ(fileText(kb.support / "corv" / "config.yaml"),
              "# Written by Velloro on every sidecar launch \u2014 do not edit by hand.\nlisten:\n  addr: 127.0.0.1:0\nwebUI:\n  enabled: false\np2p:\n  enabled: false\nindex:\n  enabled: true\n  embedder: none\n");
    // The new account's phrase is in the keyring.
    EXPECT_TRUE(kb.keyring->read(SecureCredentialAccount::corvAccountMnemonic).has_value());

    const auto store = nlohmann::json::parse(platform::HttpClient::send(platform::HttpRequest(kb.baseURL() + "/stand-in/store")).body);
    ASSERT_EQ(store["spaces"].size(), 1u);
    EXPECT_EQ(store["spaces"][*kb.spaceId]["info"]["name"], "Velloro");
    EXPECT_EQ(store["spaces"][*kb.spaceId]["objects"].size(), 3u);

    const auto children = standInChildren();
    ASSERT_EQ(children.size(), 1u);
    kb.integration.beginShutdown();
    EXPECT_EQ(kb.integration.phaseDescription(), "off");
    // SIGTERM went out at once: the stand-in ends before the main thread runs anything more.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!standInChildren().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(standInChildren().empty());
    // The orderly stop goes on on the main thread; it ends before the main thread does.
    EXPECT_TRUE(runMainUntil(kb.main, [&] { return kb.integration.isStopSettled(); }));
}

TEST(CorvIntegration, AnAttachedServerIsAskedForItsHealthOnceAndReceivesNoSweep) {
    // The stand-in inherits the captured standard error and holds it open while it runs.
    testing::StandardErrorCapture capture;
    testing::CorvServerStandInProcess server;
    IntegrationFixture kb;
    kb.meetings = {finishedMeeting(1)};
    kb.integration.start(kb.inputs("  " + server.baseURL() + "/ \n"));
    EXPECT_EQ(kb.integration.phaseDescription(), "attaching to " + server.baseURL());
    ASSERT_TRUE(runMainUntil(kb.main, [&] { return !kb.integration.phaseDescription().starts_with("attaching"); }));
    EXPECT_EQ(kb.integration.phaseDescription(), "attached to " + server.baseURL());
    kb.main.runUntilIdle();
    EXPECT_EQ(corvEvents(capture.finish()), (std::vector<std::string>{"corv_integration_attach_mode", "corv_integration_attached"}));
    EXPECT_EQ(server.requests(), std::vector<std::string>{"GET /v1/health"});
    EXPECT_EQ(kb.saves, 0);
    EXPECT_EQ(standInChildren().size(), 1u) << "the attached integration launched a server of its own";

    // A server that is not there.
    IntegrationFixture nowhere;
    nowhere.integration.start(nowhere.inputs("127.0.0.1:1"));
    ASSERT_TRUE(runMainUntil(nowhere.main, [&] { return !nowhere.integration.phaseDescription().starts_with("attaching"); }));
    EXPECT_EQ(nowhere.integration.phaseDescription(), "attach failed (server not reachable)");
}

}  // namespace
}  // namespace tandrel
