// The settings a meeting's stop phases read at each processing check: the application's current
// ones, read on the main thread, with the template and the mode's summary engine the meeting
// started with.
#include "TandrelApp/AppShell/DatabaseUnavailableError.hpp"
#include "TandrelApp/MeetingRecording/MeetingRecordingCoordinator.hpp"
#include "TandrelApp/MeetingRecording/MeetingStartContextScope.hpp"

namespace tandrel {

void MeetingRecordingCoordinator::installProcessingConfigProvider(MeetingRecordingSession& session,
                                                                  const MeetingRecordingSessionRequest& request) {
    session.setProcessingConfigProvider([weak = weak_from_this(), &main = dependencies_.main,
                                         templateID = request.config.defaultMeetingTemplateID,
                                         summaryBackendOverride = request.summaryBackendOverride] {
        return currentProcessingConfig(weak, main, templateID, summaryBackendOverride);
    });
}

Task<std::optional<AppConfig>> MeetingRecordingCoordinator::currentProcessingConfig(std::weak_ptr<MeetingRecordingCoordinator> weak,
                                                                                    Executor& main, std::string templateID,
                                                                                    std::optional<std::string> summaryBackendOverride) {
    co_await main.schedule();
    const auto self = weak.lock();
    if (!self) {
        co_return std::nullopt;
    }
    if (!self->app_.requireDatabaseAvailable(DatabaseActionBoundary::meeting)) {
        throw DatabaseUnavailableError(DatabaseUnavailableReasonCode::readFailed);
    }
    co_return meetingProcessingConfig(self->app_.config(), summaryBackendOverride, templateID);
}

}  // namespace tandrel
