#include "TandrelApp/SummaryBackends/SystemLanguageModel.hpp"

#include <cctype>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "TandrelCore/Foundation/ICUText.hpp"

namespace tandrel {

namespace {

// Linux ships no on-device language model of the operating system.
class UnavailableSystemLanguageModel final : public SystemLanguageModel {
public:
    Availability availability() const override { return Availability::otherReason; }
    std::set<std::string> supportedLanguageCodes() const override { return {}; }
    Task<std::string> respond(std::string, std::string, bool) const override {
        throw SystemLanguageModelGenerationError(SystemLanguageModelGenerationError::Case::other);
        co_return std::string();
    }
};

constexpr std::size_t sampleCharacters = 4000;
constexpr std::size_t minimumLetters = 20;
constexpr double minimumTopProbability = 0.55;
constexpr double minimumLead = 0.2;

std::string baseCode(const std::string& code) { return code.substr(0, code.find('-')); }

// The name ICU gives, or none when it only echoes the code back.
std::optional<std::string> icuEnglishName(const std::string& code) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(code, status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    icu::UnicodeString name;
    locale.getDisplayName(icu::Locale("en", "US"), name);
    std::string text;
    name.toUTF8String(text);
    if (text.empty() || text == code || text == baseCode(code)) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

std::shared_ptr<const SystemLanguageModel> SystemLanguageModel::platform(Variant) {
    return std::make_shared<UnavailableSystemLanguageModel>();
}

SystemLanguageModelGenerationError::SystemLanguageModelGenerationError(Case errorCase)
    : Error(kDomain, static_cast<int>(errorCase), "The on-device model could not complete the request."), case_(errorCase) {}

namespace AppleIntelligenceLanguageGate {

std::optional<std::string> dominantLanguageCode(const std::string& sampleText, const LanguageRecognizer* recognizer) {
    const icu::UnicodeString whole = icuString(sampleText);
    icu::UnicodeString prefix;
    std::size_t letters = 0;
    std::size_t characters = 0;
    for (int32_t index = 0; index < whole.length() && characters < sampleCharacters; ++characters) {
        const UChar32 scalar = whole.char32At(index);
        if (u_isalpha(scalar) != 0) {
            ++letters;
        }
        prefix.append(scalar);
        index += U16_LENGTH(scalar);
    }
    if (letters < minimumLetters || recognizer == nullptr) {
        return std::nullopt;
    }
    std::string prefixText;
    prefix.toUTF8String(prefixText);
    const std::vector<LanguageRecognizer::Hypothesis> hypotheses = recognizer->hypotheses(prefixText, 2);
    if (hypotheses.empty() || hypotheses.front().code == "und") {
        return std::nullopt;
    }
    const double top = hypotheses.front().probability;
    if (top < minimumTopProbability) {
        return std::nullopt;
    }
    if (hypotheses.size() >= 2 && top - hypotheses[1].probability < minimumLead) {
        return std::nullopt;
    }
    std::string code = hypotheses.front().code;
    for (char& character : code) {
        character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    }
    return code;
}

std::optional<std::string> unsupportedLanguageName(const std::string& sampleText, const std::set<std::string>& supportedLanguageCodes,
                                                   const LanguageRecognizer* recognizer) {
    if (supportedLanguageCodes.empty()) {
        return std::nullopt;
    }
    const std::optional<std::string> dominant = dominantLanguageCode(sampleText, recognizer);
    if (!dominant) {
        return std::nullopt;
    }
    const std::string base = baseCode(*dominant);
    if (supportedLanguageCodes.contains(base) || supportedLanguageCodes.contains(*dominant)) {
        return std::nullopt;
    }
    return englishLanguageName(base);
}

std::optional<std::string> titleOutputLanguageInstruction(const std::string& sampleText, const LanguageRecognizer* recognizer) {
    const std::optional<std::string> dominant = dominantLanguageCode(sampleText, recognizer);
    if (!dominant) {
        return std::nullopt;
    }
    const std::string name = icuEnglishName(*dominant).value_or(englishLanguageName(baseCode(*dominant)));
    return "You MUST respond in " + name + ".";
}

std::string englishLanguageName(const std::string& code) { return icuEnglishName(code).value_or(code); }

}  // namespace AppleIntelligenceLanguageGate

}  // namespace tandrel
