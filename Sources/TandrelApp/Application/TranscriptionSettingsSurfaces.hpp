#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TandrelApp/Transcription/BackendOption.hpp"
#include "TandrelApp/Transcription/PostProcessorOption.hpp"

namespace tandrel {

// What the speech-model, summary-backend and post-processor actions show or switch outside themselves: the
// recorder HUD, the tray menu, the main window, a meeting in progress, alerts and sounds. Each
// service implements its share as it lands. Main thread only.
class TranscriptionSettingsSurfaces {
public:
    virtual ~TranscriptionSettingsSurfaces() = default;

    // The recorder HUD's loading display with `message`, until hideRecorderLoading().
    virtual void showRecorderLoading(const std::string& message) = 0;
    virtual void hideRecorderLoading() = 0;
    // Rebuilds the tray menu and its title.
    virtual void rebuildStatusMenu() = 0;
    // Refreshes the application state when the main window exists.
    virtual void syncAppStateIfMainWindowShown() = 0;
    // The meeting being recorded transcribes its later chunks with `option`.
    virtual void switchActiveMeetingBackend(const BackendOption& option) = 0;
    virtual void presentErrorAlert(const std::string& title, const std::string& message) = 0;
    virtual void playSystemSound(const std::string& name) = 0;
    // Starts the ChatGPT sign-in, whose success selects ChatGPT for summaries.
    virtual void startChatGPTSignIn() = 0;
};

// What is on disk, asked afresh on every call: the catalogues' own checks in the application,
// stand-ins in tests.
struct ModelAvailability {
    std::function<bool(const BackendOption&)> isDownloaded;
    std::function<std::vector<BackendOption>()> downloadedSpeechModels;
    std::function<std::set<std::string>()> downloadedPostProcessorIDs;
    std::function<bool()> hasPostProcessorDevOverride;

    static ModelAvailability standard();

    // PostProcessorOption::runtimeOption over this availability.
    std::optional<PostProcessorOption> postProcessorRuntimeOption(const std::string& id) const
    {
        return PostProcessorOption::runtimeOption(id, downloadedPostProcessorIDs(), hasPostProcessorDevOverride());
    }
};

}  // namespace tandrel
