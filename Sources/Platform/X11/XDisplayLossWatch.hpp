#pragma once

#include <functional>

struct xcb_connection_t;

namespace tandrel::platform {

// Calls `onLoss` on the thread of the default GLib main context (the GUI thread of a Qt program)
// once `connection` has failed, for instance because its X server went away. Its source is served
// before any source of lower priority that is ready in the same iteration, so a toolkit whose own
// source gives up on a failed connection by ending the process does not get there first. `onLoss`
// is called once, with the main context's loop still inside that iteration: it must not run a
// nested event loop of that context.
class XDisplayLossWatch {
public:
    XDisplayLossWatch(xcb_connection_t* connection, std::function<void()> onLoss);
    ~XDisplayLossWatch();
    XDisplayLossWatch(const XDisplayLossWatch&) = delete;
    XDisplayLossWatch& operator=(const XDisplayLossWatch&) = delete;

    struct Source;
    void reportLoss() { onLoss_(); }

private:
    std::function<void()> onLoss_;
    Source* source_;
};

}  // namespace tandrel::platform
