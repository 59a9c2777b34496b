#include "TandrelApp/LocalLLM/LocalLLMError.hpp"

namespace tandrel {

LocalLLMError::LocalLLMError(Case errorCase, std::string description)
    : Error(kDomain, static_cast<std::int64_t>(errorCase), std::move(description)), case_(errorCase) {}

LocalLLMError LocalLLMError::modelLoadFailed(const std::filesystem::path& model) {
    return {Case::modelLoadFailed, "Failed to load local model at " + model.filename().string() + "."};
}

LocalLLMError LocalLLMError::unsupportedOS() {
    return {Case::unsupportedOS, "The built-in local model requires macOS 15 or later."};
}

LocalLLMError LocalLLMError::noModelDownloaded() {
    return {Case::noModelDownloaded,
            "No local model is downloaded. Download a model in Settings \u2192 Models, then try again."};
}

LocalLLMError LocalLLMError::emptyOutput() { return {Case::emptyOutput, "The local model returned no output."}; }

LocalLLMError LocalLLMError::modelFileChanged(const std::filesystem::path& model) {
    return {Case::modelFileChanged, "The local model file " + model.filename().string() +
                                        " changed on disk after it was downloaded, so it was not loaded. Delete it "
                                        "and download it again in Settings \u2192 Models."};
}

}  // namespace tandrel
