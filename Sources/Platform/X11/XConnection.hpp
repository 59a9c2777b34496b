#pragma once

#include <cstdlib>
#include <memory>

struct xcb_connection_t;
struct xcb_screen_t;

namespace tandrel::platform {

// A client connection (xcb) to the X display that $DISPLAY names. The one X client library of
// this system: every X call goes through xcb.
class XConnection {
public:
    // The open connection, or nullptr when no X server accepts one.
    static std::unique_ptr<XConnection> open();
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    // The screen that $DISPLAY names; nullptr when the server lists no such screen.
    xcb_screen_t* screen() const { return screen_; }
    int fileDescriptor() const;
    // False once the server closed the connection or a request broke it.
    bool isHealthy() const;

private:
    XConnection(xcb_connection_t* connection, xcb_screen_t* screen) : connection_(connection), screen_(screen) {}
    xcb_connection_t* connection_;
    xcb_screen_t* screen_;
};

// A reply, event or error that xcb allocated for the caller, freed with the value.
template <typename Reply>
using XOwned = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
XOwned<Reply> xOwned(Reply* reply) {
    return {reply, &std::free};
}

}  // namespace tandrel::platform
