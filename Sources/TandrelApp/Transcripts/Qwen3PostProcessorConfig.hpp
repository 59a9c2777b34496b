#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Concurrency/Error.hpp"
#include "TandrelApp/Transcription/PostProcessorOption.hpp"

namespace tandrel {

// Failures of the dictation post-processor; the caller keeps the unprocessed transcript.
class Qwen3PostProcessorError : public Error {
public:
    static constexpr const char* kDomain = "Qwen3PostProcessor";
    enum class Code : std::int64_t { modelNotFound = 1, modelNotLoadable = 2, outputRejected = 4 };

    static Qwen3PostProcessorError modelNotFound(const std::filesystem::path& modelURL);
    static Qwen3PostProcessorError modelNotLoadable(const std::filesystem::path& modelURL);
    static Qwen3PostProcessorError outputRejected();

    Code errorCode() const noexcept { return static_cast<Code>(code()); }

private:
    Qwen3PostProcessorError(Code code, std::string description);
};

// The development model override and the framing of the model's input. Pure apart from reading
// the process environment.
namespace Qwen3PostProcessorConfig {

// devOverrideURL() is declared with the post-processor options.

// The model input: an "<APP-CONTEXT>" block with the first 1200 characters of a non-empty
// context, then the dictation inside "<USER-INPUT>" tags.
std::string formatInput(std::string_view text, const std::optional<std::string>& appContext);

}  // namespace Qwen3PostProcessorConfig

namespace Qwen3DeletionCueDetector {

// Whether the dictation asks to delete what came before ("scratch that", "never mind", ...).
bool containsDeletionCue(std::string_view text);

}  // namespace Qwen3DeletionCueDetector

// The switch of the verbose dictation log lines.
namespace Qwen3PostProcessorLogging {

// TANDREL_DEBUG_POSTPROC_LOGS is truthy; read on every call.
bool isVerboseEnabled();

// "1", "true" or "yes", trimmed and in any letter case; absent is false.
bool isTruthy(const std::optional<std::string>& value);

}  // namespace Qwen3PostProcessorLogging

}  // namespace tandrel
