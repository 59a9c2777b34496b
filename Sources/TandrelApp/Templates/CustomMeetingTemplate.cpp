#include "TandrelApp/Templates/CustomMeetingTemplate.hpp"

#include "TandrelApp/Templates/MeetingTemplates.hpp"
#include "TandrelApp/Templates/TemplateJSONFields.hpp"
#include "TandrelCore/Foundation/UUIDText.hpp"

namespace tandrel {

namespace {

// The sections read whole; any unreadable part gives none.
std::vector<MeetingTemplateSection> readableSections(const nlohmann::json& object) {
    const auto found = object.find("sections");
    if (found == object.end() || !found->is_array()) {
        return {};
    }
    std::vector<MeetingTemplateSection> sections;
    for (const auto& element : *found) {
        auto section = MeetingTemplateSection::fromJSON(element);
        if (!section) {
            return {};
        }
        sections.push_back(std::move(*section));
    }
    return sections;
}

}  // namespace

std::optional<CustomMeetingTemplate> CustomMeetingTemplate::fromJSON(const nlohmann::json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    auto id = templatejson::textField(value, "id");
    auto name = templatejson::textField(value, "name");
    auto prompt = templatejson::textField(value, "prompt");
    auto icon = templatejson::textField(value, "icon");
    if (!id.isReadable || !name.value || !prompt.value || !icon.isReadable) {
        return std::nullopt;
    }
    return CustomMeetingTemplate{id.value ? std::move(*id.value) : newUUIDText(), std::move(*name.value),
                                 std::move(*prompt.value), MeetingTemplates::normalizedCustomIcon(icon.value),
                                 readableSections(value)};
}

nlohmann::json CustomMeetingTemplate::toJSON() const {
    nlohmann::json sectionArray = nlohmann::json::array();
    for (const MeetingTemplateSection& section : sections) {
        sectionArray.push_back(section.toJSON());
    }
    return {{"id", id},
            {"name", name},
            {"prompt", prompt},
            {"icon", MeetingTemplates::normalizedCustomIcon(icon)},
            {"sections", std::move(sectionArray)}};
}

}  // namespace tandrel
