// The controller's template and meeting-mode changes.
#include <algorithm>

#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Templates/MeetingTemplates.hpp"
#include "TandrelCore/Foundation/UUIDText.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

namespace {

constexpr const char* automaticTemplateID = "auto";

bool hasContent(const std::string& trimmedPrompt, const std::vector<MeetingTemplateSection>& sections)
{
    return !trimmedPrompt.empty() || std::any_of(sections.begin(), sections.end(), [](const MeetingTemplateSection& s) {
               return !trimmedWhitespace(s.title).empty();
           });
}

}  // namespace

std::optional<std::string> AppController::createCustomMeetingTemplate(const std::string& name, const std::string& prompt,
                                                                      const std::string& icon,
                                                                      const std::vector<MeetingTemplateSection>& sections)
{
    CustomMeetingTemplate created;
    created.name = trimmedWhitespace(name);
    created.prompt = trimmedWhitespace(prompt);
    if (created.name.empty() || !hasContent(created.prompt, sections)) {
        return std::nullopt;
    }
    created.icon = MeetingTemplates::normalizedCustomIcon(MeetingTemplates::normalizedCustomIcon(icon));
    created.id = newUUIDText();
    created.sections = sections;
    if (!updateConfig([&](AppConfig& config) { config.customMeetingTemplates.push_back(created); })) {
        return std::nullopt;
    }
    return created.id;
}

void AppController::updateCustomMeetingTemplate(const std::string& id, const std::string& name, const std::string& prompt,
                                                const std::string& icon,
                                                const std::optional<std::vector<MeetingTemplateSection>>& sections)
{
    const std::string trimmedName = trimmedWhitespace(name);
    if (trimmedName.empty()) {
        return;
    }
    updateConfig([&](AppConfig& config) {
        auto& templates = config.customMeetingTemplates;
        const auto entry = std::find_if(templates.begin(), templates.end(),
                                        [&](const CustomMeetingTemplate& candidate) { return candidate.id == id; });
        if (entry == templates.end()) {
            return;
        }
        entry->name = trimmedName;
        entry->prompt = trimmedWhitespace(prompt);
        entry->icon = MeetingTemplates::normalizedCustomIcon(icon);
        if (sections) {
            entry->sections = *sections;
        }
    });
}

void AppController::deleteCustomMeetingTemplate(const std::string& id)
{
    updateConfig([&](AppConfig& config) {
        std::erase_if(config.customMeetingTemplates, [&](const CustomMeetingTemplate& entry) { return entry.id == id; });
        if (config.defaultMeetingTemplateID == id) {
            config.defaultMeetingTemplateID = automaticTemplateID;
        }
        for (MeetingMode& mode : config.meetingModes) {
            if (mode.templateID == id) {
                mode.templateID = automaticTemplateID;
            }
        }
    });
}

void AppController::upsertMeetingMode(const MeetingMode& mode)
{
    MeetingMode stored = mode;
    stored.name = trimmedWhitespace(mode.name);
    if (stored.name.empty()) {
        return;
    }
    updateConfig([&](AppConfig& config) {
        auto& modes = config.meetingModes;
        const auto entry = std::find_if(modes.begin(), modes.end(), [&](const MeetingMode& m) { return m.id == stored.id; });
        if (entry == modes.end()) {
            modes.push_back(stored);
        } else {
            *entry = stored;
        }
    });
}

void AppController::deleteMeetingMode(const std::string& id)
{
    updateConfig([&](AppConfig& config) {
        std::erase_if(config.meetingModes, [&](const MeetingMode& mode) { return mode.id == id; });
    });
}

}  // namespace tandrel
