#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TandrelApp/Templates/MeetingTemplateSection.hpp"

namespace tandrel {

// A stored meeting template: a user's own template, or an override of a built-in one (same id).
// Identified by `id`; `icon` is always held normalised. Plain value; any thread.
struct CustomMeetingTemplate {
    std::string id;
    std::string name;
    std::string prompt;
    std::string icon;
    std::vector<MeetingTemplateSection> sections;

    bool operator==(const CustomMeetingTemplate&) const = default;

    // "name" and "prompt" are required; an absent or null "id" gets a new UUID; the icon read (or its
    // absence) is normalised; a "sections" value that cannot be read whole gives no sections and does
    // not fail the template. A value of another type under "id", "name", "prompt" or "icon" fails.
    static std::optional<CustomMeetingTemplate> fromJSON(const nlohmann::json& value);
    // Writes all keys, the icon normalised again.
    nlohmann::json toJSON() const;
};

}  // namespace tandrel
