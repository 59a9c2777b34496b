// Stored meeting templates: a template object, or a list of them, as a settings file holds them.
// A template that reads writes back to one that reads the same, and its icon is already
// normalised.
#include <cstdint>

#include <nlohmann/json.hpp>

#include "Fuzz/Support/FuzzInput.hpp"
#include "TandrelApp/Templates/CustomMeetingTemplate.hpp"
#include "TandrelApp/Templates/MeetingTemplates.hpp"

namespace {

void checkStoredTemplate(const nlohmann::json& value) {
    using namespace tandrel;
    const std::optional<CustomMeetingTemplate> stored = CustomMeetingTemplate::fromJSON(value);
    if (const auto icon = value.is_object() ? value.find("icon") : value.end();
        value.is_object() && icon != value.end() && icon->is_string()) {
        const std::string normalized = MeetingTemplates::normalizedCustomIcon(icon->get<std::string>());
        fuzz::require(MeetingTemplates::normalizedCustomIcon(normalized) == normalized, "a normalised icon stays as it is");
    }
    if (!stored) {
        return;
    }
    fuzz::require(MeetingTemplates::normalizedCustomIcon(stored->icon) == stored->icon, "a read icon is normalised");
    const std::optional<CustomMeetingTemplate> again = CustomMeetingTemplate::fromJSON(stored->toJSON());
    fuzz::require(again && *again == *stored, "a written template reads back the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const nlohmann::json value = nlohmann::json::parse(tandrel::fuzz::textOf(data, size), nullptr, false);
    if (value.is_discarded()) {
        return 0;
    }
    if (value.is_array()) {
        for (const nlohmann::json& element : value) {
            checkStoredTemplate(element);
        }
    } else {
        checkStoredTemplate(value);
    }
    return 0;
}
