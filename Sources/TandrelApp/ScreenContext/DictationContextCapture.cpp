#include "TandrelApp/ScreenContext/DictationContextCapture.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <string_view>

#include "TandrelApp/ActiveSpeaker/AccessibleWindows.hpp"
#include "TandrelApp/ScreenContext/ScreenContextText.hpp"
#include "TandrelCore/Foundation/URL.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

using platform::AccessibilityTree;
using platform::AccessibleElement;
using platform::AccessibleState;

namespace {

constexpr std::array<std::string_view, 6> knownBrowserBundleIDs{
    "com.google.Chrome", "com.apple.Safari", "company.thebrowser.Browser",
    "org.mozilla.firefox", "com.brave.Browser", "com.microsoft.edgemac"};

// A focused element is looked for in at most this many elements of a window, depth first, so that
// a huge page costs a bounded number of reads.
constexpr int focusSearchElements = 400;
constexpr int focusSearchDepth = 24;

std::optional<AccessibleElement> focusedDescendant(AccessibilityTree& tree, const AccessibleElement& window) {
    std::deque<std::pair<AccessibleElement, int>> pending{{window, 0}};
    int examined = 0;
    while (!pending.empty() && examined < focusSearchElements) {
        auto [element, depth] = std::move(pending.front());
        pending.pop_front();
        ++examined;
        if (depth > 0 && tree.hasState(element, AccessibleState::focused)) {
            return element;
        }
        if (depth < focusSearchDepth) {
            auto children = tree.children(element);
            // Depth first: the children go ahead of what is pending.
            for (auto child = children.rbegin(); child != children.rend(); ++child) {
                pending.emplace_front(std::move(*child), depth + 1);
            }
        }
    }
    return std::nullopt;
}

bool equalIgnoringCase(const std::string& left, const std::string& right) {
    return asciiLowercased(left) == asciiLowercased(right);
}

}  // namespace

namespace ScreenContextElements {

std::optional<AccessibleElement> focusedWindow(AccessibilityTree& tree, std::int32_t processIdentifier) {
    const auto application = tree.application(processIdentifier);
    return application ? AccessibleWindows::focusedWindow(tree, *application) : std::nullopt;
}

std::optional<AccessibleElement> focusedUIElement(AccessibilityTree& tree, std::int32_t processIdentifier) {
    const auto application = tree.application(processIdentifier);
    if (!application) {
        return std::nullopt;
    }
    const auto active = AccessibleWindows::focusedWindow(tree, *application);
    if (active) {
        if (auto focused = focusedDescendant(tree, *active)) {
            return focused;
        }
    }
    // A toolkit that marks no window active still marks the focused element.
    for (const auto& window : AccessibleWindows::windows(tree, *application)) {
        if (window != active) {
            if (auto focused = focusedDescendant(tree, window)) {
                return focused;
            }
        }
    }
    return std::nullopt;
}

}  // namespace ScreenContextElements

bool DictationContextCapture::isKnownBrowser(const std::string& bundleID) {
    return std::find(knownBrowserBundleIDs.begin(), knownBrowserBundleIDs.end(), bundleID) != knownBrowserBundleIDs.end();
}

std::string DictationContextCapture::browserLocation(const std::string& document) {
    const auto url = URL::fromString(document);
    if (!url || !url->scheme()) {
        return ScreenContextText::firstCharacters(document, unparsedLocationCharacters);
    }
    // The path runs from after the scheme and the authority to the query or the fragment.
    std::string_view rest(url->absoluteString());
    rest.remove_prefix(url->scheme()->size() + 1);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        rest.remove_prefix(std::min(rest.size(), rest.find_first_of("/?#")));
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    return url->host().value_or("") + std::string(rest);
}

std::optional<std::string> DictationContextCapture::browserURL(AccessibilityTree& tree, const ScreenContextApplication& app,
                                                               const AccessibleElement& window) const {
    if (!isKnownBrowser(app.bundleID.value_or(""))) {
        return std::nullopt;
    }
    const auto document = AccessibleWindows::documentURL(tree, window);
    if (!document || document->empty()) {
        return std::nullopt;
    }
    return browserLocation(*document);
}

std::optional<std::string> DictationContextCapture::browserURL(const ScreenContextApplication& app) const {
    if (desktop_.accessibility == nullptr || !isKnownBrowser(app.bundleID.value_or(""))) {
        return std::nullopt;
    }
    return desktop_.accessibility->with([&](AccessibilityTree* tree) -> std::optional<std::string> {
        if (tree == nullptr) {
            return std::nullopt;
        }
        const auto window = ScreenContextElements::focusedWindow(*tree, app.processIdentifier);
        return window ? browserURL(*tree, app, *window) : std::nullopt;
    });
}

std::string DictationContextCapture::textBeforeCursor(AccessibilityTree& tree, const AccessibleElement& element,
                                                      std::int64_t maxChars) {
    // The range path: at most maxChars before the selection's start (the caret without a selection).
    std::optional<std::int32_t> location;
    if (const auto selection = tree.selection(element)) {
        location = selection->start;
    } else {
        location = tree.caretOffset(element);
    }
    if (location) {
        const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(maxChars, *location));
        if (count >= 1) {
            if (auto text = tree.textRange(element, {*location - count, *location})) {
                return *text;
            }
        }
    }
    // The fallback: the whole value, never of a large element.
    if (const auto characters = tree.characterCount(element); characters && *characters > largestWholeValueCharacters) {
        return {};
    }
    const std::string value = tree.text(element, platform::AccessibleText::textContents).value_or("");
    if (ScreenContextText::characterCount(value) > maxChars) {
        return "..." + ScreenContextText::lastCharacters(value, maxChars);
    }
    return value;
}

DictationContext DictationContextCapture::capture() const {
    const auto app = desktop_.frontmostApplication ? desktop_.frontmostApplication() : std::nullopt;
    std::optional<std::string> url;
    if (app) {
        url = browserURL(*app);
    }
    return capture(app, std::move(url), std::nullopt, std::nullopt);
}

DictationContext DictationContextCapture::capture(const std::optional<ScreenContextApplication>& app, std::optional<std::string> browserURL,
                                                  std::optional<std::string> appName, std::optional<std::string> bundleID) const {
    DictationContext context;
    context.appName = appName ? *appName : app && app->localizedName ? *app->localizedName : "Unknown";
    context.bundleID = bundleID ? *bundleID : app && app->bundleID ? *app->bundleID : "";
    if (app && desktop_.accessibility != nullptr) {
        desktop_.accessibility->with([&](AccessibilityTree* tree) {
            if (tree == nullptr) {
                return;
            }
            const auto element = ScreenContextElements::focusedUIElement(*tree, app->processIdentifier);
            if (!element || tree->isSecureText(*element)) {
                return;  // a password field gives no context at all
            }
            context.documentContext = textBeforeCursor(*tree, *element, documentContextCharacters);
            if (const auto selection = tree->selection(*element)) {
                context.selectedText = tree->textRange(*element, *selection).value_or("");
            }
        });
    }
    context.url = std::move(browserURL);
    Log::app().publicNotice(
        "dictation_context_captured",
        {LogPublicField::count("document_characters", ScreenContextText::characterCount(context.documentContext)),
         LogPublicField::count("selection_characters", ScreenContextText::characterCount(context.selectedText)),
         LogPublicField::flag("has_url", context.url.has_value())});
    return context;
}

std::string DictationContextCapture::formatForPrompt(const DictationContext& context) {
    std::string prompt = "App: " + context.appName;
    if (context.url) {
        prompt += " (" + *context.url + ")";
    }
    if (!context.documentContext.empty()) {
        prompt += "\nDocument context: " + context.documentContext;
    }
    if (!context.selectedText.empty()) {
        prompt += "\nSelected text: " + context.selectedText;
    }
    return prompt;
}

std::string DictationContextCapture::formatForStorage(const DictationContext& context) {
    std::string stored = context.appName + "|" + context.bundleID;
    if (context.url) {
        stored += "|" + *context.url;
    }
    if (!context.documentContext.empty()) {
        stored += "|doc:" + context.documentContext;
    }
    return stored;
}

std::optional<MeetingFocusedWindow> DictationContextCapture::focusedMeetingWindow(const ScreenContextApplication& app) const {
    if (desktop_.accessibility == nullptr) {
        return std::nullopt;
    }
    return desktop_.accessibility->with([&](AccessibilityTree* tree) -> std::optional<MeetingFocusedWindow> {
        if (tree == nullptr) {
            return std::nullopt;
        }
        const auto window = ScreenContextElements::focusedWindow(*tree, app.processIdentifier);
        if (!window) {
            return std::nullopt;
        }
        const auto extents = tree->extents(*window);
        if (!extents || extents->width <= 0 || extents->height <= 0) {
            return std::nullopt;
        }
        return MeetingFocusedWindow{extents->x, extents->y, extents->width, extents->height,
                                    tree->text(*window, platform::AccessibleText::name).value_or(""),
                                    browserURL(*tree, app, *window)};
    });
}

std::optional<ScreenContextApplication> DictationContextCapture::meetingSourceApplication(const MeetingContextCaptureScope& scope) const {
    const auto front = desktop_.frontmostApplication ? desktop_.frontmostApplication() : std::nullopt;
    if (!front) {
        return std::nullopt;
    }
    if (!scope.permits(front->bundleID.value_or(""), browserURL(*front))) {
        return std::nullopt;
    }
    return front;
}

bool DictationContextCapture::meetingSourceStillPermitted(const MeetingContextCaptureScope& scope,
                                                          const ScreenContextApplication& capturedApp) const {
    const auto front = desktop_.frontmostApplication ? desktop_.frontmostApplication() : std::nullopt;
    if (!front || front->processIdentifier != capturedApp.processIdentifier ||
        !equalIgnoringCase(front->bundleID.value_or(""), capturedApp.bundleID.value_or(""))) {
        return false;
    }
    return scope.permits(front->bundleID.value_or(""), browserURL(*front));
}

}  // namespace tandrel
