// The settings a meeting's stop phases read at each processing check: the application's current
// ones, read on the main thread, with the template the meeting started with.
#include "TandrelApp/AppShell/DatabaseUnavailableError.hpp"
#include "TandrelApp/MeetingRecording/MeetingRecordingCoordinator.hpp"

namespace tandrel {

void MeetingRecordingCoordinator::installProcessingConfigProvider(MeetingRecordingSession& session, const AppConfig& sessionConfig) {
    session.setProcessingConfigProvider(
        [weak = weak_from_this(), &main = dependencies_.main, templateID = sessionConfig.defaultMeetingTemplateID] {
            return currentProcessingConfig(weak, main, templateID);
        });
}

Task<std::optional<AppConfig>> MeetingRecordingCoordinator::currentProcessingConfig(std::weak_ptr<MeetingRecordingCoordinator> weak,
                                                                                    Executor& main, std::string templateID) {
    co_await main.schedule();
    const auto self = weak.lock();
    if (!self) {
        co_return std::nullopt;
    }
    if (!self->app_.requireDatabaseAvailable(DatabaseActionBoundary::meeting)) {
        throw DatabaseUnavailableError(DatabaseUnavailableReasonCode::readFailed);
    }
    AppConfig config = self->app_.config();
    config.defaultMeetingTemplateID = std::move(templateID);
    co_return config;
}

}  // namespace tandrel
