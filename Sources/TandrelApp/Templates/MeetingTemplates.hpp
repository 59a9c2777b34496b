#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "TandrelApp/Templates/CustomMeetingTemplate.hpp"
#include "TandrelApp/Templates/MeetingTemplateSnapshot.hpp"

namespace tandrel {

// The rules of meeting templates that the stored template records need: icon normalisation and
// the built-in catalogue. Any thread.
class MeetingTemplates {
public:
    // The symbol names always accepted as template icons.
    static const std::array<std::string_view, 34> customIconOptions;

    // The trimmed name; an empty name becomes "square.and.pencil", "rocket.fill" becomes
    // "paperplane.fill", an emoji stays, a known symbol name stays, anything else becomes
    // "square.and.pencil". Normalising a normalised name gives it back unchanged.
    static std::string normalizedCustomIcon(const std::optional<std::string>& name);

    // Whether the icon holds any character outside ASCII, which marks it as an emoji.
    static bool isEmojiIcon(std::string_view icon);

    // The automatic template's id; it is never stored as a template.
    static constexpr std::string_view automaticTemplateID = "auto";
    // The five built-in templates in catalogue order, built once per process (their section ids
    // differ from one launch to the next); a stored template with one of their ids overrides it.
    static const std::vector<CustomMeetingTemplate>& defaultTemplates();
    static const std::set<std::string>& builtInIDs();
    // The id of the template that `id` resolves to, trimmed: a built-in or stored template's own
    // id, or "auto" for "auto", the empty id and an id that matches nothing.
    static std::string resolvedDefinitionID(const std::string& id, const std::vector<CustomMeetingTemplate>& customTemplates);
    // The template `id` resolves to, as a meeting freezes it: a stored template overrides the
    // built-in of its id; "auto" and an id that names nothing give the automatic template.
    static MeetingTemplateSnapshot snapshot(const std::string& id, const std::vector<CustomMeetingTemplate>& customTemplates);
};

}  // namespace tandrel
