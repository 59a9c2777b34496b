#include "TandrelApp/Configuration/SettingsPaneChoices.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "TandrelApp/Configuration/SummaryModelPreset.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel::SettingsPaneChoices {

namespace {

template <typename Choices>
bool listsID(const Choices& choices, std::string_view id)
{
    return std::any_of(choices.begin(), choices.end(), [&](const Choice& choice) { return choice.id == id; });
}

}  // namespace

std::string_view appearancePreferenceTitle(AppearancePreference preference)
{
    switch (preference) {
    case AppearancePreference::system:
        return "System";
    case AppearancePreference::light:
        return "Light";
    case AppearancePreference::dark:
        return "Dark";
    }
    return "System";
}

void applyAppearancePreference(AppConfig& config, AppearancePreference preference)
{
    config.appearancePreference = preference;
    if (preference == AppearancePreference::light) {
        config.darkMode = false;
    } else if (preference == AppearancePreference::dark) {
        config.darkMode = true;
    }
}

std::string_view resolvedAppIconID(std::string_view id) { return listsID(appIconChoices, id) ? id : defaultAppIconID; }

std::string_view selectedPillGlassStyleID(std::string_view stored)
{
    return listsID(pillGlassStyleChoices, stored) ? stored : std::string_view("lens");
}

std::string selectedAccentColorHex(std::string_view stored) { return asciiLowercased(stored); }

std::string_view indicatorAnchorTitle(IndicatorAnchor anchor)
{
    switch (anchor) {
    case IndicatorAnchor::topLeading:
        return "Top Left";
    case IndicatorAnchor::topCenter:
        return "Top Center";
    case IndicatorAnchor::topTrailing:
        return "Top Right";
    case IndicatorAnchor::midLeading:
        return "Middle Left";
    case IndicatorAnchor::midTrailing:
        return "Middle Right";
    case IndicatorAnchor::bottomLeading:
        return "Bottom Left";
    case IndicatorAnchor::bottomCenter:
        return "Bottom Center";
    case IndicatorAnchor::bottomTrailing:
        return "Bottom Right";
    case IndicatorAnchor::custom:
        return "Custom";
    }
    return "Custom";
}

std::vector<std::string> indicatorPositionMenuEntries(IndicatorAnchor stored)
{
    std::vector<std::string> entries;
    if (stored == IndicatorAnchor::custom) {
        entries.emplace_back(customIndicatorPositionLabel);
    }
    for (IndicatorAnchor anchor : allIndicatorAnchorCases) {
        if (anchor != IndicatorAnchor::custom) {
            entries.emplace_back(indicatorAnchorTitle(anchor));
        }
    }
    return entries;
}

std::optional<IndicatorAnchor> indicatorAnchorForTitle(std::string_view title)
{
    if (title == customIndicatorPositionLabel) {
        return std::nullopt;
    }
    for (IndicatorAnchor anchor : allIndicatorAnchorCases) {
        if (indicatorAnchorTitle(anchor) == title) {
            return anchor;
        }
    }
    return std::nullopt;
}

IndicatorRows indicatorRows(const std::string& recorderUIStyle, bool anyScreenHasNotch)
{
    IndicatorRows rows;
    rows.recorderStyle = anyScreenHasNotch;
    const bool floatingPill = !anyScreenHasNotch || recorderUIStyle == "pill";
    rows.indicatorPosition = floatingPill;
    rows.pillGlass = floatingPill;
    rows.equalizer = !floatingPill;
    return rows;
}

std::int64_t clampedHoldThreshold(std::int64_t milliseconds)
{
    return std::clamp(milliseconds, AppConfig::minimumHotkeyThresholdMS, AppConfig::maximumHotkeyThresholdMS);
}

void setHoldThreshold(AppConfig& config, ShortcutTarget target, std::int64_t milliseconds)
{
    switch (target) {
    case ShortcutTarget::dictation:
        config.hotkeyTriggerThresholdMS = milliseconds;
        break;
    case ShortcutTarget::computerUse:
        config.computerUseHotkeyTriggerThresholdMS = milliseconds;
        break;
    case ShortcutTarget::meetingRecording:
        config.meetingRecordingHotkeyTriggerThresholdMS = milliseconds;
        break;
    }
}

std::string_view autoStopGraceLabel(double seconds)
{
    const SecondsChoice* nearest = &autoStopGraceChoices.front();
    for (const SecondsChoice& choice : autoStopGraceChoices) {
        // Only a strictly nearer choice replaces the current one: a tie keeps the earlier.
        if (std::abs(choice.seconds - seconds) < std::abs(nearest->seconds - seconds)) {
            nearest = &choice;
        }
    }
    return nearest->label;
}

std::optional<double> autoStopGraceSeconds(std::string_view label)
{
    for (const SecondsChoice& choice : autoStopGraceChoices) {
        if (choice.label == label) {
            return choice.seconds;
        }
    }
    return std::nullopt;
}

std::string_view recordingSavePolicyLabel(MeetingRecordingSavePolicy policy)
{
    switch (policy) {
    case MeetingRecordingSavePolicy::never:
        return "Never";
    case MeetingRecordingSavePolicy::prompt:
        return "Ask every time";
    case MeetingRecordingSavePolicy::always:
        return "Always";
    }
    return "Ask every time";
}

std::optional<MeetingRecordingSavePolicy> recordingSavePolicy(std::string_view label)
{
    for (MeetingRecordingSavePolicy policy : allMeetingRecordingSavePolicies) {
        if (recordingSavePolicyLabel(policy) == label) {
            return policy;
        }
    }
    return std::nullopt;
}

const AutoNotesPolicyChoice& autoNotesPolicyChoice(std::string_view stored)
{
    for (const AutoNotesPolicyChoice& choice : autoNotesPolicyChoices) {
        if (choice.stored == stored) {
            return choice;
        }
    }
    return autoNotesPolicyChoices[1];
}

std::optional<std::string_view> autoNotesPolicy(std::string_view label)
{
    for (const AutoNotesPolicyChoice& choice : autoNotesPolicyChoices) {
        if (choice.label == label) {
            return choice.stored;
        }
    }
    return std::nullopt;
}

std::string_view customLLMFormatLabel(std::string_view stored)
{
    return stored == "anthropic" ? "Anthropic Messages" : "OpenAI-compatible";
}

std::vector<std::pair<std::string, std::string>> meetingCleanupModelCatalog(
    const std::string& summaryBackend, const std::string& summaryBackendLabel,
    const std::vector<std::pair<std::string, std::string>>& downloadedLocalModels,
    const std::vector<std::pair<std::string, std::string>>& openRouterFreeModels)
{
    const auto presets = [](const std::vector<SummaryModelPreset>& list) {
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const SummaryModelPreset& preset : list) {
            pairs.emplace_back(preset.id, preset.label);
        }
        return pairs;
    };
    if (summaryBackend == "local_llm" && summaryBackendLabel == "Local (built-in)") {
        return downloadedLocalModels;
    }
    if (summaryBackend == "chatgpt" && summaryBackendLabel == "ChatGPT") {
        return presets(SummaryModelPreset::chatGPTModels());
    }
    if (summaryBackend == "openai" && summaryBackendLabel == "OpenAI") {
        return presets(SummaryModelPreset::openAIModels());
    }
    if (summaryBackend == "openrouter" && summaryBackendLabel == "OpenRouter") {
        return openRouterFreeModels;
    }
    return {};
}

bool showsMeetingCleanupModelRow(const std::string& summaryBackend, const std::string& summaryBackendLabel)
{
    return !(summaryBackend == "apple_intelligence" && summaryBackendLabel == "Apple Intelligence (built-in)");
}

std::vector<std::pair<std::string, std::string>> meetingCleanupModelEntries(
    const std::vector<std::pair<std::string, std::string>>& catalogue, const std::string& current)
{
    std::vector<std::pair<std::string, std::string>> entries{{"", "Same as summary model"}};
    entries.insert(entries.end(), catalogue.begin(), catalogue.end());
    const std::string trimmed = trimmedWhitespace(current);
    const bool listed = std::any_of(entries.begin(), entries.end(), [&](const auto& entry) { return entry.first == trimmed; });
    if (!trimmed.empty() && !listed) {
        entries.emplace_back(trimmed, "Custom: " + trimmed);
    }
    return entries;
}

std::string_view scheduledMeetingLeadTimeLabel(ScheduledMeetingNotificationLeadTime leadTime)
{
    switch (leadTime) {
    case ScheduledMeetingNotificationLeadTime::atStart:
        return "At start time";
    case ScheduledMeetingNotificationLeadTime::oneMinute:
        return "1 min before";
    case ScheduledMeetingNotificationLeadTime::threeMinutes:
        return "3 min before";
    case ScheduledMeetingNotificationLeadTime::fiveMinutes:
        return "5 min before";
    }
    return "At start time";
}

std::optional<ScheduledMeetingNotificationLeadTime> scheduledMeetingLeadTime(std::string_view label)
{
    for (ScheduledMeetingNotificationLeadTime leadTime : allScheduledMeetingNotificationLeadTimeCases) {
        if (scheduledMeetingLeadTimeLabel(leadTime) == label) {
            return leadTime;
        }
    }
    return std::nullopt;
}

std::vector<std::string> updatedMembership(const std::vector<std::string>& list, const std::string& id, bool member)
{
    std::set<std::string> members(list.begin(), list.end());
    if (member) {
        members.insert(id);
    } else {
        members.erase(id);
    }
    return {members.begin(), members.end()};
}

std::int64_t stepperSeconds(std::int64_t value, std::int64_t lowest, std::int64_t highest)
{
    return std::clamp(value, lowest, highest);
}

}  // namespace tandrel::SettingsPaneChoices
