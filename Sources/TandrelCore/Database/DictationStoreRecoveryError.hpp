#pragma once

#include "Concurrency/Error.hpp"

namespace tandrel {

// Why a recovered voice note cannot be committed to the library.
class DictationStoreRecoveryError : public Error {
public:
    enum class Case { invalidInput, payloadMismatch };
    static constexpr const char* kDomain = "TandrelCore.DictationStoreRecoveryError";

    explicit DictationStoreRecoveryError(Case errorCase)
        : Error(kDomain, static_cast<std::int64_t>(errorCase),
                errorCase == Case::invalidInput ? "A pending Voice Note recovery record is invalid."
                                                : "A pending Voice Note does not match its committed recovery receipt."),
          case_(errorCase) {}

    Case errorCase() const noexcept { return case_; }
    bool operator==(const DictationStoreRecoveryError& other) const { return case_ == other.case_; }

private:
    Case case_;
};

}  // namespace tandrel
