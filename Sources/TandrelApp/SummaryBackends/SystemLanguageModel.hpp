#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Concurrency/Error.hpp"
#include "Concurrency/Task.hpp"

namespace tandrel {

// The operating system's own on-device language model, as the on-device summary backend uses
// it. Linux has no such service: the platform's model is always unavailable. Tests put in their
// own.
class SystemLanguageModel {
public:
    enum class Availability { available, deviceNotEligible, notEnabled, modelNotReady, otherReason };
    // The default model, or the general one with permissive guardrails for content transformation.
    enum class Variant { standard, contentTransformation };

    virtual ~SystemLanguageModel() = default;
    virtual Availability availability() const = 0;
    // Lower-case language codes of the languages it supports.
    virtual std::set<std::string> supportedLanguageCodes() const = 0;
    // The answer of one new session with these instructions and no tools; greedy sampling when
    // asked. Throws SystemLanguageModelGenerationError.
    virtual Task<std::string> respond(std::string instructions, std::string user, bool greedy) const = 0;

    // This system's model of a variant: on Linux one that is always unavailable.
    static std::shared_ptr<const SystemLanguageModel> platform(Variant variant);
};

// A generation failure of the system model.
class SystemLanguageModelGenerationError : public Error {
public:
    static constexpr const char* kDomain = "Tandrel.SystemLanguageModelGeneration";
    enum class Case {
        exceededContextWindowSize = 1,
        assetsUnavailable,
        guardrailViolation,
        unsupportedGuide,
        unsupportedLanguageOrLocale,
        decodingFailure,
        rateLimited,
        concurrentRequests,
        refusal,
        other,
    };
    explicit SystemLanguageModelGenerationError(Case errorCase);
    Case errorCase() const noexcept { return case_; }

private:
    Case case_;
};

// The platform's language identifier: the most likely languages of a text, most likely first,
// as lower-case codes ("de", "zh-hans", "und" for undetermined) with their probabilities.
class LanguageRecognizer {
public:
    struct Hypothesis {
        std::string code;
        double probability = 0;
    };
    virtual ~LanguageRecognizer() = default;
    virtual std::vector<Hypothesis> hypotheses(const std::string& text, std::size_t maximumCount) const = 0;
};

// Which language a meeting's content is in, as far as the on-device model must know it: refuse
// what it cannot read and pin the language of generated titles. Without a recognizer (Linux has
// none) no language is ever assumed. Stateless.
namespace AppleIntelligenceLanguageGate {
std::optional<std::string> dominantLanguageCode(const std::string& sampleText, const LanguageRecognizer* recognizer);
std::optional<std::string> unsupportedLanguageName(const std::string& sampleText, const std::set<std::string>& supportedLanguageCodes,
                                                   const LanguageRecognizer* recognizer);
std::optional<std::string> titleOutputLanguageInstruction(const std::string& sampleText, const LanguageRecognizer* recognizer);
// The English name of a language code; the code itself when it has none.
std::string englishLanguageName(const std::string& code);
}  // namespace AppleIntelligenceLanguageGate

}  // namespace tandrel
