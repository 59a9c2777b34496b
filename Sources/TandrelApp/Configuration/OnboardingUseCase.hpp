#pragma once

#include <optional>
#include <string_view>

#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

namespace tandrel {

// What the user set the application up for. The settings keep it as plain text; see onboardingUseCaseFromStoredText.
enum class OnboardingUseCase { voiceNotes, dictation, meetings, dictationAndMeetings };

template <>
struct RawValueCases<OnboardingUseCase> {
    static constexpr RawValueTable<OnboardingUseCase, 4> table{{
        {OnboardingUseCase::voiceNotes, "voice_notes"},
        {OnboardingUseCase::dictation, "dictation"},
        {OnboardingUseCase::meetings, "meetings"},
        {OnboardingUseCase::dictationAndMeetings, "dictation_and_meetings"},
    }};
};

inline constexpr auto allOnboardingUseCaseCases = allCases<OnboardingUseCase>();

// Exactly one of the listed texts; any other text gives nothing.
template <>
constexpr std::optional<OnboardingUseCase> fromRawValue<OnboardingUseCase>(std::string_view raw) {
    return caseWithRawValue<OnboardingUseCase>(raw);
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
