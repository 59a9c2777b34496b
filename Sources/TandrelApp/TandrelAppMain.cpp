// The process entry of the tray application.
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSocketNotifier>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <optional>
#include <filesystem>

#include "Concurrency/SystemClock.hpp"
#include "Platform/Bus/ApplicationBusName.hpp"
#include "Platform/Bus/SessionBus.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Signals/TerminationSignals.hpp"
#include "Platform/X11/XDisplayLossWatch.hpp"
#include "Platform/SystemError.hpp"
#include "Platform/XDG/TestIsolation.hpp"
#include "Platform/XDG/XDGDirectories.hpp"
#include "TandrelApp/Identity/AppIdentity.hpp"
#include "TandrelApp/AppShell/QtMainExecutor.hpp"
#include "TandrelApp/AppShell/XDGAutostartLaunchAtLoginManager.hpp"
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Application/AppCorvIntegration.hpp"
#include "TandrelApp/Application/AppInstanceLock.hpp"
#include "TandrelApp/Application/AppMeetingRecording.hpp"
#include "TandrelApp/Application/ApplicationQuitInterceptor.hpp"
#include "TandrelApp/Application/MainWindowController.hpp"
#include "TandrelApp/Application/MeetingPreparationWindow.hpp"
#include "TandrelApp/Application/ProductionDictation.hpp"
#include "TandrelApp/AudioCapture/AudioDuckingController.hpp"
#include "TandrelApp/AudioCapture/CoreAudioDuckingDeviceClient.hpp"
#include "TandrelApp/AudioCapture/CoreAudioSystemRecorder.hpp"
#include "TandrelApp/AudioCapture/SoundServerDeviceReader.hpp"
#include "TandrelApp/Configuration/ConfigStore.hpp"
#include "TandrelApp/Credentials/SecureCredentialStoreFactory.hpp"
#include "TandrelApp/KnowledgeBase/CorvMnemonicCredentialStore.hpp"
#include "TandrelApp/LocalLLM/LocalLLMEngine.hpp"
#include "TandrelApp/MeetingDetection/AudioProcessAttributionCollector.hpp"
#include "TandrelApp/MeetingDetection/MeetingMonitor.hpp"
#include "TandrelApp/MeetingDetection/MeetingNotificationPanel.hpp"
#include "MeetingPolicyKit/Detection/MeetingCandidateResolver.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Paths/AppPaths.hpp"
#include "TandrelCore/Logging/Log.hpp"

#ifndef TANDREL_RELEASE_BUILD
#define TANDREL_RELEASE_BUILD 0
#endif

namespace {

// The failure alert of a start whose runtime paths cannot be resolved: nothing else starts, and
// the process ends once the user has dismissed it.
int failToStart(const tandrel::AppIdentity& identity, const QString& reason)
{
    tandrel::Log::app().publicError("failed_to_start");
    const QString message = QString::fromStdString(identity.displayName + " failed to start");
    QMessageBox alert;
    alert.setWindowTitle(message);
    alert.setText(message);
    alert.setInformativeText(reason);
    alert.setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    alert.setStandardButtons(QMessageBox::Ok);
    // A tray application has no window that would bring it forward: the alert raises and
    // activates itself, so that it is in front and holds the keyboard focus even without a
    // window manager.
    alert.show();
    alert.raise();
    alert.activateWindow();
    alert.exec();
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace tandrel;
    Log::routeConcurrencyFailures();
    // Before any thread starts, so that every thread leaves the termination requests to it.
    std::optional<platform::TerminationSignals> terminationSignals;
    try {
        terminationSignals.emplace();
    } catch (const Error& error) {
        Log::app().publicError("termination_signals_unavailable", {LogPublicField::errorCode(error.code())});
    }
    const AppIdentity identity = AppIdentity::current();
    const std::string supportName = identity.supportDirectoryName();

    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromStdString(identity.displayName));
    QApplication::setDesktopFileName(QString::fromStdString(identity.applicationID));
    // A tray application: closing a window never quits it.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(StatusBarController::logoMark());

    // Before anything resolves a path or opens the keyring: isolation would keep the library in a
    // temporary folder and the keys in memory.
    if (const auto refusal = platform::testIsolationRefusal(TANDREL_RELEASE_BUILD, identity.displayName)) {
        Log::app().publicError("test_isolation_refused");
        return failToStart(identity, QString::fromStdString(*refusal));
    }
    if (!AppPaths::applicationSupportDirectoryURL()) {
        return failToStart(identity, QString::fromStdString(
                                         "Could not locate the per-user data folder. Set " +
                                         std::string(platform::xdgFolderVariables(platform::XDGFolder::data)) +
                                         " and start " + identity.displayName + " again."));
    }
    // One instance per channel on the session bus: a second launch raises the running one's main
    // window and leaves. Without a bus the instance lock below still keeps the second one out.
    // Activations that arrive before the controller exists wait in the event loop.
    std::function<void()> activate;
    std::unique_ptr<platform::ApplicationBusName> busName;
    try {
        busName = platform::ApplicationBusName::claim(identity.busName(), [&activate] {
            QMetaObject::invokeMethod(qApp, [&activate] {
                if (activate) {
                    activate();
                }
            }, Qt::QueuedConnection);
        });
        if (!busName) {
            platform::activateApplication(identity.busName());
            Log::app().publicNotice("application_already_running_activated");
            return 0;
        }
    } catch (const platform::SystemError& error) {
        Log::app().publicNotice("application_bus_name_unavailable", {LogPublicField::errorCode(error.errorNumber())});
    }
    AppPaths::migrateLegacyModelCacheIfNeeded();
    AppPaths::migrateLegacySupportDirectoryIfNeeded(supportName);
    // A second launch of the channel leaves the running app alone: two apps on one library would
    // both dock in the tray and both answer the dictation key.
    std::optional<platform::FileLease> instanceLock;
    try {
        instanceLock = AppInstanceLock::acquire(AppPaths::defaultSupportDirectoryURL(supportName));
        if (!instanceLock) {
            Log::app().publicNotice("application_already_running");
            return 0;
        }
    } catch (const platform::SystemError& error) {
        // The library's own start-up reports what is wrong with the folder.
        Log::app().publicError("application_instance_lock_unavailable", {LogPublicField::errorCode(error.errorNumber())});
    }

    QtMainExecutor mainExecutor;
    ConfigStore configStore(AppPaths::defaultSupportDirectoryURL(supportName) / "config.json");
    const auto executable = platform::Files::runningExecutable();
    XDGAutostartLaunchAtLoginManager launchAtLogin(XDGAutostartLaunchAtLoginManager::defaultAutostartDirectory(),
                                                   identity.applicationID, identity.displayName,
                                                   executable.value_or(std::filesystem::path(argv[0])));

    // The running channel's own library: dev, canary and release never open each other's.
    DictationStore store(AppPaths::defaultDatabaseURL(supportName));
    AppStartupDependencies startupDependencies;
    startupDependencies.cleanStaleAudioDevices = [supportFolder = AppPaths::defaultSupportDirectoryURL(supportName)] {
        CoreAudioSystemRecorder::cleanupStaleDevices();
        CoreAudioDuckingDeviceClient client(std::make_unique<SoundServerDeviceReader>());
        AudioDuckingController::restoreFromRecord(client, supportFolder / AudioDuckingController::restoreRecordFileName);
        CoreAudioSystemRecorder::prewarmTapInfrastructure();
    };
    // Meeting detection: the sound server's record streams, the video nodes, the X windows and the
    // attribution helper that sits beside this program.
    const std::filesystem::path attributionHelper =
        executable.value_or(std::filesystem::path(argv[0])).parent_path() / "velloro-sensor-attribution";
    startupDependencies.meetingMonitor = [&mainExecutor, attributionHelper] {
        auto sensors = std::make_shared<SensorAttributionMonitor>(
            SensorAttributionMonitor::helperProcessFactory(attributionHelper),
            [] { return SystemClock::shared().wallNow(); });
        return MeetingMonitor::create(
            {.main = &mainExecutor, .clock = &SystemClock::shared(),
             .audio = std::make_shared<AudioProcessAttributionCollector>(
                 std::string(MeetingCandidateResolver::applicationBundleIdentifier), LinuxApplicationIdentities::shipped(),
                 ::getpid()),
             .sensorAttributionMonitor = std::move(sensors),
             .cameras = CameraDeviceLocations(),
             .runningApplications = DesktopApplicationStore::desktopWindows()});
    };
    startupDependencies.meetingNotificationView = [] { return std::make_unique<MeetingNotificationPanel>(); };
    startupDependencies.dictationCoordinator = [supportFolder = AppPaths::defaultSupportDirectoryURL(supportName)](
                                                   DictationCoordinatorEnvironment& app) {
        return makeProductionDictationCoordinator(app, supportFolder);
    };
    AppController controller(identity, mainExecutor, SystemClock::shared(), configStore, launchAtLogin, store,
                             std::move(startupDependencies));
    // Meeting recording from the tray menu, its finished meetings written to the library with the
    // live title and notes the coordinator holds (it exists once the persistence does).
    AppMeetingRecording* recording = nullptr;
    AppMeetingRecording meetingRecording(
        controller, mainExecutor,
        AppMeetingRecording::makePersistence(controller, mainExecutor, [&recording]() -> MeetingRecordingCoordinator* {
            return recording != nullptr ? &recording->coordinator() : nullptr;
        }));
    recording = &meetingRecording;
    // The main window, built on its first show.
    MainWindowController mainWindow(controller, mainExecutor, SystemClock::shared());
    controller.setMainWindow(&mainWindow);
    activate = [&controller] { controller.openHistoryWindow(); };
    // While a meeting start prepares transcription, its banner floats at the top of the screen.
    const MeetingPreparationWindow meetingPreparation(controller.appState(),
                                                      [&meetingRecording] { meetingRecording.cancelMeetingPreparation(); });
    // A termination request quits through the ordinary Quit path.
    std::optional<QSocketNotifier> terminationNotifier;
    if (terminationSignals) {
        terminationNotifier.emplace(terminationSignals->fileDescriptor(), QSocketNotifier::Read);
        QObject::connect(&*terminationNotifier, &QSocketNotifier::activated, [&] {
            if (terminationSignals->takePending() != 0) {
                Log::app().publicNotice("termination_requested");
                controller.quitApp();
            }
        });
    }
    // The app ends with the desktop session it started in: when that session's bus goes away, it
    // quits through the same ordered path. Started without a bus, it has no session to follow.
    std::optional<platform::SessionBusSubscription> sessionBus;
    try {
        sessionBus.emplace(
            platform::SessionBusSignal{"/org/freedesktop/DBus/Local", "org.freedesktop.DBus.Local", "Disconnected"},
            [] {},
            [&mainExecutor, &controller](const platform::SessionBusSubscription::Failure& failure) {
                if (failure.kind == platform::SessionBusSubscription::Failure::Kind::connectionFailed) {
                    mainExecutor.post([&controller] {
                        Log::app().publicNotice("session_bus_ended");
                        controller.quitApp();
                    });
                }
            });
    } catch (const platform::SystemError&) {
        Log::app().publicNotice("session_bus_not_followed");
    }
    // The session manager's quit takes the same ordered path.
    const ApplicationQuitInterceptor quitInterceptor(application, [&] { return controller.isFinishingTermination(); },
                                                     [&] { controller.quitApp(); });
    // The app ends with its X display too. Qt's X11 plugin ends the process (exit(1)) from its event
    // source once its connection has failed, so the quit runs here, before that source is served:
    // its steps are delivered as posted events, without the event loop, and the process then ends
    // without destroying what threads still use.
    std::optional<platform::XDisplayLossWatch> displayLoss;
    if (auto* x11 = application.nativeInterface<QNativeInterface::QX11Application>()) {
        displayLoss.emplace(x11->connection(), [&controller] {
            Log::app().publicNotice("display_connection_lost");
            controller.quitApp();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            while (!controller.isFinishingTermination() && std::chrono::steady_clock::now() < deadline) {
                QCoreApplication::sendPostedEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            const bool finished = controller.isFinishingTermination();
            if (!finished) {
                Log::app().publicError("display_loss_quit_unfinished");
            }
            std::fflush(nullptr);
            std::_Exit(finished ? 0 : 1);
        });
    }
    // The tray item and every other operational service start once the library is open.
    controller.attemptDatabaseStartup();
    // The knowledge-base server, ours as a child or the one the settings name; its child gets
    // SIGTERM as soon as a quit is admitted.
    CorvIntegration corvIntegration({.main = mainExecutor,
                                     .clock = SystemClock::shared(),
                                     .processEnvironment = LocalLLMEnvironment::processEnvironment(),
                                     .bundledBinary = shippedCorvBinary(executable),
                                     .mnemonicStore = [] {
                                         return std::make_shared<CorvMnemonicCredentialStore>(
                                             SecureCredentialStoreFactory::applicationDefault());
                                     }});
    controller.setWillTerminate([&corvIntegration] { corvIntegration.beginShutdown(); });
    corvIntegration.start(appCorvIntegrationInputs(controller));
    Log::app().publicNotice("launched");
    return QApplication::exec();
}
