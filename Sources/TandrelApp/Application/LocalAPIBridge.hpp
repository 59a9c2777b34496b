#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Concurrency/Executor.hpp"
#include "Concurrency/WeakPtrFactory.hpp"
#include "TandrelApp/AppShell/ApplicationTerminationServices.hpp"
#include "TandrelApp/Application/SettingsFollowUpWork.hpp"
#include "TandrelApp/LocalAPI/LocalAPIServer.hpp"

namespace tandrel {

class AppController;

// The controller's side of the local API: keeps the server in line with the settings, the library
// and the quit sequence, and builds the four handlers through which the server reaches the
// application. Main thread only, apart from the model handler's operations, which run on the
// request's task and never touch the controller.
class LocalAPIBridge final : public EntryServicesTerminationParticipant {
public:
    LocalAPIBridge(AppController& controller, Executor& mainExecutor);
    ~LocalAPIBridge() override;
    LocalAPIBridge(const LocalAPIBridge&) = delete;
    LocalAPIBridge& operator=(const LocalAPIBridge&) = delete;

    // True when the server was configured to serve, the API is switched off, or a newly generated
    // token was saved (the synchronisation after that save configures the server).
    bool syncLocalAPIServer();
    bool localAPIControlHandlerInstalled() const { return handlersInstalled_; }
    // Created on first use over a store of its own on the controller's library file.
    LocalAPIServer& localAPIServer();
    // What keeps the API from listening while it is retried (LocalAPIServer::listenProblem);
    // none before the server exists.
    std::optional<std::string> listenProblem() const { return server_ ? server_->listenProblem() : std::nullopt; }
    // Stops the server when it was ever started by a synchronisation.
    void stopLocalAPIServerSynchronously();
    // The library went away: requests are answered 503 until it is handed over again.
    void withdrawLibrary();

    // Quitting: the server stops when admission is sealed, its requests are cancelled and awaited
    // without a time limit, and it counts as settled once nothing of it is left; a quit that is
    // called off synchronises it again.
    void stopForApplicationTermination() override { stopLocalAPIServerSynchronously(); }
    Task<void> drainForApplicationTermination() override;
    bool isSettledForApplicationTermination() const override;
    void restartAfterApplicationTerminationAbort() override { syncLocalAPIServer(); }

    LocalAPIControlHandler makeLocalAPIControlHandler();
    LocalAPIMeetingRenameHandler makeLocalAPIMeetingRenameHandler();
    LocalAPITranscribeHandler makeLocalAPITranscribeHandler();
    LocalAPIRecordingStatus localAPIRecordingStatus();
    // Jobs by id, kept for the life of the process; the recording coordinator updates them.
    std::map<std::string, LocalAPITranscribeJob>& localAPITranscribeJobs() { return transcribeJobs_; }

private:
    // The common start of every handler's operation, once on the main thread.
    enum class Access { read, change };
    struct Admission;
    static Admission admit(const WeakPtr<LocalAPIBridge>& weak, const LocalAPIDatabaseReadinessLease& lease, Access access);

    AppController& controller_;
    Executor& mainExecutor_;
    std::shared_ptr<LocalAPIServer> server_;
    bool handlersInstalled_ = false;
    bool recordingHandlersInstalled_ = false;
    std::map<std::string, LocalAPITranscribeJob> transcribeJobs_;
    // Handlers hold this weakly: they answer as for a departed controller once it is gone.
    WeakPtrFactory<LocalAPIBridge> weakFactory_{*this, mainExecutor_};
};

}  // namespace tandrel
