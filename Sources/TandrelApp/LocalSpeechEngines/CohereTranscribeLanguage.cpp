#include "TandrelApp/LocalSpeechEngines/CohereTranscribeLanguage.hpp"

#include <array>
#include <utility>

namespace tandrel {

namespace {

constexpr std::array<std::pair<CohereTranscribeLanguage, std::string_view>, 14> codes{{
    {CohereTranscribeLanguage::english, "en"},    {CohereTranscribeLanguage::french, "fr"},
    {CohereTranscribeLanguage::german, "de"},     {CohereTranscribeLanguage::spanish, "es"},
    {CohereTranscribeLanguage::italian, "it"},    {CohereTranscribeLanguage::portuguese, "pt"},
    {CohereTranscribeLanguage::dutch, "nl"},      {CohereTranscribeLanguage::polish, "pl"},
    {CohereTranscribeLanguage::greek, "el"},      {CohereTranscribeLanguage::arabic, "ar"},
    {CohereTranscribeLanguage::japanese, "ja"},   {CohereTranscribeLanguage::chinese, "zh"},
    {CohereTranscribeLanguage::vietnamese, "vi"}, {CohereTranscribeLanguage::korean, "ko"},
}};

}  // namespace

std::string_view rawValue(CohereTranscribeLanguage language)
{
    for (const auto& [candidate, code] : codes) {
        if (candidate == language) {
            return code;
        }
    }
    return "en";
}

std::optional<CohereTranscribeLanguage> cohereTranscribeLanguageFromRawValue(std::string_view code)
{
    for (const auto& [language, candidate] : codes) {
        if (candidate == code) {
            return language;
        }
    }
    return std::nullopt;
}

}  // namespace tandrel
