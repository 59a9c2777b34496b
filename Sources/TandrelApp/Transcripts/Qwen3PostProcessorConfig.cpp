#include "TandrelApp/Transcripts/Qwen3PostProcessorConfig.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>

#include <array>
#include <memory>
#include <system_error>

#include "Platform/System/ProcessEnvironment.hpp"
#include "TandrelCore/Foundation/ICUText.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

namespace fs = std::filesystem;

Qwen3PostProcessorError::Qwen3PostProcessorError(Code code, std::string description)
    : Error(kDomain, static_cast<std::int64_t>(code), std::move(description))
{
}

Qwen3PostProcessorError Qwen3PostProcessorError::modelNotFound(const fs::path& modelURL)
{
    return {Code::modelNotFound, "Post-processor model not found at " + modelURL.string() + ". Download it from the Models tab."};
}

Qwen3PostProcessorError Qwen3PostProcessorError::modelNotLoadable(const fs::path& modelURL)
{
    return {Code::modelNotLoadable, "Failed to load Qwen3 GGUF model at " + modelURL.string()};
}

Qwen3PostProcessorError Qwen3PostProcessorError::outputRejected()
{
    return {Code::outputRejected, "Qwen3 GGUF output was rejected by transcript safety checks"};
}

namespace {

// The first `count` user-perceived characters of `text`.
std::string prefixCharacters(std::string_view text, int32_t count)
{
    const icu::UnicodeString unicode = icuString(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !characters) {
        return std::string(text);
    }
    characters->setText(unicode);
    int32_t end = characters->first();
    for (int32_t taken = 0; taken < count; ++taken) {
        const int32_t next = characters->next();
        if (next == icu::BreakIterator::DONE) {
            break;
        }
        end = next;
    }
    return utf8String(unicode.tempSubString(0, end));
}

}  // namespace

std::string Qwen3PostProcessorConfig::formatInput(std::string_view text, const std::optional<std::string>& appContext)
{
    std::string framed;
    if (appContext && !appContext->empty()) {
        framed += "<APP-CONTEXT>\n" + prefixCharacters(*appContext, 1200) + "\n</APP-CONTEXT>\n\n";
    }
    framed += "<USER-INPUT>\n";
    framed += text;
    framed += "\n</USER-INPUT>";
    return framed;
}

bool Qwen3DeletionCueDetector::containsDeletionCue(std::string_view text)
{
    icu::UnicodeString unicode = icuString(text);
    unicode.toLower(icu::Locale::getRoot());
    const std::string lowered = utf8String(unicode);
    constexpr std::array<std::string_view, 4> cues{"scratch that", "delete that", "forget that", "never mind"};
    for (std::string_view cue : cues) {
        if (lowered.find(cue) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool Qwen3PostProcessorLogging::isVerboseEnabled() { return isTruthy(platform::environmentValue("TANDREL_DEBUG_POSTPROC_LOGS")); }

bool Qwen3PostProcessorLogging::isTruthy(const std::optional<std::string>& value)
{
    if (!value) {
        return false;
    }
    const std::string normalized = asciiLowercased(trimmedWhitespace(*value));
    return normalized == "1" || normalized == "true" || normalized == "yes";
}

}  // namespace tandrel
