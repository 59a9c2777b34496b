#pragma once

#include <exception>

#include "Concurrency/Error.hpp"

namespace tandrel {

// Why language-model work on a meeting stopped: its authorization no longer holds (the first five
// cases), or a request was stopped at the network boundary (the last four).
class MeetingProcessingAuthorizationError : public Error {
public:
    static constexpr const char* kDomain = "Tandrel.MeetingProcessingAuthorization";

    enum class Code {
        operationMismatch = 1,
        dataClassNotAuthorized,
        authorizationNoLongerPermitted,
        destinationChanged,
        adapterMismatch,
        missingTransportAuthorization,
        networkForbiddenForInProcessDestination,
        requestOriginMismatch,
        redirectDenied,
    };

    explicit MeetingProcessingAuthorizationError(Code code);
    Code errorCode() const noexcept { return code_; }
    bool operator==(const MeetingProcessingAuthorizationError& other) const noexcept { return code_ == other.code_; }

    static const char* descriptionFor(Code code);

    // True for a library that became unavailable and for an authorization revoked at the dispatch
    // boundary (authorizationNoLongerPermitted, destinationChanged); false for everything else.
    static bool isFinalDispatchRevocation(const std::exception_ptr& error);

private:
    Code code_;
};

}  // namespace tandrel
