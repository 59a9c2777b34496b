// Templates as definitions: the catalogue with the user's overrides, exact and lenient lookups,
// the snapshot a saved meeting is summarised with, and the pickers' entries.
#include <algorithm>

#include "TandrelApp/Templates/MeetingTemplates.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

namespace {

const CustomMeetingTemplate* storedTemplate(const std::string& id, const std::vector<CustomMeetingTemplate>& customTemplates)
{
    const auto found = std::find_if(customTemplates.begin(), customTemplates.end(),
                                    [&](const CustomMeetingTemplate& entry) { return entry.id == id; });
    return found == customTemplates.end() ? nullptr : &*found;
}

MeetingTemplateDefinition definitionOf(const CustomMeetingTemplate& entry, MeetingTemplateKind kind)
{
    return {entry.id, entry.name, MeetingTemplates::normalizedCustomIcon(entry.icon), kind, entry.prompt};
}

bool isBlank(const std::optional<std::string>& text) { return !text || trimmedWhitespace(*text).empty(); }

}  // namespace

MeetingTemplateDefinition MeetingTemplates::automaticDefinition()
{
    return {std::string(automaticTemplateID), "Automatic", "sparkles", MeetingTemplateKind::automatic, ""};
}

std::vector<MeetingTemplateDefinition> MeetingTemplates::builtInDefinitions(const std::vector<CustomMeetingTemplate>& customTemplates)
{
    std::vector<MeetingTemplateDefinition> definitions;
    for (const CustomMeetingTemplate& builtIn : defaultTemplates()) {
        const CustomMeetingTemplate* override = storedTemplate(builtIn.id, customTemplates);
        definitions.push_back(definitionOf(override ? *override : builtIn, MeetingTemplateKind::builtin));
    }
    return definitions;
}

std::vector<CustomMeetingTemplate> MeetingTemplates::userTemplates(const std::vector<CustomMeetingTemplate>& customTemplates)
{
    std::vector<CustomMeetingTemplate> own;
    std::copy_if(customTemplates.begin(), customTemplates.end(), std::back_inserter(own),
                 [](const CustomMeetingTemplate& entry) { return !builtInIDs().contains(entry.id); });
    return own;
}

std::optional<MeetingTemplateDefinition> MeetingTemplates::resolveExactDefinition(
    const std::string& id, const std::vector<CustomMeetingTemplate>& customTemplates)
{
    const std::string trimmed = trimmedWhitespace(id);
    if (trimmed.empty() || trimmed == automaticTemplateID) {
        return automaticDefinition();
    }
    for (const MeetingTemplateDefinition& builtIn : builtInDefinitions(customTemplates)) {
        if (builtIn.id == trimmed) {
            return builtIn;
        }
    }
    if (const CustomMeetingTemplate* own = storedTemplate(trimmed, customTemplates)) {
        return definitionOf(*own, MeetingTemplateKind::custom);
    }
    return std::nullopt;
}

MeetingTemplateDefinition MeetingTemplates::resolveDefinition(const std::string& id,
                                                              const std::vector<CustomMeetingTemplate>& customTemplates)
{
    return resolveExactDefinition(id, customTemplates).value_or(automaticDefinition());
}

MeetingTemplateSnapshot MeetingTemplates::snapshot(const MeetingRecord& meeting,
                                                   const std::vector<CustomMeetingTemplate>& customTemplates)
{
    if (!isBlank(meeting.selectedTemplateID) && !isBlank(meeting.selectedTemplateName) && !isBlank(meeting.selectedTemplatePrompt)) {
        return {*meeting.selectedTemplateID, *meeting.selectedTemplateName,
                meeting.selectedTemplateKind.value_or(MeetingTemplateKind::automatic), *meeting.selectedTemplatePrompt};
    }
    return resolveDefinition(meeting.selectedTemplateID.value_or(""), customTemplates).snapshot();
}

std::vector<MeetingTemplatePickerOption> MeetingTemplatePickerOption::all(const std::vector<CustomMeetingTemplate>& customTemplates)
{
    std::vector<MeetingTemplatePickerOption> options{{std::string(MeetingTemplates::automaticTemplateID), "Auto", "sparkles"}};
    for (const MeetingTemplateDefinition& builtIn : MeetingTemplates::builtInDefinitions(customTemplates)) {
        options.push_back({builtIn.id, builtIn.title, builtIn.icon});
    }
    for (const CustomMeetingTemplate& own : MeetingTemplates::userTemplates(customTemplates)) {
        options.push_back({own.id, own.name, MeetingTemplates::normalizedCustomIcon(own.icon)});
    }
    return options;
}

}  // namespace tandrel
