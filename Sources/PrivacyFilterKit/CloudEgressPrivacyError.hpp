#pragma once

#include "Concurrency/Error.hpp"

namespace tandrel {

// The errors of the privacy boundary that every cloud request passes. Any of them means nothing
// was sent (or, for the last, that an answer could not be taken back in).
class CloudEgressPrivacyError : public Error {
public:
    static constexpr const char* kDomain = "Tandrel.CloudEgressPrivacy";

    enum class Code {
        modelUnavailable = 1,        // the privacy filter model, its runtime or its tokenizer cannot be loaded
        modelAuthenticationFailed,   // the model file is not the one that was verified
        inferenceFailed,             // the detector failed on the texts
        invalidInferenceShape,       // the detector answered for another number of texts
        projectionFailed,            // the placeholders could not be put in
        missingProjectedField,       // a field the request needs is not in the projection
        missingDispatchPermit,       // a request to a remote destination carries no permit
        invalidDispatchReceipt,      // the permit's receipt does not belong to its fields
        requestBodyMissing,          // the request has no body to check
        requestBodyInvalid,          // the body is not a JSON document
        projectedFieldMissingFromBody,
        unfilteredFieldPresent,      // a detected value or an unprojected field is in the body
        requestContractViolated,     // wrong method, a foreign placeholder, or data in the address
        unexpectedRequestHeader,     // a header carries detected data or a placeholder
        imageEgressForbidden,        // the body carries an image
        placeholderContractViolated, // the answer's placeholders do not match the projection
    };

    explicit CloudEgressPrivacyError(Code code);
    Code errorCode() const noexcept { return code_; }

    static const char* descriptionFor(Code code);

private:
    Code code_;
};

}  // namespace tandrel
