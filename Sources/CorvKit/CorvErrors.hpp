#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Concurrency/Error.hpp"
#include "CorvKit/CorvJSONValue.hpp"

namespace tandrel {

// The knowledge-base server refused a request with its error envelope. The description names the
// status and code only: the server's message stays in `message` (it may echo what was sent).
class CorvServerError : public Error {
public:
    static constexpr const char* kDomain = "Corv.Server";

    CorvServerError(int status, std::string code, std::string message, CorvJSONValue::Object details = {});

    // True exactly for the code "auth.required".
    bool isAuthRequired() const;
    // A detail as text: an integer in decimal, a string as is, a number in its shortest
    // round-trip form ("3.0" for three); absent for a missing key and every other kind.
    std::optional<std::string> detailString(const std::string& key) const;

    bool operator==(const CorvServerError& other) const
    {
        return status == other.status && code == other.code && message == other.message && details == other.details;
    }

    int status;
    // Hides Error::code() (the numeric status) on purpose: the server's code is text.
    std::string code;
    std::string message;
    CorvJSONValue::Object details;
};

// What the client itself finds wrong with an exchange.
class CorvClientError : public Error {
public:
    static constexpr const char* kDomain = "Corv.Client";

    enum class Kind {
        // A non-2xx answer that is not an error envelope; `body` holds up to 300 bytes of it.
        unexpectedStatus,
        // A 2xx answer that does not decode; `path` is the request path, `underlying` says why.
        responseDecoding,
        // The transport completed without an HTTP answer.
        nonHTTPResponse,
        // A subscription ended without the server closing it and without an error answer.
        subscriptionInterrupted,
        // A subscription sent more than one of its bounds allows (`underlying` names which).
        subscriptionLimitExceeded,
    };

    static CorvClientError unexpectedStatus(int status, std::string body);
    static CorvClientError responseDecoding(std::string path, std::string underlying);
    static CorvClientError nonHTTPResponse();
    static CorvClientError subscriptionInterrupted();
    static CorvClientError subscriptionLimitExceeded(std::string what);

    bool operator==(const CorvClientError& other) const
    {
        return kind == other.kind && status == other.status && body == other.body && path == other.path &&
               underlying == other.underlying;
    }

    Kind kind;
    int status = 0;
    std::string body;
    std::string path;
    std::string underlying;

private:
    CorvClientError(Kind kind, std::string description);
};

// The error codes the server sends (others reach callers unchanged).
namespace CorvErrorCode {
inline constexpr std::string_view authRequired = "auth.required";
inline constexpr std::string_view authAlreadyAuthorized = "auth.already_authorized";
inline constexpr std::string_view authBadMnemonic = "auth.bad_mnemonic";
inline constexpr std::string_view authMnemonicMismatch = "auth.mnemonic_mismatch";
inline constexpr std::string_view authAccountNotFound = "auth.account_not_found";
inline constexpr std::string_view authAccountInUse = "auth.account_in_use";
inline constexpr std::string_view requestUnknownField = "request.unknown_field";
inline constexpr std::string_view requestBadJSON = "request.bad_json";
inline constexpr std::string_view requestSchema = "request.schema";
inline constexpr std::string_view requestMissingField = "request.missing_field";
inline constexpr std::string_view spaceNotFound = "space.not_found";
inline constexpr std::string_view objectNotFound = "object.not_found";
inline constexpr std::string_view typeNotFound = "type.not_found";
inline constexpr std::string_view typeXKeyRequired = "type.xkey_required";
inline constexpr std::string_view typeXKeyConflict = "type.xkey_conflict";
inline constexpr std::string_view propertyNotFound = "property.not_found";
inline constexpr std::string_view propertyFormatViolation = "property.format_violation";
inline constexpr std::string_view propertyImmutable = "property.immutable";
inline constexpr std::string_view markdownNoMatch = "markdown.no_match";
inline constexpr std::string_view markdownAmbiguousMatch = "markdown.ambiguous_match";
inline constexpr std::string_view markdownOverlappingEdits = "markdown.overlapping_edits";
inline constexpr std::string_view filterUnknownOperator = "filter.unknown_operator";
inline constexpr std::string_view filterInvalid = "filter.invalid";
inline constexpr std::string_view indexDisabled = "index.disabled";
inline constexpr std::string_view indexNoEmbedder = "index.no_embedder";
inline constexpr std::string_view indexEmbedderUnavailable = "index.embedder_unavailable";
inline constexpr std::string_view searchBadMode = "search.bad_mode";
inline constexpr std::string_view searchBadScope = "search.bad_scope";
inline constexpr std::string_view sdkNotImplemented = "sdk.not_implemented";
inline constexpr std::string_view sdkNotFound = "sdk.not_found";
inline constexpr std::string_view serverUnavailable = "server.unavailable";
inline constexpr std::string_view internalError = "internal";
}  // namespace CorvErrorCode

// The error of a non-2xx answer: a CorvServerError when `body` is an error envelope
// ({"error": {"code", "message", "details"?}}), else CorvClientError::unexpectedStatus.
[[noreturn]] void throwCorvFailedAnswer(int status, std::string_view body);

}  // namespace tandrel
