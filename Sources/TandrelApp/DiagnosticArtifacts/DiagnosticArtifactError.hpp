#pragma once

#include "Concurrency/Error.hpp"
#include "Platform/Files/UntrustedEntryError.hpp"

namespace tandrel {

// Why an owner-checked file operation failed; `systemCall` carries the errno of the failing call.
class DiagnosticArtifactError : public Error {
public:
    enum class Case { systemCall, invalidDirectory, invalidFile, wrongOwner, capacityExceeded, backupExclusionFailed };
    static constexpr const char* kDomain = "TandrelApp.DiagnosticArtifactError";

    static DiagnosticArtifactError systemCall(int errorNumber);
    explicit DiagnosticArtifactError(Case errorCase);

    // Runs a step of the Platform file layer and reports its failure in these terms: an entry
    // that fails an owner check as its case, any other system failure as systemCall.
    template <typename Body>
    static auto reporting(Body&& body) -> decltype(body());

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

template <typename Body>
auto DiagnosticArtifactError::reporting(Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const platform::UntrustedEntryError& error) {
        switch (error.reason()) {
            case platform::UntrustedEntryError::Reason::notRegularFile:
                throw DiagnosticArtifactError(Case::invalidFile);
            case platform::UntrustedEntryError::Reason::foreignOwner:
                throw DiagnosticArtifactError(Case::wrongOwner);
            case platform::UntrustedEntryError::Reason::symbolicLink:
            case platform::UntrustedEntryError::Reason::notFolder:
            case platform::UntrustedEntryError::Reason::tooOpen:
                throw DiagnosticArtifactError(Case::invalidDirectory);
        }
        throw;
    } catch (const platform::SystemError& error) {
        throw systemCall(error.errorNumber());
    }
}

}  // namespace tandrel
