#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tandrel {

// What the user set the application up for. The settings keep it as plain text; see onboardingUseCaseFromStoredText.
enum class OnboardingUseCase { voiceNotes, dictation, meetings, dictationAndMeetings };

inline constexpr std::array<OnboardingUseCase, 4> allOnboardingUseCaseCases = {OnboardingUseCase::voiceNotes, OnboardingUseCase::dictation, OnboardingUseCase::meetings, OnboardingUseCase::dictationAndMeetings};

constexpr std::string_view rawValue(OnboardingUseCase value) {
    switch (value) {
        case OnboardingUseCase::voiceNotes: return "voice_notes";
        case OnboardingUseCase::dictation: return "dictation";
        case OnboardingUseCase::meetings: return "meetings";
        case OnboardingUseCase::dictationAndMeetings: return "dictation_and_meetings";
    }
    return "";
}

template <typename Enum>
std::optional<Enum> fromRawValue(std::string_view raw);

// Exactly one of the listed texts; any other text gives nothing.
template <>
constexpr std::optional<OnboardingUseCase> fromRawValue<OnboardingUseCase>(std::string_view raw) {
    for (auto value : allOnboardingUseCaseCases) {
        if (rawValue(value) == raw) {
            return value;
        }
    }
    return std::nullopt;
}

constexpr bool includesDictation(OnboardingUseCase useCase) {
    return useCase == OnboardingUseCase::dictation || useCase == OnboardingUseCase::dictationAndMeetings;
}

constexpr bool includesMeetings(OnboardingUseCase useCase) {
    return useCase == OnboardingUseCase::meetings || useCase == OnboardingUseCase::dictationAndMeetings;
}

// How every reader turns the stored text into a case: a text that names no case is `dictation`.
constexpr OnboardingUseCase onboardingUseCaseFromStoredText(std::string_view text) {
    return fromRawValue<OnboardingUseCase>(text).value_or(OnboardingUseCase::dictation);
}

}  // namespace tandrel
