#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "TandrelApp/AppShell/DatabaseUnavailableError.hpp"
#include "TandrelApp/Privacy/EgressConsentPolicy.hpp"
#include "TandrelApp/Privacy/MeetingProcessingAuthorizationError.hpp"
#include "TandrelApp/Privacy/MeetingProcessingAuthorizer.hpp"

namespace tandrel {
namespace {

using Trigger = MeetingProcessingTrigger;
using Operation = MeetingProcessingOperation;
using DataClass = MeetingProcessingDataClass;
using Reason = MeetingProcessingDenialReason;
using Destination = MeetingProcessingDestination;
using Code = MeetingProcessingAuthorizationError::Code;

AppConfig configWith(std::string backend, std::string policy = "local_only") {
    AppConfig config;
    config.meetingSummaryBackend = std::move(backend);
    config.meetingAutoNotesPolicy = std::move(policy);
    return config;
}

AppConfig withTranscriptGrant(AppConfig config) {
    config.meetingTranscriptEgressConsent = EgressConsentPolicy::meetingConsentRecord(config, {EgressDataClass::meetingTranscript});
    return config;
}

AppConfig withVisualGrant(AppConfig config) {
    config.meetingVisualContextEgressConsent = EgressConsentPolicy::meetingConsentRecord(config, {EgressDataClass::meetingVisualContext});
    return config;
}

MeetingProcessingAuthorizationDecision decide(Trigger trigger, Operation operation, const AppConfig& config,
                                              std::set<DataClass> classes = {DataClass::transcript}) {
    return MeetingProcessingAuthorizer::authorize({trigger, operation, std::move(classes)}, config);
}

MeetingProcessingAuthorization granted(Trigger trigger, Operation operation, const AppConfig& config,
                                       std::set<DataClass> classes = {DataClass::transcript}) {
    const auto decision = decide(trigger, operation, config, std::move(classes));
    if (decision.authorization() == nullptr) {
        throw std::runtime_error("denied");
    }
    return *decision.authorization();
}

std::optional<Code> validationFailure(const MeetingProcessingAuthorization& authorization, Operation operation,
                                      const std::set<DataClass>& classes, const AppConfig& config) {
    try {
        authorization.validate(operation, classes, config);
        return std::nullopt;
    } catch (const MeetingProcessingAuthorizationError& error) {
        return error.errorCode();
    }
}

TEST(MeetingProcessingAuthorizer, DecidesByTriggerPolicyDestinationAndConsent) {
    // ollama: loopback; openai: remote; custom_llm without an address: unknown; local_llm: in process.
    struct Case {
        const char* what;
        Trigger trigger;
        Operation operation;
        AppConfig config;
        std::set<DataClass> classes;
        std::optional<Reason> denial;  // none: authorised
    };
    const std::set<DataClass> text{DataClass::transcript};
    const std::set<DataClass> visual{DataClass::transcript, DataClass::visualContext};
    const Case cases[] = {
        {"automatic, off", Trigger::liveStop, Operation::summary, configWith("ollama", "off"), text, Reason::automaticProcessingOff},
        {"automatic, off, in process", Trigger::uiImport, Operation::summary, configWith("local_llm", "off"), text, Reason::automaticProcessingOff},
        {"automatic, local only, remote", Trigger::liveStop, Operation::summary, withTranscriptGrant(configWith("openai")), text,
         Reason::destinationNotProvenLocal},
        {"automatic, unrecognised policy, unknown", Trigger::apiImport, Operation::summary, configWith("custom_llm", "sometimes"), text,
         Reason::destinationNotProvenLocal},
        {"automatic, local only, loopback", Trigger::liveStop, Operation::summary, configWith("ollama"), visual, std::nullopt},
        {"automatic, local only, in process", Trigger::reTranscribe, Operation::cleanup, configWith("local_llm"), text, std::nullopt},
        {"automatic, always, loopback", Trigger::transcriptEdit, Operation::summary, configWith("lmstudio", "always"), text, std::nullopt},
        {"automatic, always, remote without grant", Trigger::liveStop, Operation::summary, configWith("openai", "always"), text,
         Reason::transcriptConsentRequired},
        {"automatic, always, remote with grant", Trigger::liveStop, Operation::summary, withTranscriptGrant(configWith("openai", "always")),
         text, std::nullopt},
        {"automatic, always, unknown", Trigger::liveStop, Operation::summary, configWith("custom_llm", "always"), text,
         Reason::transcriptConsentRequired},
        {"automatic title, off", Trigger::liveStop, Operation::title, configWith("openai", "off"), text, std::nullopt},
        {"manual rename of a summary", Trigger::manualRename, Operation::summary, configWith("local_llm"), text, Reason::invalidManualOperation},
        {"manual clean-up of a title", Trigger::manualCleanup, Operation::title, configWith("local_llm"), text, Reason::invalidManualOperation},
        {"manual generate of a clean-up", Trigger::manualGenerate, Operation::cleanup, configWith("local_llm"), text,
         Reason::invalidManualOperation},
        {"manual template, speakers", Trigger::manualApplyTemplate, Operation::speakerInference, configWith("ollama", "off"), text,
         std::nullopt},
        {"manual, off, in process", Trigger::manualGenerate, Operation::summary, configWith("local_llm", "off"), text, std::nullopt},
        {"manual title, remote backend", Trigger::manualRename, Operation::title, configWith("openai"), text, std::nullopt},
        {"manual, remote, no grant", Trigger::manualGenerate, Operation::summary, configWith("openai"), text, Reason::transcriptConsentRequired},
        {"manual, remote, transcript grant, visual asked", Trigger::manualGenerate, Operation::summary,
         withTranscriptGrant(configWith("openai")), visual, Reason::visualContextConsentRequired},
        {"manual, remote, both grants, visual asked", Trigger::manualGenerate, Operation::summary,
         withVisualGrant(withTranscriptGrant(configWith("openai"))), visual, std::nullopt},
        {"manual, remote, visual grant only", Trigger::manualGenerate, Operation::summary, withVisualGrant(configWith("openai")), visual,
         Reason::transcriptConsentRequired},
        {"manual, remote, no grants, visual asked", Trigger::manualGenerate, Operation::summary, configWith("openai"), visual,
         Reason::visualContextConsentRequired},
        {"manual, unknown, visual asked", Trigger::manualGenerate, Operation::summary, configWith("custom_llm"), visual,
         Reason::visualContextConsentRequired},
        {"manual, remote, transcript grant, notes and attendees", Trigger::manualGenerate, Operation::speakerInference,
         withTranscriptGrant(configWith("openai")), {DataClass::transcript, DataClass::existingNotes, DataClass::calendarAttendees},
         std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decide(c.trigger, c.operation, c.config, c.classes).denial(), c.denial) << c.what;
    }
}

TEST(MeetingProcessingAuthorizer, ResolvesTheConfiguredBackendToItsDestination) {
    const MeetingProcessingOrigin openAI{"https", "api.openai.com", 443};
    struct Case {
        const char* backend;
        std::string ollamaURL;
        std::string backendID;
        Destination destination;
    };
    const Case cases[] = {
        {"", "", "chatgpt", Destination::remote({"https", "chatgpt.com", 443})},
        {"OpenAI", "", "openai", Destination::remote(openAI)},
        {" ollama", "", "openai", Destination::remote(openAI)},
        {"who-knows", "", "openai", Destination::remote(openAI)},
        {"openrouter", "", "openrouter", Destination::remote({"https", "openrouter.ai", 443})},
        {"local_llm", "", "local_llm", Destination::inProcessLocal("local_llm")},
        {"Apple_Intelligence", "", "apple_intelligence", Destination::inProcessLocal("apple_intelligence")},
        {"ollama", "", "ollama", Destination::loopback({"http", "localhost", 11434})},
        {"ollama", " http://127.0.0.1:11434 \n", "ollama", Destination::loopback({"http", "127.0.0.1", 11434})},
        {"ollama", "http://[::1]:11434", "ollama", Destination::loopback({"http", "::1", 11434})},
        {"ollama", "https://LOCALHOST:8443", "ollama", Destination::loopback({"https", "localhost", 8443})},
        {"ollama", "http://127.0.0.2:11434", "ollama", Destination::remote({"http", "127.0.0.2", 11434})},
        {"ollama", "http://localhost.:11434", "ollama", Destination::remote({"http", "localhost.", 11434})},
        {"ollama", "http://192.168.1.7", "ollama", Destination::remote({"http", "192.168.1.7", 80})},
        {"ollama", "localhost:11434", "ollama", Destination::unknown()},
        {"ollama", "ftp://localhost", "ollama", Destination::unknown()},
        {"ollama", "http://a b", "ollama", Destination::unknown()},
        {"lmstudio", "", "lmstudio", Destination::loopback({"http", "localhost", 1234})},
        {"custom_llm", "", "custom_llm", Destination::unknown()},
    };
    for (const Case& c : cases) {
        AppConfig config = configWith(c.backend);
        config.ollamaURL = c.ollamaURL;
        const auto resolved = MeetingProcessingAuthorizer::destination(config);
        EXPECT_EQ(resolved.backendID, c.backendID) << c.backend << " " << c.ollamaURL;
        EXPECT_EQ(resolved.destination, c.destination) << c.backend << " " << c.ollamaURL;
    }
    // An unknown custom destination still names the origin of its default endpoint.
    EXPECT_EQ(MeetingProcessingAuthorizer::destination(configWith("custom_llm")).transportOrigin,
              (MeetingProcessingOrigin{"http", "localhost", 8080}));
    AppConfig anthropic = configWith("custom_llm");
    anthropic.customLLMFormat = "Anthropic";  // not "anthropic": the OpenAI-compatible format
    EXPECT_EQ(MeetingProcessingAuthorizer::transportEndpoint(anthropic, "custom_llm", Operation::summary),
              "http://localhost:8080/v1/chat/completions");
    anthropic.customLLMFormat = "anthropic";
    EXPECT_EQ(MeetingProcessingAuthorizer::transportEndpoint(anthropic, "custom_llm", Operation::summary),
              "https://api.anthropic.com/v1/messages");
}

TEST(MeetingProcessingAuthorizer, GrantsTheOneEndpointOfTheOperation) {
    const auto ollama = granted(Trigger::liveStop, Operation::summary, configWith("ollama"));
    EXPECT_EQ(ollama.backendID, "ollama");
    EXPECT_EQ(ollama.transportOrigin, (MeetingProcessingOrigin{"http", "localhost", 11434}));
    EXPECT_EQ(ollama.transportEndpoint, "http://localhost:11434/api/chat");

    const AppConfig openAI = withTranscriptGrant(configWith("openai", "always"));
    EXPECT_EQ(granted(Trigger::liveStop, Operation::summary, openAI).transportEndpoint, "https://api.openai.com:443/v1/responses");
    EXPECT_EQ(granted(Trigger::liveStop, Operation::cleanup, openAI).transportEndpoint,
              "https://api.openai.com:443/v1/chat/completions");

    const auto title = granted(Trigger::liveStop, Operation::title, openAI);
    EXPECT_EQ(title.backendID, "apple_intelligence");
    EXPECT_EQ(title.destination, Destination::inProcessLocal("apple_intelligence"));
    EXPECT_FALSE(title.transportOrigin);
    EXPECT_FALSE(title.transportEndpoint);

    // A remote plain-http address has no canonical form, so no endpoint is granted for it.
    AppConfig lan = configWith("ollama", "always");
    lan.ollamaURL = "http://192.168.1.7:11434/base?x=1";
    EXPECT_EQ(MeetingProcessingAuthorizer::transportEndpoint(lan, "ollama", Operation::summary), "http://192.168.1.7:11434/base/api/chat?x=1");
    lan.ollamaURL = "not an address";
    EXPECT_EQ(MeetingProcessingAuthorizer::transportEndpoint(lan, "ollama", Operation::summary), std::nullopt);
}

TEST(MeetingProcessingAuthorization, ValidatesAgainstTheConfigurationOfTheMoment) {
    const AppConfig ollama = configWith("ollama");
    const auto summary = granted(Trigger::liveStop, Operation::summary, ollama);
    AppConfig off = ollama;
    off.meetingAutoNotesPolicy = "off";
    AppConfig switched = ollama;
    switched.meetingSummaryBackend = "lmstudio";
    AppConfig otherPort = ollama;
    otherPort.ollamaURL = "http://localhost:11435";
    const AppConfig openAI = withTranscriptGrant(configWith("openai"));
    const auto manualRemote = granted(Trigger::manualGenerate, Operation::summary, openAI);
    AppConfig revoked = openAI;
    revoked.meetingTranscriptEgressConsent.reset();

    struct Case {
        const char* what;
        const MeetingProcessingAuthorization& authorization;
        Operation operation;
        std::set<DataClass> classes;
        const AppConfig& config;
        std::optional<Code> failure;
    };
    const Case cases[] = {
        {"unchanged", summary, Operation::summary, {DataClass::transcript}, ollama, std::nullopt},
        {"another operation", summary, Operation::title, {DataClass::transcript}, ollama, Code::operationMismatch},
        {"more classes", summary, Operation::summary, {DataClass::transcript, DataClass::visualContext}, ollama, Code::dataClassNotAuthorized},
        {"policy off", summary, Operation::summary, {DataClass::transcript}, off, Code::authorizationNoLongerPermitted},
        {"backend switched", summary, Operation::summary, {DataClass::transcript}, switched, Code::destinationChanged},
        {"port changed", summary, Operation::summary, {DataClass::transcript}, otherPort, Code::destinationChanged},
        {"manual, policy off", manualRemote, Operation::summary, {DataClass::transcript}, openAI, std::nullopt},
        {"consent withdrawn", manualRemote, Operation::summary, {DataClass::transcript}, revoked, Code::authorizationNoLongerPermitted},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(validationFailure(c.authorization, c.operation, c.classes, c.config), c.failure) << c.what;
    }
}

TEST(MeetingProcessingAuthorization, ChatDispatchServesCleanupAndSpeakersOnly) {
    const AppConfig local = configWith("local_llm");
    EXPECT_NO_THROW(granted(Trigger::manualCleanup, Operation::cleanup, local).validateForChatDispatch());
    EXPECT_NO_THROW(granted(Trigger::liveStop, Operation::speakerInference, local).validateForChatDispatch());
    for (const Operation operation : {Operation::summary, Operation::title}) {
        try {
            granted(Trigger::liveStop, operation, local).validateForChatDispatch();
            ADD_FAILURE() << "accepted " << rawValue(operation);
        } catch (const MeetingProcessingAuthorizationError& error) {
            EXPECT_EQ(error.errorCode(), Code::operationMismatch);
        }
    }
}

TEST(MeetingProcessingAuthorizationError, TellsRevocationsFromOtherFailuresAndNamesTheBoundary) {
    EXPECT_TRUE(MeetingProcessingAuthorizationError::isFinalDispatchRevocation(
        std::make_exception_ptr(MeetingProcessingAuthorizationError(Code::destinationChanged))));
    EXPECT_TRUE(MeetingProcessingAuthorizationError::isFinalDispatchRevocation(
        std::make_exception_ptr(MeetingProcessingAuthorizationError(Code::authorizationNoLongerPermitted))));
    EXPECT_TRUE(MeetingProcessingAuthorizationError::isFinalDispatchRevocation(
        std::make_exception_ptr(DatabaseUnavailableError(DatabaseUnavailableReasonCode::readFailed))));
    EXPECT_FALSE(MeetingProcessingAuthorizationError::isFinalDispatchRevocation(
        std::make_exception_ptr(MeetingProcessingAuthorizationError(Code::redirectDenied))));
    EXPECT_FALSE(MeetingProcessingAuthorizationError::isFinalDispatchRevocation(std::make_exception_ptr(std::runtime_error("provider"))));

    EXPECT_STREQ(MeetingProcessingAuthorizationError(Code::adapterMismatch).what(),
                 "Meeting processing authorization is no longer valid. Try the action again.");
    EXPECT_STREQ(MeetingProcessingAuthorizationError(Code::redirectDenied).what(),
                 "The summary request was blocked because its destination was not authorized.");
    EXPECT_EQ(fromRawValue<MeetingProcessingTrigger>("manual_rename"), Trigger::manualRename);
    EXPECT_EQ(fromRawValue<MeetingProcessingTrigger>("Manual_Rename"), std::nullopt);
    EXPECT_EQ(fromRawValue<MeetingProcessingDenialReason>("destination_not_proven_local"), Reason::destinationNotProvenLocal);
}

}  // namespace
}  // namespace tandrel
