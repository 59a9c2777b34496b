#include "TandrelApp/Application/DictationPaneModel.hpp"

#include <algorithm>

#include "TandrelApp/AppShell/AppState.hpp"
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Application/ScreenContextSwitch.hpp"
#include "TandrelApp/Application/SettingsPaneChanges.hpp"

namespace tandrel {

DictationPaneModel::DictationPaneModel(AppController& controller, SettingsPaneChanges& changes,
                                       ScreenContextSwitch& screenContext,
                                       std::function<std::vector<PostProcessorOption>()> downloadedModels, QObject* parent)
    : QObject(parent), controller_(controller), changes_(changes), screenContext_(screenContext),
      downloadedModels_(std::move(downloadedModels))
{
    AppState& state = controller_.appState();
    connect(&state, &AppState::configChanged, this, &DictationPaneModel::changed);
    connect(&state, &AppState::activePostProcessorChanged, this, &DictationPaneModel::changed);
}

bool DictationPaneModel::postProcessorEnabled() const { return controller_.appState().config().enablePostProcessor; }

QStringList DictationPaneModel::cleanupModels() const
{
    QStringList labels;
    for (const PostProcessorOption& option : downloaded_) {
        labels.push_back(QString::fromStdString(option.label));
    }
    return labels;
}

QString DictationPaneModel::cleanupModelTitle() const
{
    if (downloaded_.empty()) {
        return {};
    }
    const std::string& activeID = controller_.appState().activePostProcessor().id;
    const auto active = std::find_if(downloaded_.begin(), downloaded_.end(),
                                     [&](const PostProcessorOption& option) { return option.id == activeID; });
    return QString::fromStdString(active != downloaded_.end() ? active->label : downloaded_.front().label);
}

bool DictationPaneModel::pauseMedia() const { return controller_.appState().config().pauseMediaDuringDictation; }
bool DictationPaneModel::muteSystemAudio() const { return controller_.appState().config().muteSystemAudioDuringDictation; }
bool DictationPaneModel::screenContextEnabled() const { return controller_.appState().config().enableScreenContext; }
bool DictationPaneModel::screenRecordingGranted() const { return screenContext_.screenRecordingGranted(); }

void DictationPaneModel::refresh()
{
    downloaded_ = downloadedModels_();
    screenContext_.refreshPermissionStatus();
    Q_EMIT changed();
}

void DictationPaneModel::setPostProcessorEnabled(bool enabled)
{
    std::set<std::string> downloadedIDs;
    for (const PostProcessorOption& option : downloadedModels_()) {
        downloadedIDs.insert(option.id);
    }
    controller_.setPostProcessorEnabled(enabled, downloadedIDs, Qwen3PostProcessorConfig::devOverrideURL().has_value());
    Q_EMIT changed();
}

void DictationPaneModel::selectCleanupModel(const QString& label)
{
    const auto option = std::find_if(downloaded_.begin(), downloaded_.end(),
                                     [&](const PostProcessorOption& entry) { return entry.label == label.toStdString(); });
    if (option != downloaded_.end()) {
        controller_.selectPostProcessor(*option);
    }
}

void DictationPaneModel::setPauseMedia(bool enabled) { changes_.setPauseMediaDuringDictation(enabled); }
void DictationPaneModel::setMuteSystemAudio(bool enabled) { changes_.setMuteSystemAudioDuringDictation(enabled); }

void DictationPaneModel::setScreenContext(bool enabled)
{
    screenContext_.handleScreenContextToggle(enabled);
    Q_EMIT changed();
}

}  // namespace tandrel
