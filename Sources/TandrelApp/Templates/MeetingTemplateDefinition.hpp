#pragma once

#include <string>
#include <vector>

#include "TandrelApp/Templates/CustomMeetingTemplate.hpp"
#include "TandrelApp/Templates/MeetingTemplateSnapshot.hpp"

namespace tandrel {

// A template as the notes are made with it and the pickers offer it: the automatic template, a
// built-in one (with the user's override applied) or a user template. Plain value.
struct MeetingTemplateDefinition {
    std::string id;
    std::string title;
    std::string icon;
    MeetingTemplateKind kind = MeetingTemplateKind::automatic;
    std::string promptBody;

    bool operator==(const MeetingTemplateDefinition&) const = default;

    // The snapshot a meeting made with this template keeps.
    MeetingTemplateSnapshot snapshot() const { return {id, title, kind, promptBody}; }
};

// An entry of a template picker: the automatic template first, then the built-in and the user
// templates. Plain value.
struct MeetingTemplatePickerOption {
    std::string id;
    std::string name;
    std::string icon;

    bool operator==(const MeetingTemplatePickerOption&) const = default;

    static std::vector<MeetingTemplatePickerOption> all(const std::vector<CustomMeetingTemplate>& customTemplates);
};

}  // namespace tandrel
