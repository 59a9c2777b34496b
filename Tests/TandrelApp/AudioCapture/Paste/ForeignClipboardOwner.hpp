#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace tandrel::platform {
class XConnection;
}

namespace tandrel::testing {

// Another X client that copies `text` to the clipboard: it takes the CLIPBOARD selection and
// serves it as UTF8_STRING from a thread of its own until it goes or loses the selection.
class ForeignClipboardOwner {
public:
    explicit ForeignClipboardOwner(std::string text);
    ~ForeignClipboardOwner();
    ForeignClipboardOwner(const ForeignClipboardOwner&) = delete;
    ForeignClipboardOwner& operator=(const ForeignClipboardOwner&) = delete;

    bool owns() const { return owns_.load(); }

private:
    void serve();

    std::string text_;
    std::unique_ptr<platform::XConnection> connection_;
    std::uint32_t window_ = 0;
    std::uint32_t clipboard_ = 0;
    std::uint32_t utf8_ = 0;
    std::uint32_t targets_ = 0;
    std::atomic<bool> owns_{false};
    std::atomic<bool> stopping_{false};
    std::thread server_;
};

}  // namespace tandrel::testing
