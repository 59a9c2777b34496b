#pragma once

#include "Concurrency/Error.hpp"

namespace tandrel {

// Why an owner-checked file operation failed; `systemCall` carries the errno of the failing call.
class DiagnosticArtifactError : public Error {
public:
    enum class Case { systemCall, invalidDirectory, invalidFile, wrongOwner, capacityExceeded, backupExclusionFailed };
    static constexpr const char* kDomain = "TandrelApp.DiagnosticArtifactError";

    static DiagnosticArtifactError systemCall(int errorNumber);
    explicit DiagnosticArtifactError(Case errorCase);

    Case errorCase() const noexcept { return case_; }
    int errorNumber() const noexcept { return errorNumber_; }
    bool isSystemCall(int errorNumber) const noexcept { return case_ == Case::systemCall && errorNumber_ == errorNumber; }
    bool operator==(const DiagnosticArtifactError& other) const {
        return case_ == other.case_ && errorNumber_ == other.errorNumber_;
    }

private:
    DiagnosticArtifactError(Case errorCase, int errorNumber);
    Case case_;
    int errorNumber_ = 0;
};

}  // namespace tandrel
