#include "TandrelApp/Summaries/MeetingProcessingLiveDispatchValidator.hpp"

#include "TandrelApp/Privacy/MeetingProcessingAuthorizationError.hpp"

namespace tandrel {

namespace {

Task<std::optional<AppConfig>> readOnMainThread(Executor* mainExecutor, std::function<std::optional<AppConfig>()> read) {
    co_await mainExecutor->schedule();
    co_return read();
}

}  // namespace

MeetingProcessingConfigProvider mainThreadConfigProvider(Executor& mainExecutor, std::function<std::optional<AppConfig>()> read) {
    return [executor = &mainExecutor, read = std::move(read)] { return readOnMainThread(executor, read); };
}

Task<void> MeetingProcessingLiveDispatchValidator::validate() const {
    // Copies: the validator may be a temporary of the caller's expression.
    const MeetingProcessingAuthorization granted = authorization;
    const MeetingProcessingConfigProvider provider = currentConfig;
    const std::optional<AppConfig> live = co_await provider();
    if (!live) {
        throw MeetingProcessingAuthorizationError(MeetingProcessingAuthorizationError::Code::authorizationNoLongerPermitted);
    }
    granted.validate(granted.request.operation, granted.request.dataClasses, *live);
}

const TaskLocal<MeetingProcessingLiveDispatchValidator>& MeetingProcessingLiveDispatchScope::local() {
    static const TaskLocal<MeetingProcessingLiveDispatchValidator> value;
    return value;
}

}  // namespace tandrel
