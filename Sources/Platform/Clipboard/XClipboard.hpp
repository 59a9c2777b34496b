#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tandrel::platform {

// The desktop clipboard (the CLIPBOARD selection of the X display; on a Wayland desktop the
// compositor mirrors XWayland's clipboard to its own). Content is a list of (target, bytes)
// pairs, a target being what X clients ask for: "UTF8_STRING", "text/html", "image/png".
//
// Writing makes this process the owner with a fresh server timestamp (a stale one would be
// ignored by the server when another client copied in between, leaving the old content to be
// pasted), and a thread of its own serves the content to whoever pastes until another client
// copies. Contents beyond one request of the server (several MiB) are not transferred in pieces
// (INCR): such a target is neither read nor served.
// Thread-safe.
class XClipboard {
public:
    using Entries = std::vector<std::pair<std::string, std::string>>;
    using ReadEntries = std::vector<std::pair<std::string, std::optional<std::string>>>;

    // The clipboard of $DISPLAY, or nullptr when there is no X server.
    static std::unique_ptr<XClipboard> open();
    ~XClipboard();
    XClipboard(const XClipboard&) = delete;
    XClipboard& operator=(const XClipboard&) = delete;

    // Grows with each write of ours and each time another client took the clipboard from us.
    std::int64_t changeCount() const;
    // The content by target, in the owner's order (bytes absent for a target it did not
    // deliver within a second); none when nobody owns the clipboard.
    std::optional<ReadEntries> read();
    // Takes the clipboard with `entries`; false when the server did not make us the owner.
    bool write(Entries entries);
    // Leaves the clipboard without an owner, when it is ours.
    void clear();
    // Whether this process owns the clipboard now.
    bool ownsClipboard() const;

private:
    struct State;
    explicit XClipboard(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tandrel::platform
