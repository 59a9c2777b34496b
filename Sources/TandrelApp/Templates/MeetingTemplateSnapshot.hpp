#pragma once

#include <string>

#include "TandrelCore/LibraryRecords/MeetingTemplateKind.hpp"

namespace tandrel {

// The template frozen on a meeting when its notes are made. Plain value.
struct MeetingTemplateSnapshot {
    std::string id;
    std::string name;
    MeetingTemplateKind kind = MeetingTemplateKind::automatic;
    std::string prompt;  // the template's instruction text

    bool operator==(const MeetingTemplateSnapshot&) const = default;
};

}  // namespace tandrel
