// The controller's ChatGPT account actions, over a real settings file and the loopback identity
// provider.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "ApplicationTestSupport.hpp"
#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "IdentityProviderStandIn.hpp"
#include "Support/SignInTestSupport.hpp"
#include "TandrelApp/AppShell/XDGAutostartLaunchAtLoginManager.hpp"
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Credentials/MemorySecureCredentialStore.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::launch;
using testing::pumpUntil;

class ChatGPTAccountActionTest : public ::testing::Test {
protected:
    ChatGPTAccountActionTest()
    {
        testing::offscreenApplication();
        ChatGPTAuthManager::Dependencies dependencies;
        dependencies.tokenFileURL = root / "chatgpt-auth.json";
        dependencies.credentialStore = credentials;
        dependencies.callbackPort = testing::freeLoopbackPort();
        dependencies.provider.issuerBaseURL = provider.baseURL();
        dependencies.browserOpener = [this](const std::string& url) {
            openedURLs.push_back(url);
            if (followBrowser) {
                browser.open(url);
            }
        };
        AppStartupDependencies startup;
        startup.chatGPTAuth = ChatGPTAuthManager::create(main, clock, std::move(dependencies));
        controller = std::make_unique<AppController>(AppIdentity::current(), main, clock, configStore, launchAtLogin, store,
                                                     std::move(startup));
    }
    ~ChatGPTAccountActionTest() override
    {
        controller.reset();
        fs::remove_all(root);
    }

    static fs::path freshRoot()
    {
        const fs::path path = fs::temp_directory_path() / ("tandrel-chatgpt-" + std::to_string(::getpid()) + "-" +
                                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path);
        fs::create_directories(path);
        return path;
    }

    std::optional<std::string> run(Task<std::optional<std::string>> action)
    {
        const auto outcome = launch(main, std::move(action));
        EXPECT_TRUE(pumpUntil(main, [&] { return outcome->done; }));
        EXPECT_FALSE(outcome->error);
        return outcome->value.value_or(std::optional<std::string>("(not finished)"));
    }

    void selectSummaryBackend(const std::string& backend)
    {
        ASSERT_TRUE(controller->updateConfig([&](AppConfig& config) { config.meetingSummaryBackend = backend; }));
    }

    AppConfig saved() { return ConfigStore(root / "config.json", credentials).load(); }

    fs::path root = freshRoot();
    std::shared_ptr<MemorySecureCredentialStore> credentials = std::make_shared<MemorySecureCredentialStore>();
    ConfigStore configStore{root / "config.json", credentials};
    XDGAutostartLaunchAtLoginManager launchAtLogin{root / "autostart", "com.pavik.velloro", "Velloro", "/usr/bin/true"};
    ManualExecutor main;
    // Whole seconds, so that expiry instants computed from it are exact.
    ManualClock clock{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
    DictationStore store{root / "recorder.db"};
    testing::IdentityProviderStandIn provider;
    bool followBrowser = true;
    std::vector<std::string> openedURLs;
    testing::FollowingBrowser browser;
    std::unique_ptr<AppController> controller;
};

TEST_F(ChatGPTAccountActionTest, SignInSelectsChatGPTAndPublishesTheAccount)
{
    selectSummaryBackend("openai");
    ASSERT_TRUE(controller->updateConfig([](AppConfig& config) { config.meetingCleanupModel = "cleanup"; }));
    EXPECT_FALSE(controller->appState().isChatGPTAuthenticated());
    EXPECT_EQ(run(controller->signInWithChatGPT()), std::nullopt);
    EXPECT_TRUE(controller->appState().isChatGPTAuthenticated());
    EXPECT_FALSE(controller->appState().isChatGPTCredentialCleanupPending());
    EXPECT_EQ(saved().meetingSummaryBackend, "chatgpt");
    EXPECT_EQ(saved().meetingCleanupModel, "");
    EXPECT_EQ(saved().onboardingSummaryChoice, "chatgpt");

    // Signed in with ChatGPT already selected: still none.
    EXPECT_EQ(run(controller->signInWithChatGPT()), std::nullopt);
}

TEST_F(ChatGPTAccountActionTest, SignOutReplacesChatGPTByOpenAIAndLeavesOtherBackends)
{
    ASSERT_EQ(run(controller->signInWithChatGPT()), std::nullopt);
    EXPECT_EQ(run(controller->signOutChatGPT()), std::nullopt);
    EXPECT_FALSE(controller->appState().isChatGPTAuthenticated());
    EXPECT_EQ(saved().meetingSummaryBackend, "openai");

    selectSummaryBackend("ollama");
    EXPECT_EQ(run(controller->signOutChatGPT()), std::nullopt);
    EXPECT_EQ(saved().meetingSummaryBackend, "ollama");
}

TEST_F(ChatGPTAccountActionTest, QuittingRefusesTheActionsAndKeepsTheSelection)
{
    selectSummaryBackend("openai");
    controller->appState().setIsTerminationAdmissionSealed(true);
    EXPECT_EQ(run(controller->signInWithChatGPT()), "ChatGPT is unavailable while Velloro is quitting.");
    EXPECT_EQ(run(controller->signOutChatGPT()), "ChatGPT is unavailable while Velloro is quitting.");
    EXPECT_TRUE(openedURLs.empty());
    controller->appState().setIsTerminationAdmissionSealed(false);

    // A sign-in that completes once quitting has begun does not select ChatGPT.
    followBrowser = false;
    const auto signingIn = launch(main, controller->signInWithChatGPT());
    ASSERT_TRUE(pumpUntil(main, [&] { return openedURLs.size() == 1; }));
    controller->appState().setIsTerminationAdmissionSealed(true);
    browser.open(openedURLs.front());
    ASSERT_TRUE(pumpUntil(main, [&] { return signingIn->done; }));
    EXPECT_EQ(signingIn->value, std::optional<std::optional<std::string>>("ChatGPT connection completed while Velloro was quitting."));
    EXPECT_EQ(saved().meetingSummaryBackend, "openai");
}

TEST_F(ChatGPTAccountActionTest, AFailedSignInIsLoggedAndReturnsTheErrorText)
{
    selectSummaryBackend("openai");
    provider.tokenStatusOverride = 500;
    testing::StandardErrorCapture capture;
    EXPECT_EQ(run(controller->signInWithChatGPT()), "Token exchange failed (status 500). Try signing in again.");
    EXPECT_NE(capture.finish().find("chatgpt_sign_in_failed"), std::string::npos);
    EXPECT_EQ(saved().meetingSummaryBackend, "openai");
}

}  // namespace
}  // namespace tandrel
