#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Concurrency/Executor.hpp"
#include "Concurrency/Task.hpp"
#include "Concurrency/WeakPtrFactory.hpp"
#include "TandrelApp/AppShell/AppState.hpp"
#include "TandrelApp/Application/TranscriptionSettingsSurfaces.hpp"
#include "TandrelApp/Configuration/AppConfig.hpp"
#include "TandrelApp/TranscriptionCoordinator/TranscriptionCoordinator.hpp"

namespace tandrel {

// What the backend selection needs of the controller: its configuration and write path, the
// state it publishes, the coordinator and the outside surfaces.
struct BackendSelectionContext {
    AppState& appState;
    std::function<const AppConfig&()> config;
    std::function<bool(const std::function<void(AppConfig&)>&)> updateConfig;
    std::function<std::shared_ptr<TranscriptionCoordinator>()> coordinator;
    std::function<TranscriptionSettingsSurfaces&()> surfaces;
    std::function<const ModelAvailability&()> availability;
};

// The controller's choices of speech model for dictation and for meetings and of the dictation
// post-processor: each writes through the settings write path, publishes what it chose and
// starts the warm-up that follows as a service task (none once quitting has sealed admission).
// The tasks reach this object weakly and do nothing once it is gone. Main thread only.
class BackendSelection {
public:
    explicit BackendSelection(BackendSelectionContext context);
    ~BackendSelection();
    BackendSelection(const BackendSelection&) = delete;
    BackendSelection& operator=(const BackendSelection&) = delete;

    const BackendOption& selectedBackend() const { return selectedBackend_; }
    const BackendOption& selectedMeetingTranscriptionBackend() const { return selectedMeetingTranscriptionBackend_; }
    const MeetingSummaryBackendOption& selectedMeetingSummaryBackend() const { return selectedMeetingSummaryBackend_; }
    // The write path's derivation: the catalogue entries of the stored pairs (dictation falls back
    // to the recommended entry, meetings to the dictation entry) and the summary backend (ChatGPT
    // for an unknown one), published to the state.
    void resolveSelections(const AppConfig& config);

    // Dictation: stores the pair, then warms the model (the HUD shows "Warming up..." for Whisper).
    void selectBackend(const BackendOption& option);
    // The tray's dictation submenu: the item's label looked up in the whole catalogue.
    void selectBackendFromMenu(const std::optional<std::string>& representedLabel);
    // Meetings: refused with the "Meeting model unavailable" alert when asked for a model that is
    // not downloaded (the selection then falls back through normalisation).
    void selectMeetingTranscriptionBackend(const BackendOption& option, bool requireDownloaded);
    // Keeps the meeting model on a downloaded one; returns the downloaded choice, none when nothing is.
    std::optional<BackendOption> normalizeMeetingTranscriptionSelectionForAvailability(
        const std::vector<BackendOption>& downloadedOptions);
    // One of the fourteen two-letter codes; any other text writes nothing.
    void selectCohereLanguage(const std::string& code);

    // Meeting summaries: the provider rules of the onboarding choice apply.
    void selectMeetingSummaryBackend(const MeetingSummaryBackendOption& option);
    // The tray's "Meetings Backend" submenu; ChatGPT while signed out starts the sign-in instead.
    void selectMeetingSummaryBackendFromMenu(const std::optional<std::string>& representedLabel);

    // Post-processor switch, model, prompt and readiness.
    bool isPostProcessorReady() const;
    // Switching on with nothing that can run opens the models pane and answers false.
    bool setPostProcessorEnabled(bool enabled, const std::set<std::string>& downloadedIDs, bool hasDevOverride);
    bool selectPostProcessor(const PostProcessorOption& option);
    bool updatePostProcessorSystemPrompt(const std::string& prompt, const std::set<std::string>& downloadedIDs,
                                         bool hasDevOverride);
    std::optional<PostProcessorOption> normalizePostProcessorSelectionForAvailability(
        const std::set<std::string>& downloadedIDs, bool hasDevOverride, bool enableAfterNormalization);

private:
    using Self = WeakPtr<BackendSelection>;
    static Task<void> warmDictationBackend(Self self, BackendOption option);
    static Task<void> warmMeetingBackend(Self self, BackendOption option);
    static Task<void> reconfigurePostProcessor(Self self, PostProcessorOption option, std::string systemPrompt);
    static Task<void> preloadPostProcessor(Self self, std::optional<PostProcessorOption> option, std::string systemPrompt,
                                           bool enabled);
    void preloadExperimentalTranscriptionFeatures(const std::optional<PostProcessorOption>& runtimeOption);
    bool startServiceTask(Task<void> task);

    BackendSelectionContext context_;
    BackendOption selectedBackend_ = BackendOption::recommendedOption();
    BackendOption selectedMeetingTranscriptionBackend_ = BackendOption::recommendedOption();
    MeetingSummaryBackendOption selectedMeetingSummaryBackend_ = MeetingSummaryBackendOption::all().front();
    WeakPtrFactory<BackendSelection> weakFactory_{*this};
};

}  // namespace tandrel
