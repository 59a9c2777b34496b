#include "TandrelApp/Application/AppCorvIntegration.hpp"

#include "Concurrency/BackgroundPool.hpp"
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/KnowledgeBase/CorvMeetingProjectionMapping.hpp"
#include "TandrelCore/Database/DictationStore.hpp"

namespace tandrel {

namespace {

// Every finished meeting of all folders, newest first; a failed read gives none.
Task<std::vector<CorvProjectableMeeting>> corvCompletedMeetings(DictationStore* store) {
    co_await BackgroundPool::shared().schedule();
    std::vector<CorvProjectableMeeting> meetings;
    try {
        const LibraryReadProjection projection = store->loadLibraryReadProjection(LibraryReadProjectionRequest{
            .dictationLimit = 0, .dictationFromDate = std::nullopt, .dictationToDate = std::nullopt, .meetingLimit = 100000,
            .selectedFolderID = std::nullopt, .selectedMeetingID = std::nullopt, .searchQuery = "", .searchLimit = 50});
        for (const MeetingRecord& record : projection.meetings) {
            if (auto meeting = corvProjectable(record)) {
                meetings.push_back(std::move(*meeting));
            }
        }
    } catch (const std::exception&) {
        meetings.clear();
    }
    co_return meetings;
}

}  // namespace

CorvIntegration::Inputs appCorvIntegrationInputs(AppController& controller) {
    CorvIntegration::Inputs inputs;
    inputs.enabled = controller.config().corvSyncEnabled;
    inputs.serverAddress = controller.config().corvServerAddress;
    inputs.supportDirectory = controller.dictationStore().resolvedDatabaseURL().parent_path();
    inputs.loadCompletedMeetings = [store = &controller.dictationStore()] { return corvCompletedMeetings(store); };
    inputs.persistedSpaceId = [&controller]() -> std::optional<std::string> {
        const std::string& id = controller.config().corvSpaceId;
        return id.empty() ? std::nullopt : std::optional<std::string>(id);
    };
    // A failed save leaves the setting as it was; the next sweep saves the id again.
    inputs.saveSpaceId = [&controller](const std::string& id) { controller.updateConfig([&id](AppConfig& config) { config.corvSpaceId = id; }); };
    return inputs;
}

std::optional<std::filesystem::path> shippedCorvBinary(const std::optional<std::filesystem::path>& runningExecutable) {
    if (!runningExecutable) {
        return std::nullopt;
    }
    return runningExecutable->parent_path().parent_path() / "lib" / "tandrel" / "corv" / "corv";
}

}  // namespace tandrel
