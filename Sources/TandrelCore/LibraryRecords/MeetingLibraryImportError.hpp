#pragma once

#include "Concurrency/Error.hpp"

namespace tandrel {

// Failures of importing meetings from another installation's library.
class MeetingLibraryImportError : public Error {
public:
    enum class Case {
        invalidIdentity,
        candidateIdentityMismatch,
        sourceRequiresReadOnlyStore,
        destinationRequiresWritableStore,
        invalidCandidate,
    };
    static constexpr const char* kDomain = "TandrelCore.MeetingLibraryImportError";

    explicit MeetingLibraryImportError(Case errorCase)
        : Error(kDomain, static_cast<std::int64_t>(errorCase), descriptionOf(errorCase)), case_(errorCase) {}

    Case errorCase() const noexcept { return case_; }
    bool operator==(const MeetingLibraryImportError& other) const { return case_ == other.case_; }

private:
    static const char* descriptionOf(Case errorCase) {
        switch (errorCase) {
            case Case::invalidIdentity: return "The meeting-library import identity is invalid.";
            case Case::candidateIdentityMismatch: return "The meeting does not match its import identity.";
            case Case::sourceRequiresReadOnlyStore: return "Meeting-library source reads require a read-only store.";
            case Case::destinationRequiresWritableStore:
                return "Meeting-library destination operations require a writable store.";
            case Case::invalidCandidate: return "The meeting-library import candidate is invalid.";
        }
        return "";
    }
    Case case_;
};

}  // namespace tandrel
