// The controller's consent withdrawals over a real settings file whose saves can be made to fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "ApplicationTestSupport.hpp"
#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/AppShell/XDGAutostartLaunchAtLoginManager.hpp"
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Credentials/MemorySecureCredentialStore.hpp"
#include "TandrelApp/Privacy/EgressConsentPolicy.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

class EgressConsentControllerTest : public ::testing::Test {
protected:
    EgressConsentControllerTest()
    {
        testing::offscreenApplication();
        AppConfig config;
        config.meetingSummaryBackend = "openai";
        config.meetingTranscriptEgressConsent = EgressConsentPolicy::meetingConsentRecord(config, {EgressDataClass::meetingTranscript});
        config.enableScreenContext = true;
        config.meetingVisualContextEgressConsent = EgressConsentPolicy::meetingConsentRecord(config, {EgressDataClass::meetingVisualContext});
        configStore.save(config);
        controller = std::make_unique<AppController>(AppIdentity::current(), main, clock, configStore, launchAtLogin, store);
        controller->setRecorderWarningPresenter([this](const std::string& message, const std::string&, std::chrono::milliseconds) {
            warnings.push_back(message);
        });
    }

    AppConfig reloaded() { return ConfigStore(root.path() / "config.json", credentials).load(); }

    tandrel::testing::TemporaryDirectory root;
    std::shared_ptr<MemorySecureCredentialStore> credentials = std::make_shared<MemorySecureCredentialStore>();
    bool failSaves = false;
    ConfigStore configStore{root.path() / "config.json", credentials, [this] {
                                if (failSaves) {
                                    throw std::runtime_error("the settings folder cannot be written");
                                }
                            }};
    XDGAutostartLaunchAtLoginManager launchAtLogin{root.path() / "autostart", "com.pavik.velloro", "Velloro", "/usr/bin/true"};
    ManualExecutor main;
    ManualClock clock;
    DictationStore store{root.path() / "recorder.db"};
    std::unique_ptr<AppController> controller;
    std::vector<std::string> warnings;
};

TEST_F(EgressConsentControllerTest, AWithdrawalThatCannotBeSavedHoldsNowAndAtTheNextLoad)
{
    ASSERT_TRUE(EgressConsentPolicy::meetingTranscriptAuthorized(controller->config()));
    failSaves = true;
    controller->setMeetingTranscriptSharingEnabled(false);
    EXPECT_FALSE(controller->config().meetingTranscriptEgressConsent);
    EXPECT_FALSE(controller->appState().config().meetingTranscriptEgressConsent);
    EXPECT_FALSE(EgressConsentPolicy::meetingTranscriptAuthorized(controller->config()));
    // The file still holds the grant; the recorded revocation removes it at every load.
    EXPECT_FALSE(reloaded().meetingTranscriptEgressConsent);
    EXPECT_TRUE(warnings.empty());

    // The screen-context variant withdraws both the capture and the visual-context grant.
    controller->applyFailClosedEgressMutation(EgressRevocationTarget::screenContext, [](AppConfig& config) {
        config.enableScreenContext = false;
        config.meetingVisualContextEgressConsent.reset();
    });
    EXPECT_FALSE(controller->config().enableScreenContext);
    EXPECT_FALSE(controller->appState().config().meetingVisualContextEgressConsent);
    EXPECT_FALSE(reloaded().meetingVisualContextEgressConsent);
}

TEST_F(EgressConsentControllerTest, WhenEvenTheFallbackCannotBeWrittenTheRecorderSaysSo)
{
    failSaves = true;
    // A folder where the fallback record goes: no write can replace it, not even as root.
    std::filesystem::create_directories(root.path() / "config.json.egress-revoked" / "occupied");
    controller->setMeetingVisualContextSharingEnabled(false);
    EXPECT_FALSE(controller->config().meetingVisualContextEgressConsent);
    EXPECT_FALSE(controller->appState().config().meetingVisualContextEgressConsent);
    EXPECT_EQ(warnings, std::vector<std::string>{"Sharing is off for now, but the revocation could not be saved"});
}

}  // namespace
}  // namespace tandrel
