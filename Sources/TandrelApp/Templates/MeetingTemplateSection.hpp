#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tandrel {

// One heading of a template's notes; identified by `id`. Plain value; any thread.
struct MeetingTemplateSection {
    std::string id;
    std::string title;
    std::string detail;

    bool operator==(const MeetingTemplateSection&) const = default;

    // "title" is required; an absent or null "id" gets a new UUID, an absent or null "detail" is empty;
    // a value of another type fails.
    static std::optional<MeetingTemplateSection> fromJSON(const nlohmann::json& value);
    // Writes all three keys.
    nlohmann::json toJSON() const;
};

}  // namespace tandrel
