#pragma once

#include <string>

#include "Concurrency/Task.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "TandrelApp/Privacy/MeetingProcessingAuthorization.hpp"

namespace tandrel {

enum class SummaryRedirectDecision { allow, deny };

// Which redirects a meeting request may follow: only a 3xx on the origin it was first sent to,
// and for a loopback destination only on a loopback host, for a remote one only off it. Pure.
namespace SummaryRedirectPolicy {
SummaryRedirectDecision decision(long statusCode, const std::string& destinationURL,
                                 const MeetingProcessingOrigin& initialRequestOrigin,
                                 const MeetingProcessingAuthorization& authorization);
}  // namespace SummaryRedirectPolicy

// The only way a request carrying meeting content leaves the application. It trusts no caller:
// before anything is sent it takes the authorization bound to the running task, checks that the
// request goes exactly to the endpoint and origin that authorization names, requires for a
// destination off this machine that the body conforms to the bound privacy projection, and
// re-validates the authorization against the live configuration. Redirects are followed only on
// the authorised origin; a refused one fails the whole request. It does not look at the status,
// headers or body of the answer. Stateless; any task; never blocks the calling thread.
class MeetingProcessingTransport {
public:
    MeetingProcessingTransport() = delete;

    // The request is built completely by the caller (address, headers, body, time-out); its own
    // redirect settings are replaced. Throws MeetingProcessingAuthorizationError,
    // CloudEgressPrivacyError, the live validator's errors, or the HTTP client's error unchanged.
    static Task<platform::HttpExchange> data(platform::HttpRequest request);

    // The same checks as data(), then the answer handed to `receiver` as it arrives, on a background
    // thread: its head once the final headers are in, then its body piece by piece. A refused
    // redirect throws redirectDenied when those headers arrive; the receiver then sees nothing.
    // Ends when the body has ended or the receiver stopped reading; the receiver's errors pass
    // through unchanged.
    static Task<platform::HttpResponse> bytes(platform::HttpRequest request, platform::HttpStreamReceiver receiver);

    // The request's origin when it goes exactly to the authorised endpoint and origin; else
    // requestOriginMismatch, or networkForbiddenForInProcessDestination for an in-process grant.
    static MeetingProcessingOrigin validateInitialRequest(const platform::HttpRequest& request,
                                                          const MeetingProcessingAuthorization& authorization);

    // Answers longer than this are a transport failure: no model answer comes near it.
    static constexpr std::size_t maximumAnswerBytes = 32u << 20;
};

}  // namespace tandrel
