#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "Platform/Accessibility/AccessibilityTree.hpp"

namespace tandrel::platform {

// One accessibility connection shared by every thread that reads other applications' trees
// (dictation's background capture, the meeting collector, the main thread): each read runs under
// one lock, on a connection made on first use and made again after the bus was absent.
// Thread-safe.
class SharedAccessibilityTree {
public:
    using Connector = std::function<std::unique_ptr<AccessibilityTree>()>;

    // Connects with `connectAccessibilityTree(callTimeout)`.
    explicit SharedAccessibilityTree(std::chrono::milliseconds callTimeout);
    // Connects with `connect` (tests hand in a tree of their own).
    explicit SharedAccessibilityTree(Connector connect) : connect_(std::move(connect)) {}

    // Runs `read` with the tree, under the lock; with nullptr when no accessibility bus answers.
    template <typename Read>
    auto with(Read&& read) {
        std::lock_guard guard(lock_);
        if (!tree_) {
            tree_ = connect_();
        }
        return std::forward<Read>(read)(tree_.get());
    }

private:
    Connector connect_;
    std::mutex lock_;
    std::unique_ptr<AccessibilityTree> tree_;
};

}  // namespace tandrel::platform
