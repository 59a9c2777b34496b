#pragma once

#include <optional>
#include <string>

#include "TandrelApp/Configuration/AppConfig.hpp"
#include "TandrelApp/Configuration/OnboardingUseCase.hpp"

namespace tandrel {

// Which notes the user chose at the end of onboarding: the local model, ChatGPT, or neither yet.
enum class OnboardingSummaryChoice { local, chatGPT, notNow };

// The answers of onboarding's last steps.
struct OnboardingCompletionSelections {
    std::optional<std::string> role;
    OnboardingSummaryChoice summaryChoice = OnboardingSummaryChoice::notNow;

    // "onboarding_role" (the empty string without a role), "onboarding_summary_choice", and the
    // summary backend for the local and ChatGPT choices; `notNow` keeps the backend.
    void apply(AppConfig& config) const;
};

// Everything onboarding hands in when it finishes.
struct OnboardingCompletion {
    std::string userName;  // as entered, trimmed by the window
    OnboardingCompletionSelections selections;
    // The chosen speech model, for dictation and meetings alike.
    std::string backend;
    std::string model;
    std::string cohereLanguageCode;  // two letters
    HotkeyConfig dictationHotkey;
    OnboardingUseCase useCase = OnboardingUseCase::dictation;

    // The settings of a finished onboarding. Both computer-use switches go off, and its shortcut
    // moves to the right-hand key that push-to-talk does not take. No API key is stored.
    void apply(AppConfig& config) const;
};

}  // namespace tandrel
