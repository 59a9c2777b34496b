#include "TandrelApp/ActiveSpeaker/ActiveSpeakerAXProbe.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "MeetingPolicyKit/Detection/URIReference.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerRelabeler.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerText.hpp"
#include "TandrelApp/ActiveSpeaker/AccessibleWindows.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel::ActiveSpeakerAXProbe {

using platform::AccessibilityTree;
using platform::AccessibleElement;
using platform::AccessibleText;

namespace {

constexpr std::array<std::string_view, 6> descriptionAttributes{"AXDescription", "AXHelp",  "AXRoleDescription",
                                                                "AXSubrole",     "AXTitle", "AXValue"};

std::string joinedText(AccessibilityTree& tree, const AccessibleElement& element) {
    std::vector<std::string> values;
    for (const auto attribute : descriptionAttributes) {
        if (auto value = axString(tree, element, attribute)) {
            values.push_back(std::move(*value));
        }
    }
    return SpeakerText::joined(values, " ");
}

std::optional<std::string> nameFrom(AccessibilityTree& tree, const AccessibleElement& element, const MeetingAppSpeakerAdapter& adapter) {
    for (const auto& attribute : adapter.nameAttributeHints) {
        if (const auto value = axString(tree, element, attribute)) {
            if (auto name = cleanName(*value, adapter)) {
                return name;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> nameIfSpeaking(AccessibilityTree& tree, const AccessibleElement& element,
                                          const MeetingAppSpeakerAdapter& adapter) {
    const std::string text = SpeakerText::lowercased(joinedText(tree, element));
    if (text.empty()) {
        return std::nullopt;
    }
    const bool speaking = std::ranges::any_of(adapter.speakingIndicatorHints, [&](const std::string& hint) {
        return text.find(SpeakerText::lowercased(hint)) != std::string::npos;
    });
    if (!speaking) {
        return std::nullopt;
    }
    if (auto name = nameFrom(tree, element, adapter)) {
        return name;
    }
    const auto children = tree.children(element);
    for (std::size_t index = 0; index < children.size() && index < childrenSearched; ++index) {
        if (auto name = nameFrom(tree, children[index], adapter)) {
            return name;
        }
    }
    return std::nullopt;
}

std::optional<std::string> searchSpeaking(AccessibilityTree& tree, const AccessibleElement& element,
                                          const MeetingAppSpeakerAdapter& adapter, int depth, int& visited) {
    if (depth > deepestLevel || visited >= mostElements) {
        return std::nullopt;
    }
    ++visited;
    if (auto name = nameIfSpeaking(tree, element, adapter)) {
        return name;
    }
    for (const auto& child : tree.children(element)) {
        if (visited >= mostElements) {
            break;
        }
        if (auto name = searchSpeaking(tree, child, adapter, depth + 1, visited)) {
            return name;
        }
    }
    return std::nullopt;
}

// Every occurrence of `phrase` removed, comparing ASCII letters without case (the phrases are ASCII).
std::string removingIgnoringCase(std::string text, std::string_view phrase) {
    if (phrase.empty()) {
        return text;
    }
    const std::string needle = asciiLowercased(phrase);
    for (std::size_t at = asciiLowercased(text).find(needle); at != std::string::npos; at = asciiLowercased(text).find(needle, at)) {
        text.erase(at, needle.size());
    }
    return text;
}

}  // namespace

std::optional<std::string> axString(AccessibilityTree& tree, const AccessibleElement& element, std::string_view attribute) {
    static constexpr std::array<std::pair<std::string_view, AccessibleText>, 6> mapping{{
        {"AXTitle", AccessibleText::name},
        {"AXDescription", AccessibleText::description},
        {"AXHelp", AccessibleText::helpText},
        {"AXRoleDescription", AccessibleText::localizedRoleName},
        {"AXSubrole", AccessibleText::roleName},
        {"AXValue", AccessibleText::textContents},
    }};
    for (const auto& [name, which] : mapping) {
        if (name == attribute) {
            return tree.text(element, which);
        }
    }
    return std::nullopt;
}

std::optional<std::string> cleanName(std::string_view name, const MeetingAppSpeakerAdapter& adapter) {
    std::string text(name);
    for (const auto& phrase : adapter.speakingIndicatorHints) {
        text = removingIgnoringCase(std::move(text), phrase);
    }
    static const std::vector<std::string_view> trimmed{" ", ",", ".", ":", ";", "-", "\u2013", "\u2014", "(", ")", "[", "]", "\n", "\t"};
    const auto trimOnce = [&](bool front) {
        for (const auto piece : trimmed) {
            if (front ? text.starts_with(piece) : text.ends_with(piece)) {
                text.erase(front ? 0 : text.size() - piece.size(), piece.size());
                return true;
            }
        }
        return false;
    };
    while (trimOnce(true)) {
    }
    while (trimOnce(false)) {
    }
    if (text.empty() || SpeakerText::characterCount(text) > longestName || !SpeakerRelabeler::isValidSpeakerLabel(text) ||
        SpeakerRelabeler::isReservedLabel(text)) {
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> frontmostBrowserHost(AccessibilityTree& tree, const AccessibleElement& application) {
    const auto window = AccessibleWindows::focusedWindow(tree, application);
    if (!window) {
        return std::nullopt;
    }
    const auto url = AccessibleWindows::documentURL(tree, *window);
    if (!url) {
        return std::nullopt;
    }
    const auto reference = URIReference::parse(*url);
    if (!reference || !reference->host || reference->host->empty()) {
        return std::nullopt;
    }
    return asciiLowercased(*reference->host);
}

Sample sample(const MeetingAppSpeakerAdapterTable& table, AccessibilityTree* tree, const std::optional<FrontmostApplication>& frontmost) {
    Sample result;
    if (tree == nullptr || !frontmost) {
        return result;
    }
    const auto application = tree->application(frontmost->processIdentifier);
    if (!application) {
        return result;
    }
    std::optional<std::string> host;
    if (MeetingAppSpeakerAdapterTable::isBrowser(frontmost->bundleID)) {
        host = frontmostBrowserHost(*tree, *application);
    }
    const MeetingAppSpeakerAdapter* adapter = table.adapter(frontmost->bundleID, host);
    if (adapter == nullptr) {
        return result;
    }
    result.name = searchSpeaking(*tree, *application, *adapter, 0, result.elementsExamined);
    if (result.name) {
        Log::meeting().publicNotice("active_speaker_sample_matched",
                                    {LogPublicField::constant("adapter", "matched"),
                                     LogPublicField::count("nodes_scanned", result.elementsExamined)});
    }
    return result;
}

}  // namespace tandrel::ActiveSpeakerAXProbe
