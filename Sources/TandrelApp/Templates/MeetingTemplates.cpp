#include "TandrelApp/Templates/MeetingTemplates.hpp"

#include <algorithm>

#include "TandrelApp/Templates/TemplateIconCatalog.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

namespace {

constexpr std::string_view fallbackIcon = "square.and.pencil";

}  // namespace

const std::array<std::string_view, 34> MeetingTemplates::customIconOptions = {
    "square.and.pencil", "person.fill", "person.2.fill", "person.line.dotted.person.fill",
    "person.crop.circle.badge.questionmark", "briefcase.fill", "calendar", "figure.stand",
    "person.fill.questionmark", "person.fill.checkmark", "building.2.fill", "chart.line.uptrend.xyaxis",
    "dollarsign.circle", "megaphone.fill", "hammer.fill", "shippingbox.fill", "doc.text.fill", "checklist",
    "lightbulb.fill", "waveform.path.ecg", "graduationcap.fill", "globe", "phone.fill", "message.fill",
    "person.3.fill", "target", "flag.fill", "sparkles", "wand.and.stars", "paperplane.fill", "gearshape.fill",
    "folder.fill", "clock.fill", "bolt.fill",
};

std::string MeetingTemplates::normalizedCustomIcon(const std::optional<std::string>& name) {
    const std::string trimmed = trimmedWhitespace(name.value_or(""));
    if (trimmed.empty()) {
        return std::string(fallbackIcon);
    }
    if (trimmed == "rocket.fill") {
        return "paperplane.fill";
    }
    if (isEmojiIcon(trimmed)) {
        return trimmed;
    }
    const bool isOption = std::find(customIconOptions.begin(), customIconOptions.end(), trimmed) != customIconOptions.end();
    if (isOption || TemplateIconCatalog::allIconSymbols().contains(trimmed)) {
        return trimmed;
    }
    return std::string(fallbackIcon);
}

bool MeetingTemplates::isEmojiIcon(std::string_view icon) {
    return std::any_of(icon.begin(), icon.end(), [](char byte) { return static_cast<unsigned char>(byte) > 127; });
}

MeetingTemplateSnapshot MeetingTemplates::snapshot(const std::string& id, const std::vector<CustomMeetingTemplate>& customTemplates) {
    const std::string resolved = resolvedDefinitionID(id, customTemplates);
    for (const auto& custom : customTemplates) {
        if (trimmedWhitespace(custom.id) == resolved) {
            const bool builtIn = builtInIDs().contains(resolved);
            return {resolved, custom.name, builtIn ? MeetingTemplateKind::builtin : MeetingTemplateKind::custom, custom.prompt};
        }
    }
    for (const auto& builtIn : defaultTemplates()) {
        if (builtIn.id == resolved) {
            return {resolved, builtIn.name, MeetingTemplateKind::builtin, builtIn.prompt};
        }
    }
    return {std::string(automaticTemplateID), "Automatic", MeetingTemplateKind::automatic, ""};
}

}  // namespace tandrel
