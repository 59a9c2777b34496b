#include "TandrelApp/Application/SettingsPanes.hpp"

namespace tandrel::SettingsPanes {

const SettingsPaneInfo& info(SettingsPane pane) { return all[static_cast<std::size_t>(pane)]; }

std::optional<SettingsPane> paneNamed(std::string_view rawValue)
{
    for (const SettingsPaneInfo& entry : all) {
        if (entry.rawValue == rawValue) {
            return entry.pane;
        }
    }
    return std::nullopt;
}

SettingsPane effective(SettingsPane pane) { return pane == SettingsPane::appearance ? SettingsPane::general : pane; }

std::optional<std::string_view> heading(SettingsPane pane)
{
    switch (pane) {
        case SettingsPane::dictations:
        case SettingsPane::about:
        case SettingsPane::templates:
            return std::nullopt;
        case SettingsPane::calendar:
            return "Calendars";
        default:
            return info(effective(pane)).title;
    }
}

std::string_view subtitle(SettingsPane pane)
{
    switch (pane) {
        case SettingsPane::calendar:
            return "Velloro uses calendars already available to macOS through Calendar and Internet Accounts, including "
                   "Google, iCloud, and Exchange. Disabled calendars are hidden from notifications, Coming Up, and "
                   "meeting detection.";
        case SettingsPane::models:
            return "Download and manage transcription models. The active model is used for dictation.";
        case SettingsPane::dictionary:
            return "Add custom words for names, brands, and domain terms, and tune how aggressively each entry should "
                   "fuzzy-match transcription errors";
        case SettingsPane::api:
            return "Connect scripts, agents, and integrations through a private local JSON API available only on this "
                   "Mac.";
        default:
            return {};
    }
}

}  // namespace tandrel::SettingsPanes
