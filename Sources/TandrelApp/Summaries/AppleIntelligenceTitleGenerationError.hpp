#pragma once

#include <optional>
#include <string>

#include "Concurrency/Error.hpp"
#include "TandrelCore/Foundation/StaticText.hpp"

namespace tandrel {

// Why the on-device model made no meeting title.
class AppleIntelligenceTitleGenerationError : public Error {
public:
    static constexpr const char* kDomain = "Tandrel.AppleIntelligenceTitleGeneration";

    enum class Case {
        unsupportedLanguage = 1,
        requiresNewerOS,
        unsupportedBuild,
        deviceNotEligible,
        notEnabled,
        modelNotReady,
        contextWindow,
        guardrail,
        assetsUnavailable,
        busy,
        refused,
        invalidOutput,
        failed,
    };

    explicit AppleIntelligenceTitleGenerationError(Case errorCase, std::optional<std::string> languageName = std::nullopt);

    Case errorCase() const noexcept { return case_; }
    const std::optional<std::string>& languageName() const noexcept { return languageName_; }
    StaticText logToken() const;
    bool operator==(const AppleIntelligenceTitleGenerationError& other) const {
        return case_ == other.case_ && languageName_ == other.languageName_;
    }

private:
    Case case_;
    std::optional<std::string> languageName_;
};

}  // namespace tandrel
