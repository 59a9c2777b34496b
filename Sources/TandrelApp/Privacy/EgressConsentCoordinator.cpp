#include "TandrelApp/Privacy/EgressConsentCoordinator.hpp"

#include "TandrelApp/Privacy/EgressConsentPolicy.hpp"
#include "TandrelCore/Foundation/UUIDText.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

constexpr const char* kPrivacyParagraph =
    "Before each remote request, the on-device OpenAI Privacy Filter replaces detected identifiers. The filter can "
    "miss sensitive text and is not anonymization or a compliance guarantee.";

std::optional<EgressConsentRecord>& consentField(AppConfig& config, EgressDataClass dataClass) {
    return dataClass == EgressDataClass::meetingVisualContext ? config.meetingVisualContextEgressConsent
                                                              : config.meetingTranscriptEgressConsent;
}

}  // namespace

EgressConsentCoordinator::EgressConsentCoordinator(EgressConsentEnvironment& environment, Executor& mainExecutor)
    : environment_(environment), mainExecutor_(mainExecutor) {}

std::string EgressConsentCoordinator::providerDisplayName(const std::string& backendID) {
    if (backendID == "chatgpt") {
        return "ChatGPT";
    }
    if (backendID == "openai") {
        return "OpenAI";
    }
    if (backendID == "openrouter") {
        return "OpenRouter";
    }
    if (backendID == "ollama") {
        return "Ollama";
    }
    if (backendID == "lmstudio") {
        return "LM Studio";
    }
    return "the custom LLM server";
}

std::optional<EgressConsentDisclosure> EgressConsentCoordinator::meetingSharingDisclosure(const AppConfig& config,
                                                                                         EgressDataClass dataClass) {
    const auto fingerprint = EgressConsentPolicy::meetingDestination(config);
    if (!fingerprint) {
        return std::nullopt;
    }
    const std::string provider = providerDisplayName(fingerprint->providerID);
    const std::string description =
        dataClass == EgressDataClass::meetingVisualContext
            ? "text extracted locally using Accessibility and on-device OCR, plus the meeting app name, normalized room URL, "
              "and capture timestamps"
            : "meeting transcripts, titles, attendee names, existing notes, written notes, and summary template instructions";
    return EgressConsentDisclosure{"Share meeting content with " + provider + "?",
                                   "Velloro will send " + description + " to " + provider + " at " + fingerprint->endpoint +
                                       ". " + kPrivacyParagraph +
                                       " This approval applies only while that provider, destination, and API format remain unchanged.",
                                   "Allow Sharing"};
}

EgressConsentDisclosure EgressConsentCoordinator::computerUseDisclosure() {
    return {"Enable Computer Use with ChatGPT?",
            std::string("To plan each step, Velloro sends ChatGPT your spoken command, the target window and app, focused and "
                        "selected text, and tool status. ") +
                kPrivacyParagraph + " Destination: " + EgressConsentPolicy::computerUseDestination().endpoint + ".",
            "Allow and Enable"};
}

void EgressConsentCoordinator::start(Task<void> flow) {
    lastFlow_ = flow;
    flow.start(mainExecutor_);
}

void EgressConsentCoordinator::setMeetingTranscriptSharingEnabled(bool enabled) {
    TANDREL_CHECK_ON_EXECUTOR(mainExecutor_);
    setMeetingSharingEnabled(enabled, EgressDataClass::meetingTranscript);
}

void EgressConsentCoordinator::setMeetingVisualContextSharingEnabled(bool enabled) {
    TANDREL_CHECK_ON_EXECUTOR(mainExecutor_);
    setMeetingSharingEnabled(enabled, EgressDataClass::meetingVisualContext);
}

void EgressConsentCoordinator::setMeetingSharingEnabled(bool enabled, EgressDataClass dataClass) {
    if (enabled) {
        start(askForMeetingSharing(weak_from_this(), dataClass));
        return;
    }
    const auto revoke = [dataClass](AppConfig& config) { consentField(config, dataClass).reset(); };
    if (!environment_.updateConfig(revoke)) {
        applyFailClosedEgressMutation(dataClass == EgressDataClass::meetingVisualContext ? EgressRevocationTarget::meetingVisualContext
                                                                                         : EgressRevocationTarget::meetingTranscript,
                                      revoke);
    }
}

Task<void> EgressConsentCoordinator::askForMeetingSharing(std::weak_ptr<EgressConsentCoordinator> weak, EgressDataClass dataClass) {
    auto self = weak.lock();
    if (!self) {
        co_return;
    }
    const auto candidate = EgressConsentPolicy::meetingConsentRecord(self->environment_.config(), {dataClass});
    const auto disclosure = meetingSharingDisclosure(self->environment_.config(), dataClass);
    if (!candidate || !disclosure) {
        co_return;
    }
    auto answer = self->environment_.confirm(*disclosure);
    self.reset();
    const bool allowed = co_await answer;
    self = weak.lock();
    if (!self || !allowed) {
        co_return;
    }
    // The destination may have changed while the question was open: consent covers only the one shown.
    auto current = EgressConsentPolicy::meetingConsentRecord(self->environment_.config(), {dataClass});
    if (!current || !(current->destination == candidate->destination)) {
        self->environment_.showRecorderWarning(couldNotSaveWarning, "!", warningDuration);
        co_return;
    }
    if (!self->environment_.updateConfig([&](AppConfig& config) { consentField(config, dataClass) = *current; })) {
        self->environment_.showRecorderWarning(couldNotSaveWarning, "!", warningDuration);
    }
}

void EgressConsentCoordinator::applyFailClosedEgressMutation(EgressRevocationTarget target,
                                                             const std::function<void(AppConfig&)>& change) {
    TANDREL_CHECK_ON_EXECUTOR(mainExecutor_);
    try {
        environment_.persistEgressRevocationFallback(target);
    } catch (...) {
        environment_.showRecorderWarning(revocationNotSavedWarning, "!", warningDuration);
        Log::configStore().publicError("egress_revocation_fallback_save_failed");
    }
    environment_.applyConfigInMemory(change);
    Log::configStore().publicError("egress_revocation_applied_in_memory_after_save_failure");
}

bool EgressConsentCoordinator::grantComputerUse() {
    const bool saved = environment_.updateConfig([](AppConfig& config) {
        if (!EgressConsentPolicy::computerUseAuthorized(config)) {
            config.computerUseEgressConsent =
                EgressConsentRecord{EgressConsentRecord::currentSchemaVersion, newUUIDText(),
                                    EgressConsentPolicy::computerUseDestination(), EgressConsentPolicy::computerUseDataClasses()};
        }
        config.enableComputerUsePlanner = true;
    });
    return saved && EgressConsentPolicy::computerUseAuthorized(environment_.config());
}

void EgressConsentCoordinator::setComputerUsePlannerEnabled(bool enabled) {
    TANDREL_CHECK_ON_EXECUTOR(mainExecutor_);
    if (enabled) {
        start(askForComputerUsePlanner(weak_from_this()));
        return;
    }
    environment_.cancelRunningComputerUseCommand();
    const auto revoke = [](AppConfig& config) {
        config.computerUseEgressConsent.reset();
        config.enableComputerUsePlanner = false;
        config.enableComputerUseHotkey = false;
    };
    if (!environment_.updateConfig(revoke)) {
        applyFailClosedEgressMutation(EgressRevocationTarget::computerUsePlanner, revoke);
    }
    environment_.configureComputerUseHotkeyMonitor();
}

Task<void> EgressConsentCoordinator::askForComputerUsePlanner(std::weak_ptr<EgressConsentCoordinator> weak) {
    auto self = weak.lock();
    if (!self) {
        co_return;
    }
    if (!EgressConsentPolicy::computerUseAuthorized(self->environment_.config())) {
        auto answer = self->environment_.confirm(computerUseDisclosure());
        self.reset();
        const bool allowed = co_await answer;
        self = weak.lock();
        if (!self || !allowed) {
            co_return;
        }
    }
    if (!self->grantComputerUse()) {
        self->environment_.showRecorderWarning(couldNotSaveWarning, "!", warningDuration);
    }
}

void EgressConsentCoordinator::requestComputerUseHotkeyEnabled(bool enabled,
                                                               std::function<void(ShortcutHotkeyUpdateResult)> completion) {
    TANDREL_CHECK_ON_EXECUTOR(mainExecutor_);
    if (!enabled) {
        completion(environment_.updateComputerUseHotkeyEnabled(false));
        return;
    }
    start(askForComputerUseHotkey(weak_from_this(), std::move(completion)));
}

Task<void> EgressConsentCoordinator::askForComputerUseHotkey(std::weak_ptr<EgressConsentCoordinator> weak,
                                                             std::function<void(ShortcutHotkeyUpdateResult)> completion) {
    auto self = weak.lock();
    if (!self) {
        completion(ShortcutHotkeyUpdateResult::conflict("Computer Use is unavailable."));
        co_return;
    }
    if (!EgressConsentPolicy::computerUseAuthorized(self->environment_.config())) {
        auto answer = self->environment_.confirm(computerUseDisclosure());
        self.reset();
        const bool allowed = co_await answer;
        self = weak.lock();
        if (!self) {
            completion(ShortcutHotkeyUpdateResult::conflict("Computer Use is unavailable."));
            co_return;
        }
        if (!allowed) {
            completion(ShortcutHotkeyUpdateResult::conflict("Computer Use remains off because sharing was not allowed."));
            co_return;
        }
    }
    if (!self->grantComputerUse()) {
        self->environment_.showRecorderWarning(couldNotSaveWarning, "!", warningDuration);
        completion(ShortcutHotkeyUpdateResult::conflict("Computer Use remains off because its permission could not be saved."));
        co_return;
    }
    completion(self->environment_.updateComputerUseHotkeyEnabled(true));
}

}  // namespace tandrel
