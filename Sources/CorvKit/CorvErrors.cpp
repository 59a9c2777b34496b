#include "CorvKit/CorvErrors.hpp"

#include "CorvKit/CorvJSONCoding.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

namespace {

// At most this much of an answer that is no envelope is kept with the error.
constexpr std::size_t kUnexpectedBodyBytes = 300;

struct CorvErrorEnvelopePayload {
    std::string code;
    std::string message;
    std::optional<CorvJSONValue::Object> details;

    static CorvErrorEnvelopePayload fromJSON(const CorvJSONObjectReader& reader)
    {
        return {reader.required<std::string>("code"), reader.required<std::string>("message"),
                reader.optional<CorvJSONValue::Object>("details")};
    }
};

struct CorvErrorEnvelope {
    CorvErrorEnvelopePayload error;

    static CorvErrorEnvelope fromJSON(const CorvJSONObjectReader& reader)
    {
        return {reader.required<CorvErrorEnvelopePayload>("error")};
    }
};

}  // namespace

CorvServerError::CorvServerError(int statusCode, std::string errorCode, std::string errorMessage, CorvJSONValue::Object errorDetails)
    : Error(kDomain, statusCode,
            "The knowledge-base server refused the request with status " + std::to_string(statusCode) + " and the code \"" +
                errorCode + "\"."),
      status(statusCode),
      code(std::move(errorCode)),
      message(std::move(errorMessage)),
      details(std::move(errorDetails)) {}

bool CorvServerError::isAuthRequired() const { return code == CorvErrorCode::authRequired; }

std::optional<std::string> CorvServerError::detailString(const std::string& key) const {
    const auto found = details.find(key);
    if (found == details.end()) {
        return std::nullopt;
    }
    const CorvJSONValue& value = found->second;
    if (value.isInteger()) {
        return std::to_string(*value.intValue());
    }
    if (const std::optional<std::string> text = value.stringValue()) {
        return text;
    }
    if (value.isNumber()) {
        // nlohmann prints the shortest text that reads back to the same double, keeping ".0".
        return value.toJSON().dump();
    }
    return std::nullopt;
}

CorvClientError::CorvClientError(Kind errorKind, std::string description)
    : Error(kDomain, static_cast<std::int64_t>(errorKind), std::move(description)), kind(errorKind) {}

CorvClientError CorvClientError::unexpectedStatus(int statusCode, std::string answerBody) {
    CorvClientError error(Kind::unexpectedStatus,
                          "The knowledge-base server answered with status " + std::to_string(statusCode) + " and no error code.");
    error.status = statusCode;
    error.body = std::move(answerBody);
    return error;
}

CorvClientError CorvClientError::responseDecoding(std::string requestPath, std::string reason) {
    CorvClientError error(Kind::responseDecoding,
                          "The knowledge-base server's answer to " + requestPath + " could not be read: " + reason + ".");
    error.path = std::move(requestPath);
    error.underlying = std::move(reason);
    return error;
}

CorvClientError CorvClientError::nonHTTPResponse() {
    return CorvClientError(Kind::nonHTTPResponse, "The knowledge-base server's answer was not an HTTP answer.");
}

CorvClientError CorvClientError::subscriptionInterrupted() {
    return CorvClientError(Kind::subscriptionInterrupted, "The knowledge-base subscription ended before the server closed it.");
}

CorvClientError CorvClientError::subscriptionLimitExceeded(std::string what) {
    CorvClientError error(Kind::subscriptionLimitExceeded, "The knowledge-base subscription was ended: " + what + ".");
    error.underlying = std::move(what);
    return error;
}

void throwCorvFailedAnswer(int status, std::string_view body) {
    std::optional<CorvErrorEnvelope> envelope;
    try {
        envelope = corvDecodeBody<CorvErrorEnvelope>(body);
    } catch (const CorvDecodingFailure&) {
    }
    if (envelope) {
        throw CorvServerError(status, std::move(envelope->error.code), std::move(envelope->error.message),
                              std::move(envelope->error.details).value_or(CorvJSONValue::Object{}));
    }
    const std::string_view head = body.substr(0, kUnexpectedBodyBytes);
    throw CorvClientError::unexpectedStatus(status, isValidUTF8(head) ? std::string(head) : std::string());
}

}  // namespace tandrel
