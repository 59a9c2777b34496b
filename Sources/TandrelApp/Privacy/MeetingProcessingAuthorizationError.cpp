#include "TandrelApp/Privacy/MeetingProcessingAuthorizationError.hpp"

#include "TandrelApp/AppShell/DatabaseUnavailableError.hpp"

namespace tandrel {

MeetingProcessingAuthorizationError::MeetingProcessingAuthorizationError(Code code)
    : Error(kDomain, static_cast<std::int64_t>(code), descriptionFor(code)), code_(code) {}

const char* MeetingProcessingAuthorizationError::descriptionFor(Code code) {
    switch (code) {
    case Code::operationMismatch:
    case Code::dataClassNotAuthorized:
    case Code::authorizationNoLongerPermitted:
    case Code::destinationChanged:
    case Code::adapterMismatch:
        return "Meeting processing authorization is no longer valid. Try the action again.";
    case Code::missingTransportAuthorization:
    case Code::networkForbiddenForInProcessDestination:
    case Code::requestOriginMismatch:
    case Code::redirectDenied:
        break;
    }
    return "The summary request was blocked because its destination was not authorized.";
}

bool MeetingProcessingAuthorizationError::isFinalDispatchRevocation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const MeetingProcessingAuthorizationError& authorization) {
        return authorization.errorCode() == Code::authorizationNoLongerPermitted ||
               authorization.errorCode() == Code::destinationChanged;
    } catch (const DatabaseUnavailableError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace tandrel
