#include "TandrelApp/Application/SettingsPaneChanges.hpp"

#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/AudioCapture/SoundController.hpp"
#include "TandrelApp/Configuration/SummaryBackendSettingsChanges.hpp"
#include "TandrelApp/Configuration/SummaryModelPreset.hpp"
#include "TandrelCore/Logging/Log.hpp"
#include "TandrelCore/Paths/AppPaths.hpp"

namespace tandrel {

namespace fs = std::filesystem;
using namespace SettingsPaneChoices;

namespace {

constexpr std::int64_t stepperLowestSeconds = 1;
constexpr std::int64_t stepperHighestSeconds = 600;

}  // namespace

SettingsPaneChanges::SettingsPaneChanges(AppController& controller, SoundController* preview)
    : controller_(controller), preview_(preview)
{
}

bool SettingsPaneChanges::write(const std::function<void(AppConfig&)>& change) { return controller_.updateConfig(change); }

void SettingsPaneChanges::setLaunchAtLogin(bool enabled) { controller_.setLaunchAtLogin(enabled); }

void SettingsPaneChanges::setOpenDashboardOnLaunch(bool enabled)
{
    write([&](AppConfig& config) { config.openDashboardOnLaunch = enabled; });
}

void SettingsPaneChanges::setShowNextMeetingInMenuBar(bool enabled)
{
    write([&](AppConfig& config) { config.showNextMeetingInMenuBar = enabled; });
}

void SettingsPaneChanges::setShowFloatingIndicator(bool enabled)
{
    write([&](AppConfig& config) { config.showFloatingIndicator = enabled; });
    controller_.refreshIndicatorVisibility();
}

void SettingsPaneChanges::selectRecorderStyle(const std::string& id)
{
    write([&](AppConfig& config) { config.recorderUIStyle = id; });
    controller_.refreshIndicatorVisibility();
}

void SettingsPaneChanges::selectIndicatorPosition(const std::string& title)
{
    const std::optional<IndicatorAnchor> anchor = indicatorAnchorForTitle(title);
    if (!anchor) {
        return;
    }
    write([&](AppConfig& config) { config.indicatorAnchor = *anchor; });
    controller_.refreshIndicatorVisibility();
}

void SettingsPaneChanges::setShowEqualizer(bool enabled)
{
    write([&](AppConfig& config) { config.showEqualizer = enabled; });
}

void SettingsPaneChanges::selectAppearancePreference(AppearancePreference preference)
{
    write([&](AppConfig& config) { applyAppearancePreference(config, preference); });
}

void SettingsPaneChanges::selectAppIcon(const std::string& id)
{
    write([&](AppConfig& config) { config.appIcon = id; });
    // Applied even when the write was not saved: the icon shown then differs from the stored one
    // until the stored one is applied at the next start.
    controller_.settingsFollowUpWork().applyAppIcon(id);
}

void SettingsPaneChanges::selectPillGlassStyle(const std::string& id)
{
    write([&](AppConfig& config) { config.pillGlassStyle = id; });
}

void SettingsPaneChanges::selectAccentColor(const std::string& hex)
{
    write([&](AppConfig& config) { config.recordingColorHex = hex; });
}

void SettingsPaneChanges::setSoundEnabled(bool enabled)
{
    write([&](AppConfig& config) { config.soundEnabled = enabled; });
}

void SettingsPaneChanges::setHoldThreshold(ShortcutTarget target, std::int64_t milliseconds)
{
    write([&](AppConfig& config) { SettingsPaneChoices::setHoldThreshold(config, target, clampedHoldThreshold(milliseconds)); });
}

void SettingsPaneChanges::setHandsFreeMode(bool enabled)
{
    write([&](AppConfig& config) { config.enableDoubleTapDictation = enabled; });
}

void SettingsPaneChanges::setAutoRecordMeetings(bool enabled)
{
    write([&](AppConfig& config) { config.autoRecordMeetings = enabled; });
}

void SettingsPaneChanges::selectAutoStopPatience(const std::string& label)
{
    if (const auto seconds = autoStopGraceSeconds(label)) {
        write([&](AppConfig& config) { config.meetingAutoStopGraceSeconds = *seconds; });
    }
}

void SettingsPaneChanges::selectRecordingSavePolicy(const std::string& label)
{
    if (const auto policy = recordingSavePolicy(label)) {
        write([&](AppConfig& config) { config.meetingRecordingSavePolicy = *policy; });
    }
}

void SettingsPaneChanges::selectAutomaticNotes(const std::string& label)
{
    if (const auto policy = autoNotesPolicy(label)) {
        write([&](AppConfig& config) { config.meetingAutoNotesPolicy = std::string(*policy); });
    }
}

void SettingsPaneChanges::selectChatGPTModel(const std::string& presetID)
{
    const std::string model = SummaryModelPreset::storedModelForPick(SummaryModelPreset::chatGPTModels(), presetID);
    write([&](AppConfig& config) { config.chatGPTModel = model; });
}

void SettingsPaneChanges::selectChatGPTReasoningEffort(SummaryReasoningEffort effort)
{
    write([&](AppConfig& config) { config.chatGPTReasoningEffort = storedReasoningEffort(effort); });
}

void SettingsPaneChanges::setOpenAIAPIKey(const std::string& typed)
{
    write([&](AppConfig& config) { config.openAIAPIKey = typed; });
}

void SettingsPaneChanges::selectOpenAIModel(const std::string& presetID)
{
    const std::string model = SummaryModelPreset::storedModelForPick(SummaryModelPreset::openAIModels(), presetID);
    write([&](AppConfig& config) { config.openAIModel = model; });
}

void SettingsPaneChanges::selectOpenAIReasoningEffort(SummaryReasoningEffort effort)
{
    write([&](AppConfig& config) { config.openAIReasoningEffort = storedReasoningEffort(effort); });
}

void SettingsPaneChanges::setOllamaURL(const std::string& typed)
{
    write([&](AppConfig& config) { SummaryBackendSettingsChanges::setOllamaURL(config, typed); });
}

void SettingsPaneChanges::setOllamaModel(const std::string& typed)
{
    write([&](AppConfig& config) { SummaryBackendSettingsChanges::setOllamaModel(config, typed); });
}

void SettingsPaneChanges::setLMStudioURL(const std::string& typed)
{
    write([&](AppConfig& config) { SummaryBackendSettingsChanges::setLMStudioURL(config, typed); });
}

void SettingsPaneChanges::setLMStudioModel(const std::string& typed)
{
    write([&](AppConfig& config) { SummaryBackendSettingsChanges::setLMStudioModel(config, typed); });
}

void SettingsPaneChanges::selectCustomLLMFormat(const std::string& label)
{
    AppConfig probe;
    if (!SummaryBackendSettingsChanges::setCustomLLMFormat(probe, label)) {
        return;
    }
    write([&](AppConfig& config) { SummaryBackendSettingsChanges::setCustomLLMFormat(config, label); });
}

void SettingsPaneChanges::setCustomLLMURL(const std::string& typed)
{
    write([&](AppConfig& config) { SummaryBackendSettingsChanges::setCustomLLMURL(config, typed); });
}

void SettingsPaneChanges::setCustomLLMAPIKey(const std::string& typed)
{
    write([&](AppConfig& config) { config.customLLMAPIKey = typed; });
}

void SettingsPaneChanges::selectMeetingCleanupModel(const std::string& entryID)
{
    // Every entry's id is stored as it is: the empty one stands for the summary model.
    write([&](AppConfig& config) { config.meetingCleanupModel = entryID; });
}

void SettingsPaneChanges::setMeetingCleanupModelText(const std::string& typed)
{
    write([&](AppConfig& config) { SummaryBackendSettingsChanges::setMeetingCleanupModel(config, typed); });
}

void SettingsPaneChanges::clearMeetingHookPath()
{
    write([](AppConfig& config) { SummaryBackendSettingsChanges::clearMeetingHookPath(config); });
}

void SettingsPaneChanges::chooseMeetingHookFile(const fs::path& file)
{
    const std::string standardised = file.lexically_normal().string();
    write([&](AppConfig& config) { config.meetingHookPath = standardised; });
}

void SettingsPaneChanges::setPauseMediaDuringDictation(bool enabled)
{
    write([&](AppConfig& config) { config.pauseMediaDuringDictation = enabled; });
}

void SettingsPaneChanges::setMuteSystemAudioDuringDictation(bool enabled)
{
    write([&](AppConfig& config) { config.muteSystemAudioDuringDictation = enabled; });
}

void SettingsPaneChanges::enableScreenContext()
{
    write([](AppConfig& config) { config.enableScreenContext = true; });
}

void SettingsPaneChanges::disableScreenContextFailClosed()
{
    // Turning capture on again never brings the consent back.
    const auto disable = [](AppConfig& config) {
        config.enableScreenContext = false;
        config.meetingVisualContextEgressConsent.reset();
    };
    if (!write(disable)) {
        controller_.applyFailClosedEgressMutation(EgressRevocationTarget::screenContext, disable);
    }
}

void SettingsPaneChanges::setMeetingHookEnabled(bool enabled)
{
    write([&](AppConfig& config) { config.meetingHookEnabled = enabled; });
}

void SettingsPaneChanges::setMeetingHookTimeoutSeconds(std::int64_t seconds)
{
    const std::int64_t stored = stepperSeconds(seconds, stepperLowestSeconds, stepperHighestSeconds);
    write([&](AppConfig& config) { config.meetingHookTimeoutSeconds = stored; });
}

void SettingsPaneChanges::setSpeakerIdentificationEnabled(bool enabled)
{
    write([&](AppConfig& config) { config.speakerIdentificationEnabled = enabled; });
}

void SettingsPaneChanges::allowSpeakerRecognition() { setSpeakerIdentificationEnabled(true); }

void SettingsPaneChanges::setShowScheduledMeetingNotifications(bool enabled)
{
    write([&](AppConfig& config) { config.showScheduledMeetingNotifications = enabled; });
}

void SettingsPaneChanges::selectScheduledMeetingLeadTime(const std::string& label)
{
    if (const auto leadTime = scheduledMeetingLeadTime(label)) {
        write([&](AppConfig& config) { config.scheduledMeetingNotificationLeadTime = *leadTime; });
    }
}

void SettingsPaneChanges::setShowMeetingDetectionNotification(bool enabled)
{
    write([&](AppConfig& config) { config.showMeetingDetectionNotification = enabled; });
}

void SettingsPaneChanges::updateMutedMeetingDetectionApp(const std::string& bundleID, bool isMuted)
{
    write([&](AppConfig& config) {
        config.mutedMeetingDetectionAppBundleIDs = updatedMembership(config.mutedMeetingDetectionAppBundleIDs, bundleID, isMuted);
    });
}

void SettingsPaneChanges::updateDisabledCalendar(const std::string& calendarID, bool isDisabled)
{
    write([&](AppConfig& config) {
        config.disabledCalendarIDs = updatedMembership(config.disabledCalendarIDs, calendarID, isDisabled);
    });
    controller_.settingsFollowUpWork().refreshUpcomingCalendarEvents();
}

bool SettingsPaneChanges::selectLanternClockClip(const std::string& label)
{
    if (label == SoundController::lanternClockClipLabels.back()) {
        return true;
    }
    const SoundController::Preset* preset = nullptr;
    for (const SoundController::Preset& candidate : SoundController::lanternClockPresets) {
        if (candidate.label == label) {
            preset = &candidate;
            break;
        }
    }
    if (preset == nullptr) {
        return false;
    }
    if (preview_ != nullptr) {
        preview_->stopLanternClockClip();
    }
    write([&](AppConfig& config) {
        config.lanternClockAudioClip = std::string(preset->id);
        config.lanternClockCustomAudioPath.reset();
    });
    controller_.settingsFollowUpWork().updateLanternClockAudioClip(controller_.config());
    return false;
}

void SettingsPaneChanges::importCustomLanternClockClip(const fs::path& chosenFile)
{
    const std::optional<fs::path> applicationSupport = AppPaths::applicationSupportDirectoryURL();
    if (!applicationSupport) {
        Log::app().publicError("could_not_resolve_application_support_directory");
        return;
    }
    const fs::path supportFolder = *applicationSupport / controller_.identity().supportDirectoryName();
    fs::path imported;
    try {
        imported = SoundController::importCustomClip(chosenFile, supportFolder);
    } catch (const fs::filesystem_error&) {
        Log::app().publicError("failed_to_import_custom_audio");
        return;
    }
    write([&](AppConfig& config) {
        config.lanternClockAudioClip = "custom";
        config.lanternClockCustomAudioPath = imported.string();
    });
    controller_.settingsFollowUpWork().updateLanternClockAudioClip(controller_.config());
}

void SettingsPaneChanges::selectComputerUsePlannerModel(const std::string& presetID)
{
    const std::string model = SummaryModelPreset::storedModelForPick(SummaryModelPreset::computerUsePlannerModels(), presetID);
    write([&](AppConfig& config) { config.computerUsePlannerModel = model; });
}

void SettingsPaneChanges::setComputerUseTimeoutSeconds(std::int64_t seconds)
{
    const std::int64_t stored = stepperSeconds(seconds, stepperLowestSeconds, stepperHighestSeconds);
    write([&](AppConfig& config) { config.computerUseTimeoutSeconds = stored; });
}

}  // namespace tandrel
