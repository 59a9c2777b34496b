#pragma once

#include <cstdint>
#include <memory>

#include "Platform/X11/XConnection.hpp"

struct _XCBKeySymbols;  // xcb_key_symbols_t

namespace tandrel::testing {

// A second client of the test X server: it types through XTest, and can own a focused window
// that counts the key presses the server hands it.
class XTestClient {
public:
    XTestClient();
    ~XTestClient();
    XTestClient(const XTestClient&) = delete;
    XTestClient& operator=(const XTestClient&) = delete;

    bool isOpen() const { return connection_ != nullptr; }
    // Presses or releases the key of an X keysym; returns once the server has processed it.
    void key(std::uint32_t keysym, bool press);
    // Maps a window of this client and gives it the input focus.
    void focusOwnWindow();
    // The key presses the focused window received so far, by keysym.
    int keyPressesReceived(std::uint32_t keysym);

private:
    std::unique_ptr<platform::XConnection> connection_;
    _XCBKeySymbols* symbols_ = nullptr;
    std::uint32_t window_ = 0;
    std::uint8_t keyCodeOf(std::uint32_t keysym) const;
    int pressesByKeyCode_[256] = {};
};

}  // namespace tandrel::testing
