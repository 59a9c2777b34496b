#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tandrel {

// The tabs of the main window, in strip order.
enum class DashboardTab { dictations, meetings, templates, importAudio, settings, about };

inline constexpr std::array<DashboardTab, 6> allDashboardTabCases = {
    DashboardTab::dictations, DashboardTab::meetings, DashboardTab::templates,
    DashboardTab::importAudio, DashboardTab::settings, DashboardTab::about};

constexpr std::string_view rawValue(DashboardTab tab)
{
    switch (tab) {
        case DashboardTab::dictations: return "dictations";
        case DashboardTab::meetings: return "meetings";
        case DashboardTab::templates: return "templates";
        case DashboardTab::importAudio: return "import";
        case DashboardTab::settings: return "settings";
        case DashboardTab::about: return "about";
    }
    return "";
}

template <typename Enum>
std::optional<Enum> fromRawValue(std::string_view raw);

// Exactly one of the six raw texts; any other text (also "importAudio") gives nothing.
template <>
constexpr std::optional<DashboardTab> fromRawValue<DashboardTab>(std::string_view raw)
{
    for (auto tab : allDashboardTabCases) {
        if (rawValue(tab) == raw) {
            return tab;
        }
    }
    return std::nullopt;
}

}  // namespace tandrel
