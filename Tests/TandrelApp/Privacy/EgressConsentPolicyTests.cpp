#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "TandrelApp/Privacy/ContextEgressSensitiveAppPolicy.hpp"
#include "TandrelApp/Privacy/EgressConsentPolicy.hpp"
#include "TandrelApp/Privacy/MeetingContextCaptureScope.hpp"
#include "TandrelApp/Privacy/MeetingContextCollectionPolicy.hpp"

namespace tandrel {
namespace {

AppConfig withBackend(std::string backend, std::string ollamaURL = "http://localhost:11434") {
    AppConfig config;
    config.meetingSummaryBackend = std::move(backend);
    config.ollamaURL = std::move(ollamaURL);
    return config;
}

TEST(EgressConsentPolicy, FingerprintsOnlyRemoteDestinationsAConsentCanName) {
    struct Case {
        AppConfig config;
        std::optional<EgressDestinationFingerprint> fingerprint;
    };
    AppConfig blankCustom = withBackend("custom_llm");
    AppConfig remoteCustom = withBackend("custom_llm");
    remoteCustom.customLLMURL = " https://llm.example.com ";
    remoteCustom.customLLMFormat = "anthropic";
    const Case cases[] = {
        {withBackend(""), EgressDestinationFingerprint{1, "chatgpt", "https://chatgpt.com:443/backend-api/wham/responses", "wham-responses-v1"}},
        {withBackend("OpenAI"), EgressDestinationFingerprint{1, "openai", "https://api.openai.com:443/v1/responses", "openai-responses-v1"}},
        {withBackend("no-such-backend"), EgressDestinationFingerprint{1, "openai", "https://api.openai.com:443/v1/responses", "openai-responses-v1"}},
        {withBackend("ollama", "https://gpu.example.com:8443"), EgressDestinationFingerprint{1, "ollama", "https://gpu.example.com:8443/", "ollama-chat-v1"}},
        {remoteCustom, EgressDestinationFingerprint{1, "custom_llm", "https://llm.example.com:443/v1/messages", "anthropic-messages-v1"}},
        // Local, unknown, or remote over plain http: no consent can be given for it.
        {withBackend("ollama"), std::nullopt},
        {withBackend("ollama", "  "), std::nullopt},
        {withBackend("lmstudio"), std::nullopt},
        {withBackend("local_llm"), std::nullopt},
        {withBackend("ollama", "http://192.168.1.7:11434"), std::nullopt},
        {withBackend("ollama", "localhost:11434"), std::nullopt},
        {blankCustom, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EgressConsentPolicy::meetingDestination(c.config), c.fingerprint) << c.config.meetingSummaryBackend << " " << c.config.ollamaURL;
    }
}

TEST(EgressConsentPolicy, MeetingContentGoesToARemoteDestinationOnlyUnderItsOwnGrant) {
    AppConfig config = withBackend("openai");
    EXPECT_FALSE(EgressConsentPolicy::meetingTranscriptAuthorized(config));
    EXPECT_FALSE(EgressConsentPolicy::meetingVisualContextAuthorized(config));

    config.meetingTranscriptEgressConsent = EgressConsentPolicy::meetingConsentRecord(config, {EgressDataClass::meetingTranscript});
    ASSERT_TRUE(config.meetingTranscriptEgressConsent);
    EXPECT_EQ(config.meetingTranscriptEgressConsent->dataClasses, EgressConsentPolicy::meetingTextDataClasses());
    EXPECT_TRUE(EgressConsentPolicy::meetingTranscriptAuthorized(config));
    EXPECT_FALSE(EgressConsentPolicy::meetingVisualContextAuthorized(config)) << "a transcript grant is not a visual-context grant";

    config.meetingVisualContextEgressConsent = EgressConsentPolicy::meetingConsentRecord(config, {EgressDataClass::meetingVisualContext});
    EXPECT_TRUE(EgressConsentPolicy::meetingVisualContextAuthorized(config));
    EXPECT_NE(config.meetingVisualContextEgressConsent->grantID, config.meetingTranscriptEgressConsent->grantID);

    // Another provider is another destination; a local one needs no grant at all.
    config.meetingSummaryBackend = "openrouter";
    EXPECT_FALSE(EgressConsentPolicy::meetingTranscriptAuthorized(config));
    config.meetingSummaryBackend = "ollama";
    EXPECT_TRUE(EgressConsentPolicy::meetingTranscriptAuthorized(config));
    EXPECT_TRUE(EgressConsentPolicy::meetingVisualContextAuthorized(withBackend("local_llm")));
    EXPECT_FALSE(EgressConsentPolicy::meetingConsentRecord(config, {EgressDataClass::meetingTranscript}));
}

TEST(EgressConsentPolicy, ComputerUseNeedsAllFiveClassesForThePlanner) {
    AppConfig config;
    EXPECT_FALSE(EgressConsentPolicy::computerUseAuthorized(config));
    EXPECT_TRUE(EgressConsentPolicy::computerUseDestination().isWellFormedAndCurrent());
    EXPECT_FALSE(EgressConsentPolicy::computerUseDataClasses().contains(EgressDataClass::computerUseScreenshot));
    EXPECT_EQ(EgressConsentPolicy::computerUseDataClasses().size(), 5u);

    config.computerUseEgressConsent = EgressConsentRecord{1, "0F8FAD5B-D9CB-469F-A165-70867728950E",
                                                          EgressConsentPolicy::computerUseDestination(),
                                                          EgressConsentPolicy::computerUseDataClasses()};
    EXPECT_TRUE(EgressConsentPolicy::computerUseAuthorized(config));
    config.computerUseEgressConsent->dataClasses.erase(EgressDataClass::computerUseSelectedText);
    EXPECT_FALSE(EgressConsentPolicy::computerUseAuthorized(config));
}

TEST(ContextEgressSensitiveAppPolicy, RefusesUnnamedBuiltInAndListedApplications) {
    const std::vector<std::string> listed{" Org.Example.Bank "};
    EXPECT_TRUE(ContextEgressSensitiveAppPolicy::isSensitive("  ", listed));
    EXPECT_TRUE(ContextEgressSensitiveAppPolicy::isSensitive("org.keepassxc.KeePassXC", listed));
    EXPECT_TRUE(ContextEgressSensitiveAppPolicy::isSensitive("org.example.bank", listed));
    EXPECT_FALSE(ContextEgressSensitiveAppPolicy::isSensitive("us.zoom.Zoom", listed));

    EXPECT_TRUE(ContextEgressSensitiveAppPolicy::isSecureAccessibilityRole("password text"));
    EXPECT_TRUE(ContextEgressSensitiveAppPolicy::isSecureAccessibilityRole("AXSecureTextField"));
    EXPECT_FALSE(ContextEgressSensitiveAppPolicy::isSecureAccessibilityRole("text"));
}

TEST(MeetingContextCaptureScope, PermitsOnlyTheMeetingsOwnWindows) {
    const MeetingContextCaptureScope app{"us.zoom.Zoom", std::nullopt, {}, std::nullopt};
    EXPECT_TRUE(app.permits("US.ZOOM.ZOOM", std::nullopt));
    EXPECT_FALSE(app.permits("org.mozilla.firefox", std::nullopt));

    const MeetingContextCaptureScope browser{"org.mozilla.firefox", "meet.google.com/abc-defg-hij", {"org.mozilla.firefox"}, std::nullopt};
    EXPECT_FALSE(browser.permits("org.mozilla.firefox", "https://meet.google.com/abc-defg-hij")) << "listed as sensitive";
    auto allowedBrowser = browser;
    allowedBrowser.configuredSensitiveBundleIDs.clear();
    EXPECT_TRUE(allowedBrowser.permits("org.mozilla.firefox", "https://meet.google.com/abc-defg-hij?authuser=0"));
    EXPECT_FALSE(allowedBrowser.permits("org.mozilla.firefox", "https://meet.google.com/xyz-abcd-efg"));
    EXPECT_FALSE(allowedBrowser.permits("org.mozilla.firefox", std::nullopt));
}

TEST(MeetingContextCollectionPolicy, NarrowsTheScopeToWhatTheConsentAllows) {
    const MeetingContextCaptureScope scope{"us.zoom.Zoom", std::nullopt, {}, std::nullopt};
    AppConfig config = withBackend("openai");
    config.contextEgressSensitiveAppBundleIDs = {"org.example.bank"};
    EXPECT_FALSE(MeetingContextCollectionPolicy::authorizedScope(config, scope)) << "screen context is off";
    config.enableScreenContext = true;
    EXPECT_FALSE(MeetingContextCollectionPolicy::authorizedScope(config, scope)) << "no visual-context grant";
    config.meetingVisualContextEgressConsent = EgressConsentPolicy::meetingConsentRecord(config, {EgressDataClass::meetingVisualContext});
    const auto narrowed = MeetingContextCollectionPolicy::authorizedScope(config, scope);
    ASSERT_TRUE(narrowed);
    EXPECT_EQ(narrowed->configuredSensitiveBundleIDs, std::vector<std::string>{"org.example.bank"});
    EXPECT_EQ(narrowed->authorizationIdentity, UUID::fromText(config.meetingVisualContextEgressConsent->grantID));
    EXPECT_FALSE(MeetingContextCollectionPolicy::authorizedScope(config, std::nullopt));
    EXPECT_FALSE(MeetingContextCollectionPolicy::authorizedScope(config, MeetingContextCaptureScope{"org.example.bank", {}, {}, {}}));

    AppConfig local = withBackend("ollama");
    local.enableScreenContext = true;
    const auto localScope = MeetingContextCollectionPolicy::authorizedScope(local, scope);
    ASSERT_TRUE(localScope);
    EXPECT_FALSE(localScope->authorizationIdentity);
}

}  // namespace
}  // namespace tandrel
