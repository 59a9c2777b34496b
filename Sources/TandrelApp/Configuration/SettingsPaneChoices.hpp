#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TandrelApp/Configuration/AppConfig.hpp"

namespace tandrel {

// The fixed choices of the settings panes and the rules that turn what a control hands in into
// the value its change stores, or read a stored value back for display. Plain data and
// functions; any thread. A label or id that matches no choice gives none: the control then
// makes no change at all.
namespace SettingsPaneChoices {

struct Choice {
    std::string_view id;
    std::string_view label;
};

// General and appearance.
inline constexpr std::array<Choice, 6> appIconChoices{{
    {"2a-lavender-yellow", "Lavender & Yellow"},
    {"2b-blush-leuchtrot", "Blush & Red"},
    {"2c-rose-magenta", "Rose & Magenta"},
    {"2d-ice-gold", "Ice & Gold"},
    {"2e-charcoal-yellow", "Charcoal & Yellow"},
    {"2f-mint-vermilion", "Mint & Vermilion"},
}};
inline constexpr std::string_view defaultAppIconID = "2e-charcoal-yellow";
// Hex (six lower-case digits, no "#") and name.
inline constexpr std::array<Choice, 11> accentColorChoices{{
    {"377aff", "Blue"},
    {"4a60f0", "Indigo"},
    {"a840f0", "Purple"},
    {"f030a0", "Pink"},
    {"f04520", "Red"},
    {"f08a00", "Orange"},
    {"dcc000", "Yellow"},
    {"5ec400", "Green"},
    {"00bba7", "Teal"},
    {"2aa7ee", "Ice"},
    {"9b9b9b", "Grey"},
}};
inline constexpr std::array<Choice, 5> pillGlassStyleChoices{{
    {"adaptive", "Adaptive"},
    {"smoke", "Smoke"},
    {"graphite", "Graphite"},
    {"lens", "Lens (Default)"},
    {"hud", "HUD"},
}};
inline constexpr std::array<Choice, 2> recorderStyleChoices{{{"pill", "Floating pill"}, {"notch", "Notch bar"}}};
inline constexpr std::string_view customIndicatorPositionLabel = "Custom (drag to reposition)";

std::string_view appearancePreferenceTitle(AppearancePreference preference);
// Light clears "dark_mode", Dark sets it, System leaves it as it was.
void applyAppearancePreference(AppConfig& config, AppearancePreference preference);
// The id itself when it is one of the six icons, else the default icon.
std::string_view resolvedAppIconID(std::string_view id);
// The stored style when it is one of the five, else "lens".
std::string_view selectedPillGlassStyleID(std::string_view stored);
// The swatch a stored colour marks: the stored text lower-cased.
std::string selectedAccentColorHex(std::string_view stored);

std::string_view indicatorAnchorTitle(IndicatorAnchor anchor);
// The entries of the position menu: the eight fixed titles, headed by the custom label while the
// stored anchor is `custom`.
std::vector<std::string> indicatorPositionMenuEntries(IndicatorAnchor stored);
// The anchor a picked title names; none for the custom label and for any title that is not one.
std::optional<IndicatorAnchor> indicatorAnchorForTitle(std::string_view title);

// The rows of the "Recording Indicator" card and the "Pill glass" row: the style menu only where
// a screen has a camera notch; the position menu (and the pill glass) while the floating pill is
// in use, which is always without a notch; the equalizer switch in its place otherwise.
struct IndicatorRows {
    bool recorderStyle = false;
    bool indicatorPosition = false;
    bool equalizer = false;
    bool pillGlass = false;
};
IndicatorRows indicatorRows(const std::string& recorderUIStyle, bool anyScreenHasNotch);

// Shortcut hold thresholds.
enum class ShortcutTarget { dictation, computerUse, meetingRecording };
// What a threshold field shows and hands in: the value within 50 to 2000.
std::int64_t clampedHoldThreshold(std::int64_t milliseconds);
void setHoldThreshold(AppConfig& config, ShortcutTarget target, std::int64_t milliseconds);

// Meeting recording and notes.
struct SecondsChoice {
    std::string_view label;
    double seconds;
};
inline constexpr std::array<SecondsChoice, 5> autoStopGraceChoices{{
    {"30 seconds", 30}, {"1 minute", 60}, {"2 minutes", 120}, {"5 minutes", 300}, {"10 minutes", 600},
}};
// The nearest choice; a value half-way between two shows the earlier one.
std::string_view autoStopGraceLabel(double seconds);
std::optional<double> autoStopGraceSeconds(std::string_view label);

std::string_view recordingSavePolicyLabel(MeetingRecordingSavePolicy policy);
std::optional<MeetingRecordingSavePolicy> recordingSavePolicy(std::string_view label);

struct AutoNotesPolicyChoice {
    std::string_view label;
    std::string_view stored;
    std::string_view description;
};
inline constexpr std::array<AutoNotesPolicyChoice, 3> autoNotesPolicyChoices{{
    {"Off", "off", "Never creates notes on its own"},
    {"Local models only", "local_only", "Never sends meeting context to a cloud model"},
    {"Always", "always", "May send meeting context to the selected cloud provider"},
}};
// The choice a stored policy counts as: any value but the three counts as "local_only".
const AutoNotesPolicyChoice& autoNotesPolicyChoice(std::string_view stored);
std::optional<std::string_view> autoNotesPolicy(std::string_view label);

// "Anthropic Messages" for "anthropic", "OpenAI-compatible" for every other stored format.
std::string_view customLLMFormatLabel(std::string_view stored);

// The models the clean-up row offers for the selected summary backend (its id and label both
// match): the downloaded local models for "local_llm", the ChatGPT or OpenAI presets, the loaded
// free OpenRouter models; none for any other backend, whose row is a text field instead.
std::vector<std::pair<std::string, std::string>> meetingCleanupModelCatalog(
    const std::string& summaryBackend, const std::string& summaryBackendLabel,
    const std::vector<std::pair<std::string, std::string>>& downloadedLocalModels,
    const std::vector<std::pair<std::string, std::string>>& openRouterFreeModels);
// No clean-up row at all with the built-in Apple Intelligence backend.
bool showsMeetingCleanupModelRow(const std::string& summaryBackend, const std::string& summaryBackendLabel);

// The clean-up model menu, (id, label) pairs: "Same as summary model" (empty id), then the
// catalogue, then the trimmed current model as "Custom: …" when it is not empty and not listed
// yet. So the trimmed current model is always the id of one entry, the one shown as chosen.
std::vector<std::pair<std::string, std::string>> meetingCleanupModelEntries(
    const std::vector<std::pair<std::string, std::string>>& catalogue, const std::string& current);

// Notifications, calendars and detection.
std::string_view scheduledMeetingLeadTimeLabel(ScheduledMeetingNotificationLeadTime leadTime);
std::optional<ScheduledMeetingNotificationLeadTime> scheduledMeetingLeadTime(std::string_view label);

struct MeetingDetectionAppOption {
    std::string_view bundleID;
    std::string_view name;
    std::string_view asset;
    std::string_view icon;
};
inline constexpr std::array<MeetingDetectionAppOption, 10> meetingDetectionAppOptions{{
    {"com.google.Chrome", "Chrome", "chrome", "globe"},
    {"com.apple.Safari", "Safari", "safari", "globe"},
    {"company.thebrowser.Browser", "Arc", "arc", "globe"},
    {"com.microsoft.edgemac", "Edge", "edge", "globe"},
    {"com.brave.Browser", "Brave", "brave", "globe"},
    {"com.tinyspeck.slackmacgap", "Slack", "slack", "message.fill"},
    {"us.zoom.xos", "Zoom", "zoom", "video.fill"},
    {"com.microsoft.teams2", "Teams", "teams", "person.2.fill"},
    {"com.apple.FaceTime", "FaceTime", "facetime", "video.fill"},
    {"net.whatsapp.WhatsApp", "WhatsApp", "whatsapp", "phone.fill"},
}};

// The list with `id` in or out, each id once, in ascending byte order, whatever the list held.
std::vector<std::string> updatedMembership(const std::vector<std::string>& list, const std::string& id, bool member);

// A seconds stepper hands in its value within its range.
std::int64_t stepperSeconds(std::int64_t value, std::int64_t lowest, std::int64_t highest);

}  // namespace SettingsPaneChoices

}  // namespace tandrel
