#include "TandrelApp/Application/BackendSelection.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "TandrelApp/Configuration/OnboardingUseCase.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

ModelAvailability ModelAvailability::standard()
{
    return {[](const BackendOption& option) { return option.isDownloaded(); },
            [] { return BackendOption::downloaded(); },
            [] { return PostProcessorOption::downloadedIDs(); },
            [] { return Qwen3PostProcessorConfig::devOverrideURL().has_value(); }};
}

BackendSelection::BackendSelection(BackendSelectionContext context)
    : context_(std::move(context)) {}

BackendSelection::~BackendSelection() { weakFactory_.invalidateWeakPtrs(); }

bool BackendSelection::startServiceTask(Task<void> task)
{
    if (context_.appState.isTerminationAdmissionSealed()) {
        return false;
    }
    return context_.appState.applicationServiceTasks().start(std::move(task));
}

void BackendSelection::resolveSelections(const AppConfig& config)
{
    selectedBackend_ = BackendOption::resolve(config.sttBackend, config.sttModel).value_or(BackendOption::recommendedOption());
    selectedMeetingTranscriptionBackend_ =
        BackendOption::resolve(config.meetingTranscriptionBackend, config.meetingTranscriptionModel).value_or(selectedBackend_);
    selectedMeetingSummaryBackend_ = MeetingSummaryBackendOption::resolve(config.meetingSummaryBackend);
    context_.appState.setSelectedBackend(selectedBackend_);
    context_.appState.setSelectedMeetingTranscriptionBackend(selectedMeetingTranscriptionBackend_);
    context_.appState.setSelectedMeetingSummaryBackend(selectedMeetingSummaryBackend_);
}

void BackendSelection::selectMeetingSummaryBackend(const MeetingSummaryBackendOption& option)
{
    context_.updateConfig([&](AppConfig& config) { option.applyProviderSelection(config); });
}

void BackendSelection::selectMeetingSummaryBackendFromMenu(const std::optional<std::string>& representedLabel)
{
    if (!representedLabel) {
        return;
    }
    const auto& all = MeetingSummaryBackendOption::all();
    const auto found = std::find_if(all.begin(), all.end(),
                                    [&](const MeetingSummaryBackendOption& option) { return option.label == *representedLabel; });
    if (found == all.end()) {
        return;
    }
    if (found->backend == "chatgpt" && !context_.appState.isChatGPTAuthenticated()) {
        if (!context_.appState.isTerminationAdmissionSealed()) {
            context_.surfaces().startChatGPTSignIn();
        }
        return;
    }
    selectMeetingSummaryBackend(*found);
}

void BackendSelection::selectBackend(const BackendOption& option)
{
    if (!context_.updateConfig([&](AppConfig& config) {
            config.sttBackend = option.backend;
            config.sttModel = option.model;
        })) {
        return;
    }
    startServiceTask(warmDictationBackend(weakFactory_.weakPtr(), option));
}

Task<void> BackendSelection::warmDictationBackend(Self self, BackendOption option)
{
    BackendSelection* selection = self.get();
    if (selection == nullptr) {
        co_return;
    }
    const bool showsLoading = option.backend == "whisper";
    if (showsLoading) {
        selection->context_.surfaces().showRecorderLoading("Warming up...");
    }
    const AppConfig config = selection->context_.config();
    const auto coordinator = selection->context_.coordinator();
    const auto postProcessor = selection->context_.availability().postProcessorRuntimeOption(config.activePostProcessorId);
    if (postProcessor) {
        co_await coordinator->setActivePostProcessor(*postProcessor, config.postProcessorSystemPrompt);
    }
    const bool postProcessingWanted = config.enablePostProcessor && postProcessor.has_value();
    const bool meetingHelpersWanted = includesMeetings(onboardingUseCaseFromStoredText(config.onboardingUseCase));
    co_await coordinator->preload(option, postProcessingWanted, meetingHelpersWanted);

    selection = self.get();
    if (selection == nullptr) {
        co_return;
    }
    if (showsLoading) {
        selection->context_.surfaces().hideRecorderLoading();
    }
    selection->context_.surfaces().rebuildStatusMenu();
    selection->context_.surfaces().syncAppStateIfMainWindowShown();
}

void BackendSelection::selectBackendFromMenu(const std::optional<std::string>& representedLabel)
{
    if (!representedLabel) {
        return;
    }
    const auto& all = BackendOption::all();
    const auto found = std::find_if(all.begin(), all.end(), [&](const BackendOption& option) { return option.label == *representedLabel; });
    if (found != all.end()) {
        selectBackend(*found);
    }
}

void BackendSelection::selectMeetingTranscriptionBackend(const BackendOption& option, bool requireDownloaded)
{
    if (requireDownloaded && !context_.availability().isDownloaded(option)) {
        context_.surfaces().presentErrorAlert("Meeting model unavailable",
                                              "Download " + option.label + " before using it for meeting transcription.");
        normalizeMeetingTranscriptionSelectionForAvailability(context_.availability().downloadedSpeechModels());
        return;
    }
    if (!context_.updateConfig([&](AppConfig& config) {
            config.meetingTranscriptionBackend = option.backend;
            config.meetingTranscriptionModel = option.model;
        })) {
        return;
    }
    context_.surfaces().switchActiveMeetingBackend(option);
    startServiceTask(warmMeetingBackend(weakFactory_.weakPtr(), option));
}

Task<void> BackendSelection::warmMeetingBackend(Self self, BackendOption option)
{
    BackendSelection* selection = self.get();
    if (selection == nullptr) {
        co_return;
    }
    const auto coordinator = selection->context_.coordinator();
    co_await coordinator->preload(option, false, true);
    if ((selection = self.get()) != nullptr) {
        selection->context_.surfaces().rebuildStatusMenu();
    }
}

std::optional<BackendOption> BackendSelection::normalizeMeetingTranscriptionSelectionForAvailability(
    const std::vector<BackendOption>& downloadedOptions)
{
    const AppConfig& config = context_.config();
    const BackendOption fallback = BackendOption::resolve(config.sttBackend, config.sttModel).value_or(selectedBackend_);
    const auto candidate = BackendOption::resolveDownloaded(config.meetingTranscriptionBackend,
                                                            config.meetingTranscriptionModel, fallback, downloadedOptions);
    if (!candidate) {
        selectedMeetingTranscriptionBackend_ =
            BackendOption::resolve(config.meetingTranscriptionBackend, config.meetingTranscriptionModel).value_or(fallback);
        context_.appState.setSelectedMeetingTranscriptionBackend(selectedMeetingTranscriptionBackend_);
        context_.appState.setConfig(config);
        return std::nullopt;
    }
    if (candidate->backend == config.meetingTranscriptionBackend && candidate->model == config.meetingTranscriptionModel) {
        selectedMeetingTranscriptionBackend_ = *candidate;
        context_.surfaces().switchActiveMeetingBackend(*candidate);
        context_.appState.setSelectedMeetingTranscriptionBackend(*candidate);
        context_.appState.setConfig(config);
        return candidate;
    }
    if (!context_.updateConfig([&](AppConfig& changed) {
            changed.meetingTranscriptionBackend = candidate->backend;
            changed.meetingTranscriptionModel = candidate->model;
        })) {
        return std::nullopt;
    }
    context_.surfaces().switchActiveMeetingBackend(*candidate);
    Log::app().publicNotice("meeting_transcription_model_unavailable_switched_to");
    return candidate;
}

void BackendSelection::selectCohereLanguage(const std::string& code)
{
    static constexpr std::array<std::string_view, 14> codes{"en", "fr", "de", "es", "it", "pt", "nl",
                                                            "pl", "el", "ar", "ja", "zh", "vi", "ko"};
    if (std::find(codes.begin(), codes.end(), code) == codes.end()) {
        return;
    }
    context_.updateConfig([&](AppConfig& config) { config.cohereLanguage = code; });
}

bool BackendSelection::isPostProcessorReady() const
{
    const AppConfig& config = context_.config();
    return config.enablePostProcessor &&
           context_.availability().postProcessorRuntimeOption(config.activePostProcessorId).has_value();
}

std::optional<PostProcessorOption> BackendSelection::normalizePostProcessorSelectionForAvailability(
    const std::set<std::string>& downloadedIDs, bool hasDevOverride, bool enableAfterNormalization)
{
    const AppConfig& config = context_.config();
    const auto runtime = PostProcessorOption::runtimeOption(config.activePostProcessorId, downloadedIDs, hasDevOverride);
    if (!runtime) {
        context_.appState.setActivePostProcessor(PostProcessorOption::resolve(config.activePostProcessorId));
        return std::nullopt;
    }
    const bool unchanged = runtime->id == config.activePostProcessorId &&
                           (!enableAfterNormalization || config.enablePostProcessor);
    if (!unchanged && !context_.updateConfig([&](AppConfig& changed) {
            changed.activePostProcessorId = runtime->id;
            if (enableAfterNormalization) {
                changed.enablePostProcessor = true;
            }
        })) {
        return std::nullopt;
    }
    context_.appState.setActivePostProcessor(*runtime);
    return runtime;
}

bool BackendSelection::setPostProcessorEnabled(bool enabled, const std::set<std::string>& downloadedIDs, bool hasDevOverride)
{
    const AppConfig& config = context_.config();
    if (!enabled) {
        if (!config.enablePostProcessor) {
            return true;
        }
        if (!context_.updateConfig([](AppConfig& changed) { changed.enablePostProcessor = false; })) {
            return false;
        }
        preloadExperimentalTranscriptionFeatures(
            context_.availability().postProcessorRuntimeOption(context_.config().activePostProcessorId));
        return true;
    }
    const auto runtime = PostProcessorOption::runtimeOption(config.activePostProcessorId, downloadedIDs, hasDevOverride);
    if (!runtime) {
        // Nothing can run: the switch stays off and the user lands where a model can be downloaded.
        if (config.enablePostProcessor &&
            !context_.updateConfig([](AppConfig& changed) { changed.enablePostProcessor = false; })) {
            return false;
        }
        context_.appState.setActivePostProcessor(PostProcessorOption::resolve(context_.config().activePostProcessorId));
        context_.appState.openSettings();
        context_.appState.setPendingSettingsPane(std::string("models"));
        return false;
    }
    if (!normalizePostProcessorSelectionForAvailability(downloadedIDs, hasDevOverride, true)) {
        return false;
    }
    preloadExperimentalTranscriptionFeatures(runtime);
    return true;
}

bool BackendSelection::selectPostProcessor(const PostProcessorOption& option)
{
    if (option.id != context_.config().activePostProcessorId &&
        !context_.updateConfig([&](AppConfig& changed) { changed.activePostProcessorId = option.id; })) {
        return false;
    }
    context_.appState.setActivePostProcessor(option);
    const AppConfig& config = context_.config();
    if (config.enablePostProcessor) {
        startServiceTask(reconfigurePostProcessor(weakFactory_.weakPtr(), option, config.postProcessorSystemPrompt));
    }
    return true;
}

bool BackendSelection::updatePostProcessorSystemPrompt(const std::string& prompt, const std::set<std::string>& downloadedIDs,
                                                       bool hasDevOverride)
{
    if (prompt != context_.config().postProcessorSystemPrompt &&
        !context_.updateConfig([&](AppConfig& changed) { changed.postProcessorSystemPrompt = prompt; })) {
        return false;
    }
    const AppConfig& config = context_.config();
    const auto runtime = PostProcessorOption::runtimeOption(config.activePostProcessorId, downloadedIDs, hasDevOverride);
    if (config.enablePostProcessor && runtime) {
        startServiceTask(reconfigurePostProcessor(weakFactory_.weakPtr(), *runtime, prompt));
    }
    return true;
}

void BackendSelection::preloadExperimentalTranscriptionFeatures(const std::optional<PostProcessorOption>& runtimeOption)
{
    const AppConfig& config = context_.config();
    startServiceTask(preloadPostProcessor(weakFactory_.weakPtr(), runtimeOption, config.postProcessorSystemPrompt,
                                          config.enablePostProcessor && runtimeOption.has_value()));
}

Task<void> BackendSelection::reconfigurePostProcessor(Self self, PostProcessorOption option, std::string systemPrompt)
{
    BackendSelection* selection = self.get();
    if (selection == nullptr) {
        co_return;
    }
    co_await selection->context_.coordinator()->setActivePostProcessor(std::move(option), std::move(systemPrompt));
}

Task<void> BackendSelection::preloadPostProcessor(Self self, std::optional<PostProcessorOption> option, std::string systemPrompt,
                                                  bool enabled)
{
    BackendSelection* selection = self.get();
    if (selection == nullptr) {
        co_return;
    }
    const auto coordinator = selection->context_.coordinator();
    if (option) {
        co_await coordinator->setActivePostProcessor(*option, std::move(systemPrompt));
        if (self.get() == nullptr) {
            co_return;
        }
    }
    co_await coordinator->preloadPostProcessorIfNeeded(enabled);
}

}  // namespace tandrel
