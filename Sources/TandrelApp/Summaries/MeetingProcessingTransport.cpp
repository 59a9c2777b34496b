#include "TandrelApp/Summaries/MeetingProcessingTransport.hpp"

#include <atomic>
#include <memory>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "PrivacyFilterKit/CloudEgressPrivacyDispatchScope.hpp"
#include "TandrelApp/Configuration/EgressConsentRecord.hpp"
#include "TandrelApp/Privacy/MeetingProcessingAuthorizationError.hpp"
#include "TandrelApp/Summaries/MeetingProcessingAuthorizationScope.hpp"
#include "TandrelApp/Summaries/MeetingProcessingLiveDispatchValidator.hpp"

namespace tandrel {

namespace {

using Code = MeetingProcessingAuthorizationError::Code;

[[noreturn]] void refuse(Code code) { throw MeetingProcessingAuthorizationError(code); }

// Answers the redirects of one request; `denied` only ever turns true, on the transferring thread.
struct SummaryRedirectDelegate {
    SummaryRedirectDelegate(MeetingProcessingAuthorization granted, MeetingProcessingOrigin origin)
        : authorization(std::move(granted)), initialRequestOrigin(std::move(origin)) {}

    bool answer(long statusCode, const std::string& location) {
        if (SummaryRedirectPolicy::decision(statusCode, location, initialRequestOrigin, authorization) ==
            SummaryRedirectDecision::allow) {
            return true;
        }
        denied.store(true);
        return false;
    }

    const MeetingProcessingAuthorization authorization;
    const MeetingProcessingOrigin initialRequestOrigin;
    std::atomic<bool> denied{false};
};

Task<platform::HttpExchange> sendOnBackgroundPool(platform::HttpRequest request) {
    co_await BackgroundPool::shared().schedule();
    co_return platform::HttpClient::send(request, MeetingProcessingTransport::maximumAnswerBytes, currentStopToken());
}

Task<platform::HttpResponse> streamOnBackgroundPool(platform::HttpRequest request, platform::HttpStreamReceiver receiver) {
    co_await BackgroundPool::shared().schedule();
    co_return platform::HttpClient::stream(request, receiver, MeetingProcessingTransport::maximumAnswerBytes, currentStopToken());
}

CloudEgressRequest egressRequest(const platform::HttpRequest& request) {
    return {request.body ? "POST" : "GET", request.url, request.headers, request.body};
}

}  // namespace

SummaryRedirectDecision SummaryRedirectPolicy::decision(long statusCode, const std::string& destinationURL,
                                                        const MeetingProcessingOrigin& initialRequestOrigin,
                                                        const MeetingProcessingAuthorization& authorization) {
    if (statusCode < 300 || statusCode > 399) {
        return SummaryRedirectDecision::deny;
    }
    const auto origin = MeetingProcessingOrigin::fromURL(destinationURL);
    if (!origin || *origin != initialRequestOrigin) {
        return SummaryRedirectDecision::deny;
    }
    const MeetingProcessingDestination& destination = authorization.destination;
    bool allowed = false;
    if (destination.isLoopback()) {
        allowed = origin == destination.origin() && origin->isLoopbackHost();
    } else if (destination.isRemote()) {
        allowed = origin == destination.origin() && !origin->isLoopbackHost();
    } else if (destination.isUnknown()) {
        allowed = authorization.transportOrigin == origin;
    }
    return allowed ? SummaryRedirectDecision::allow : SummaryRedirectDecision::deny;
}

MeetingProcessingOrigin MeetingProcessingTransport::validateInitialRequest(const platform::HttpRequest& request,
                                                                           const MeetingProcessingAuthorization& authorization) {
    const auto origin = MeetingProcessingOrigin::fromURL(request.url);
    if (!origin) {
        refuse(Code::requestOriginMismatch);
    }
    const MeetingProcessingDestination& destination = authorization.destination;
    if (destination.isInProcessLocal()) {
        refuse(Code::networkForbiddenForInProcessDestination);
    }
    const auto endpoint = EgressDestinationFingerprint::canonicalEndpoint(request.url);
    if (!authorization.transportEndpoint || !endpoint || *endpoint != *authorization.transportEndpoint) {
        refuse(Code::requestOriginMismatch);
    }
    const auto expected = destination.isUnknown() ? authorization.transportOrigin : destination.origin();
    if (!expected || *expected != *origin) {
        refuse(Code::requestOriginMismatch);
    }
    return *origin;
}

namespace {

// Everything before the first byte is sent: the bound authorization, the exact endpoint, the
// privacy permit for a destination off this machine and the live check. The request then
// answers its redirects through the returned delegate.
Task<std::shared_ptr<SummaryRedirectDelegate>> checkedForSending(platform::HttpRequest& request) {
    const auto authorization = MeetingProcessingAuthorizationScope::current();
    if (!authorization) {
        refuse(Code::missingTransportAuthorization);
    }
    const MeetingProcessingOrigin initialOrigin = MeetingProcessingTransport::validateInitialRequest(request, *authorization);
    const bool leavesMachine = authorization->destination.isNotLocal();
    if (leavesMachine) {
        CloudEgressPrivacyDispatchScope::validateRemoteDispatch(egressRequest(request));
    }
    if (const auto validator = MeetingProcessingLiveDispatchScope::current()) {
        co_await validator->validate();
    } else if (leavesMachine) {
        refuse(Code::authorizationNoLongerPermitted);
    }
    auto delegate = std::make_shared<SummaryRedirectDelegate>(*authorization, initialOrigin);
    request.followRedirects = false;
    request.redirectDecision = [delegate](long statusCode, const std::string& location) {
        return delegate->answer(statusCode, location);
    };
    co_return delegate;
}

}  // namespace

Task<platform::HttpExchange> MeetingProcessingTransport::data(platform::HttpRequest request) {
    const auto delegate = co_await checkedForSending(request);
    platform::HttpExchange exchange = co_await sendOnBackgroundPool(std::move(request));
    if (delegate->denied.load()) {
        refuse(Code::redirectDenied);
    }
    co_return exchange;
}

Task<platform::HttpResponse> MeetingProcessingTransport::bytes(platform::HttpRequest request, platform::HttpStreamReceiver receiver) {
    const auto delegate = co_await checkedForSending(request);
    platform::HttpStreamReceiver guarded{
        [delegate, onResponse = std::move(receiver.onResponse)](const platform::HttpExchange& head) {
            if (delegate->denied.load()) {
                refuse(Code::redirectDenied);
            }
            onResponse(head);
        },
        std::move(receiver.onChunk)};
    co_return co_await streamOnBackgroundPool(std::move(request), std::move(guarded));
}

}  // namespace tandrel
