#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Accessibility/AccessibilityTree.hpp"

// The windows of an application and the page each one shows, as detection reads them from the
// accessible tree. Every failed read is absence.
namespace tandrel::AccessibleWindows {

// An application's top-level windows, in the order the tree lists them.
std::vector<platform::AccessibleElement> windows(platform::AccessibilityTree& tree, const platform::AccessibleElement& application);

// The window the application marks active (its focused window); none when none is.
std::optional<platform::AccessibleElement> focusedWindow(platform::AccessibilityTree& tree,
                                                         const platform::AccessibleElement& application);

// The address of the page shown in the window: the "DocURL" (Gecko) or "URI" (Chromium) of the
// first showing document in the window, looked for breadth-first at most `maxDepth` levels down
// and among at most `maxElements` elements. Background tabs are not showing, so the page is the
// active tab's.
std::optional<std::string> documentURL(platform::AccessibilityTree& tree, const platform::AccessibleElement& window,
                                       int maxDepth = 16, int maxElements = 600);

}  // namespace tandrel::AccessibleWindows
