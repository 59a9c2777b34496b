#pragma once

#include <optional>
#include <string_view>

#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

namespace tandrel {

// The tabs of the main window, in strip order.
enum class DashboardTab { dictations, meetings, templates, importAudio, settings, about };

template <>
struct RawValueCases<DashboardTab> {
    static constexpr RawValueTable<DashboardTab, 6> table{{
        {DashboardTab::dictations, "dictations"},
        {DashboardTab::meetings, "meetings"},
        {DashboardTab::templates, "templates"},
        {DashboardTab::importAudio, "import"},
        {DashboardTab::settings, "settings"},
        {DashboardTab::about, "about"},
    }};
};

inline constexpr auto allDashboardTabCases = allCases<DashboardTab>();

// Exactly one of the six raw texts; any other text (also "importAudio") gives nothing.
template <>
constexpr std::optional<DashboardTab> fromRawValue<DashboardTab>(std::string_view raw) {
    return caseWithRawValue<DashboardTab>(raw);
}

}  // namespace tandrel
