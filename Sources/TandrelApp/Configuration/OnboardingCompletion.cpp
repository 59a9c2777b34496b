#include "TandrelApp/Configuration/OnboardingCompletion.hpp"

namespace tandrel {

namespace {

constexpr std::uint16_t rightCommandKeyCode = 54;
constexpr std::uint16_t rightOptionKeyCode = 61;

}  // namespace

void OnboardingCompletionSelections::apply(AppConfig& config) const
{
    config.onboardingRole = role.value_or("");
    switch (summaryChoice) {
    case OnboardingSummaryChoice::local:
        config.onboardingSummaryChoice = "local";
        config.meetingSummaryBackend = "local_llm";
        break;
    case OnboardingSummaryChoice::chatGPT:
        config.onboardingSummaryChoice = "chatgpt";
        config.meetingSummaryBackend = "chatgpt";
        break;
    case OnboardingSummaryChoice::notNow:
        config.onboardingSummaryChoice = "not_now";
        break;
    }
}

void OnboardingCompletion::apply(AppConfig& config) const
{
    config.hasCompletedOnboarding = true;
    config.userName = userName;
    config.sttBackend = backend;
    config.meetingTranscriptionBackend = backend;
    config.sttModel = model;
    config.meetingTranscriptionModel = model;
    config.cohereLanguage = cohereLanguageCode;
    config.dictationHotkey = dictationHotkey;
    config.computerUseHotkey = dictationHotkey.keyCode == rightCommandKeyCode
                                   ? HotkeyConfig{rightOptionKeyCode, "Right Option", std::nullopt, std::nullopt}
                                   : HotkeyConfig{rightCommandKeyCode, "Right Cmd", std::nullopt, std::nullopt};
    config.enableComputerUseHotkey = false;
    config.enableComputerUsePlanner = false;
    config.onboardingUseCase = std::string(rawValue(useCase));
    selections.apply(config);
}

}  // namespace tandrel
