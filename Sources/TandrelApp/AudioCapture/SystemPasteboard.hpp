#pragma once

#include <memory>

#include "TandrelApp/AudioCapture/PasteboardProviding.hpp"

namespace tandrel {

namespace platform {
class XClipboard;
}

// The desktop clipboard as a pasteboard: this process's own X selection owner, whose content
// types are X targets ("UTF8_STRING", "text/html", ...). A plain string goes on it under every
// target that text editors ask for. The X clipboard holds one item, so several items are
// written as one with the targets of all (the first item's bytes win for a repeated target).
// Content that the application's own Qt windows copied is read from Qt directly: Qt serves it
// on the main thread, which a paste occupies. Use it on the main thread.
class SystemPasteboard : public PasteboardProviding {
public:
    // The clipboard of the X display, made on first use; nullptr when there is no X display.
    static std::shared_ptr<SystemPasteboard> general();
    explicit SystemPasteboard(std::unique_ptr<platform::XClipboard> clipboard);
    ~SystemPasteboard() override;

    std::int64_t changeCount() const override;
    std::optional<std::vector<PasteboardItem>> pasteboardItems() const override;
    std::int64_t clearContents() override;
    bool setString(const std::string& text, const std::string& type) override;
    bool writeObjects(const SavedClipboard& items) override;

private:
    std::unique_ptr<platform::XClipboard> clipboard_;
};

}  // namespace tandrel
