#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel {

// The rules of meeting templates that the stored template records need: icon normalisation.
// Stateless; any thread.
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
};

}  // namespace tandrel
