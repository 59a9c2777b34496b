#pragma once

#include <optional>
#include <string_view>

namespace tandrel {

// The language a Cohere Transcribe request is told to expect. Its raw value is the language's
// lower-case ISO 639-1 code, sent as the request's language hint.
enum class CohereTranscribeLanguage {
    english,
    french,
    german,
    spanish,
    italian,
    portuguese,
    dutch,
    polish,
    greek,
    arabic,
    japanese,
    chinese,
    vietnamese,
    korean,
};

std::string_view rawValue(CohereTranscribeLanguage language);
// Exactly the codes rawValue gives; none for any other text.
std::optional<CohereTranscribeLanguage> cohereTranscribeLanguageFromRawValue(std::string_view code);

}  // namespace tandrel
