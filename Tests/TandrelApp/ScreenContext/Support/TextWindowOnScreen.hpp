#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Accessibility/SharedAccessibilityTree.hpp"
#include "TandrelApp/ActiveSpeaker/Support/AccessibleApplicationProcess.hpp"
#include "TandrelApp/ScreenContext/Support/WindowManagerStandIn.hpp"

namespace tandrel::testing {

// The Qt text window (Support/AccessibleTextWindow.cpp) shown, made the active window, with its
// accessible tree registered.
class TextWindowOnScreen {
public:
    TextWindowOnScreen(std::string program, WindowManagerStandIn& manager, platform::SharedAccessibilityTree& tree)
        : program_(std::move(program)), manager_(manager), tree_(tree) {}

    // Replaces the window shown before; false when it did not come up.
    bool open(std::vector<std::string> arguments) {
        using namespace std::chrono_literals;
        window_.emplace(program_, std::move(arguments));
        if (!window_->waitUntilReady()) {
            return false;
        }
        id_ = static_cast<xcb_window_t>(std::stoul(window_->readyWords()));
        manager_.activate(id_);
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (tree_.with([&](platform::AccessibilityTree* tree) { return tree != nullptr && tree->application(window_->pid()); })) {
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    std::int32_t pid() const { return window_->pid(); }
    xcb_window_t id() const { return id_; }

private:
    std::string program_;
    WindowManagerStandIn& manager_;
    platform::SharedAccessibilityTree& tree_;
    std::optional<AccessibleApplication> window_;
    xcb_window_t id_ = 0;
};

}  // namespace tandrel::testing
