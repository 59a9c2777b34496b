#include "TandrelApp/Application/LocalAPIBridge.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "TandrelApp/AppShell/DatabaseAvailabilityFailureClassifier.hpp"
#include "TandrelApp/AppShell/DatabaseUnavailableError.hpp"
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Credentials/LocalAPICredentialPolicy.hpp"
#include "TandrelApp/LocalAPI/LocalAPIModelHandler.hpp"
#include "TandrelApp/LocalLLM/LocalLLMEngine.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Foundation/ISO8601DateText.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

namespace {

using Weak = WeakPtr<LocalAPIBridge>;

LocalAPIControlResult failed(std::string message) { return {LocalAPIControlResult::Failed{std::move(message)}}; }
LocalAPIControlResult conflict(std::string message) { return {LocalAPIControlResult::Conflict{std::move(message)}}; }

LocalAPIControlResult unavailable(std::string message, std::string reason) {
    return {LocalAPIControlResult::Unavailable{std::move(message), std::move(reason)}};
}

// A recording change needs the recorder and the library.
std::optional<LocalAPIControlResult> refusal(const MeetingRecordingEntry* recording, bool libraryRefused) {
    if (recording == nullptr) {
        return unavailable("recorder unavailable", "recorder_unavailable");
    }
    if (libraryRefused) {
        return unavailable("library unavailable", "database_unavailable");
    }
    return std::nullopt;
}

}  // namespace

LocalAPIBridge::LocalAPIBridge(AppController& controller, Executor& mainExecutor)
    : controller_(controller), mainExecutor_(mainExecutor) {}

LocalAPIBridge::~LocalAPIBridge() {
    weakFactory_.invalidateWeakPtrs();
    if (server_) {
        server_->stopSynchronously();
    }
}

LocalAPIServer& LocalAPIBridge::localAPIServer() {
    if (!server_) {
        server_ = LocalAPIServer::create(
            std::make_unique<DictationStore>(controller_.dictationStore().resolvedDatabaseURL()));
    }
    return *server_;
}

void LocalAPIBridge::stopLocalAPIServerSynchronously() {
    if (handlersInstalled_) {
        localAPIServer().stopSynchronously();
    }
}

Task<void> LocalAPIBridge::drainForApplicationTermination() {
    if (!server_) {
        co_return;
    }
    // The drain expects admission closed, also when the entry services were never marked started.
    stopLocalAPIServerSynchronously();
    const std::shared_ptr<LocalAPIServer> server = server_;
    co_await server->drainRequestTasksForApplicationTermination();
}

bool LocalAPIBridge::isSettledForApplicationTermination() const {
    return !server_ || server_->isSettledForApplicationTermination();
}

void LocalAPIBridge::withdrawLibrary() {
    if (handlersInstalled_) {
        localAPIServer().setDatabaseAvailability(LocalAPIDatabaseAvailability::unavailable);
    }
}

bool LocalAPIBridge::syncLocalAPIServer() {
    AppState& state = controller_.appState();
    const AppConfig& config = controller_.config();
    if (state.isTerminationAdmissionSealed()) {
        stopLocalAPIServerSynchronously();
        return false;
    }
    if (!state.databaseAvailability().isAvailable()) {
        withdrawLibrary();
        return false;
    }
    if (!config.localAPIEnabled) {
        stopLocalAPIServerSynchronously();
        return true;
    }
    SecureCredentialAvailability availability = SecureCredentialAvailability::unavailable;
    {
        ConfigStore& store = controller_.configStore();
        std::lock_guard lock(store.operationLock());
        const auto entry = store.credentialAvailabilityByAccount().find(SecureCredentialAccount::localAPIToken);
        if (entry != store.credentialAvailabilityByAccount().end()) {
            availability = entry->second;
        }
    }
    switch (LocalAPICredentialPolicy::action(config.localAPIToken, availability)) {
        case LocalAPICredentialAction::useStored: break;
        case LocalAPICredentialAction::generate: {
            std::string token;
            try {
                token = LocalAPICredentialPolicy::generateToken(32);
            } catch (...) {
                return false;
            }
            // The write path synchronises again once the token is saved; that pass configures the server.
            return controller_.updateConfig([&](AppConfig& changed) { changed.localAPIToken = token; });
        }
        case LocalAPICredentialAction::blocked: stopLocalAPIServerSynchronously(); return false;
    }

    LocalAPIServer& server = localAPIServer();
    server.setDatabaseFailureHandler(
        [weak = weakFactory_.weakPtr()](DatabaseUnavailableReasonCode reason) {
            if (LocalAPIBridge* bridge = weak.get()) {
                bridge->controller_.transitionDatabaseUnavailable(reason);
            }
        },
        &mainExecutor_);
    if (!server.setDatabaseAvailability(LocalAPIDatabaseAvailability::available)) {
        controller_.transitionDatabaseUnavailable(DatabaseUnavailableReasonCode::storageUnavailable);
        return false;
    }
    if (!handlersInstalled_) {
        handlersInstalled_ = true;
        server.setMeetingRenameHandler(makeLocalAPIMeetingRenameHandler());
        server.setModelHandler(makeLocalAPIModelHandler(server_, [] { return LocalLLMOption::downloaded(); },
                                                        LocalLLMEngine::shared()));
    }
    // Recording control and transcription jobs need the recording coordinator: until it is there
    // their routes answer that the recorder is not available.
    if (!recordingHandlersInstalled_ && controller_.meetingRecordingEntry() != nullptr) {
        recordingHandlersInstalled_ = true;
        server.setControlHandler(makeLocalAPIControlHandler());
        server.setTranscribeHandler(makeLocalAPITranscribeHandler());
    }
    const std::int64_t port = std::clamp<std::int64_t>(config.localAPIPort, 1024, 65535);
    server.apply(LocalAPIServer::Settings{static_cast<std::uint16_t>(port), config.localAPIToken,
                                          config.localAPIAllowControl, config.localAPIServeModels});
    return true;
}

LocalAPIRecordingStatus LocalAPIBridge::localAPIRecordingStatus() {
    LocalAPIRecordingStatus status;
    MeetingRecordingEntry* recording = controller_.meetingRecordingEntry();
    if (recording == nullptr) {
        return status;
    }
    status.isRecording = recording->isRecording() || recording->isStoppingMeetingRecording();
    status.isStarting = recording->isStartingMeetingRecording();
    status.meetingID = recording->activeMeetingID();
    if (status.meetingID) {
        status.title = recording->liveMeetingTitle(*status.meetingID);
    }
    if (const std::optional<Date> start = recording->activeSessionStartTime()) {
        status.startedAt = iso8601Text(*start);
        status.elapsedSeconds = secondsSince1970(currentSystemDate()) - secondsSince1970(*start);
    }
    return status;
}

// The bridge while the controller is there, its recording coordinator while that is there, and
// whether the library refuses the operation: the readiness lease has expired or the library is
// unavailable (a change is checked as a library action, which logs the refusal).
struct LocalAPIBridge::Admission {
    LocalAPIBridge* bridge = nullptr;
    MeetingRecordingEntry* recording = nullptr;
    bool libraryRefused = true;
};

LocalAPIBridge::Admission LocalAPIBridge::admit(const Weak& weak, const LocalAPIDatabaseReadinessLease& lease, Access access) {
    Admission admission;
    admission.bridge = weak.get();
    if (admission.bridge == nullptr) {
        return admission;
    }
    AppController& controller = admission.bridge->controller_;
    admission.recording = controller.meetingRecordingEntry();
    admission.libraryRefused = !admission.bridge->localAPIServer().isDatabaseReadinessLeaseValid(lease) ||
                               !(access == Access::change ? controller.requireDatabaseAvailable(DatabaseActionBoundary::localAPI)
                                                          : controller.appState().databaseAvailability().isAvailable());
    return admission;
}

LocalAPIControlHandler LocalAPIBridge::makeLocalAPIControlHandler() {
    Executor* main = &mainExecutor_;
    const Weak weak = weakFactory_.weakPtr();
    LocalAPIControlHandler handler;
    handler.status = [main, weak](LocalAPIDatabaseReadinessLease lease) -> Task<LocalAPIRecordingStatus> {
        co_await main->schedule();
        const Admission admission = admit(weak, lease, Access::read);
        co_return admission.libraryRefused ? LocalAPIRecordingStatus{} : admission.bridge->localAPIRecordingStatus();
    };
    handler.startRecording = [main, weak](std::optional<std::string> title,
                                                   LocalAPIDatabaseReadinessLease lease) -> Task<LocalAPIControlResult> {
        co_await main->schedule();
        const Admission admission = admit(weak, lease, Access::change);
        if (std::optional<LocalAPIControlResult> refused = refusal(admission.recording, admission.libraryRefused)) {
            co_return std::move(*refused);
        }
        MeetingRecordingEntry* recording = admission.recording;
        if (recording->isRecording() || recording->isStoppingMeetingRecording() ||
            recording->isStartingMeetingRecording()) {
            co_return conflict("a recording is already in progress");
        }
        if (std::optional<std::string> missingModel = recording->missingTranscriptionModelMessage()) {
            co_return unavailable(std::move(*missingModel), "transcription_model_missing");
        }
        const std::string trimmed = title ? trimmedWhitespace(*title) : std::string();
        MeetingRecordingStartRequest request;
        request.title = trimmed.empty() ? "Meeting" : trimmed;
        request.initialTitleSource =
            trimmed.empty() ? MeetingInitialTitleSource::fallback : MeetingInitialTitleSource::userProvided;
        if (!recording->startMeetingRecording(request)) {
            // The app said why in its alert and log; the client gets the state to act on.
            co_return unavailable("could not start recording; the app shows why", "recording_not_started");
        }
        co_return LocalAPIControlResult{LocalAPIControlResult::Ok{admission.bridge->localAPIRecordingStatus()}};
    };
    handler.stopRecording = [main, weak](LocalAPIDatabaseReadinessLease lease) -> Task<LocalAPIControlResult> {
        co_await main->schedule();
        const Admission admission = admit(weak, lease, Access::change);
        if (std::optional<LocalAPIControlResult> refused = refusal(admission.recording, admission.libraryRefused)) {
            co_return std::move(*refused);
        }
        MeetingRecordingEntry* recording = admission.recording;
        if (!recording->isRecording() && !recording->isStoppingMeetingRecording()) {
            co_return conflict("no recording in progress");
        }
        recording->stopMeetingRecording("local_api");
        co_return LocalAPIControlResult{LocalAPIControlResult::Ok{admission.bridge->localAPIRecordingStatus()}};
    };
    handler.renameRecording = [main, weak](std::string title,
                                                    LocalAPIDatabaseReadinessLease lease) -> Task<LocalAPIControlResult> {
        co_await main->schedule();
        const Admission admission = admit(weak, lease, Access::change);
        if (std::optional<LocalAPIControlResult> refused = refusal(admission.recording, admission.libraryRefused)) {
            co_return std::move(*refused);
        }
        MeetingRecordingEntry* recording = admission.recording;
        const std::optional<std::int64_t> id = recording->activeMeetingID();
        if ((!recording->isRecording() && !recording->isStoppingMeetingRecording() &&
             !recording->isStartingMeetingRecording()) ||
            !id) {
            co_return conflict("no active recording");
        }
        if (!recording->updateMeetingTitle(*id, title)) {
            co_return failed("could not rename recording");
        }
        co_return LocalAPIControlResult{LocalAPIControlResult::Ok{admission.bridge->localAPIRecordingStatus()}};
    };
    return handler;
}

LocalAPIMeetingRenameHandler LocalAPIBridge::makeLocalAPIMeetingRenameHandler() {
    Executor* main = &mainExecutor_;
    const Weak weak = weakFactory_.weakPtr();
    return [main, weak](std::int64_t id, std::string title,
                        LocalAPIDatabaseReadinessLease lease) -> Task<LocalAPIMeetingRenameResult> {
        co_await main->schedule();
        const Admission admission = admit(weak, lease, Access::change);
        if (admission.libraryRefused) {
            co_return LocalAPIMeetingRenameResult::unavailable;
        }
        AppController& controller = admission.bridge->controller_;
        try {
            if (!controller.dictationStore().meeting(id)) {
                co_return LocalAPIMeetingRenameResult::notFound;
            }
            controller.dictationStore().updateMeetingTitle(id, title);
        } catch (const std::exception& error) {
            const auto reason = DatabaseAvailabilityFailureClassifier::reason(error, DatabaseFailureContext::write);
            if (reason) {
                controller.transitionDatabaseUnavailable(*reason);
            }
            co_return reason || dynamic_cast<const DatabaseUnavailableError*>(&error) != nullptr
                ? LocalAPIMeetingRenameResult::unavailable
                : LocalAPIMeetingRenameResult::failed;
        }
        controller.syncAppState();
        co_return LocalAPIMeetingRenameResult::renamed;
    };
}

LocalAPITranscribeHandler LocalAPIBridge::makeLocalAPITranscribeHandler() {
    Executor* main = &mainExecutor_;
    const Weak weak = weakFactory_.weakPtr();
    LocalAPITranscribeHandler handler;
    handler.start = [main, weak](std::string path,
                                 LocalAPIDatabaseReadinessLease lease) -> Task<LocalAPITranscribeStartResult> {
        co_await main->schedule();
        const Admission admission = admit(weak, lease, Access::change);
        if (admission.recording == nullptr) {
            co_return LocalAPITranscribeStartResult{LocalAPITranscribeStartResult::Failed{"recorder unavailable"}};
        }
        if (admission.libraryRefused) {
            co_return LocalAPITranscribeStartResult{LocalAPITranscribeStartResult::Failed{"library unavailable"}};
        }
        // The import checks the path and registers the job itself.
        co_return admission.recording->startAPITranscribeJob(path);
    };
    handler.job = [main, weak](std::string jobID,
                               LocalAPIDatabaseReadinessLease lease) -> Task<std::optional<LocalAPITranscribeJob>> {
        co_await main->schedule();
        const Admission admission = admit(weak, lease, Access::read);
        if (admission.libraryRefused) {
            co_return std::nullopt;
        }
        LocalAPIBridge* bridge = admission.bridge;
        const auto job = bridge->transcribeJobs_.find(jobID);
        co_return job == bridge->transcribeJobs_.end() ? std::nullopt : std::optional(job->second);
    };
    return handler;
}

}  // namespace tandrel
