#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Concurrency/Latch.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/Privacy/EgressConsentCoordinator.hpp"
#include "TandrelApp/Privacy/EgressConsentPolicy.hpp"

namespace tandrel {
namespace {

// The controller's side, in memory: saves succeed unless told otherwise; questions wait for the
// test's answer.
class RecordingEnvironment final : public EgressConsentEnvironment {
public:
    AppConfig saved;
    AppConfig live;
    bool saveFails = false;
    bool fallbackFails = false;
    std::vector<EgressRevocationTarget> fallbacks;
    std::vector<std::string> warnings;
    std::vector<EgressConsentDisclosure> questions;
    std::shared_ptr<Latch<bool>> answer = std::make_shared<Latch<bool>>();
    int cancelledCommands = 0;
    int monitorConfigurations = 0;
    std::vector<bool> hotkeyUpdates;

    const AppConfig& config() const override { return live; }
    bool updateConfig(const std::function<void(AppConfig&)>& change) override {
        if (saveFails) {
            return false;
        }
        change(live);
        saved = live;
        return true;
    }
    void persistEgressRevocationFallback(EgressRevocationTarget target) override {
        if (fallbackFails) {
            throw std::runtime_error("read-only");
        }
        fallbacks.push_back(target);
    }
    void applyConfigInMemory(const std::function<void(AppConfig&)>& change) override { change(live); }
    void showRecorderWarning(const std::string& message, const std::string& icon, std::chrono::milliseconds duration) override {
        EXPECT_EQ(icon, "!");
        EXPECT_EQ(duration, std::chrono::milliseconds(2500));
        warnings.push_back(message);
    }
    Task<bool> confirm(EgressConsentDisclosure disclosure) override {
        questions.push_back(disclosure);
        auto latch = answer;
        co_return co_await latch->wait();
    }
    void cancelRunningComputerUseCommand() override { ++cancelledCommands; }
    void configureComputerUseHotkeyMonitor() override { ++monitorConfigurations; }
    ShortcutHotkeyUpdateResult updateComputerUseHotkeyEnabled(bool enabled) override {
        hotkeyUpdates.push_back(enabled);
        return ShortcutHotkeyUpdateResult::updated();
    }
};

struct Fixture {
    ManualExecutor main;
    RecordingEnvironment environment;
    std::shared_ptr<EgressConsentCoordinator> coordinator = std::make_shared<EgressConsentCoordinator>(environment, main);

    Fixture() {
        environment.live.meetingSummaryBackend = "openai";
        environment.saved = environment.live;
    }
    void answer(bool allowed) {
        main.runUntilIdle();
        environment.answer->resolve(allowed);
        main.runUntilIdle();
    }
};

TEST(EgressConsentCoordinator, AsksBeforeStoringAMeetingGrantForTheDestinationShown) {
    Fixture f;
    f.coordinator->setMeetingTranscriptSharingEnabled(true);
    f.answer(true);
    ASSERT_EQ(f.environment.questions.size(), 1u);
    EXPECT_EQ(f.environment.questions[0].title, "Share meeting content with OpenAI?");
    EXPECT_EQ(f.environment.questions[0].text,
              "Velloro will send meeting transcripts, titles, attendee names, existing notes, written notes, and summary template "
              "instructions to OpenAI at https://api.openai.com:443/v1/responses. Before each remote request, the on-device "
              "OpenAI Privacy Filter replaces detected identifiers. The filter can miss sensitive text and is not anonymization "
              "or a compliance guarantee. This approval applies only while that provider, destination, and API format remain "
              "unchanged.");
    EXPECT_EQ(f.environment.questions[0].allowButton, "Allow Sharing");
    EXPECT_TRUE(EgressConsentPolicy::meetingTranscriptAuthorized(f.environment.saved));
    EXPECT_TRUE(f.environment.warnings.empty());

    // Cancel changes nothing.
    Fixture cancelled;
    cancelled.coordinator->setMeetingVisualContextSharingEnabled(true);
    cancelled.answer(false);
    EXPECT_FALSE(cancelled.environment.saved.meetingVisualContextEgressConsent);

    // The backend changed while the question was open: nothing is stored.
    Fixture changed;
    changed.coordinator->setMeetingTranscriptSharingEnabled(true);
    changed.main.runUntilIdle();
    changed.environment.live.meetingSummaryBackend = "openrouter";
    changed.answer(true);
    EXPECT_FALSE(changed.environment.live.meetingTranscriptEgressConsent);
    EXPECT_EQ(changed.environment.warnings, std::vector<std::string>{"Could not save sharing permission"});

    // A local destination needs no consent and asks nothing.
    Fixture local;
    local.environment.live.meetingSummaryBackend = "ollama";
    local.coordinator->setMeetingTranscriptSharingEnabled(true);
    local.main.runUntilIdle();
    EXPECT_TRUE(local.environment.questions.empty());
}

TEST(EgressConsentCoordinator, AWithdrawalHoldsInMemoryWhenItCannotBeSaved) {
    struct Case {
        bool saveFails;
        bool fallbackFails;
        std::vector<EgressRevocationTarget> fallbacks;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {false, false, {}, {}},
        {true, false, {EgressRevocationTarget::meetingTranscript}, {}},
        {true, true, {}, {"Sharing is off for now, but the revocation could not be saved"}},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.environment.live.meetingTranscriptEgressConsent = EgressConsentPolicy::meetingConsentRecord(f.environment.live, {EgressDataClass::meetingTranscript});
        f.environment.saveFails = c.saveFails;
        f.environment.fallbackFails = c.fallbackFails;
        f.coordinator->setMeetingTranscriptSharingEnabled(false);
        EXPECT_FALSE(f.environment.live.meetingTranscriptEgressConsent) << c.saveFails << c.fallbackFails;
        EXPECT_EQ(f.environment.fallbacks, c.fallbacks);
        EXPECT_EQ(f.environment.warnings, c.warnings);
    }
}

TEST(EgressConsentCoordinator, ThePlannerGetsItsGrantOnlyWithConsentAndLosesItWithTheSwitch) {
    Fixture f;
    f.coordinator->setComputerUsePlannerEnabled(true);
    f.answer(true);
    ASSERT_EQ(f.environment.questions.size(), 1u);
    EXPECT_EQ(f.environment.questions[0].title, "Enable Computer Use with ChatGPT?");
    EXPECT_EQ(f.environment.questions[0].allowButton, "Allow and Enable");
    EXPECT_TRUE(EgressConsentPolicy::computerUseAuthorized(f.environment.saved));
    EXPECT_TRUE(f.environment.saved.enableComputerUsePlanner);
    const auto grant = f.environment.saved.computerUseEgressConsent->grantID;

    // Already in force: no question, and the grant is kept.
    f.coordinator->setComputerUsePlannerEnabled(true);
    f.main.runUntilIdle();
    EXPECT_EQ(f.environment.questions.size(), 1u);
    EXPECT_EQ(f.environment.saved.computerUseEgressConsent->grantID, grant);

    f.environment.saved.enableComputerUseHotkey = f.environment.live.enableComputerUseHotkey = true;
    f.environment.saveFails = true;
    f.coordinator->setComputerUsePlannerEnabled(false);
    EXPECT_EQ(f.environment.cancelledCommands, 1);
    EXPECT_EQ(f.environment.monitorConfigurations, 1);
    EXPECT_FALSE(f.environment.live.computerUseEgressConsent);
    EXPECT_FALSE(f.environment.live.enableComputerUsePlanner);
    EXPECT_FALSE(f.environment.live.enableComputerUseHotkey);
    EXPECT_EQ(f.environment.fallbacks, std::vector<EgressRevocationTarget>{EgressRevocationTarget::computerUsePlanner});

    Fixture unsaved;
    unsaved.environment.saveFails = true;
    unsaved.coordinator->setComputerUsePlannerEnabled(true);
    unsaved.answer(true);
    EXPECT_EQ(unsaved.environment.warnings, std::vector<std::string>{"Could not save sharing permission"});
}

TEST(EgressConsentCoordinator, TheShortcutSwitchTurnsOnOnlyWithAStoredConsent) {
    struct Case {
        const char* what;
        bool allowed;
        bool saveFails;
        bool dropCoordinator;
        ShortcutHotkeyUpdateResult expected;
    };
    const Case cases[] = {
        {"allowed", true, false, false, ShortcutHotkeyUpdateResult::updated()},
        {"refused", false, false, false, ShortcutHotkeyUpdateResult::conflict("Computer Use remains off because sharing was not allowed.")},
        {"not saved", true, true, false,
         ShortcutHotkeyUpdateResult::conflict("Computer Use remains off because its permission could not be saved.")},
        {"controller gone", true, false, true, ShortcutHotkeyUpdateResult::conflict("Computer Use is unavailable.")},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.environment.saveFails = c.saveFails;
        std::optional<ShortcutHotkeyUpdateResult> result;
        f.coordinator->requestComputerUseHotkeyEnabled(true, [&](ShortcutHotkeyUpdateResult r) { result = r; });
        f.main.runUntilIdle();
        if (c.dropCoordinator) {
            f.coordinator.reset();
        }
        f.answer(c.allowed);
        EXPECT_EQ(result, c.expected) << c.what;
        EXPECT_EQ(f.environment.hotkeyUpdates, c.expected.kind == ShortcutHotkeyUpdateResult::Kind::updated ? std::vector<bool>{true}
                                                                                                              : std::vector<bool>{})
            << c.what;
    }

    Fixture off;
    std::optional<ShortcutHotkeyUpdateResult> result;
    off.coordinator->requestComputerUseHotkeyEnabled(false, [&](ShortcutHotkeyUpdateResult r) { result = r; });
    EXPECT_EQ(result, ShortcutHotkeyUpdateResult::updated());
    EXPECT_EQ(off.environment.hotkeyUpdates, std::vector<bool>{false});
}

}  // namespace
}  // namespace tandrel
