#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tandrel {

// One type of a clipboard item with its bytes, absent when the owner gave none.
struct PasteboardEntry {
    std::string type;
    std::optional<std::string> data;
    bool operator==(const PasteboardEntry&) const = default;
};
using PasteboardItem = std::vector<PasteboardEntry>;
// What a paste keeps of the clipboard to put it back: items of (type, bytes) pairs, in order.
using SavedPasteboardItem = std::vector<std::pair<std::string, std::string>>;
using SavedClipboard = std::vector<SavedPasteboardItem>;

// The clipboard as the paste controller uses it. Its change count grows with every change of
// the content, whoever made it.
class PasteboardProviding {
public:
    virtual ~PasteboardProviding() = default;
    virtual std::int64_t changeCount() const = 0;
    // The current items; none when the clipboard holds nothing.
    virtual std::optional<std::vector<PasteboardItem>> pasteboardItems() const = 0;
    // Empties the clipboard; returns the new change count.
    virtual std::int64_t clearContents() = 0;
    virtual bool setString(const std::string& text, const std::string& type) = 0;
    virtual bool writeObjects(const SavedClipboard& items) = 0;
};

}  // namespace tandrel
