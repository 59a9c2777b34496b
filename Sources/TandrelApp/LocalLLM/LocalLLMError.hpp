#pragma once

#include <filesystem>
#include <string>

#include "Concurrency/Error.hpp"

namespace tandrel {

// The local model engine's errors. Texts name a model file by its last path component only.
class LocalLLMError : public Error {
public:
    static constexpr const char* kDomain = "LocalLLMError";
    enum class Case { modelLoadFailed, unsupportedOS, noModelDownloaded, emptyOutput, modelFileChanged };

    static LocalLLMError modelLoadFailed(const std::filesystem::path& model);
    static LocalLLMError unsupportedOS();
    static LocalLLMError noModelDownloaded();
    static LocalLLMError emptyOutput();
    // A browser-installed model whose bytes no longer match the digest recorded at download.
    static LocalLLMError modelFileChanged(const std::filesystem::path& model);

    Case errorCase() const noexcept { return case_; }

private:
    LocalLLMError(Case errorCase, std::string description);
    Case case_;
};

}  // namespace tandrel
