#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tandrel {

// The settings screen's panes: the order the screen knows them in, their titles and symbols, the
// sidebar's four groups and what a page heads itself with. Plain data; any thread.
enum class SettingsPane {
    dictations, general, meetings, dictation, calendar, notifications, permissions, models, shortcuts,
    dictionary, api, experimental, accountSync, about, computerUse, templates, appearance,
};

struct SettingsPaneInfo {
    SettingsPane pane;
    std::string_view rawValue;
    std::string_view title;
    // The symbol's name in the shared symbol font.
    std::string_view icon;
};

namespace SettingsPanes {

inline constexpr std::array<SettingsPaneInfo, 17> all{{
    {SettingsPane::dictations, "dictations", "Dictations", "text.document"},
    {SettingsPane::general, "general", "General", "gearshape"},
    {SettingsPane::meetings, "meetings", "Meetings", "person.crop.square.on.square.angled"},
    {SettingsPane::dictation, "dictation", "Dictation", "microphone"},
    {SettingsPane::calendar, "calendar", "Calendar", "calendar"},
    {SettingsPane::notifications, "notifications", "Notifications", "app.badge"},
    {SettingsPane::permissions, "permissions", "Permissions", "checkmark.seal"},
    {SettingsPane::models, "models", "Models", "scale.3d"},
    {SettingsPane::shortcuts, "shortcuts", "Shortcuts", "button.horizontal.top"},
    {SettingsPane::dictionary, "dictionary", "Dictionary", "book"},
    {SettingsPane::api, "api", "API", "apple.terminal"},
    {SettingsPane::experimental, "experimental", "Experimental", "arrow.trianglehead.branch"},
    {SettingsPane::accountSync, "accountSync", "Account & sync", "person.crop.circle"},
    {SettingsPane::about, "about", "About", "staroflife"},
    {SettingsPane::computerUse, "computerUse", "Computer Use", "cursorarrow.click.2"},
    {SettingsPane::templates, "templates", "Templates", "doc.text"},
    {SettingsPane::appearance, "appearance", "Appearance", "app.translucent"},
}};

// The sidebar lists these groups in order, a divider between two; the other panes are reached
// only by a request from elsewhere.
inline constexpr std::array<std::array<std::optional<SettingsPane>, 6>, 4> sidebarGroups{{
    {SettingsPane::general, SettingsPane::meetings, SettingsPane::dictation, SettingsPane::calendar,
     SettingsPane::notifications, SettingsPane::permissions},
    {SettingsPane::models, SettingsPane::shortcuts, SettingsPane::dictionary},
    {SettingsPane::accountSync},
    {SettingsPane::api, SettingsPane::experimental, SettingsPane::about},
}};

const SettingsPaneInfo& info(SettingsPane pane);
// Exactly one of the raw values; any other text names no pane.
std::optional<SettingsPane> paneNamed(std::string_view rawValue);
// The pane a page shows for the selected one: the appearance settings live on the General page.
SettingsPane effective(SettingsPane pane);
// "Calendars" for the calendar page, else the effective pane's title; none for the pages that
// draw their own top (dictations, about, templates).
std::optional<std::string_view> heading(SettingsPane pane);
// The four pages with a line under their heading; empty for the others.
std::string_view subtitle(SettingsPane pane);

}  // namespace SettingsPanes

}  // namespace tandrel
