#include "TandrelApp/Templates/MeetingTemplateSection.hpp"

#include "TandrelApp/Templates/TemplateJSONFields.hpp"
#include "TandrelCore/Foundation/UUIDText.hpp"

namespace tandrel {

std::optional<MeetingTemplateSection> MeetingTemplateSection::fromJSON(const nlohmann::json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    auto id = templatejson::textField(value, "id");
    auto title = templatejson::textField(value, "title");
    auto detail = templatejson::textField(value, "detail");
    if (!id.isReadable || !title.value || !detail.isReadable) {
        return std::nullopt;
    }
    return MeetingTemplateSection{id.value ? std::move(*id.value) : newUUIDText(), std::move(*title.value),
                                  detail.value.value_or("")};
}

nlohmann::json MeetingTemplateSection::toJSON() const { return {{"id", id}, {"title", title}, {"detail", detail}}; }

}  // namespace tandrel
