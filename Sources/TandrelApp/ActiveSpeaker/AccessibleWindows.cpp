#include "TandrelApp/ActiveSpeaker/AccessibleWindows.hpp"

#include <deque>
#include <utility>

namespace tandrel::AccessibleWindows {

using platform::AccessibleElement;
using platform::AccessibleState;

std::vector<AccessibleElement> windows(platform::AccessibilityTree& tree, const AccessibleElement& application) {
    return tree.children(application);
}

std::optional<AccessibleElement> focusedWindow(platform::AccessibilityTree& tree, const AccessibleElement& application) {
    for (const auto& window : windows(tree, application)) {
        if (tree.hasState(window, AccessibleState::active)) {
            return window;
        }
    }
    return std::nullopt;
}

std::optional<std::string> documentURL(platform::AccessibilityTree& tree, const AccessibleElement& window, int maxDepth,
                                       int maxElements) {
    std::deque<std::pair<AccessibleElement, int>> pending{{window, 0}};
    int examined = 0;
    while (!pending.empty() && examined < maxElements) {
        auto [element, depth] = std::move(pending.front());
        pending.pop_front();
        ++examined;
        for (const char* attribute : {"DocURL", "URI"}) {
            if (auto url = tree.documentAttribute(element, attribute)) {
                if (depth == 0 || tree.hasState(element, AccessibleState::showing)) {
                    return url;
                }
                break;
            }
        }
        if (depth < maxDepth) {
            for (auto& child : tree.children(element)) {
                pending.emplace_back(std::move(child), depth + 1);
            }
        }
    }
    return std::nullopt;
}

}  // namespace tandrel::AccessibleWindows
