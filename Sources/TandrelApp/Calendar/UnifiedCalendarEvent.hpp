#pragma once

#include <string>

#include "TandrelCore/Foundation/Date.hpp"

namespace tandrel {

// A calendar event from any provider, as the menu and the meetings area use it. A value: equal
// when every field is.
struct UnifiedCalendarEvent {
    std::string providerEventID;
    std::string title;
    // False when the provider gave no title and `title` is a stand-in.
    bool hasExplicitTitle = false;
    Date startDate{};
    Date endDate{};
    bool isAllDay = false;

    bool operator==(const UnifiedCalendarEvent&) const = default;
};

}  // namespace tandrel
