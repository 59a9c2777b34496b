#include "TandrelApp/Application/ProductionDictation.hpp"

#include "TandrelApp/Application/ProductionScreenContext.hpp"

#include "Concurrency/SystemClock.hpp"
#include "TandrelApp/AppShell/X11HotkeyEventSource.hpp"
#include "TandrelApp/AudioCapture/AudioDuckingController.hpp"
#include "TandrelApp/AudioCapture/CoreAudioDuckingDeviceClient.hpp"
#include "TandrelApp/AudioCapture/DictationAudioRouteController.hpp"
#include "TandrelApp/AudioCapture/MediaPlaybackController.hpp"
#include "TandrelApp/AudioCapture/RouteAwareDictationRecorder.hpp"
#include "TandrelApp/AudioCapture/SoundServerDeviceReader.hpp"
#include "TandrelApp/AudioCapture/StreamingMicRecorder.hpp"
#include "TandrelApp/Dictation/DictationCoordinator.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManager.hpp"

namespace tandrel {

std::shared_ptr<DictationCoordinator> makeProductionDictationCoordinator(DictationCoordinatorEnvironment& app,
                                                                         const std::filesystem::path& supportFolder)
{
    DictationCoordinator::Dependencies dependencies;
    dependencies.recorder = RouteAwareDictationRecorder::make(
        TemporaryArtifactManager::applicationShared(),
        std::make_shared<SerialQueue>("com.pavik.tandrel.route-aware-dictation-recorder-lifecycle"));
    const auto routes = DictationAudioRouteController::make(
        std::make_unique<SoundServerDeviceReader>(), std::make_shared<SerialQueue>("com.pavik.tandrel.dictation-audio-route"), false);
    routes->setSelectedInputDeviceUID(app.config().dictationInputDeviceUID);
    dependencies.routingController = routes;
    dependencies.duckingController = std::make_shared<AudioDuckingController>(
        std::make_shared<CoreAudioDuckingDeviceClient>(std::make_unique<SoundServerDeviceReader>()),
        std::make_shared<SerialQueue>("com.pavik.tandrel.audio-ducking"), 1.0, 0.05,
        supportFolder / AudioDuckingController::restoreRecordFileName);
    dependencies.mediaPlaybackController = std::make_shared<MediaPlaybackController>();
    dependencies.hotkeySource = std::make_shared<X11HotkeyEventSource>();
    dependencies.clock = &SystemClock::shared();
    dependencies.latencyLogURL = supportFolder / DictationLatencyLogWriter::fileName;
    dependencies.makeStreamingRecorder = []() -> std::shared_ptr<StreamingDictationRecording> {
        return std::make_shared<StreamingMicRecorder>(TemporaryArtifactManager::applicationShared(),
                                                      TemporaryArtifactCategory::appScopedMicrophone);
    };
    dependencies.captureContext = ProductionScreenContext::shared().dictationCapture();
    auto coordinator = DictationCoordinator::make(app, std::move(dependencies));
    // A change of the microphone to use re-evaluates warm-up once the route has settled.
    const std::weak_ptr<DictationCoordinator> weak = coordinator;
    Executor& main = app.mainExecutor();
    routes->setOnPreferredInputDeviceChanged([weak, &main](std::optional<std::uint32_t>) {
        main.post([weak] {
            if (const auto self = weak.lock()) {
                self->syncRecorderWarmup(DictationWarmupIntent::idlePrewarm(IdlePrewarmTrigger::routeChange), 1.0);
            }
        });
    });
    return coordinator;
}

}  // namespace tandrel
