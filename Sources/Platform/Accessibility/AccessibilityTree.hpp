#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::platform {

// One element of another application's accessible tree: the bus connection that serves it and
// its object path.
struct AccessibleElement {
    std::string busName;
    std::string objectPath;
    auto operator<=>(const AccessibleElement&) const = default;
};

// The texts an element can carry.
enum class AccessibleText {
    name,               // what the element is called (a window's title, a button's label)
    description,        // its longer description
    helpText,           // its tooltip-like help
    roleName,           // its role in the toolkit's words ("push button", "frame")
    localizedRoleName,  // the same in the user's language
    textContents,       // the text it shows, when it offers text
};

enum class AccessibleState { active, focused, showing };

// A rectangle in screen coordinates: origin at the top-left of the whole screen, y growing downwards.
struct AccessibleRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const AccessibleRect&) const = default;
};

// A span of an element's text in its own offsets (characters), end exclusive.
struct AccessibleTextRange {
    std::int32_t start = 0;
    std::int32_t end = 0;
    bool operator==(const AccessibleTextRange&) const = default;
};

// A read-only view of the accessible trees of other applications. Reads of other processes never
// fail: an unreadable or absent value is an empty result, which callers treat as no evidence.
// The text of a password field is never read: every text read of one is empty.
// Not thread-safe: one thread at a time (SharedAccessibilityTree serialises its users).
class AccessibilityTree {
public:
    virtual ~AccessibilityTree() = default;
    // The application element of the process; none when it serves no accessible tree.
    virtual std::optional<AccessibleElement> application(std::int32_t processIdentifier) = 0;
    virtual std::vector<AccessibleElement> children(const AccessibleElement& element) = 0;
    // A non-empty text, else none.
    virtual std::optional<std::string> text(const AccessibleElement& element, AccessibleText which) = 0;
    virtual bool hasState(const AccessibleElement& element, AccessibleState state) = 0;
    // A non-empty attribute of the element's document (a browser page's "DocURL" or "URI"); none
    // when the element is no document or lacks the attribute.
    virtual std::optional<std::string> documentAttribute(const AccessibleElement& element, const std::string& name) = 0;

    // Whether the element is a password field (its role is password text).
    virtual bool isSecureText(const AccessibleElement& element) = 0;
    // Of an element that offers text: the caret's offset, the first selected span, the number of
    // characters, and the text of [start, end) (possibly empty); none when it offers no text or
    // is a password field.
    virtual std::optional<std::int32_t> caretOffset(const AccessibleElement& element) = 0;
    virtual std::optional<AccessibleTextRange> selection(const AccessibleElement& element) = 0;
    virtual std::optional<std::int32_t> characterCount(const AccessibleElement& element) = 0;
    virtual std::optional<std::string> textRange(const AccessibleElement& element, AccessibleTextRange range) = 0;
    // The element's place on the screen; none when it offers no extents.
    virtual std::optional<AccessibleRect> extents(const AccessibleElement& element) = 0;
};

// AT-SPI 2 over the accessibility bus that the session bus's launcher names, each call waiting at
// most `callTimeout` (a busy application makes every read of it wait that long). None when that
// bus does not answer; it is never started.
std::unique_ptr<AccessibilityTree> connectAccessibilityTree(std::chrono::milliseconds callTimeout);

}  // namespace tandrel::platform
