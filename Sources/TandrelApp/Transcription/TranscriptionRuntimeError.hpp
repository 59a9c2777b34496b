#pragma once

#include <string>

#include "Concurrency/Error.hpp"

namespace tandrel {

// Why a speech model cannot be activated: its backend is not registered here, or the backend does
// not take the model id. The description is the text the user sees.
class TranscriptionRuntimeError : public Error {
public:
    static constexpr const char* kDomain = "TranscriptionRuntime";

    enum class Case : std::int64_t {
        nemotronUnavailable = 1,
        qwenUnavailable = 2,
        canaryUnavailable = 3,
        cohereUnavailable = 4,
        unknownBackend = 5,
        sonvikNotRegistered = 6,
        whisperNotRegistered = 7,
        unsupportedModel = 8,
    };

    static TranscriptionRuntimeError unsupportedModel(const std::string& model, const std::string& backend);
    // The error of a backend id without a registration: codes 1 to 7.
    static TranscriptionRuntimeError unregisteredBackend(const std::string& backend);

    Case errorCase() const noexcept { return static_cast<Case>(code()); }

private:
    TranscriptionRuntimeError(Case errorCase, std::string description);
};

}  // namespace tandrel
